/*
 * Checks a watchdog that requests an NMI whenever its deadline passes while it is enabled. The
 * tests pass absolute cycle times to tick, which compares them with the deadline and moves it one
 * period beyond the current time. Requests go straight into a log, with no interrupt controller
 * between.
 */
#include "peripherals/watchdog.h"

#include <gtest/gtest.h>

#include "memory/bus.h"
#include "peripherals/io_registers.h"
#include "tests/peripherals/request_log.h"

namespace tavik {

namespace {

class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.attach(bus);
    watchdog.attach(bus, clock, log.callable());
  }
  // Services every `step` cycles from `from` up to and including `to`.
  void service(uint64_t from, uint64_t to, uint64_t step) {
    // The end is inclusive, and a step of 1000 divides the period of 24000, so these calls meet
    // each deadline exactly.
    for (uint64_t t = from; t <= to; t += step) watchdog.tick(t);
  }

  Bus bus{0, 0};
  ClockControl clock;
  WatchdogTimer watchdog;
  RequestLog log;
};

TEST_F(WatchdogTest, DisabledItOnlyKeepsItsDeadlineAhead) {
  service(0, 100000, 1000);
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(watchdog.deadline, 100000u + 24000);
  EXPECT_EQ(watchdog.next_event(), no_event);
}

TEST_F(WatchdogTest, EnabledItRequestsTheNmiEveryMillisecond) {
  watchdog.tick(0);
  bus.write8(io::WD_EN, WatchdogTimer::kEnable);
  EXPECT_EQ(watchdog.next_event(), 24000u);
  service(1000, 100000, 1000);
  // The disabled tick at 0 set the first deadline, so requests fall at 24000, 48000, 72000 and
  // 96000.
  EXPECT_EQ(log.entries, (std::vector<RequestLog::Entry>{{7, 0}, {7, 0}, {7, 0}, {7, 0}}));
  EXPECT_EQ(watchdog.next_event(), 120000u);

  // Writes to 0x40170 do not restart the period.
  bus.write8(io::WD_WP, 0xFF);
  bus.write16(io::WD_WP, 0x02AA);
  log.clear();
  service(101000, 120000, 1000);
  EXPECT_EQ(log.entries.size(), 1u);

  // Clearing the enable bit stops the requests.
  bus.write16(io::WD_WP, 0x0000);
  log.clear();
  service(121000, 300000, 1000);
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(WatchdogTest, LateServiceDelaysTheFollowingRequests) {
  bus.write16(io::WD_WP, 0x0200);
  watchdog.tick(0);  // deadline 0 has passed: a request at once
  EXPECT_EQ(log.entries.size(), 1u);
  watchdog.tick(30000);  // six thousand cycles late
  EXPECT_EQ(log.entries.size(), 2u);
  // The next period starts at the late service, 30000 + 24000, and not at the missed deadline of
  // 24000.
  EXPECT_EQ(watchdog.deadline, 54000u);
  watchdog.tick(100000);  // two periods missed: still one request
  EXPECT_EQ(log.entries.size(), 3u);
  EXPECT_EQ(watchdog.deadline, 124000u);
}

TEST_F(WatchdogTest, PeriodFollowsTheCpuClock) {
  bus.write16(io::PWR_CTL, 0xC0);  // 3 MHz
  watchdog.tick(0);
  // One millisecond at 3 MHz is 3000 cycles.
  EXPECT_EQ(watchdog.deadline, 3000u);
}

TEST_F(WatchdogTest, RegistersStoreEveryBit) {
  bus.write16(io::WD_WP, 0xFDA5);
  EXPECT_EQ(bus.read16(io::WD_WP), 0xFDA5);
  // The upper byte 0xFD has bit 1 clear, and only that bit enables; 0x02 sets it.
  EXPECT_FALSE(watchdog.enabled());
  bus.write8(io::WD_EN, 0x02);
  EXPECT_EQ(bus.read16(io::WD_WP), 0x02A5);
  EXPECT_TRUE(watchdog.enabled());
  watchdog.reset();
  EXPECT_EQ(bus.read16(io::WD_WP), 0);
  EXPECT_EQ(watchdog.deadline, 0u);
}

TEST_F(WatchdogTest, DeadlineSaturatesAtTheEndOfTime) {
  // Adding a period here would wrap to a small deadline that has already passed.
  watchdog.tick(no_event - 5);
  EXPECT_EQ(watchdog.deadline, no_event);
}

}  // namespace

}  // namespace tavik
