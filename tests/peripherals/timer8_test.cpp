/*
 * Drives four 8-bit down-counters through their bus registers and checks the counter value, the
 * time of the next event and the interrupt requests that follow. The timing tests give channel 0 a
 * clock, put it in a known state and then pass an absolute cycle time to tick, which credits all
 * counts due up to and including that time. Requests travel through the interrupt controller into
 * a log, and the channels' run bits meet in one shared active word.
 */
#include "peripherals/timer8.h"

#include <gtest/gtest.h>

#include "memory/bus.h"
#include "peripherals/io_registers.h"
#include "tests/peripherals/request_log.h"

namespace tavik {

namespace {

constexpr int kUnderflowVector0 = 52;

class Timer8Test : public ::testing::Test {
 protected:
  // The controller is attached and reset before its priority and enable registers are written,
  // because those writes reach it over the bus. Channel n owns bit 8 + n of the shared active
  // word: 0x100 for channel 0, 0x800 for channel 3.
  void SetUp() override {
    itc.attach(bus, log.callable());
    itc.reset();
    bus.write8(io::PRI_T8_S0, 0x01);  // 8-bit timers at level 1
    bus.write8(io::IEN_T8, 0x0F);
    clock.attach(bus);
    for (int n = 0; n < 4; ++n) {
      timer[n].index = n;
      timer[n].active_timers = &active;
      timer[n].active_bit = 0x100u << n;
      timer[n].attach(bus, itc, clock);
    }
  }

  // Channel 0 counting every `c` cycles: c = 1 (forced fast) or 4 (ratio 4).
  void clock_channel0(uint64_t c) {
    if (c == 1) {
      bus.write8(io::T8_CS, 0x01);
    } else {
      // A failed ASSERT_EQ leaves only this helper; the calling test runs on.
      ASSERT_EQ(c, 4u);
      bus.write8(io::T8_CC01, 0x0A);
    }
  }
  // Puts channel 0 in a known running state without going through a tick.
  void set_state(uint8_t counter, uint8_t reload, uint64_t next_count_at) {
    // The order matters: a preset copies the reload register as it stands, so the wanted counter
    // value passes through it before the real reload value is stored. Control writes leave
    // next_count_at alone, so it is set directly.
    bus.write8(io::T8_RLD0, counter);
    bus.write8(io::T8_CTL0, Timer8bit::kPreset);  // counter = reload register
    bus.write8(io::T8_RLD0, reload);
    bus.write8(io::T8_CTL0, Timer8bit::kRun);
    timer[0].next_count_at = next_count_at;
  }
  // Counts requests, not reloads: one tick that spans several underflows adds one.
  int underflows(int n = 0) const { return log.count(kUnderflowVector0 + n); }

  Bus bus{0, 0};
  InterruptController itc;
  ClockControl clock;
  Timer8bit timer[4];
  uint32_t active = 0;
  RequestLog log;
};

// Counts fall at 1000, 1004 and so on. The ninth, at 1032, brings 9 to 0 and the tenth, at 1036,
// underflows. After the reload the same sum gives 1040 + 9 * 4 = 1076.
TEST_F(Timer8Test, UnderflowAtTheEventTimeReloads) {
  clock_channel0(4);
  set_state(9, 9, 1000);
  EXPECT_EQ(timer[0].next_event(), 1036u);
  timer[0].tick(1036);
  EXPECT_EQ(timer[0].counter, 9);
  EXPECT_EQ(underflows(), 1);
  EXPECT_EQ(timer[0].next_count_at, 1040u);
  EXPECT_EQ(timer[0].next_event(), 1076u);
}

// An underflow takes one count beyond zero, so a reload value of N makes a period of N + 1 counts.
TEST_F(Timer8Test, ReachingZeroIsNotAnUnderflow) {
  clock_channel0(4);
  set_state(9, 9, 1000);
  timer[0].tick(1035);
  EXPECT_EQ(timer[0].counter, 0);
  EXPECT_EQ(underflows(), 0);
  EXPECT_EQ(timer[0].next_event(), 1036u);
  timer[0].tick(1035);  // before the next count: nothing
  EXPECT_EQ(timer[0].next_count_at, 1036u);
}

// Catch-up from (counter, reload) with next_count_at 0, counting every cycle,
// ticked at `now`: k = now, and k + 1 counts elapse.
struct CatchUpRow {
  // While k < counter the result is counter - (k + 1). From there on it is reload - (k - counter)
  // mod (reload + 1), because the first counter + 1 counts end in a reload.
  uint8_t counter;
  uint8_t reload;
  uint64_t now;
  uint8_t counter_after;
  int underflows;
};

class Timer8CatchUpTest : public Timer8Test, public ::testing::WithParamInterface<CatchUpRow> {};

TEST_P(Timer8CatchUpTest, CreditsAllCountsAtOnce) {
  const CatchUpRow& r = GetParam();
  clock_channel0(1);
  set_state(r.counter, r.reload, 0);
  timer[0].tick(r.now);
  EXPECT_EQ(timer[0].counter, r.counter_after);
  EXPECT_EQ(underflows(), r.underflows);
  EXPECT_EQ(timer[0].next_count_at, r.now + 1);
}

// Too many cycles to credit one by one, and too large for 32 bits. With counter 3 and reload 9,
// (2^40 - 4) mod 10 is 2, which leaves 7.
constexpr uint64_t kHuge = uint64_t{1} << 40;

INSTANTIATE_TEST_SUITE_P(
    Table, Timer8CatchUpTest,
    ::testing::Values(CatchUpRow{2, 5, 20, 5, 1},    // k = 20: 5 - (18 mod 6)
                      CatchUpRow{2, 5, 1, 0, 0},     // lands on 0 without underflow
                      CatchUpRow{2, 5, 2, 5, 1},     // the third count reloads
                      CatchUpRow{2, 5, 3, 4, 1},
                      CatchUpRow{0, 0, 0, 0, 1},     // reload 0 underflows every count
                      CatchUpRow{0, 0, 999, 0, 1},   // many underflows, one interrupt
                      CatchUpRow{200, 255, 198, 1, 0},
                      CatchUpRow{200, 255, 199, 0, 0},
                      CatchUpRow{200, 255, 200, 255, 1},
                      CatchUpRow{3, 9, kHuge - 1, static_cast<uint8_t>(9 - (kHuge - 1 - 3) % 10), 1},
                      CatchUpRow{255, 255, kHuge, static_cast<uint8_t>(255 - (kHuge - 255) % 256),
                                 1}));

TEST_F(Timer8Test, HalfwordControlWritePresetsWithTheOldReload) {
  bus.write8(io::T8_RLD0, 0x10);
  // The low byte 0x03 is control (run and preset) and the high byte 0x32 is the new reload value,
  // which takes effect after the preset.
  bus.write16(io::T8_CTL0, 0x3203);
  EXPECT_EQ(timer[0].counter, 0x10);
  EXPECT_EQ(timer[0].reload, 0x32);
  EXPECT_EQ(bus.read16(io::T8_CTL0), 0x3203);  // the preset bit stays stored
  EXPECT_EQ(active, 0x100u);
}

TEST_F(Timer8Test, ByteLanes) {
  bus.write8(io::T8_RLD0, 0x77);
  EXPECT_EQ(timer[0].reload, 0x77);
  EXPECT_EQ(timer[0].control, 0);
  bus.write8(io::T8_CTL0, 0xFC);  // bits 3-7 dropped
  EXPECT_EQ(timer[0].control, 0x04);
  EXPECT_EQ(timer[0].counter, 0);
  bus.write8(io::T8_CTL0, 0xFE);  // the preset loads the counter
  EXPECT_EQ(timer[0].control, 0x06);
  EXPECT_EQ(timer[0].counter, 0x77);
  // The counter ignores byte and halfword writes alike.
  bus.write8(io::T8_CNT0, 0x12);
  bus.write8(io::T8_CNT0 + 1, 0x34);
  bus.write16(io::T8_CNT0, 0x5678);
  EXPECT_EQ(timer[0].counter, 0x77);
  EXPECT_EQ(bus.read16(io::T8_CNT0), 0x0077);
  EXPECT_EQ(bus.read16(io::T8_CTL0), 0x7706);
}

TEST_F(Timer8Test, ChannelsSitFourBytesApart) {
  bus.write16(io::T8_CTL3, 0x4402);
  EXPECT_EQ(timer[3].reload, 0x44);
  EXPECT_EQ(timer[3].control, 0x02);
  EXPECT_EQ(timer[0].control, 0);
  bus.write8(io::T8_RLD3, 0x01);
  bus.write8(io::T8_CTL3, 0x02);
  EXPECT_EQ(bus.read16(io::T8_CNT3), 0x0001);
}

TEST_F(Timer8Test, RunBitDrivesTheActiveWord) {
  // A control write changes only the channel's own bit in the shared word, and a reset must clear
  // it too.
  bus.write8(io::T8_CTL1, 0x01);
  EXPECT_EQ(active, 0x200u);
  bus.write8(io::T8_CTL0, 0x01);
  EXPECT_EQ(active, 0x300u);
  bus.write8(io::T8_CTL1, 0x05);  // still running
  EXPECT_EQ(active, 0x300u);
  bus.write8(io::T8_CTL1, 0x00);
  EXPECT_EQ(active, 0x100u);
  timer[0].reset();
  EXPECT_EQ(active, 0u);
  EXPECT_EQ(timer[0].control, 0);
}

TEST_F(Timer8Test, StoppedOrUnclockedChannelHasNoEventAndStandsStill) {
  clock_channel0(4);
  set_state(5, 5, 0);
  bus.write8(io::T8_CTL0, 0x00);
  EXPECT_EQ(timer[0].next_event(), no_event);
  timer[0].tick(1000);
  EXPECT_EQ(timer[0].counter, 5);
  EXPECT_EQ(timer[0].next_count_at, 0u);

  // Started again, it credits every period since it stopped counting.
  bus.write8(io::T8_CTL0, 0x01);
  // The stopped tick left next_count_at at 0, so counts fall at 0, 4, 8, 12, 16 and 20: five reach
  // zero and the sixth reloads.
  timer[0].tick(23);  // six counts
  EXPECT_EQ(timer[0].counter, 5);
  EXPECT_EQ(underflows(), 1);

  bus.write8(io::T8_CC01, 0x02);  // clock off
  EXPECT_EQ(timer[0].next_event(), no_event);
  timer[0].tick(5000);
  EXPECT_EQ(timer[0].counter, 5);
}

TEST_F(Timer8Test, CountLengthFollowsTheClockGeneration) {
  clock_channel0(4);
  set_state(100, 100, 0);
  // The count at 0 still places the next one at 4; the new clock applies from there. The tick at
  // 13 then credits ten counts, 4 to 13.
  timer[0].tick(3);  // one count at 4 cycles
  EXPECT_EQ(timer[0].counter, 99);
  bus.write8(io::T8_CS, 0x01);  // now every cycle
  EXPECT_EQ(timer[0].next_event(), 4u + 99u);
  timer[0].tick(13);
  EXPECT_EQ(timer[0].counter, 89);
}

TEST_F(Timer8Test, FarEventSaturates) {
  clock_channel0(4);
  // The underflow would lie 800 cycles after the first count, past the end of the time range; a
  // wrapped sum would look like an early event.
  set_state(200, 200, no_event - 10);
  EXPECT_EQ(timer[0].next_event(), no_event);
}

}  // namespace

}  // namespace tavik
