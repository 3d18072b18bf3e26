/*
 * Checks a clock timer whose time of day comes from the host clock, while its divider counts
 * machine cycles. Time registers show the host time plus an offset; writing hold freezes them and
 * copies the time into set registers, and a later run turns those into a new offset. A guest
 * therefore sets the clock by writing hold, then the new time, then run. The divider is separate
 * and moves only through tick(), at 256 counts per second of CPU time.
 */
#include "peripherals/clock_timer.h"

#include <gtest/gtest.h>

#include "memory/bus.h"
#include "peripherals/io_registers.h"

namespace tavik {

namespace {

// std::tm counts years from 1900 and months from 0, so 2024 and 3 become 124 and 2.
std::tm calendar(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

class ClockTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.attach(bus);
    itc.attach(bus, nullptr);
    host = calendar(2024, 3, 1, 12, 34, 56);
    // A controllable time replaces the host clock. The lambda reads host at each call, so later
    // changes to it show up at once.
    timer.local_time = [t = &host](std::tm& out) {
      out = *t;
      return true;
    };
    // The clock must be attached first, because the first divider tick is scheduled from its CPU
    // frequency.
    timer.attach(bus, itc, clock);
  }
  // Carries seconds into minutes but not minutes into hours, so host has to stay before 13:00:00:
  // from 12:34:56 that allows 1503 seconds.
  void advance_host(int seconds) {
    host.tm_sec += seconds;
    while (host.tm_sec >= 60) {
      host.tm_sec -= 60;
      ++host.tm_min;
    }
  }
  uint8_t second() { return bus.read8(io::CT_SEC); }
  uint8_t minute() { return bus.read8(io::CT_MIN); }
  uint8_t hour() { return bus.read8(io::CT_HOUR); }
  unsigned day() { return bus.read8(io::CT_DAYL) | bus.read8(io::CT_DAYH) << 8; }

  Bus bus{0, 0};
  ClockControl clock;
  InterruptController itc;
  ClockTimer timer;
  std::tm host{};
};

TEST_F(ClockTimerTest, TimeRegistersShowTheHostClock) {
  EXPECT_EQ(bus.read16(io::CT_SEC), 0x2238);  // minute 34, second 56
  EXPECT_EQ(bus.read16(io::CT_HOUR), 0x7A0C);  // day 8826 bits 0-7, hour 12
  EXPECT_EQ(bus.read8(io::CT_DAYH), 0x22);     // day bits 8-15
  advance_host(5);
  EXPECT_EQ(second(), 1);
  EXPECT_EQ(minute(), 35);
}

// Hold keeps 12:34:56 readable while the host moves on. Run then restarts the held minute at
// second 0 and clears the divider, so the ten seconds that passed in between are not made up.
TEST_F(ClockTimerTest, HoldFreezesAndRunRestartsAtTheHeldMinute) {
  bus.write8(io::CT_CTL, ClockTimer::kHold);
  advance_host(10);
  EXPECT_EQ(second(), 56);
  EXPECT_EQ(minute(), 34);
  EXPECT_EQ(timer.set_minute, 34);
  EXPECT_EQ(timer.set_hour, 12);
  EXPECT_EQ(timer.set_day, 8826);

  timer.divider = 77;
  bus.write8(io::CT_CTL, ClockTimer::kRun);
  EXPECT_EQ(second(), 0);
  EXPECT_EQ(minute(), 34);
  EXPECT_EQ(hour(), 12);
  EXPECT_EQ(day(), 8826u);
  EXPECT_EQ(timer.divider, 0);
  advance_host(7);
  EXPECT_EQ(second(), 7);
}

TEST_F(ClockTimerTest, SettingTheClockThroughHoldAndRun) {
  // The control register is the upper byte of its halfword, hence the shift by 8.
  bus.write16(io::halfword(io::CT_CTL), ClockTimer::kHold << 8);
  bus.write8(io::CT_MIN, 0);        // minute
  bus.write16(io::CT_HOUR, 0x0000);  // hour, day bits 0-7
  bus.write8(io::CT_DAYH, 0x00);     // day bits 8-15
  bus.write16(io::halfword(io::CT_CTL), ClockTimer::kRun << 8);
  EXPECT_EQ(day(), 0u);
  EXPECT_EQ(hour(), 0);
  EXPECT_EQ(minute(), 0);
  EXPECT_EQ(second(), 0);
  advance_host(61);
  EXPECT_EQ(minute(), 1);
  EXPECT_EQ(second(), 1);

  // Any day, hour and minute.
  bus.write8(io::CT_CTL, ClockTimer::kHold);
  bus.write8(io::CT_MIN, 59);
  bus.write8(io::CT_HOUR, 23);
  bus.write8(io::CT_DAYL, 0x34);
  bus.write8(io::CT_DAYH, 0x12);
  bus.write8(io::CT_CTL, ClockTimer::kRun);
  EXPECT_EQ(day(), 0x1234u);
  EXPECT_EQ(hour(), 23);
  EXPECT_EQ(minute(), 59);
  // One minute past 23:59 carries through hour and day, since the registers are worked out from
  // one count of seconds.
  advance_host(60);
  EXPECT_EQ(day(), 0x1235u);
  EXPECT_EQ(hour(), 0);
  EXPECT_EQ(minute(), 0);
}

// With hold still set in the run write, the set registers are reloaded from the held time, so the
// minute written in between is lost. Clearing hold in the same write is what makes a new time take
// effect.
TEST_F(ClockTimerTest, RunWithHoldStillSetResumesWithSecondsDropped) {
  bus.write8(io::CT_CTL, ClockTimer::kHold);
  bus.write8(io::CT_MIN, 0);  // overwritten by the reload from the held time
  advance_host(20);
  bus.write8(io::CT_CTL, ClockTimer::kHold | ClockTimer::kRun);
  EXPECT_EQ(minute(), 34);
  EXPECT_EQ(second(), 0);
  EXPECT_FALSE(timer.frozen);
}

// Run acts only on a clock that was held. The 5 goes into the set register, but no offset is taken
// from it and the host time stays visible.
TEST_F(ClockTimerTest, RunWithoutAPreviousHoldChangesNothing) {
  bus.write8(io::CT_MIN, 5);
  bus.write8(io::CT_CTL, ClockTimer::kRun);
  EXPECT_EQ(minute(), 34);
  EXPECT_EQ(second(), 56);
  EXPECT_EQ(timer.offset_seconds, 0);
}

TEST_F(ClockTimerTest, StoredRegistersAndByteLanes) {
  bus.write16(io::CT_CMP_HOUR, 0xBEEF);
  EXPECT_EQ(bus.read16(io::CT_CMP_HOUR), 0xBEEF);
  bus.write8(io::CT_CMP_DAY, 0x12);
  // The day compare is the upper byte of this halfword; the byte write leaves 0xEF in the lower
  // one.
  EXPECT_EQ(bus.read16(io::CT_CMP_HOUR), 0x12EF);
  bus.write8(io::CT_CMP_MIN, 0x99);
  EXPECT_EQ(bus.read8(io::CT_CMP_MIN), 0x99);
  bus.write16(io::CT_DAYH, 0x5501);  // day bits 8-15 = 0x01, 0x40159 = 0x55
  // Only bits 8-15 were written, and without a hold the low byte of set_day is still 0.
  EXPECT_EQ(timer.set_day, 0x0100);
  EXPECT_EQ(timer.reg_40159, 0x55);

  timer.divider = 0x42;
  bus.write16(io::CT_INT, 0xFF33);  // the divider is read-only
  bus.write8(io::CT_DIV, 0x00);
  EXPECT_EQ(bus.read16(io::CT_INT), 0x4233);
  bus.write8(io::CT_INT, 0x44);
  EXPECT_EQ(bus.read16(io::CT_INT), 0x4244);

  bus.write8(io::halfword(io::CT_CTL), 0xFF);  // the low byte of 0x40150 holds nothing
  EXPECT_EQ(bus.read16(io::halfword(io::CT_CTL)), 0x0100);
  bus.write8(io::CT_SEC, 0x21);  // the second cannot be written
  EXPECT_EQ(timer.set_minute, 0);
}

TEST_F(ClockTimerTest, DividerCountsWholeTicksOfMachineTime) {
  ASSERT_EQ(timer.next_tick_at, 93750u);  // 24 MHz / 256
  timer.tick(93749);
  EXPECT_EQ(timer.divider, 0);
  timer.tick(281250);
  EXPECT_EQ(timer.divider, 3);
  EXPECT_EQ(timer.next_tick_at, 375000u);
  // 3.5 periods late: four ticks, the next half a period ahead.
  timer.tick(375000 + 3 * 93750 + 93750 / 2);
  EXPECT_EQ(timer.divider, 7);
  EXPECT_EQ(timer.next_tick_at, 375000u + 4 * 93750);
}

TEST_F(ClockTimerTest, DividerStandsStillWhileHeldAndIgnoresTheRunBit) {
  bus.write8(io::CT_CTL, ClockTimer::kHold);
  timer.tick(1000000);
  EXPECT_EQ(timer.divider, 0);
  // While held, the next look is set one cycle ahead, so the divider resumes soon after release
  // instead of catching up on the held time.
  EXPECT_EQ(timer.next_tick_at, 1000001u);
  timer.tick(1000000);  // before the next look: nothing
  EXPECT_EQ(timer.next_tick_at, 1000001u);

  bus.write8(io::CT_CTL, 0x00);  // neither hold nor run: the divider counts
  timer.tick(1000001 + 93750);
  // The pending look at 1000001 counts as the first tick and 1093751 as the second, hence 2 after
  // a single period.
  EXPECT_EQ(timer.divider, 2);
  EXPECT_EQ(timer.next_tick_at, 1000001u + 2 * 93750);
}

TEST_F(ClockTimerTest, TickPeriodFollowsTheCpuClock) {
  bus.write16(io::PWR_CTL, 0xC0);  // 3 MHz
  // Reset schedules the first tick with the current CPU clock: 3000000 / 256 truncates to 11718
  // cycles. It leaves the clock control's own registers alone.
  timer.reset();
  EXPECT_EQ(timer.next_tick_at, 3000000u >> 8);
  timer.tick(3 * (3000000u >> 8));
  EXPECT_EQ(timer.divider, 3);
}

TEST_F(ClockTimerTest, ResetReturnsToTheHostClock) {
  bus.write8(io::CT_CTL, ClockTimer::kHold);
  bus.write8(io::CT_HOUR, 3);
  bus.write8(io::CT_CTL, ClockTimer::kRun);
  bus.write8(io::CT_CMP_HOUR, 9);
  // Reset drops the offset that moved the hour to 3, clears the compare registers and leaves the
  // control byte at 0x01.
  timer.reset();
  EXPECT_EQ(bus.read16(io::halfword(io::CT_CTL)), 0x0100);
  EXPECT_EQ(bus.read16(io::CT_CMP_HOUR), 0);
  EXPECT_EQ(hour(), 12);
  EXPECT_EQ(second(), 56);
  EXPECT_EQ(timer.next_tick_at, 93750u);
}

TEST(ClockTimerHost, DefaultSourceReadsTheHostClockWithinTheCentury) {
  ClockTimer timer;
  const uint64_t s = timer.host_seconds();
  EXPECT_GT(s, 0u);
  // The years 2000 to 2099 have 36525 days, 25 of them leap days, so the last valid second lies
  // just below this bound.
  EXPECT_LT(s, 36525 * ClockTimer::kSecondsPerDay);
}

// When the source returns false, the result is 0 seconds, which is midnight on 1 January 2000.
TEST(ClockTimerHost, FailedHostTimeReadsAsTheEpoch) {
  ClockTimer timer;
  timer.local_time = [](std::tm&) { return false; };
  EXPECT_EQ(timer.host_seconds(), 0u);
}

}  // namespace

}  // namespace tavik
