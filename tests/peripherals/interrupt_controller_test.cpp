#include "peripherals/interrupt_controller.h"

#include <gtest/gtest.h>

#include "memory/bus.h"
#include "peripherals/io_registers.h"
#include "tests/peripherals/request_log.h"

namespace tavik {

namespace {

using Entry = RequestLog::Entry;

constexpr uint32_t kFlagMode = io::RST_ONLY;

class InterruptControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    itc.attach(bus, log.callable());
    itc.reset();
  }
  uint8_t byte(uint32_t address) { return bus.read8(address); }

  Bus bus{0, 0};
  InterruptController itc;
  RequestLog log;
};

// Each row: a source, its vector, the priority byte and field, and the
// enable byte and bit (the flag is the same bit 0x10 bytes further on).
struct SourceRow {
  int source;
  int vector;
  uint32_t priority_address;
  int priority_shift;
  uint32_t enable_address;
  int bit;
};

class IrqTableTest : public InterruptControllerTest,
                     public ::testing::WithParamInterface<SourceRow> {};

TEST_P(IrqTableTest, RaiseThroughRegistersOffersVectorAndSetsFlag) {
  const SourceRow& r = GetParam();
  bus.write8(r.priority_address, static_cast<uint8_t>(5 << r.priority_shift));
  bus.write8(r.enable_address, static_cast<uint8_t>(1 << r.bit));
  itc.raise(r.source, -1);
  ASSERT_EQ(log.entries, (std::vector<Entry>{{r.vector, 5}}));
  EXPECT_EQ(byte(r.enable_address + 0x10), 1 << r.bit);

  // The other priority field of the same byte does not belong to this source.
  log.clear();
  bus.write8(r.priority_address, static_cast<uint8_t>(5 << (4 - r.priority_shift)));
  itc.raise(r.source, -1);
  EXPECT_TRUE(log.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(
    SpotChecks, IrqTableTest,
    ::testing::Values(SourceRow{0, 16, io::PRI_P01, 0, io::IEN_K_P, 0},
                      SourceRow{5, 21, io::PRI_K01, 4, io::IEN_K_P, 5},
                      SourceRow{7, 23, io::PRI_HSD01, 4, io::IEN_DMA, 1},
                      SourceRow{10, 26, io::PRI_IDMA, 0, io::IEN_DMA, 4},
                      SourceRow{11, 30, io::PRI_T16_01, 0, io::IEN_T16_01, 2},
                      SourceRow{14, 35, io::PRI_T16_01, 4, io::IEN_T16_01, 7},
                      SourceRow{16, 39, io::PRI_T16_23, 0, io::IEN_T16_23, 3},
                      SourceRow{22, 51, io::PRI_T16_45, 4, io::IEN_T16_45, 7},
                      SourceRow{26, 55, io::PRI_T8_S0, 0, io::IEN_T8, 3},
                      SourceRow{29, 58, io::PRI_T8_S0, 4, io::IEN_SIO, 2},
                      SourceRow{32, 62, io::PRI_S1_AD, 0, io::IEN_SIO, 5},
                      SourceRow{33, 64, io::PRI_S1_AD, 4, io::IEN_P_CT_AD, 0},
                      SourceRow{34, 65, io::PRI_CT, 0, io::IEN_P_CT_AD, 1},
                      SourceRow{38, 71, io::PRI_P67, 4, io::IEN_P_CT_AD, 5}));

TEST(IrqTable, FlagsMirrorEnablesAndEverySourceHasItsOwnBit) {
  std::array<uint8_t, 8> seen{};
  for (const IrqSource& s : irq_sources) {
    EXPECT_EQ(s.flag_byte, s.enable_byte + 0x10);
    EXPECT_EQ(s.flag_bit, s.enable_bit);
    ASSERT_GE(s.enable_byte, 0x10);
    ASSERT_LT(s.enable_byte, 0x18);
    const uint8_t bit = static_cast<uint8_t>(1u << s.enable_bit);
    EXPECT_FALSE(seen[s.enable_byte - 0x10] & bit) << "shared enable bit, vector " << int{s.vector};
    seen[s.enable_byte - 0x10] |= bit;
    EXPECT_LT(s.priority_byte, 14);
    EXPECT_TRUE(s.priority_shift == 0 || s.priority_shift == 4);
  }
  for (size_t i = 1; i < irq_sources.size(); ++i) {
    EXPECT_LT(irq_sources[i - 1].vector, irq_sources[i].vector);
  }
}

TEST_F(InterruptControllerTest, AllPrioritiesZeroSetsFlagsButNeverRequests) {
  bus.write16(io::IEN_K_P, 0xFFFF);
  bus.write16(io::IEN_T16_01, 0xFFFF);
  bus.write16(io::IEN_T16_45, 0xFFFF);
  bus.write16(io::IEN_SIO, 0xFFFF);
  for (int s = 0; s < kIrqSourceCount; ++s) itc.raise(s, -1);
  itc.dispatch_pending();
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(byte(io::ISR_T8), 0x0F);
  EXPECT_EQ(byte(io::ISR_P_CT_AD), 0x3F);
}

TEST_F(InterruptControllerTest, DisabledSourceStaysPendingUntilEnabled) {
  bus.write8(io::PRI_T8_S0, 0x04);  // 8-bit timers at level 4
  itc.raise(23, -1);
  itc.dispatch_pending();
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(byte(io::ISR_T8), 0x01);

  bus.write8(io::IEN_T8, 0x01);  // enabling re-evaluates
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{52, 4}}));
}

TEST_F(InterruptControllerTest, RaiseOffersAtOnceWhateverTheCpuLevel) {
  bus.write8(io::PRI_T8_S0, 0x03);
  bus.write8(io::IEN_T8, 0x01);
  itc.set_cpu_level(7);
  itc.raise(23, -1);
  EXPECT_EQ(log.entries, (std::vector<Entry>{{52, 3}}));
  log.clear();
  itc.raise(23, 6);  // an explicit level is offered as given
  EXPECT_EQ(log.entries, (std::vector<Entry>{{52, 6}}));
}

TEST_F(InterruptControllerTest, EqualLevelsGoToTheLowerIndexAndHigherLevelsWin) {
  bus.write8(io::PRI_T8_S0, 0x03);  // 8-bit timers 0-3 share level 3
  itc.raise(24, -1);          // not enabled yet: no immediate offers
  itc.raise(23, -1);
  bus.write8(io::IEN_T8, 0x03);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{52, 3}}));

  // A later source with a strictly higher level takes over.
  log.clear();
  itc.raise(38, -1);
  bus.write8(io::PRI_P67, 0x40);  // port input 7 at level 4
  bus.write8(io::IEN_P_CT_AD, 0x20);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{71, 4}}));

  // At level 4 too, 16-bit timer 0 compare B comes first in the table and so
  // beats port input 7.
  log.clear();
  bus.write8(io::PRI_T16_01, 0x04);
  itc.raise(11, -1);  // not enabled: no immediate offer
  bus.write8(io::IEN_T16_01, 0x04);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{30, 4}}));
}

TEST_F(InterruptControllerTest, CpuLevelMasksAndLoweringItReoffers) {
  bus.write8(io::PRI_T8_S0, 0x03);
  itc.raise(23, -1);
  itc.set_cpu_level(3);
  bus.write8(io::IEN_T8, 0x01);
  itc.dispatch_pending();
  EXPECT_TRUE(log.entries.empty());

  itc.dispatch_pending();  // nothing changed: no scan
  itc.set_cpu_level(4);    // raising the level does not re-evaluate
  itc.dispatch_pending();
  EXPECT_TRUE(log.entries.empty());

  itc.set_cpu_level(2);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{52, 3}}));

  // Offered once per re-evaluation while it stays pending.
  itc.dispatch_pending();
  EXPECT_EQ(log.entries.size(), 1u);
  itc.set_cpu_level(0);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries.size(), 2u);
}

TEST_F(InterruptControllerTest, SettingInterruptEnableReoffersWhatWasRefused) {
  // Offered while the processor had IE = 0 (it refuses), then IE is reported
  // set: the next dispatch offers the pending source again, once.
  bus.write8(0x40269, 0x03);
  bus.write8(0x40275, 0x01);
  itc.set_cpu_enable(false);
  itc.raise(23, -1);
  itc.dispatch_pending();
  ASSERT_EQ(log.entries.size(), 2u);  // at the raise and at the first dispatch
  itc.set_cpu_enable(false);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries.size(), 2u);  // nothing changed while IE stays 0

  itc.set_cpu_enable(true);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{52, 3}, {52, 3}, {52, 3}}));
  itc.set_cpu_enable(true);  // still set: no new offer
  itc.dispatch_pending();
  EXPECT_EQ(log.entries.size(), 3u);
}

struct FlagWriteRow {
  uint8_t mode;
  uint8_t before;
  uint8_t written;
  uint8_t after;
};

class FlagWriteTest : public InterruptControllerTest,
                      public ::testing::WithParamInterface<FlagWriteRow> {};

TEST_P(FlagWriteTest, ByteWriteToFlagRegister) {
  const FlagWriteRow& r = GetParam();
  bus.write8(kFlagMode, 0);
  bus.write8(io::ISR_T8, r.before);
  bus.write8(kFlagMode, r.mode);
  bus.write8(io::ISR_T8, r.written);
  EXPECT_EQ(byte(io::ISR_T8), r.after);
}

INSTANTIATE_TEST_SUITE_P(Modes, FlagWriteTest,
                         ::testing::Values(FlagWriteRow{7, 0x0F, 0xFF, 0x00},
                                           FlagWriteRow{7, 0x0F, 0x00, 0x0F},
                                           FlagWriteRow{1, 0x0F, 0x05, 0x0A},
                                           FlagWriteRow{0, 0x0F, 0x01, 0x01},
                                           FlagWriteRow{6, 0x0F, 0x00, 0x00},
                                           FlagWriteRow{0, 0x00, 0xF0, 0xF0}));

TEST_F(InterruptControllerTest, HalfwordFlagWriteClearsPerByte) {
  bus.write8(kFlagMode, 0);
  bus.write16(io::ISR_T16_45, 0x0FCC);
  bus.write8(kFlagMode, 7);
  bus.write16(io::ISR_T16_45, 0x0300);
  EXPECT_EQ(byte(io::ISR_T16_45), 0xCC);
  EXPECT_EQ(byte(io::ISR_T8), 0x0C);
}

TEST_F(InterruptControllerTest, ByteLanesOfTheHandlers) {
  bus.write8(io::PRI_HSD01, 0x70);  // write8, upper byte
  bus.write8(io::PRI_K01, 0x05);  // write8, lower byte
  EXPECT_EQ(bus.read16(io::PRI_K01), 0x7005);
  // A write16 called with the odd address carries one byte for the upper half.
  const IoHandler& h = bus.io_handlers[bus.io_index[(io::PRI_HSD23 - kIoBase) >> 1]];
  h.write16(io::PRI_IDMA, 0xAB66);
  EXPECT_EQ(bus.read16(io::PRI_HSD23), 0x6600);
}

TEST_F(InterruptControllerTest, ConstructedStateStoresFlagsUntilReset) {
  Bus fresh_bus{0, 0};
  InterruptController fresh;
  RequestLog fresh_log;
  fresh.attach(fresh_bus, fresh_log.callable());
  EXPECT_EQ(fresh_bus.read16(io::halfword(io::RST_ONLY)), 0x0000);
  fresh_bus.write8(io::ISR_T8, 0x05);  // write mode 0: the value is stored
  EXPECT_EQ(fresh_bus.read8(io::ISR_T8), 0x05);
  EXPECT_EQ(fresh.effective_level(23), 0u);  // no override after attach

  fresh.reset();
  EXPECT_EQ(fresh_bus.read16(io::halfword(io::RST_ONLY)), 0x0700);
  EXPECT_EQ(fresh_bus.read8(io::ISR_T8), 0x00);
  fresh_bus.write8(io::ISR_T8, 0x05);  // write mode 1: writing ones clears
  EXPECT_EQ(fresh_bus.read8(io::ISR_T8), 0x00);
}

TEST_F(InterruptControllerTest, OverrideAppliesUntilItsFlagIsCleared) {
  bus.write8(io::IEN_DMA, 0x02);  // DMA 1 enabled, priority field 0
  itc.raise(7, 1);
  EXPECT_EQ(log.entries, (std::vector<Entry>{{23, 1}}));
  log.clear();
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{23, 1}}));

  // A raise without a level neither offers (field 0) nor drops the override.
  log.clear();
  itc.raise(7, -1);
  EXPECT_TRUE(log.entries.empty());
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{23, 1}}));

  // Clearing another flag of the same byte keeps it.
  log.clear();
  bus.write8(kFlagMode, 0);
  bus.write8(io::ISR_DMA, 0x03);  // also set DMA 0's flag
  bus.write8(kFlagMode, 7);
  bus.write8(io::ISR_DMA, 0x01);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{23, 1}}));

  // Clearing its own flag drops it; the priority field applies again.
  log.clear();
  bus.write8(io::ISR_DMA, 0x02);
  bus.write8(kFlagMode, 0);
  bus.write8(io::ISR_DMA, 0x02);  // pending again, without an override
  itc.dispatch_pending();
  EXPECT_TRUE(log.entries.empty());
  bus.write8(io::PRI_HSD01, 0x60);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{23, 6}}));
}

TEST_F(InterruptControllerTest, OverrideRaisesAboveTheField) {
  bus.write8(io::PRI_HSD01, 0x20);  // DMA 1 at level 2
  bus.write8(io::IEN_DMA, 0x02);
  itc.set_cpu_level(3);
  itc.raise(7, 5);
  log.clear();
  itc.set_cpu_level(0);
  itc.dispatch_pending();
  EXPECT_EQ(log.entries, (std::vector<Entry>{{23, 5}}));
}

struct ReevaluateRow {
  uint32_t address;
  bool reevaluates;
};

class ReevaluateTest : public InterruptControllerTest,
                       public ::testing::WithParamInterface<ReevaluateRow> {};

TEST_P(ReevaluateTest, OnlyPriorityEnableAndFlagWritesReevaluate) {
  itc.dispatch_pending();
  ASSERT_FALSE(itc.reevaluate);
  bus.write8(GetParam().address, 0);
  EXPECT_EQ(itc.reevaluate, GetParam().reevaluates);
}

INSTANTIATE_TEST_SUITE_P(Offsets, ReevaluateTest,
                         ::testing::Values(ReevaluateRow{io::PRI_P01, true},
                                           ReevaluateRow{io::PRI_P67, true},
                                           ReevaluateRow{0x4026E, false},
                                           ReevaluateRow{0x4026F, false},
                                           ReevaluateRow{io::IEN_K_P, true},
                                           ReevaluateRow{io::IEN_P_CT_AD, true},
                                           ReevaluateRow{0x40278, false},
                                           ReevaluateRow{io::ISR_P_CT_AD, true},
                                           ReevaluateRow{0x40288, false},
                                           ReevaluateRow{io::RST_ONLY, false}));

TEST_F(InterruptControllerTest, StoredOnlyRegistersKeepWhatIsWritten) {
  bus.write16(0x4026E, 0xBEEF);
  bus.write8(0x4027B, 0x5A);
  bus.write16(0x40290, 0x1234);
  bus.write8(kFlagMode, 0xF7);
  EXPECT_EQ(bus.read16(0x4026E), 0xBEEF);
  EXPECT_EQ(byte(0x4027B), 0x5A);
  EXPECT_EQ(bus.read16(0x40290), 0x1234);
  EXPECT_EQ(byte(kFlagMode), 0xF7);
  // Priority bytes keep all eight bits too.
  bus.write8(io::PRI_K01, 0xFF);
  EXPECT_EQ(byte(io::PRI_K01), 0xFF);
}

TEST_F(InterruptControllerTest, ResetClearsOverridesAndLevel) {
  bus.write8(io::IEN_DMA, 0x02);
  itc.raise(7, 1);
  itc.set_cpu_level(5);
  itc.reset();
  EXPECT_EQ(itc.cpu_level, 0u);
  EXPECT_TRUE(itc.reevaluate);
  EXPECT_EQ(itc.level_override[7], InterruptController::kNoOverride);
  EXPECT_EQ(byte(io::ISR_DMA), 0);
  EXPECT_EQ(byte(io::IEN_DMA), 0);
}

TEST_F(InterruptControllerTest, UnknownSourceIsIgnored) {
  const auto before = itc.regs;
  itc.raise(-1, 3);
  itc.raise(kIrqSourceCount, 3);
  EXPECT_EQ(itc.regs, before);
  EXPECT_TRUE(log.entries.empty());
}

}  // namespace

}  // namespace tavik
