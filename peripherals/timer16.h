// One channel of the six 16-bit programmable timers: an up-counter with
// compare registers A and B. Reaching B ends the period (the counter restarts
// from 0) and raises compare B; reaching A raises compare A. Counts are credited
// arithmetically when the channel is ticked, never one by one.
#pragma once

#include <cstdint>

#include "memory/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/io_registers.h"
#include "peripherals/timeline.h"

namespace tavik {

// One channel's state: its registers and its place on the time line.
struct Timer16State {
  uint16_t compare_a = 0;
  uint16_t compare_b = 0;
  uint16_t counter = 0;
  uint8_t control = 0;
  uint64_t next_count_at = 0;
  uint64_t cycles_per_count = 0;
  uint32_t cached_generation = ~uint32_t{0};
  uint64_t next_event = no_event;
};

class Timer16bit : public Timer16State {
 public:
  static constexpr uint8_t kRun = 0x01;
  static constexpr uint8_t kCounterReset = 0x02;
  static constexpr uint8_t kHighNibble = 0x08;

  explicit Timer16bit(int n = 0) : index(n) {}

  // timer16.cpp
  // Set index, active_timers and active_bit first.
  void attach(Bus& bus, InterruptController& itc, const ClockControl& clock);
  void reset();
  void tick(uint64_t now);

  void write_control(uint16_t value);
  void write_compare_a(uint16_t value);
  void write_compare_b(uint16_t value);
  void write_counter(uint16_t value);
  // Cycles per count from the clock control, recomputed when its generation moved
  // (and only then: a change of control bit 3 alone waits for the next one).
  uint64_t refresh_cycles_per_count();
  void update_next_event();

  int index = 0;
  InterruptController* itc = nullptr;
  const ClockControl* clock = nullptr;
  uint32_t* active_timers = nullptr;  // the peripheral set's running-timers word
  uint32_t active_bit = 0;            // 1 << index

 private:
  void set_active(bool on);
  void raise_compare_a() { itc->raise(kIrqTimer16CompareA0 + 2 * index, -1); }
  void raise_compare_b() { itc->raise(kIrqTimer16CompareB0 + 2 * index, -1); }
};

// How many of the k counts that follow `counter` leave a 16-bit counter equal
// to `target` (the counter wraps at 65536).
uint64_t passes_through(uint16_t counter, uint16_t target, uint64_t k);

}  // namespace tavik
