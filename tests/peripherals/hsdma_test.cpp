#include "peripherals/hsdma.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "memory/bus.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/io_registers.h"
#include "peripherals/sif3.h"

namespace tavik {

namespace {

constexpr uint32_t ch_reg(int c, int i) { return io::kHsdma[c][i]; }

struct HsdmaTest : ::testing::Test {
  Bus bus{0x40000, 0x80000};
  InterruptController itc;
  Hsdma hsdma;
  Sif3 sif3;
  std::vector<uint8_t> sent;
  int done = 0;
  std::vector<std::tuple<Bus*, uint32_t, uint32_t>> starts;  // on_ch1_start calls

  void SetUp() override {
    for (int n = 0; n < 4; ++n) hsdma.register_channel(bus, n);
    sif3.attach(bus, itc, hsdma);
    auto* s = &sent;
    sif3.tx_sink = [s](uint8_t b) { s->push_back(b); };
    int* d = &done;
    hsdma.on_ch0_done = [d]() { ++*d; };
    auto* st = &starts;
    hsdma.on_ch1_start = [st](Bus& b, uint32_t source, uint32_t count) {
      st->emplace_back(&b, source, count);
    };
  }
  // Count and source through the registers, as guest code writes them.
  void program(int c, uint32_t count, uint32_t source) {
    bus.write32(ch_reg(c, 0), count);
    bus.write32(ch_reg(c, 2), source);
  }
};

TEST_F(HsdmaTest, Channel0SendsTheBlockAfterTheWrittenByte) {
  for (int i = 0; i < 3; ++i) bus.sram[i] = static_cast<uint8_t>(0xA0 + i);
  program(0, 3, 0x100000);
  bus.write16(ch_reg(0, 6), 0x0001);
  EXPECT_TRUE(sent.empty());  // enabling moves nothing

  const uint32_t before = bus.cycles;
  bus.write8(io::TXD3, 0x42);
  EXPECT_EQ(sent, (std::vector<uint8_t>{0x42, 0xA0, 0xA1, 0xA2}));
  EXPECT_EQ(bus.cycles - before, 3 * (bus.sram_wait + 1));  // each byte is a bus read
  EXPECT_EQ(bus.read32(ch_reg(0, 0)), 0u);
  EXPECT_EQ(bus.read32(ch_reg(0, 2)), 0x100003u);
  EXPECT_EQ(bus.read16(ch_reg(0, 6)), 0);
  EXPECT_FALSE(hsdma.ch[0].enabled);
  EXPECT_EQ(done, 1);

  // Idle again: the next byte goes alone and reports nothing.
  bus.write8(io::TXD3, 0x43);
  EXPECT_EQ(sent.size(), 5u);
  EXPECT_EQ(done, 1);
}

TEST_F(HsdmaTest, Channel0MirrorsProgressIntoItsRegisters) {
  // A sink that looks at the registers while the block moves.
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // count, source as the registers show them
  struct Ctx {
    Bus* bus;
    std::vector<std::pair<uint32_t, uint32_t>>* seen;
  } ctx{&bus, &seen};
  Ctx* p = &ctx;
  program(0, 0x0FFFFFF, 0x0FFFFFFE);  // the source passes the top of the 28-bit space
  bus.write16(ch_reg(0, 6), 1);
  int n = 0;
  int* pn = &n;
  Hsdma* h = &hsdma;
  hsdma.run_ch0(bus, ByteSink([p, pn, h](uint8_t) {
    p->seen->push_back({p->bus->read32(ch_reg(0, 0)), p->bus->read32(ch_reg(0, 2))});
    if (++*pn == 3) h->ch[0].enabled = false;  // a stopped channel moves no more
  }));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(0xFFFFFEu, 0x0FFFFFFFu));
  EXPECT_EQ(seen[1], std::make_pair(0xFFFFFDu, 0x10000000u));
  EXPECT_EQ(seen[2], std::make_pair(0xFFFFFCu, 0x10000001u));
  EXPECT_EQ(done, 0);  // stopped, not completed
}

TEST_F(HsdmaTest, Channel0ArmedWithCountZeroWaitsForACount) {
  bus.write32(ch_reg(0, 2), 0x300000);  // unmapped: reads 0xFF
  bus.write8(io::HS0_EN + 1, 0x01);  // a byte to the odd address replaces the whole register
  EXPECT_EQ(bus.read16(ch_reg(0, 6)), 0x0001);
  EXPECT_TRUE(hsdma.ch[0].enabled);
  bus.write8(io::TXD3, 0x11);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(done, 0);

  bus.write16(ch_reg(0, 0), 2);  // count written while armed: the next byte sends the block
  bus.write8(io::TXD3, 0x22);
  EXPECT_EQ(sent, (std::vector<uint8_t>{0x11, 0x22, 0xFF, 0xFF}));
  EXPECT_EQ(done, 1);
}

TEST_F(HsdmaTest, Channel0WithoutASinkStillRuns) {
  sif3.tx_sink = ByteSink{};
  program(0, 0x100, 0x100000);
  bus.write16(ch_reg(0, 6), 1);
  bus.write8(io::TXD3, 0x00);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(bus.read32(ch_reg(0, 2)), 0x100100u);
}

TEST_F(HsdmaTest, Channel0LargestBlockFromUnmappedMemory) {
  // 16 M bytes in one write, from memory that reads 0xFF: slow on real hardware,
  // but safe here.
  sif3.tx_sink = ByteSink{};
  program(0, 0xFFFFFF, 0x0300000);
  bus.write16(ch_reg(0, 6), 1);
  bus.write8(io::TXD3, 0x00);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(bus.read32(ch_reg(0, 2)), 0x0300000u + 0xFFFFFF);
  EXPECT_EQ(bus.read32(ch_reg(0, 0)), 0u);
}

TEST_F(HsdmaTest, CountAndSourceAreMaskedWhenLatched) {
  program(1, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(hsdma.ch[1].count, 0xFFFFFFu);
  EXPECT_EQ(hsdma.ch[1].source_address, 0x0FFFFFFFu);
  EXPECT_EQ(bus.read32(ch_reg(1, 0)), 0xFFFFFFFFu);  // unused bits are stored
  bus.write16(ch_reg(1, 6), 1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], std::make_tuple(&bus, 0x0FFFFFFFu, 0xFFFFFFu));
}

TEST_F(HsdmaTest, Channel1StartsOncePerRisingEdge) {
  program(1, 533, 0x100200);
  bus.write16(ch_reg(1, 6), 1);
  bus.write16(ch_reg(1, 6), 1);    // already on: no new block
  bus.write16(ch_reg(1, 6), 0x81); // other bits, bit 0 still on
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_TRUE(hsdma.ch[1].enabled);
  bus.write16(ch_reg(1, 6), 0);
  EXPECT_FALSE(hsdma.ch[1].enabled);
  program(1, 100, 0x100400);
  bus.write16(ch_reg(1, 6), 1);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], std::make_tuple(&bus, 0x100200u, 533u));
  EXPECT_EQ(starts[1], std::make_tuple(&bus, 0x100400u, 100u));

  // After finish_ch1 the channel is off, so the next enable starts again.
  hsdma.finish_ch1();
  EXPECT_FALSE(hsdma.ch[1].enabled);
  EXPECT_EQ(hsdma.ch[1].count, 0u);
  EXPECT_EQ(bus.read16(ch_reg(1, 6)), 0);
  EXPECT_EQ(bus.read32(ch_reg(1, 0)), 0u);
  EXPECT_EQ(bus.read32(ch_reg(1, 2)), 0x100400u);  // the source stays
  bus.write16(ch_reg(1, 6), 1);
  EXPECT_EQ(starts.size(), 3u);
}

TEST_F(HsdmaTest, TriggerFlagsClearOnWrittenOnes) {
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    hsdma.regs[c][7] = 0x00FF;
    bus.write16(ch_reg(c, 7), 0x0001);
    EXPECT_EQ(bus.read16(ch_reg(c, 7)), 0x00FE);
    bus.write16(ch_reg(c, 7), 0xFFFF);
    EXPECT_EQ(bus.read16(ch_reg(c, 7)), 0);
  }
}

TEST_F(HsdmaTest, Channels2And3OnlyStore) {
  for (int c = 2; c < 4; ++c) {
    for (int i = 0; i < 7; ++i) bus.write16(ch_reg(c, i), static_cast<uint16_t>(0xF000 + 0x111 * i + c));
  }
  for (int c = 2; c < 4; ++c) {
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bus.read16(ch_reg(c, i)), 0xF000 + 0x111 * i + c);
  }
  bus.write8(io::TXD3, 0x00);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(hsdma.ch[0].enabled);
  EXPECT_FALSE(hsdma.ch[1].enabled);
}

TEST_F(HsdmaTest, ResetClearsRegistersAndKeepsConnections) {
  program(0, 5, 0x100000);
  program(1, 5, 0x100000);
  bus.write16(ch_reg(0, 6), 1);
  bus.write16(ch_reg(1, 6), 1);
  bus.write16(ch_reg(3, 4), 0x1234);
  hsdma.reset();
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bus.read16(ch_reg(c, i)), 0);
  }
  for (const HsdmaChannel& s : hsdma.ch) {
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.source_address, 0u);
  }
  program(1, 7, 0x100000);
  bus.write16(ch_reg(1, 6), 1);
  EXPECT_EQ(starts.size(), 2u);
  program(0, 1, 0x100000);
  bus.write16(ch_reg(0, 6), 1);
  bus.write8(io::TXD3, 0x00);
  EXPECT_EQ(done, 1);
}

}  // namespace

}  // namespace tavik
