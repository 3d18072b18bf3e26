/*
 * Checks how register writes become memory wait states on the bus and a trap base in the CPU. The
 * fixture attaches the block to a real bus and CPU, so the tests write through the bus and then
 * look at the register, the wait counts or ttbr. Attaching leaves the waits and the trap base as
 * they were; a register write or reset() moves them. The SRAM wait follows BCU_AREA5 and the flash
 * wait BCU_AREA3.
 */
#include "peripherals/bcu_area_ctrl.h"

#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "memory/bus.h"
#include "peripherals/io_registers.h"

namespace tavik {

namespace {

// The bcu member is declared last, so it is destroyed before the bus it drives and the cpu its
// callback points to.
struct BcuTest : ::testing::Test {
  Bus bus{0x40000, 0x80000};
  Cpu cpu{bus};
  BcuAreaCtrl bcu;
  void SetUp() override {
    bcu.attach(bus, [c = &cpu](uint32_t base) { c->ttbr = base; });
  }

  // The difference of the running cycle counter isolates this one read, which costs sram_wait + 1
  // cycles.
  uint32_t cost_of_sram_read16() {
    const uint32_t before = bus.cycles;
    bus.read16(0x100000);
    return bus.cycles - before;
  }
};

TEST_F(BcuTest, AttachRegistersWithoutTouchingWaitsOrTrapBase) {
  EXPECT_EQ(bus.sram_wait, 2u);
  EXPECT_EQ(bus.flash_wait, 2u);
  EXPECT_EQ(cpu.ttbr, kResetTtbr);
  for (uint32_t a = io::BCU_AREA0; a <= io::BCU_AREA5; a += 2) {
    EXPECT_EQ(bus.read16(a), 0x7777) << std::hex << a;
  }
  EXPECT_EQ(bus.read32(io::TTBR_L), 0x000C0000u);
}

TEST_F(BcuTest, SramWaitReachesTheBus) {
  bus.write16(io::BCU_AREA5, 0x0003);
  EXPECT_EQ(bus.read16(io::BCU_AREA5), 0x0003);
  EXPECT_EQ(bus.sram_wait, 3u);
  EXPECT_EQ(cost_of_sram_read16(), 4u);
  // The low three bits are 0, so the wait is gone and a read takes one cycle; the sevens above
  // them do not count.
  bus.write16(io::BCU_AREA5, 0x7770);
  EXPECT_EQ(cost_of_sram_read16(), 1u);
}

TEST_F(BcuTest, FlashWaitTakesTheLowThreeBits) {
  struct Case {
    const char* name;
    uint32_t address;
    bool byte;
    uint16_t value;
    uint16_t reads;  // 0x48126 afterwards
    uint32_t wait;
  };
  const Case cases[] = {
      {"all ones", io::BCU_AREA3, false, 0xFFFF, 0xFFFF, 7},
      {"bit 3 only", io::BCU_AREA3, false, 0x0008, 0x0008, 0},
      // A byte write to the upper byte replaces the whole register with the byte.
      {"byte to the upper half", io::BCU_AREA3 + 1, true, 0x05, 0x0005, 5},
      {"byte to the lower half", io::BCU_AREA3, true, 0x0E, 0x000E, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from 0x7777 shows that a byte write also clears the other half: 0x0E to the lower
    // byte leaves 0x000E, and 0x0E & 7 gives wait 6.
    bus.write16(io::BCU_AREA3, 0x7777);
    if (c.byte) {
      bus.write8(c.address, static_cast<uint8_t>(c.value));
    } else {
      bus.write16(c.address, c.value);
    }
    EXPECT_EQ(bus.read16(io::BCU_AREA3), c.reads);
    EXPECT_EQ(bus.flash_wait, c.wait);
    EXPECT_EQ(bus.sram_wait, 2u);  // untouched
  }
}

TEST_F(BcuTest, TrapBasePairReachesTtbr) {
  bus.write16(io::TTBR_L, 0x1234);
  EXPECT_EQ(cpu.ttbr, 0x000C1234u);
  bus.write16(io::TTBR_H, 0x0056);
  EXPECT_EQ(cpu.ttbr, 0x00561234u);
  EXPECT_EQ(bus.read16(io::TTBR_L), 0x1234);
  EXPECT_EQ(bus.read16(io::TTBR_H), 0x0056);
  EXPECT_EQ(bus.read8(io::TTBR_L + 1), 0x12);

  bus.write32(io::TTBR_L, 0x00ABCDEF);
  EXPECT_EQ(cpu.ttbr, 0x00ABCDEFu);
  EXPECT_EQ(bus.read32(io::TTBR_L), 0x00ABCDEFu);
  bus.write8(io::TTBR_H + 1, 0x01);  // the whole high half becomes 0x0001
  EXPECT_EQ(cpu.ttbr, 0x0001CDEFu);
}

TEST_F(BcuTest, PlainRegistersStoreAndInertOnesReadZero) {
  const uint32_t stored[] = {io::BCU_AREA0, io::BCU_AREA1, io::BCU_AREA2, io::BCU_AREA4,
                            io::BCU_CTL0,  io::BCU_CTL1,  io::BCU_CTL2};
  const uint32_t inert[] = {0x4812C, 0x48138, 0x4813A};
  uint16_t v = 0x1111;
  // Each register gets its own value (0x1212, 0x1313, ...), so two addresses sharing storage would
  // fail the read-back.
  for (uint32_t a : stored) bus.write16(a, v += 0x0101);
  for (uint32_t a : inert) bus.write16(a, 0xFFFF);
  v = 0x1111;
  for (uint32_t a : stored) EXPECT_EQ(bus.read16(a), v += 0x0101) << std::hex << a;
  for (uint32_t a : inert) EXPECT_EQ(bus.read16(a), 0) << std::hex << a;
  // None of them moves the waits or the trap base.
  EXPECT_EQ(bus.sram_wait, 2u);
  EXPECT_EQ(bus.flash_wait, 2u);
  EXPECT_EQ(cpu.ttbr, kResetTtbr);
}

TEST_F(BcuTest, ResetRestoresRegistersWaitsAndTrapBase) {
  for (uint32_t a = io::BCU_AREA0; a <= 0x4813A; a += 2) bus.write16(a, 0x0101);
  bcu.reset();
  // The area registers go back to 0x7777, whose low three bits give 7, not the 2 the bus had
  // before any write.
  EXPECT_EQ(bus.sram_wait, 7u);
  EXPECT_EQ(bus.flash_wait, 7u);
  EXPECT_EQ(cpu.ttbr, 0x000C0000u);
  for (uint32_t a = io::BCU_AREA0; a <= io::BCU_AREA5; a += 2) {
    EXPECT_EQ(bus.read16(a), 0x7777) << std::hex << a;
  }
  for (uint32_t a = 0x4812C; a <= io::BCU_CTL2; a += 2) EXPECT_EQ(bus.read16(a), 0) << std::hex << a;
  EXPECT_EQ(bus.read32(io::TTBR_L), 0x000C0000u);
  EXPECT_EQ(cost_of_sram_read16(), 8u);

  // Unattached, reset only sets the registers.
  BcuAreaCtrl loose;
  loose.trap_base = 1;
  loose.reset();
  EXPECT_EQ(loose.trap_base, 0x000C0000u);
}

}  // namespace

}  // namespace tavik
