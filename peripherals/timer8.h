// One channel of the four 8-bit programmable timers: a down-counter with a
// reload register that underflows into the interrupt controller. It is not
// counted count by count: it remembers when its next count falls due and
// credits every whole count that elapsed when it is ticked.
#pragma once

#include <cstdint>

#include "memory/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/io_registers.h"
#include "peripherals/timeline.h"

namespace tavik {

// One channel's state: its registers and its place on the time line.
struct Timer8State {
  uint8_t control = 0;
  uint8_t reload = 0;
  uint8_t counter = 0;
  uint64_t next_count_at = 0;
  uint64_t cycles_per_count = 0;
  uint32_t cached_generation = ~uint32_t{0};
};

class Timer8bit : public Timer8State {
 public:
  static constexpr uint8_t kRun = 0x01;
  static constexpr uint8_t kPreset = 0x02;
  static constexpr uint8_t kControlMask = 0x07;

  explicit Timer8bit(int n = 0) : index(n) {}

  // timer8.cpp
  // Set index, active_timers and active_bit first.
  void attach(Bus& bus, InterruptController& itc, const ClockControl& clock);
  void reset();
  void tick(uint64_t now);
  // Time of the count that finds the counter at 0, or no_event.
  uint64_t next_event();

  void write_control(uint8_t value);
  // Cycles per count from the clock control, recomputed when its generation moved.
  uint64_t refresh_cycles_per_count();

  int index = 0;
  InterruptController* itc = nullptr;
  const ClockControl* clock = nullptr;
  uint32_t* active_timers = nullptr;  // the peripheral set's running-timers word
  uint32_t active_bit = 0;            // 0x100 << index

 private:
  void set_active(bool on);
};

}  // namespace tavik
