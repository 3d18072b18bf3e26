/*
 * Checks a 16-bit timer that catches up arithmetically instead of counting one step at a time.
 * Tests program it through bus registers, call tick with a time in cycles, then read the timer's
 * fields and the log of interrupt requests passed on by the controller. A tick at time t performs
 * each count due from next_count_at up to and including t, so a timer with next_count_at 0 and one
 * cycle per count makes t + 1 counts. Compare requests and next_event derive from the counter, A,
 * B and that count time.
 */
#include "peripherals/timer16.h"

#include <gtest/gtest.h>

#include "memory/bus.h"
#include "peripherals/io_registers.h"
#include "tests/peripherals/request_log.h"

namespace tavik {

namespace {

// 2^40 counts, far too many to step through one by one. It is also a multiple of 65536, so a
// free-running counter ends where it began.
constexpr uint64_t kHuge = uint64_t{1} << 40;

// Vectors go in steps of four per channel, with B just below A: channel 5 uses 50 for B and 51 for
// A.
int vector_b(int n) { return 30 + 4 * n; }
int vector_a(int n) { return 31 + 4 * n; }
// Offsets from the channel's compare A address: 0 is A, 2 is B, 4 the counter and 6 control.
uint32_t reg(int n, uint32_t offset) { return io::kTimer16[n].compare_a + offset; }

class Timer16Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback keeps a pointer to log, so log has to stay in place while the controller can
    // still make requests.
    itc.attach(bus, log.callable());
    itc.reset();
    for (uint32_t a = io::PRI_T16_01; a <= io::PRI_T16_45; ++a) bus.write8(a, 0x11);  // level 1
    // The log sees what the controller passes on, not what the timer raises. With a source left
    // disabled, the raised counts would stay 0 even if the compare worked.
    for (uint32_t a = io::IEN_T16_01; a <= io::IEN_T16_45; ++a) bus.write8(a, 0xCC);  // A and B enabled
    clock.attach(bus);
    for (int n = 0; n < 6; ++n) {
      timer[n].index = n;
      // All six channels share one mask, in which each owns the bit of its own index; the tests
      // read it to see which are running.
      timer[n].active_timers = &active;
      timer[n].active_bit = 1u << n;
      timer[n].attach(bus, itc, clock);
      bus.write8(io::T16_CC0 + n, 0x08);  // clock on, ratio 1: one count per cycle
    }
  }

  // Channel 0 running from `counter` with next_count_at 0.
  void start(uint16_t counter, uint16_t a, uint16_t b) {
    // The counter is written last because the control write carries the reset bit, which would set
    // it back to 0.
    bus.write16(reg(0, 0), a);
    bus.write16(reg(0, 2), b);
    bus.write16(reg(0, 6), Timer16bit::kRun | Timer16bit::kCounterReset);
    bus.write16(reg(0, 4), counter);
  }
  int raised_a(int n = 0) const { return log.count(vector_a(n)); }
  int raised_b(int n = 0) const { return log.count(vector_b(n)); }

  // No memory is needed behind the bus, as these tests access nothing but IO registers.
  Bus bus{0, 0};
  InterruptController itc;
  ClockControl clock;
  Timer16bit timer[6];
  uint32_t active = 0;
  RequestLog log;
};

TEST_F(Timer16Test, PeriodEndsAfterBPlusOneCounts) {
  start(0, 0, 100);
  EXPECT_EQ(timer[0].next_event, 100u);
  // Makes 101 counts: the first 100 bring the counter to B, and the one at time 100 takes it back
  // to 0. The next event is then 101 + 100 = 201. A is 0 here, which never raises a request.
  timer[0].tick(100);
  EXPECT_EQ(raised_b(), 1);
  EXPECT_EQ(raised_a(), 0);
  EXPECT_EQ(timer[0].counter, 0);
  EXPECT_EQ(timer[0].next_count_at, 101u);
  EXPECT_EQ(timer[0].next_event, 201u);
}

TEST_F(Timer16Test, CompareAThenCompareBAtTheirEventTimes) {
  start(0, 50, 100);
  EXPECT_EQ(timer[0].next_event, 50u);
  // The event falls on the count that leaves A, not the one that reaches it: 51 counts are done by
  // time 50, so the counter reads 51.
  timer[0].tick(50);
  EXPECT_EQ(raised_a(), 1);
  EXPECT_EQ(raised_b(), 0);
  EXPECT_EQ(timer[0].counter, 51);
  EXPECT_EQ(timer[0].next_count_at, 51u);
  EXPECT_EQ(timer[0].next_event, 100u);

  // The 50 counts from time 51 to 100 take the counter from 51 through B to 0. A is next, at 101 +
  // 50 = 151.
  timer[0].tick(100);
  EXPECT_EQ(raised_a(), 1);
  EXPECT_EQ(raised_b(), 1);
  EXPECT_EQ(timer[0].counter, 0);
  EXPECT_EQ(timer[0].next_event, 151u);
}

// From `counter`, k counts at one per cycle: the counter afterwards and which
// compares were raised (each at most once).
struct CatchUpRow {
  uint16_t counter;
  uint16_t a;
  uint16_t b;
  // Must be at least 1, since the test ticks to k - 1 and this type is unsigned.
  uint64_t k;
  uint16_t counter_after;
  bool raise_a;
  bool raise_b;
};

class Timer16CatchUpTest : public Timer16Test, public ::testing::WithParamInterface<CatchUpRow> {
};

TEST_P(Timer16CatchUpTest, Tick) {
  const CatchUpRow& r = GetParam();
  start(r.counter, r.a, r.b);
  // The first count is at time 0 and the k-th at k - 1, which leaves the following count due at k.
  timer[0].tick(r.k - 1);
  EXPECT_EQ(timer[0].counter, r.counter_after);
  EXPECT_EQ(raised_a(), r.raise_a ? 1 : 0);
  EXPECT_EQ(raised_b(), r.raise_b ? 1 : 0);
  EXPECT_EQ(timer[0].next_count_at, r.k);
  // The order is fixed even when the counter meets B first: from 90 with A 5 and B 100, 20 counts
  // pass 100 and then 5, yet A is logged first.
  if (r.raise_a && r.raise_b) {
    // A before B.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].first, vector_a(0));
  }
}

// With B nonzero the result is (counter + k) mod (B + 1), also for a counter starting above B: 120
// plus 1 count gives 121 mod 101 = 20. A compare is raised on reaching its value, so from 0 with A
// at 50, 49 counts raise nothing and 50 raise A.
INSTANTIATE_TEST_SUITE_P(
    PeriodEnd, Timer16CatchUpTest,
    ::testing::Values(CatchUpRow{10, 50, 100, 350, 57, true, true},  // 360 mod 101
                      CatchUpRow{0, 50, 100, 49, 49, false, false},
                      CatchUpRow{0, 50, 100, 50, 50, true, false},
                      CatchUpRow{0, 50, 100, 100, 100, true, true},  // early tick stays at B
                      CatchUpRow{100, 50, 100, 1, 0, false, true},   // and raises B again
                      CatchUpRow{0, 100, 100, 100, 100, true, true},  // A = B
                      CatchUpRow{0, 200, 100, 150, 49, false, true},  // A past B never fires
                      CatchUpRow{120, 50, 100, 1, 20, false, true},   // counter above B
                      CatchUpRow{60, 50, 100, 505, 60, true, true},   // five whole periods
                      CatchUpRow{90, 50, 100, 20, 9, false, true},    // wraps short of A
                      CatchUpRow{90, 50, 100, 222, 9, true, true},    // ... but after whole periods
                      CatchUpRow{90, 5, 100, 20, 9, true, true},      // wraps past A
                      CatchUpRow{0xFFFE, 0, 0xFFFF, 1, 0xFFFF, false, true},
                      CatchUpRow{0xFFFE, 0, 0xFFFF, 2, 0, false, true},
                      CatchUpRow{0, 50, 100, kHuge, static_cast<uint16_t>(kHuge % 101), true,
                                 true}));

// A B of 0 ends no period and raises nothing; the counter runs through all 65536 values. Starting
// on A does not count as reaching it, so from 0x8000 it takes a full 65536 counts to raise A, and
// 65535 fall one short.
INSTANTIATE_TEST_SUITE_P(
    NoPeriodEnd, Timer16CatchUpTest,
    ::testing::Values(CatchUpRow{65535, 0, 0, 2, 1, false, false},
                      CatchUpRow{0x7FFF, 0x8000, 0, 1, 0x8000, true, false},
                      CatchUpRow{0x8000, 0x8000, 0, 65536, 0x8000, true, false},  // one pass
                      CatchUpRow{0x8000, 0x8000, 0, 65535, 0x7FFF, false, false},
                      CatchUpRow{0x8001, 0x8000, 0, 65535, 0x8000, true, false},
                      CatchUpRow{0, 1, 0, kHuge, static_cast<uint16_t>(kHuge), true, false},
                      CatchUpRow{5, 3, 0, kHuge + 7, 12, true, false}));

// How many times k counts land on target in a 16-bit counter that wraps at 65536. The starting
// value itself is not a landing.
struct PassesRow {
  uint16_t counter;
  uint16_t target;
  uint64_t k;
  uint64_t passes;
};

class PassesThroughTest : public ::testing::TestWithParam<PassesRow> {};

TEST_P(PassesThroughTest, CountsArithmetically) {
  const PassesRow& r = GetParam();
  EXPECT_EQ(passes_through(r.counter, r.target, r.k), r.passes);
}

// From 0 to 5 the first landing takes 5 counts and each further one 65536, so 5 + 3 * 65536 counts
// give 4. From 7 the first landing on 5 is 65534 counts away, round the wrap.
INSTANTIATE_TEST_SUITE_P(Table, PassesThroughTest,
                         ::testing::Values(PassesRow{0, 5, 0, 0}, PassesRow{0, 5, 4, 0},
                                           PassesRow{0, 5, 5, 1}, PassesRow{5, 5, 65535, 0},
                                           PassesRow{5, 5, 65536, 1},
                                           PassesRow{0xFFFF, 0, 1, 1},
                                           PassesRow{0, 5, 5 + 3 * 65536, 4},
                                           PassesRow{0, 5, 4 + 3 * 65536, 3},
                                           PassesRow{7, 5, kHuge, (kHuge - 65534) / 65536 + 1}));

// next_event from (counter, A, B) with next_count_at t0 and one count per cycle.
struct EventRow {
  uint16_t counter;
  uint16_t a;
  uint16_t b;
  uint64_t t0;
  uint64_t next_event;
};

class Timer16EventTest : public Timer16Test, public ::testing::WithParamInterface<EventRow> {};

TEST_P(Timer16EventTest, NextEvent) {
  const EventRow& r = GetParam();
  start(r.counter, r.a, r.b);
  // Set directly because start leaves it at 0; the event has to be worked out again afterwards to
  // take it in.
  timer[0].next_count_at = r.t0;
  timer[0].update_next_event();
  EXPECT_EQ(timer[0].next_event, r.next_event);
}

// The nearer of A and B wins, and an A beyond B is never reached: from 10 with A 200 and B 100 the
// event is B, 90 counts on. With B 0, a counter already on A waits a full 65536 counts, hence 5 +
// 65536 = 65541. A sum past the top of the range becomes no_event instead of wrapping to an early
// time.
INSTANTIATE_TEST_SUITE_P(
    Table, Timer16EventTest,
    ::testing::Values(EventRow{0, 0, 100, 0, 100}, EventRow{0, 50, 100, 0, 50},
                      EventRow{51, 50, 100, 51, 100}, EventRow{0, 50, 100, 101, 151},
                      EventRow{120, 0, 100, 7, 107},   // at or past B: a whole period
                      EventRow{120, 50, 100, 7, 107},  // A is a period plus 50 away
                      EventRow{10, 200, 100, 0, 90},
                      EventRow{300, 200, 100, 0, 100},
                      EventRow{0x8000, 0x8000, 0, 5, 65541},
                      EventRow{0x8001, 0x8000, 0, 5, 65540},
                      EventRow{9, 0, 0, 5, no_event},
                      EventRow{0, 10, 100, no_event - 20, no_event - 10},
                      EventRow{0, 50, 100, no_event - 20, no_event}));  // saturates

TEST_F(Timer16Test, EventsScaleWithCyclesPerCount) {
  bus.write8(io::T16_CC0, 0x0B);  // ratio 16
  start(0, 50, 100);
  timer[0].next_count_at = 1000;
  timer[0].update_next_event();
  EXPECT_EQ(timer[0].next_event, 1000u + 50 * 16);
  // 800 cycles at 16 per count, plus the count due at 1000 itself, make 51 counts.
  timer[0].tick(1000 + 50 * 16);
  EXPECT_EQ(timer[0].counter, 51);
  EXPECT_EQ(raised_a(), 1);
}

TEST_F(Timer16Test, ControlWriteResetsAndStarts) {
  bus.write8(io::T16_CC0, 0x0B);  // 16 cycles per count
  bus.write16(reg(0, 4), 1234);
  timer[0].next_count_at = 777;
  bus.write16(reg(0, 6), 0x0003);
  EXPECT_EQ(timer[0].counter, 0);
  EXPECT_EQ(timer[0].next_count_at, 0u);
  EXPECT_EQ(bus.read16(reg(0, 6)), 0x0001);  // the reset bit is not stored
  EXPECT_EQ(active, 1u);
  // Counts fall at 0, 16 and so on up to 992, which makes 63; the next is due at 63 * 16 = 1008,
  // not 16 cycles after the tick.
  timer[0].tick(1000);
  EXPECT_EQ(timer[0].counter, 1000 / 16 + 1);
  EXPECT_EQ(timer[0].next_count_at, 1008u);
}

TEST_F(Timer16Test, ByteWritesReplaceWholeRegisters) {
  bus.write16(reg(0, 0), 0x1234);
  // A byte written to either address of a register clears the other half, so 0x1234 becomes 0x0005
  // rather than a mix of both values.
  bus.write8(reg(0, 1), 0x05);
  EXPECT_EQ(timer[0].compare_a, 0x0005);
  bus.write16(reg(0, 2), 0xFFFF);
  bus.write8(reg(0, 2), 0x80);
  EXPECT_EQ(bus.read16(reg(0, 2)), 0x0080);
  bus.write8(reg(0, 7), 0x01);  // the control byte lands as the whole value: run
  EXPECT_EQ(timer[0].control, 0x01);
  EXPECT_EQ(active, 1u);
  bus.write16(reg(0, 6), 0xFFF7);  // the low byte is stored except bit 1
  EXPECT_EQ(bus.read16(reg(0, 6)), 0x00F5);
}

TEST_F(Timer16Test, ChannelsSitEightBytesApart) {
  bus.write16(reg(5, 0), 0xAAAA);
  bus.write16(reg(5, 2), 0xBBBB);
  bus.write16(reg(5, 4), 0xCCCC);
  bus.write16(reg(5, 6), 0x0001);
  EXPECT_EQ(timer[5].compare_a, 0xAAAA);
  EXPECT_EQ(timer[5].compare_b, 0xBBBB);
  EXPECT_EQ(timer[5].counter, 0xCCCC);
  EXPECT_EQ(active, 0x20u);
  // Reads through the named address as well, which checks the one that reg works out.
  EXPECT_EQ(bus.read16(io::T16_TC5), 0xCCCC);
  EXPECT_EQ(timer[4].compare_a, 0);

  bus.write16(reg(5, 0), 1);
  bus.write16(reg(5, 2), 2);
  bus.write16(reg(5, 4), 0);
  // Three counts take the counter from 0 to 1, to 2 and back to 0, meeting each compare once.
  timer[5].tick(2);
  EXPECT_EQ(raised_a(5), 1);
  EXPECT_EQ(raised_b(5), 1);
  EXPECT_EQ(log.entries.size(), 2u);
}

TEST_F(Timer16Test, StopFreezesAndRestartCatchesUp) {
  start(0, 0, 1000);
  timer[0].tick(99);
  EXPECT_EQ(timer[0].counter, 100);
  bus.write16(reg(0, 6), 0x0000);
  EXPECT_EQ(active, 0u);
  EXPECT_EQ(timer[0].next_event, no_event);
  timer[0].tick(500);
  EXPECT_EQ(timer[0].counter, 100);
  EXPECT_EQ(timer[0].next_count_at, 100u);

  // Without the reset bit, both the counter and next_count_at stay as they were when it stopped.
  // The 500 counts from time 100 to 599 are therefore made up in one go, taking 100 to 600.
  bus.write16(reg(0, 6), 0x0001);
  EXPECT_EQ(timer[0].next_event, 100u + 900);
  timer[0].tick(599);  // every count since it stopped counting
  EXPECT_EQ(timer[0].counter, 600);
}

TEST_F(Timer16Test, ClockOffMeansNoEventAndNoCounting) {
  // Has to come before start, so that the channel never runs with the clock that SetUp switched
  // on.
  bus.write8(io::T16_CC0, 0x00);
  start(5, 50, 100);
  EXPECT_EQ(timer[0].next_event, no_event);
  timer[0].tick(10000);
  EXPECT_EQ(timer[0].counter, 5);
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(Timer16Test, CountLengthIsCachedPerClockGeneration) {
  bus.write8(io::T16_CC0, 0xB8);  // low nibble: ratio 1; high nibble: ratio 16
  start(0, 0, 0);
  timer[0].tick(9);
  EXPECT_EQ(timer[0].counter, 10);

  // Selecting the high nibble alone does not refresh the cached count length.
  bus.write16(reg(0, 6), Timer16bit::kRun | Timer16bit::kHighNibble);
  // Ten counts in ten cycles: still ratio 1, although control now selects ratio 16.
  timer[0].tick(19);
  EXPECT_EQ(timer[0].counter, 20);

  // The next clock register write does; the next count is where it was.
  bus.write8(io::T16_CC0, 0xB8);
  EXPECT_EQ(timer[0].next_count_at, 20u);
  // The count due at 20 and four more at 16-cycle steps take the counter from 20 to 25. Writing
  // the same value again was enough to renew the length.
  timer[0].tick(20 + 16 * 4);
  EXPECT_EQ(timer[0].counter, 25);
  EXPECT_EQ(timer[0].cycles_per_count, 16u);
}

TEST_F(Timer16Test, ResetReturnsToIdle) {
  start(7, 50, 100);
  timer[0].reset();
  EXPECT_EQ(active, 0u);
  EXPECT_EQ(timer[0].next_event, no_event);
  EXPECT_EQ(bus.read16(reg(0, 0)), 0);
  EXPECT_EQ(bus.read16(reg(0, 2)), 0);
  EXPECT_EQ(bus.read16(reg(0, 4)), 0);
  EXPECT_EQ(bus.read16(reg(0, 6)), 0);
  // The cached clock generation goes back to all ones, not to 0 like the registers.
  EXPECT_EQ(timer[0].cached_generation, ~uint32_t{0});
}

}  // namespace

}  // namespace tavik
