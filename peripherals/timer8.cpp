#include "peripherals/timer8.h"

namespace tavik {

void Timer8bit::attach(Bus& bus, InterruptController& controller, const ClockControl& clock_control) {
  itc = &controller;
  clock = &clock_control;
  Timer8bit* self = this;
  const io::Timer8Registers& reg = io::kTimer8[index];

  IoHandler ctl;
  ctl.read16 = [self](uint32_t) {
    return static_cast<uint16_t>(self->control | self->reload << 8);
  };
  ctl.write16 = [self](uint32_t, uint16_t value) {
    // The preset inside the control write loads the reload value held before
    // this write; the new reload byte lands afterwards.
    self->write_control(static_cast<uint8_t>(value));
    self->reload = static_cast<uint8_t>(value >> 8);
  };
  ctl.write8 = [self](uint32_t address, uint8_t value) {
    if (address & 1) {
      self->reload = value;
    } else {
      self->write_control(value);
    }
  };
  bus.map_io(reg.control, ctl);  // T8_CTLn and T8_RLDn

  // The counter is read-only: writes of either width are dropped.
  IoHandler cnt;
  cnt.read16 = [self](uint32_t) -> uint16_t { return self->counter; };
  cnt.write16 = [](uint32_t, uint16_t) {};
  bus.map_io(reg.counter, cnt);
}

void Timer8bit::reset() {
  control = 0;
  reload = 0;
  counter = 0;
  next_count_at = 0;
  cycles_per_count = 0;
  cached_generation = ~uint32_t{0};
  set_active(false);
}

void Timer8bit::set_active(bool on) {
  if (!active_timers) return;
  if (on) {
    *active_timers |= active_bit;
  } else {
    *active_timers &= ~active_bit;
  }
}

void Timer8bit::write_control(uint8_t value) {
  const uint8_t old_run = control & kRun;
  control = value & kControlMask;
  if (value & kPreset) counter = reload;
  if ((control & kRun) != old_run) set_active(control & kRun);
}

uint64_t Timer8bit::refresh_cycles_per_count() {
  const uint32_t g = clock->generation();
  if (g != cached_generation) {
    cycles_per_count = clock->t8_cycles_per_count(index);
    cached_generation = g;
  }
  return cycles_per_count;
}

void Timer8bit::tick(uint64_t now) {
  if (!(control & kRun) || now < next_count_at) return;
  const uint64_t c = refresh_cycles_per_count();
  if (c == 0) return;
  const uint64_t k = (now - next_count_at) / c;  // k + 1 counts have elapsed
  next_count_at = event_time(next_count_at, k + 1, c);
  if (counter >= k + 1) {
    counter = static_cast<uint8_t>(counter - (k + 1));
    return;
  }
  // At least one count found the counter at 0: it reloaded, possibly many times.
  // One interrupt stands for all of them.
  counter = static_cast<uint8_t>(reload - (k - counter) % (uint64_t{reload} + 1));
  itc->raise(kIrqTimer8Underflow0 + index, -1);
}

uint64_t Timer8bit::next_event() {
  if (!(control & kRun)) return no_event;
  const uint64_t c = refresh_cycles_per_count();
  if (c == 0) return no_event;
  return event_time(next_count_at, counter, c);
}

}  // namespace tavik
