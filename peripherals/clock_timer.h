// The clock timer at 0x40150-0x4015B: second, minute, hour and day counters
// derived from the host's local time plus an offset that software sets through
// the hold-and-run protocol, and a 256 Hz divider counted in machine time.
#pragma once

#include <cstdint>
#include <ctime>

#include "memory/bus.h"
#include "memory/callback.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/io_registers.h"
#include "peripherals/timeline.h"

namespace tavik {

// The clock timer's state: its registers, the offset software set from the
// host's time, the frozen time while held, and the divider's next tick.
struct ClockTimerState {
  uint8_t control = 0x01;  // 0x40151, ClockTimer::kRun
  uint8_t reg_40152 = 0;
  uint8_t divider = 0;     // 0x40153, 256 Hz ticks
  uint8_t reg_40159 = 0;
  uint8_t reg_4015a = 0;
  uint8_t reg_4015b = 0;
  uint8_t set_minute = 0;
  uint8_t set_hour = 0;
  uint16_t set_day = 0;
  int64_t offset_seconds = 0;
  bool frozen = false;
  uint64_t frozen_seconds = 0;
  uint64_t next_tick_at = 0;
};

class ClockTimer : public ClockTimerState {
 public:
  static constexpr uint32_t kBase = io::halfword(io::CT_CTL);  // read_halfword offsets count from here
  static constexpr uint8_t kRun = 0x01;
  static constexpr uint8_t kHold = 0x02;
  static_assert(ClockTimerState{}.control == kRun);
  static constexpr uint64_t kSecondsPerDay = 86400;

  // Fills the calendar fields of the host's local time; false when it cannot.
  // Empty: the C library's time() and localtime_r(). Tests put a fixed time here.
  using LocalTime = Callback<bool(std::tm& out)>;

  // clock_timer.cpp
  // The interrupt controller is not used: this block raises nothing here.
  void attach(Bus& bus, InterruptController& itc, const ClockControl& clock);
  void reset();
  void tick(uint64_t now);

  // Seconds since 2000-01-01 00:00:00 of the host's local time (year clamped
  // to 2000-2099).
  uint64_t host_seconds() const;
  // What the time registers show: the frozen value while held, else host + offset.
  uint64_t clock_seconds() const;
  uint16_t read_halfword(unsigned offset) const;  // offset from 0x40150, even
  void write_control(uint8_t value);

  const ClockControl* clock = nullptr;
  LocalTime local_time;

 private:
  uint64_t tick_period() const;
};

}  // namespace tavik
