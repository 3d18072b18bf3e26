// Clock control: the prescaler bytes that clock the 8-bit and 16-bit timers
// (0x40140-0x4014E) and the power control register 0x40180, whose top two bits
// divide the CPU clock. Timers cache their cycles-per-count values against
// generation(), which moves whenever a clock register byte is written or the
// base clock changes.
#pragma once

#include <array>
#include <cstdint>

#include "memory/bus.h"
#include "memory/callback.h"
#include "peripherals/io_registers.h"

namespace tavik {

// Clock control's state: the registers and the generation the timers
// compare their cached rates with.
struct ClockControlState {
  uint32_t generation_count = 0;
  std::array<uint8_t, 16> prescaler{};  // 0x40140-0x4014F; only the held bytes are ever set
  uint8_t power_control = 0;            // 0x40180
  bool base_clock_24mhz = true;
};

class ClockControl : public ClockControlState {
 public:
  static constexpr uint32_t kPrescalerBase = io::T8_CS45;  // prescaler[i] is IO 0x40140 + i
  // Indices into prescaler.
  static constexpr unsigned kT8ForceFast = io::T8_CS - kPrescalerBase;  // bit n: 8-bit timer n at CPU clock
  static constexpr unsigned kT16Clock0 = io::T16_CC0 - kPrescalerBase;  // + n: 16-bit timer n
  static constexpr unsigned kT8Clock01 = io::T8_CC01 - kPrescalerBase;  // 8-bit timers 0 and 1
  static constexpr unsigned kT8Clock23 = io::T8_CC23 - kPrescalerBase;  // 8-bit timers 2 and 3
  static constexpr uint32_t kBase24 = 24000000;
  static constexpr uint32_t kBase48 = 48000000;

  // clock_control.cpp
  void attach(Bus& bus);
  void reset();
  // Used by the port controller, which mirrors the base-clock port bit here.
  void set_base_clock_24mhz(bool on);

  uint32_t generation() const { return generation_count; }
  unsigned base_clock_hz() const { return base_clock_24mhz ? kBase24 : kBase48; }
  unsigned cpu_clock_hz() const { return base_clock_hz() >> (power_control >> 6); }

  // CPU cycles per count of a counter clocked at base_clock_hz() / ratio,
  // rounded up; 0 when the counter cannot run.
  uint64_t timer_cycles_per_count(unsigned ratio) const;
  // 0 when the timer's clock is off.
  uint64_t t8_cycles_per_count(int n) const;
  uint64_t t16_cycles_per_count(int n, bool high_nibble) const;

  // Register writes as the IO handlers perform them.
  void write_prescaler(unsigned offset, uint8_t value);  // one held byte, generation + 1
  void write_power_control(uint8_t value);

  Callback<void(unsigned hz)> on_cpu_clock_change;
};

}  // namespace tavik
