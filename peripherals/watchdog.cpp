#include "peripherals/watchdog.h"

namespace tavik {

void WatchdogTimer::attach(Bus& bus, const ClockControl& clock_control, Nmi request) {
  clock = &clock_control;
  nmi = request;
  WatchdogTimer* self = this;
  // No write protection: both bytes store what is written.
  IoHandler h;
  h.read16 = [self](uint32_t) {
    return static_cast<uint16_t>(self->regs[0] | self->regs[1] << 8);
  };
  h.write16 = [self](uint32_t, uint16_t v) {
    self->regs[0] = static_cast<uint8_t>(v);
    self->regs[1] = static_cast<uint8_t>(v >> 8);
  };
  h.write8 = [self](uint32_t address, uint8_t v) { self->regs[address & 1] = v; };
  bus.map_io(io::WD_WP, h);  // WD_WP and WD_EN
}

void WatchdogTimer::reset() {
  regs.fill(0);
  deadline = 0;
}

void WatchdogTimer::tick(uint64_t now) {
  // The period restarts at every service while disabled, and after each request
  // (a late service delays the following ones; missed periods are not made up).
  const uint64_t period = clock->cpu_clock_hz() / 1000;
  if (!enabled()) {
    deadline = event_time(now, 1, period);
    return;
  }
  if (now >= deadline) {
    deadline = event_time(now, 1, period);
    if (nmi) nmi(kNmiVector, 0);
  }
}

}  // namespace tavik
