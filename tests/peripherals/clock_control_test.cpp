/*
 * Checks how the clock registers set the CPU clock and the number of CPU cycles each timer needs
 * per count. The tests write prescaler and power bytes through the bus, then query the cycle
 * counts, the generation counter and the list of announced CPU clocks. Generation moves once for
 * each held byte written, even with an equal value, so it marks possible change. Announcements are
 * narrower: they follow certain power bits and a switch of the base clock. A cycle count of 0
 * means that the timer stands still.
 */
#include "peripherals/clock_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "memory/bus.h"
#include "peripherals/io_registers.h"

namespace tavik {

namespace {

class ClockControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.attach(bus);
    // The callback records each announced frequency in order, so the tests can check both the
    // values and how often it ran.
    clock.on_cpu_clock_change = [log = &announced](unsigned hz) { log->push_back(hz); };
  }

  Bus bus{0, 0};
  ClockControl clock;
  std::vector<unsigned> announced;
};

TEST_F(ClockControlTest, StartsAtTwentyFourMegahertz) {
  EXPECT_EQ(clock.cpu_clock_hz(), 24000000u);
  EXPECT_EQ(clock.base_clock_hz(), 24000000u);
}

// A PWR_CTL write on top of an earlier value, with the clock and the announcements it leaves. Bits
// 6-7 divide the base clock by 1, 2, 4 or 8. An announcement needs a change in those bits or in
// bit 2: 0x3B has neither and stays silent, while 0x04 announces an unchanged 24 MHz.
struct PowerRow {
  uint8_t before;
  uint16_t written;
  unsigned cpu_hz;
  std::vector<unsigned> announced;
};

class PowerControlTest : public ClockControlTest,
                         public ::testing::WithParamInterface<PowerRow> {};

TEST_P(PowerControlTest, DividesAndAnnounces) {
  const PowerRow& r = GetParam();
  bus.write16(io::PWR_CTL, r.before);
  // The first write may announce a clock of its own, as 0xC0 does; only the second write is under
  // test.
  announced.clear();
  bus.write16(io::PWR_CTL, r.written);
  EXPECT_EQ(clock.cpu_clock_hz(), r.cpu_hz);
  EXPECT_EQ(announced, r.announced);
  EXPECT_EQ(bus.read16(io::PWR_CTL), r.written & 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, PowerControlTest,
    ::testing::Values(PowerRow{0x00, 0x0040, 12000000, {12000000}},
                      PowerRow{0x00, 0x0080, 6000000, {6000000}},
                      PowerRow{0x00, 0x00C0, 3000000, {3000000}},
                      PowerRow{0x00, 0x0004, 24000000, {24000000}},  // bit 2 alone
                      PowerRow{0x00, 0x0001, 24000000, {}},
                      PowerRow{0x00, 0x003B, 24000000, {}},
                      PowerRow{0xC0, 0x00C0, 3000000, {}},
                      PowerRow{0xC0, 0x5500, 24000000, {24000000}}));  // high byte dropped

TEST_F(ClockControlTest, PowerControlByteLanes) {
  const uint32_t g = clock.generation();
  bus.write8(io::PWR_CTL + 1, 0xC0);  // not held: nothing happens at all
  EXPECT_EQ(clock.generation(), g);
  EXPECT_EQ(clock.cpu_clock_hz(), 24000000u);
  EXPECT_TRUE(announced.empty());

  bus.write8(io::PWR_CTL, 0x40);  // acts as the halfword write
  EXPECT_EQ(clock.generation(), g + 1);
  EXPECT_EQ(clock.cpu_clock_hz(), 12000000u);
  EXPECT_EQ(announced, std::vector<unsigned>{12000000});
  EXPECT_EQ(bus.read8(io::PWR_CTL + 1), 0);
}

// One access and what it leaves: generation steps and the halfword read back.
struct AccessRow {
  bool byte;
  uint32_t address;
  uint16_t value;
  // One step for each held byte the access covers: 2 for a halfword with both bytes held, 0 for a
  // byte that is not held.
  uint32_t generation_steps;
  uint32_t read_address;
  uint16_t read_value;
};

class PrescalerAccessTest : public ClockControlTest,
                            public ::testing::WithParamInterface<AccessRow> {};

TEST_P(PrescalerAccessTest, StoresHeldBytesOnly) {
  const AccessRow& r = GetParam();
  const uint32_t g = clock.generation();
  if (r.byte) {
    bus.write8(r.address, static_cast<uint8_t>(r.value));
  } else {
    bus.write16(r.address, r.value);
  }
  EXPECT_EQ(clock.generation() - g, r.generation_steps);
  EXPECT_EQ(bus.read16(r.read_address), r.read_value);
}

// The register is the upper byte of its halfword, so 16-bit accesses use the even address below it
// and find the value in bits 8-15.
constexpr uint32_t kT8Cc45Half = io::halfword(io::T8_CC45);  // 0x40144

INSTANTIATE_TEST_SUITE_P(
    Table, PrescalerAccessTest,
    ::testing::Values(AccessRow{false, io::T8_CS45, 0x1203, 1, io::T8_CS45, 0x0003},
                      AccessRow{true, io::T8_CS45, 0x03, 1, io::T8_CS45, 0x0003},
                      AccessRow{true, io::T8_CS45 + 1, 0x03, 0, io::T8_CS45, 0x0000},
                      AccessRow{false, kT8Cc45Half, 0x1234, 1, kT8Cc45Half, 0x1200},
                      AccessRow{true, io::T8_CC45, 0x56, 1, kT8Cc45Half, 0x5600},
                      AccessRow{true, kT8Cc45Half, 0x56, 0, kT8Cc45Half, 0x0000},
                      AccessRow{false, io::T8_CS, 0xA50F, 2, io::T8_CS, 0xA50F},
                      AccessRow{true, io::T16_CC0, 0x0F, 1, io::T8_CS, 0x0F00},
                      AccessRow{false, io::T16_CC3, 0x8899, 2, io::T16_CC3, 0x8899},
                      AccessRow{true, io::T16_CC5, 0x77, 1, io::T16_CC5, 0x0077},
                      AccessRow{true, io::T8_CC01, 0x88, 1, io::T16_CC5, 0x8800},
                      AccessRow{false, io::T8_CC23, 0xABCD, 1, io::T8_CC23, 0x00CD},
                      AccessRow{true, io::T8_CC23, 0xCD, 1, io::T8_CC23, 0x00CD},
                      AccessRow{true, io::T8_CC23 + 1, 0xCD, 0, io::T8_CC23, 0x0000}));

TEST_F(ClockControlTest, GenerationMovesEvenWhenTheValueDoesNot) {
  const uint32_t g = clock.generation();
  bus.write16(io::T16_CC1, 0);
  bus.write8(io::T8_CC23, 0);
  bus.write16(io::PWR_CTL, 0);
  // Two steps come from the T16_CC1 halfword, which holds two registers, and one each from T8_CC23
  // and PWR_CTL.
  EXPECT_EQ(clock.generation(), g + 4);
  EXPECT_TRUE(announced.empty());
}

// (register address, value, 8-bit timer, expected cycles per count at 24 MHz)
struct T8Row {
  uint32_t address;
  uint8_t value;
  int timer;
  uint64_t cycles;
};

class T8CyclesTest : public ClockControlTest, public ::testing::WithParamInterface<T8Row> {};

// Each timer owns one nibble: bit 3 turns its clock on and bits 0-2 pick the ratio. The ratios
// differ by timer, so index 0 gives 32 for timer 1 but 2 for timer 2.
TEST_P(T8CyclesTest, RatioTables) {
  const T8Row& r = GetParam();
  bus.write8(r.address, r.value);
  EXPECT_EQ(clock.t8_cycles_per_count(r.timer), r.cycles);
}

INSTANTIATE_TEST_SUITE_P(
    Table, T8CyclesTest,
    ::testing::Values(T8Row{io::T8_CC01, 0x0B, 0, 8},     // clock on, index 3: ratio 8
                      T8Row{io::T8_CC01, 0x03, 0, 0},     // clock off
                      T8Row{io::T8_CC01, 0x0F, 1, 0},     // timer 1 reads the high nibble
                      T8Row{io::T8_CC01, 0x80, 1, 32},
                      T8Row{io::T8_CC01, 0xF0, 1, 4097},  // 24 MHz / 4096 truncates to 5859 Hz
                      T8Row{io::T8_CC23, 0x0E, 2, 2049},
                      T8Row{io::T8_CC23, 0x08, 2, 2},
                      T8Row{io::T8_CC23, 0xD0, 3, 64},
                      T8Row{io::T8_CC23, 0x0D, 3, 0}));

// Bit n of T8_CS makes timer n count on every CPU cycle, whatever its nibble in the prescaler
// says. Timers with the bit clear still need their own clock on.
TEST_F(ClockControlTest, ForcedFastEightBitTimersCountEveryCycle) {
  bus.write8(io::T8_CC01, 0x0B);
  bus.write8(io::T8_CS, 0x01);
  EXPECT_EQ(clock.t8_cycles_per_count(0), 1u);
  EXPECT_EQ(clock.t8_cycles_per_count(1), 0u);  // its own clock is still off
  bus.write8(io::T8_CS, 0x0F);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(clock.t8_cycles_per_count(n), 1u);
  // A slower CPU makes no difference here, because the count is tied to CPU cycles and not to the
  // base clock.
  bus.write16(io::PWR_CTL, 0xC0);
  EXPECT_EQ(clock.t8_cycles_per_count(3), 1u);
}

struct T16Row {
  uint8_t clock_byte;
  bool high_nibble;
  uint8_t power;
  uint64_t cycles;
};

class T16CyclesTest : public ClockControlTest, public ::testing::WithParamInterface<T16Row> {};

// The count rate is the base clock divided by the ratio, truncated to whole Hz; the cycles are the
// CPU clock divided by that rate, rounded up. For 0x0F at 3 MHz, 24000000 / 4096 gives 5859 Hz and
// 3000000 / 5859 gives 513. With the CPU slower than the count rate, rounding up keeps the result
// at 1 and not 0, which would mean stopped.
TEST_P(T16CyclesTest, RatioTable) {
  const T16Row& r = GetParam();
  bus.write16(io::PWR_CTL, r.power);
  for (int n = 0; n < 6; ++n) {
    // The six clock bytes lie at consecutive addresses, so n selects the timer directly.
    bus.write8(io::T16_CC0 + n, r.clock_byte);
    EXPECT_EQ(clock.t16_cycles_per_count(n, r.high_nibble), r.cycles) << "timer " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, T16CyclesTest,
    ::testing::Values(T16Row{0x0F, false, 0x00, 4097},  // 5859 Hz, rounded up
                      T16Row{0x0F, false, 0xC0, 513},
                      T16Row{0x0E, false, 0x00, 1025},
                      T16Row{0x0B, false, 0x00, 16},
                      T16Row{0x08, false, 0x00, 1},
                      T16Row{0x08, false, 0x40, 1},  // CPU at half the base: still 1
                      T16Row{0x07, false, 0x00, 0},
                      T16Row{0xB0, true, 0x00, 16},
                      T16Row{0xB0, false, 0x00, 0},
                      T16Row{0x0B, true, 0x00, 0}));

TEST_F(ClockControlTest, BaseClockSwitch) {
  bus.write8(io::T16_CC0, 0x0B);  // ratio 16
  const uint32_t g = clock.generation();
  clock.set_base_clock_24mhz(false);
  EXPECT_EQ(clock.cpu_clock_hz(), 48000000u);
  EXPECT_EQ(clock.generation(), g + 1);
  EXPECT_EQ(announced, std::vector<unsigned>{48000000});
  // Base and CPU clock doubled together: 48 MHz / 16 is 3 MHz, and 48 MHz over that is 16 again.
  EXPECT_EQ(clock.t16_cycles_per_count(0, false), 16u);

  clock.set_base_clock_24mhz(false);  // no change: nothing happens
  EXPECT_EQ(clock.generation(), g + 1);
  EXPECT_EQ(announced.size(), 1u);

  // The divider applies to the current base: 48 MHz / 4 is 12 MHz, and the switch back to 24 MHz
  // keeps the divider and gives 6 MHz.
  bus.write16(io::PWR_CTL, 0x80);
  EXPECT_EQ(announced.back(), 12000000u);
  clock.set_base_clock_24mhz(true);
  EXPECT_EQ(announced.back(), 6000000u);
}

TEST_F(ClockControlTest, RatioAboveTheBaseClockStopsTheCounter) {
  // The rate truncates to 0 Hz, which must be caught before the CPU clock is divided by it. A
  // ratio of 0 gives 0 as well.
  EXPECT_EQ(clock.timer_cycles_per_count(24000001), 0u);
  EXPECT_EQ(clock.timer_cycles_per_count(24000000), 24000000u);  // counts at 1 Hz
  EXPECT_EQ(clock.timer_cycles_per_count(0), 0u);
}

// The CPU clock goes from 48 MHz / 8 = 6 MHz to 24 MHz here without a callback, so code that keeps
// its own copy has to read it again after a reset. Generation moves by one for the whole reset,
// not once per register.
TEST_F(ClockControlTest, ResetClearsRegistersSilently) {
  bus.write16(io::T8_CS, 0xFFFF);
  bus.write16(io::PWR_CTL, 0xC4);
  clock.set_base_clock_24mhz(false);
  announced.clear();
  const uint32_t g = clock.generation();
  clock.reset();
  EXPECT_EQ(clock.generation(), g + 1);
  EXPECT_EQ(clock.cpu_clock_hz(), 24000000u);
  EXPECT_EQ(bus.read16(io::T8_CS), 0);
  EXPECT_EQ(bus.read16(io::PWR_CTL), 0);
  EXPECT_TRUE(announced.empty());
}

}  // namespace

}  // namespace tavik
