/*
 * Joins the peripherals to the bus, the processor and each other, then runs them against one
 * absolute cycle time. attach comes first, because the callbacks and pointers it sets are what the
 * other calls rely on. After that, next_event tells how far time may run and tick brings the
 * members up to it, dropping the cached answer. active_timers is shared with the timers by pointer
 * and decides which of them tick visits.
 */
#include "peripherals/peripheral_set.h"

#include <algorithm>
#include <bit>

#include "cpu/cpu.h"
#include "memory/bus.h"

namespace tavik {

TavikPeripherals::TavikPeripherals() = default;

void TavikPeripherals::attach(Bus& bus, Cpu& cpu) {
  Cpu* c = &cpu;
  itc.attach(bus, [c](int vector, int level) { c->raise_trap(vector, level); });
  clock.attach(bus);
  for (int n = 0; n < 4; ++n) {
    timer8[n].active_timers = &active_timers;
    // Must agree with kTimer8Shift: timer 2 gets 0x400, which tick shifts down to bit 2.
    timer8[n].active_bit = 0x100u << n;
    timer8[n].attach(bus, itc, clock);
  }
  for (int n = 0; n < 6; ++n) {
    timer16[n].active_timers = &active_timers;
    timer16[n].active_bit = 1u << n;
    timer16[n].attach(bus, itc, clock);
  }
  ports.attach(bus, itc, &clock);
  bcu.attach(bus, [c = &cpu](uint32_t base) { c->ttbr = base; });
  watchdog.attach(bus, clock, [c](int vector, int level) { c->raise_trap(vector, level); });
  clock_timer.attach(bus, itc, clock);
  for (int n = 0; n < 4; ++n) hsdma.register_channel(bus, n);
  sif3.attach(bus, itc, hsdma);
  // Without this pointer data_line() is false and the LCD would take each byte as a command.
  lcd.ports = &ports;
  LcdController* l = &lcd;
  sif3.tx_sink = [l](uint8_t b) { l->receive_byte(b); };
  sif3.tx_blocks.bytes = [l](const uint8_t* bytes, uint32_t n) { l->receive_block(bytes, n); };
  sif3.tx_blocks.repeated = [l](uint8_t value, uint32_t n) { l->receive_repeated(value, n); };
}

// Assigning a member to its state type copies just that base part, leaving callbacks and pointers
// out.
void TavikPeripherals::save(PeripheralsState& out) const {
  out.itc = itc;
  out.clock = clock;
  for (int n = 0; n < 4; ++n) out.timer8[n] = timer8[n];
  for (int n = 0; n < 6; ++n) out.timer16[n] = timer16[n];
  out.ports = ports;
  out.bcu = {bcu.area_cfg, bcu.ctrl, bcu.trap_base};
  out.watchdog = watchdog;
  out.clock_timer = clock_timer;
  out.hsdma = hsdma;
  out.sif3 = sif3;
  out.lcd = lcd;
  out.sound = sound;
  out.next_event_cache = next_event_cache;
  out.next_event_valid = next_event_valid;
  out.active_timers = active_timers;
}

void TavikPeripherals::load(const PeripheralsState& in) {
  // The casts limit each assignment to the state base, so wiring such as lcd.ports survives a
  // load.
  static_cast<InterruptControllerState&>(itc) = in.itc;
  static_cast<ClockControlState&>(clock) = in.clock;
  for (int n = 0; n < 4; ++n) static_cast<Timer8State&>(timer8[n]) = in.timer8[n];
  for (int n = 0; n < 6; ++n) static_cast<Timer16State&>(timer16[n]) = in.timer16[n];
  static_cast<PortState&>(ports) = in.ports;
  bcu.area_cfg = in.bcu.area_cfg;
  bcu.ctrl = in.bcu.ctrl;
  // Sets the register copy only; the processor's ttbr is not written here.
  bcu.trap_base = in.bcu.trap_base;
  static_cast<WatchdogState&>(watchdog) = in.watchdog;
  static_cast<ClockTimerState&>(clock_timer) = in.clock_timer;
  static_cast<HsdmaState&>(hsdma) = in.hsdma;
  static_cast<Sif3State&>(sif3) = in.sif3;
  static_cast<LcdState&>(lcd) = in.lcd;
  static_cast<SoundState&>(sound) = in.sound;
  next_event_cache = in.next_event_cache;
  next_event_valid = in.next_event_valid;
  active_timers = in.active_timers;
}

void TavikPeripherals::tick(uint64_t now) {
  // Works on a snapshot, so bits changed during the pass count from the next tick. For 0x205,
  // timer16[0] and timer16[2] run, then timer8[1].
  const uint32_t m = active_timers;
  for (uint32_t bits = m & kTimer16Bits; bits; bits &= bits - 1) timer16[std::countr_zero(bits)].tick(now);
  for (uint32_t bits = (m >> kTimer8Shift) & 0xF; bits; bits &= bits - 1)
    timer8[std::countr_zero(bits)].tick(now);
  watchdog.tick(now);
  clock_timer.tick(now);
  sound.tick(now);
  // Cleared last, so an answer cached while members were ticking cannot outlive the tick.
  next_event_valid = false;
}

uint64_t TavikPeripherals::next_event() {
  if (next_event_valid) return next_event_cache;
  uint64_t t = no_event;
  for (Timer8bit& t8 : timer8) t = std::min(t, t8.next_event());
  for (const Timer16bit& t16 : timer16) t = std::min(t, t16.next_event);
  t = std::min(t, clock_timer.next_tick_at);
  t = std::min(t, watchdog.next_event());
  t = std::min(t, sound.next_event());
  next_event_cache = t;
  next_event_valid = true;
  return t;
}

void TavikPeripherals::reset() {
  itc.reset();
  clock.reset();
  for (Timer8bit& t8 : timer8) t8.reset();
  for (Timer16bit& t16 : timer16) t16.reset();
  watchdog.reset();
  clock_timer.reset();
  hsdma.reset();
  sif3.reset();
  sound.reset();
  next_event_valid = false;
  // Follows the timer resets, so the mask ends at 0 whatever they did to it.
  active_timers = 0;
  bcu.reset();
  ports.reset();
  lcd.reset();
}

}  // namespace tavik
