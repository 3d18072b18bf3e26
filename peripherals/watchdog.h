// The watchdog at 0x40170-0x40171: while enabled it requests the
// non-maskable interrupt (trap 7) once per millisecond of CPU clock.
#pragma once

#include <array>
#include <cstdint>

#include "memory/bus.h"
#include "memory/callback.h"
#include "peripherals/clock_control.h"
#include "peripherals/io_registers.h"
#include "peripherals/timeline.h"

namespace tavik {

// The watchdog's state: its two register bytes and the next request's time.
struct WatchdogState {
  std::array<uint8_t, 2> regs{};  // WD_WP, WD_EN
  uint64_t deadline = 0;
};

class WatchdogTimer : public WatchdogState {
 public:
  using Nmi = Callback<void(int vector, int level)>;

  static constexpr uint8_t kEnable = 0x02;  // bit 1 of WD_EN
  static constexpr int kNmiVector = 7;

  // watchdog.cpp
  void attach(Bus& bus, const ClockControl& clock, Nmi nmi);
  void reset();
  void tick(uint64_t now);

  bool enabled() const { return regs[1] & kEnable; }
  uint64_t next_event() const { return enabled() ? deadline : no_event; }

  const ClockControl* clock = nullptr;
  Nmi nmi;
};

}  // namespace tavik
