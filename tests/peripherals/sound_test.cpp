#include "peripherals/sound.h"

#include <gtest/gtest.h>

#include <vector>

#include "memory/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/hsdma.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/io_registers.h"
#include "peripherals/timer16.h"
#include "tests/support/capture_sink.h"

namespace tavik {

namespace {

constexpr uint32_t kBlock = 0x100000;  // duty values live at the start of SRAM

struct SoundTest : ::testing::Test {
  Bus bus{0x40000, 0x80000};
  InterruptController itc;
  ClockControl clock;
  Hsdma hsdma;
  Timer16bit pwm{1};
  Sound sound;
  uint64_t now = 0;
  std::vector<std::pair<int, int>> offered;  // (vector, level) requests to the processor

  void SetUp() override {
    SoundTest* self = this;
    itc.attach(bus, [self](int vector, int level) { self->offered.emplace_back(vector, level); });
    clock.attach(bus);
    for (int n = 0; n < 4; ++n) hsdma.register_channel(bus, n);
    pwm.compare_a = 750;
    sound.attach(bus, hsdma, itc, clock, [self]() { return self->now; }, &pwm);
  }
  void put_duties(const std::vector<uint16_t>& duties, uint32_t at = kBlock) {
    for (size_t i = 0; i < duties.size(); ++i) bus.write16(at + 2 * static_cast<uint32_t>(i), duties[i]);
  }
  std::vector<int16_t> drain() {
    std::vector<int16_t> out;
    while (sound.ring_read != sound.ring_write) {
      out.push_back(sound.sample_ring[sound.ring_read]);
      sound.ring_read = (sound.ring_read + 1) % Sound::kRingSize;
    }
    return out;
  }
};

TEST_F(SoundTest, ConvertsDutiesAroundTheMidpoint) {
  struct Case {
    uint16_t compare_a;
    uint16_t duty;
    int16_t sample;
  };
  const Case cases[] = {
      {750, 750, 0},
      {750, 1125, 32767},    // 32768 clamped
      {750, 375, -32768},
      {750, 0, -32768},      // clamped
      {750, 0x8000, -32768}, // reads as negative
      {750, 0xFFFF, -32768},
      {750, 751, 87},        // 65536 / 750 = 87.38
      {750, 749, -87},       // truncated toward zero, not down
      {0, 1125, 32767},      // compare A of 0: midpoint 750
      {0, 751, 87},
      {1000, 1250, 16384},
      {1000, 500, -32768},
      {1000, 1499, 32702},
      {0xFFFF, 0x8000, -32768},  // products far outside 32 bits
      {0xFFFF, 0x7FFF, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "compare " << c.compare_a << " duty " << c.duty);
    pwm.compare_a = c.compare_a;
    put_duties({c.duty});
    sound.start_block(kBlock, 1);
    EXPECT_EQ(drain(), std::vector<int16_t>{c.sample});
  }
}

TEST_F(SoundTest, BlockLastsItsPlayingTimeAt32000SamplesPerSecond) {
  struct Case {
    const char* name;
    bool base_24mhz;
    uint8_t power_control;
    uint32_t count;
    uint64_t cycles;
  };
  const Case cases[] = {
      {"24 MHz", true, 0x00, 533, 399750},
      {"48 MHz", false, 0x00, 533, 799500},
      {"12 MHz", true, 0x40, 533, 199875},
      {"one sample, truncated", true, 0x00, 1, 750},
      {"largest count at 48 MHz", false, 0x00, 0xFFFFFF, 25165822500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sound.reset();
    clock.base_clock_24mhz = c.base_24mhz;
    clock.power_control = c.power_control;
    now = 12345;
    sound.start_block(0x0300000, c.count);  // unmapped memory: quick reads
    EXPECT_TRUE(sound.block_active);
    EXPECT_EQ(sound.block_end, 12345 + c.cycles);
    EXPECT_EQ(sound.next_event(), 12345 + c.cycles);
  }
}

TEST_F(SoundTest, CompletionEndsChannel1AndRaisesSource7AtLevel1) {
  bus.write32(io::HS1_TC_L, 533);     // channel 1 count
  bus.write32(io::HS1_S_ADRL, kBlock);  // channel 1 source
  now = 1000;
  bus.write16(io::HS1_EN, 1);       // enable: the block starts
  EXPECT_TRUE(hsdma.ch[1].enabled);
  EXPECT_TRUE(sound.block_active);
  EXPECT_EQ(sound.queued(), 533u);
  EXPECT_EQ(sound.block_end, 400750u);

  bus.write8(io::IEN_DMA, 0x02);  // enable source 7; its priority field stays 0
  sound.tick(400749);
  EXPECT_TRUE(sound.block_active);
  EXPECT_FALSE(itc.flag_set(7));
  sound.tick(400760);  // a late service
  EXPECT_FALSE(sound.block_active);
  EXPECT_EQ(sound.last_block_end, 400750u);
  EXPECT_EQ(sound.next_event(), no_event);
  EXPECT_FALSE(hsdma.ch[1].enabled);
  EXPECT_EQ(bus.read16(io::HS1_EN), 0);
  EXPECT_EQ(bus.read32(io::HS1_TC_L), 0u);
  EXPECT_TRUE(itc.flag_set(7));
  EXPECT_EQ(offered, (std::vector<std::pair<int, int>>{{23, 1}}));
  sound.tick(500000);  // once only
  EXPECT_EQ(offered.size(), 1u);

  // Disabled in the controller: the flag is set, nothing is offered.
  offered.clear();
  bus.write8(io::IEN_DMA, 0x00);
  bus.write8(io::ISR_DMA, 0x00);  // clear the flag (in write mode 0 the byte is stored)
  bus.write32(io::HS1_TC_L, 533);  // the finished channel's count reads 0: give it a new one
  bus.write16(io::HS1_EN, 1);
  sound.tick(no_event - 1);
  EXPECT_TRUE(itc.flag_set(7));
  EXPECT_TRUE(offered.empty());
}

TEST_F(SoundTest, BackToBackBlocksLeaveNoGap) {
  struct Step {
    const char* name;
    uint64_t start_at;  // now when the block starts; it ends (tick) at its end
    uint64_t block_end;
  };
  const uint64_t d = 399750;  // 533 samples at 24 MHz
  const Step steps[] = {
      {"first block starts now", 1000, 1000 + d},
      {"100 cycles late: follows the previous end", 1000 + d + 100, 1000 + 2 * d},
      {"less than a block late", 1000 + 2 * d + d - 1, 1000 + 3 * d},
      {"a whole block late: starts now", 1000 + 3 * d + d, 1000 + 4 * d + d},
      {"much later", 50000000, 50000000 + d},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    now = s.start_at;
    sound.start_block(kBlock, 533);
    EXPECT_EQ(sound.block_end, s.block_end);
    sound.tick(s.block_end);
    EXPECT_FALSE(sound.block_active);
    drain();
  }

  // A block restarted while one plays replaces its end.
  now = 60000000;
  sound.start_block(kBlock, 533);
  now += 1000;
  sound.start_block(kBlock, 533);
  EXPECT_EQ(sound.block_end, 60001000 + d);
}

TEST_F(SoundTest, RingHoldsAtMost4095AndTheRestFollowsAsItDrains) {
  std::vector<uint16_t> duties(5000);
  for (uint32_t i = 0; i < duties.size(); ++i) duties[i] = static_cast<uint16_t>(375 + i % 751);
  put_duties(duties);
  auto sample = [&duties](size_t i) { return Sound::convert(static_cast<int16_t>(duties[i]), 750); };

  // 100 samples already queued.
  sound.start_block(kBlock, 100);
  ASSERT_EQ(sound.queued(), 100u);
  const uint32_t before = bus.cycles;
  sound.start_block(kBlock, 5000);
  EXPECT_EQ(bus.cycles - before, 5000 * (bus.sram_wait + 1));  // every duty value is read now
  EXPECT_TRUE(sound.ring_full());
  std::vector<int16_t> out = drain();
  ASSERT_EQ(out.size(), 4095u);
  // The first 3995 of the new block follow the old 100 ...
  EXPECT_EQ(out[99], sample(99));
  EXPECT_EQ(out[100], sample(0));
  EXPECT_EQ(out[4094], sample(3994));
  EXPECT_EQ(sound.block_end, 5000u * 750);  // the whole block is played in time
  // ... and the other 1005 enter as the ring drains, read then, in order, at no cost.
  duties[3995] = 1125;
  put_duties(duties);
  const uint32_t cycles = bus.cycles;
  sound.refill();
  EXPECT_EQ(bus.cycles, cycles);
  out = drain();
  ASSERT_EQ(out.size(), 1005u);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1004], sample(4999));
  sound.refill();
  EXPECT_EQ(sound.queued(), 0u);

  // Empty again, with the indices wrapping round the end of the ring.
  sound.start_block(kBlock, 10);
  EXPECT_EQ(sound.ring_write, (sound.ring_read + 10) % Sound::kRingSize);
  EXPECT_EQ(drain().size(), 10u);
}

TEST_F(SoundTest, ARestartDropsTheRestButANewBlockAfterTheEndQueuesBehindIt) {
  std::vector<uint16_t> duties(6000, 1125);  // samples of the long block: 32767
  put_duties(duties);
  put_duties({375, 375}, kBlock + 0x4000);  // a short block: -32768
  const uint64_t d = 24000000ull * 6000 / 32000;

  // Switched off and on while the long block plays: its rest is never read,
  // the new block follows what is in the ring.
  sound.start_block(kBlock, 6000);
  now = 1000;
  sound.start_block(kBlock + 0x4000, 2);
  EXPECT_EQ(drain().size(), 4095u);
  sound.refill();
  EXPECT_EQ(drain(), (std::vector<int16_t>{-32768, -32768}));

  // After the long block's time: the next block waits behind the rest.
  sound.reset();
  now = 0;
  sound.start_block(kBlock, 6000);
  now = d;
  sound.tick(now);
  ASSERT_FALSE(sound.block_active);
  sound.start_block(kBlock + 0x4000, 2);
  EXPECT_EQ(drain().size(), 4095u);
  sound.refill();
  const std::vector<int16_t> out = drain();
  ASSERT_EQ(out.size(), 6000u - 4095u + 2u);
  EXPECT_EQ(out[6000 - 4095 - 1], 32767);
  EXPECT_EQ(out[6000 - 4095], -32768);
  EXPECT_EQ(out[6000 - 4095 + 1], -32768);
}

TEST_F(SoundTest, LargestBlockReadsEverySample) {
  const uint32_t before = bus.cycles;
  // 32 MB from the SRAM window on: the whole window, then unmapped space and the
  // whole 512 KB flash pass by.
  sound.start_block(kBlock, 0xFFFFFF);
  EXPECT_EQ(bus.cycles - before, 0x80000 * (bus.sram_wait + 1) + 0x40000 * (bus.flash_wait + 1));
  EXPECT_EQ(sound.queued(), 4095u);
}

// A block is read the same however the bus is watched: with an observer every
// duty value goes through the bus one by one; without, those in internal RAM and
// the fitted SRAM come from the host array. Same samples, same cycles, also where
// a block runs past the end of its area.
TEST_F(SoundTest, ABlockReadsTheSameWhetherOrNotTheBusIsWatched) {
  struct Quiet final : BusObserver {
    void bus_access(const BusAccess&) override {}
  };
  struct Case {
    const char* name;
    uint32_t source;
    uint32_t count;
  };
  const Case cases[] = {
      {"SRAM", kBlock, 300},
      {"past the fitted SRAM (0xFF)", kBlock + 0x40000 - 8, 10},
      {"internal RAM into its mirror", 0x1F00, 300},
      {"the mirror into IO", 0x2F00, 300},
      {"SRAM through bits above the 28 decoded", 0x10100000, 50},
      {"unmapped", 0xF100000, 50},
      {"flash", 0xC00000, 50},
      {"more than the ring holds", kBlock, 5000},
  };
  std::vector<uint16_t> duties(0x3000 / 2);
  for (uint32_t i = 0; i < duties.size(); ++i) duties[i] = static_cast<uint16_t>(375 + i * 7 % 751);
  for (const Case& c : cases) {
    std::vector<int16_t> samples[2];
    uint32_t cycles[2];
    for (int watched = 0; watched < 2; ++watched) {
      sound.reset();
      put_duties(duties, kBlock);
      put_duties(std::vector<uint16_t>(duties.begin(), duties.begin() + 0x1000), 0);
      put_duties(std::vector<uint16_t>(duties.begin(), duties.begin() + 4), kBlock + 0x40000 - 8);
      Quiet quiet;
      bus.observer = watched ? &quiet : nullptr;
      const uint32_t before = bus.cycles;
      sound.start_block(c.source, c.count);
      cycles[watched] = bus.cycles - before;
      bus.observer = nullptr;
      samples[watched] = drain();
    }
    EXPECT_EQ(samples[0], samples[1]) << c.name;
    EXPECT_EQ(cycles[0], cycles[1]) << c.name;
    EXPECT_EQ(samples[0].size(), std::min<size_t>(c.count, 4095)) << c.name;
  }
}

TEST_F(SoundTest, OddSourceReportsEveryMisalignedRead) {
  CaptureSink sink;
  bus.sink = &sink;
  put_duties({1125, 375});
  sound.start_block(kBlock + 1, 2);
  ASSERT_EQ(sink.reports.size(), 2u);
  EXPECT_STREQ(sink.reports[0].id, "misalign_read16");
  EXPECT_EQ(sink.reports[0].message, "misaligned halfword read at 0x100001");
  EXPECT_EQ(sink.reports[1].message, "misaligned halfword read at 0x100003");
  EXPECT_TRUE(bus.fault_pending);
  EXPECT_EQ(drain(), (std::vector<int16_t>{32767, -32768}));  // read from the even addresses
}

TEST_F(SoundTest, NothingHappensWithoutSamplesOrBus) {
  sound.start_block(kBlock, 0);
  EXPECT_FALSE(sound.block_active);
  EXPECT_EQ(sound.next_event(), no_event);

  Sound loose;
  loose.start_block(kBlock, 10);
  EXPECT_FALSE(loose.block_active);
  EXPECT_EQ(loose.ring_write, 0u);
}

TEST_F(SoundTest, ResetEmptiesTheRingAndForgetsBlocks) {
  put_duties({1125, 1125, 1125});
  now = 5000;
  sound.start_block(kBlock, 3);
  sound.tick(sound.block_end);
  sound.start_block(kBlock, 3);
  const uint32_t write = sound.ring_write;
  sound.reset();
  EXPECT_FALSE(sound.block_active);
  EXPECT_EQ(sound.block_end, 0u);
  EXPECT_EQ(sound.last_block_end, 0u);
  EXPECT_EQ(sound.ring_read, write);
  EXPECT_EQ(sound.ring_write, write);
  EXPECT_EQ(sound.sample_ring[0], 32767);  // contents are not cleared

  // With no previous block, the next one starts at the current time.
  now = 5100;
  sound.start_block(kBlock, 3);
  EXPECT_EQ(sound.block_end, 5100u + 2250);
}

}  // namespace

}  // namespace tavik
