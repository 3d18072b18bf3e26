// All on-chip peripherals of the machine plus the LCD controller, held by value,
// attached to the bus and the processor once, ticked on the common time base and
// reset together.
//
// Timeline contract for every timed member: it keeps its next event as an
// absolute cycle time (no_event when idle), may be ticked later than that time,
// and then catches up by whole periods with arithmetic.
#pragma once

#include <array>
#include <cstdint>

#include "peripherals/bcu_area_ctrl.h"
#include "peripherals/clock_control.h"
#include "peripherals/clock_timer.h"
#include "peripherals/hsdma.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/lcd_controller.h"
#include "peripherals/ports.h"
#include "peripherals/sif3.h"
#include "peripherals/sound.h"
#include "peripherals/timeline.h"
#include "peripherals/timer16.h"
#include "peripherals/timer8.h"
#include "peripherals/watchdog.h"

namespace tavik {

class Bus;
struct Cpu;

// The bus control unit's registers (its wait cycles live in the bus, its trap
// table base also in the processor).
struct BcuState {
  std::array<uint16_t, 6> area_cfg{};
  std::array<uint16_t, 3> ctrl{};
  uint32_t trap_base = 0;
};

// Every peripheral's state, as data: what a checkpoint keeps of the set.
struct PeripheralsState {
  InterruptControllerState itc;
  ClockControlState clock;
  std::array<Timer8State, 4> timer8;
  std::array<Timer16State, 6> timer16;
  PortState ports;
  BcuState bcu;
  WatchdogState watchdog;
  ClockTimerState clock_timer;
  HsdmaState hsdma;
  Sif3State sif3;
  LcdState lcd;
  SoundState sound;
  uint64_t next_event_cache = 0;
  bool next_event_valid = false;
  uint32_t active_timers = 0;  // TavikPeripherals' bits
};

struct TavikPeripherals {
  // Bits of active_timers: 16-bit timer n at bit n, 8-bit timer n at bit 8 + n.
  static constexpr uint32_t kTimer16Bits = 0x3F;
  static constexpr uint32_t kTimer8Shift = 8;

  TavikPeripherals();

  // Registers every peripheral's IO handlers and wires interrupt requests to the
  // processor. Once, right after construction. The sound generator is attached
  // by the core front, which owns the cycle counter it reads.
  void attach(Bus& bus, Cpu& cpu);
  // Advances every timed member to `now`.
  void tick(uint64_t now);
  // The earliest pending event time, or no_event; cached until the next tick.
  uint64_t next_event();
  void reset();
  // The state of every member, copied out and back in; the wiring stays.
  void save(PeripheralsState& out) const;
  void load(const PeripheralsState& in);

  InterruptController itc;
  ClockControl clock;
  Timer8bit timer8[4] = {Timer8bit(0), Timer8bit(1), Timer8bit(2), Timer8bit(3)};
  Timer16bit timer16[6] = {Timer16bit(0), Timer16bit(1), Timer16bit(2),
                           Timer16bit(3), Timer16bit(4), Timer16bit(5)};
  PortCtrl ports;
  BcuAreaCtrl bcu;
  WatchdogTimer watchdog;
  ClockTimer clock_timer;
  Hsdma hsdma;
  Sif3 sif3;
  LcdController lcd;
  Sound sound;

  uint64_t next_event_cache = 0;
  bool next_event_valid = false;
  uint32_t active_timers = 0;

  // Handlers registered on the bus and the pointers between members point into
  // this object: it never moves and is never copied (save/load copy its state).
  TavikPeripherals(const TavikPeripherals&) = delete;
  TavikPeripherals& operator=(const TavikPeripherals&) = delete;
};

}  // namespace tavik
