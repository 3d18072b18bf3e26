#include "peripherals/timer16.h"

namespace tavik {

uint64_t passes_through(uint16_t counter, uint16_t target, uint64_t k) {
  constexpr uint64_t kWrap = 65536;
  // The first of the k counts that lands on target, then one more every wrap.
  uint64_t first = static_cast<uint16_t>(target - counter);
  if (first == 0) first = kWrap;
  return k < first ? 0 : (k - first) / kWrap + 1;
}

void Timer16bit::attach(Bus& bus, InterruptController& controller,
                        const ClockControl& clock_control) {
  itc = &controller;
  clock = &clock_control;
  Timer16bit* self = this;
  const io::Timer16Registers& reg = io::kTimer16[index];

  // No byte handlers: a byte write arrives as write16 with the byte as the
  // whole value, so it replaces the register with high byte 0.
  IoHandler a;
  a.read16 = [self](uint32_t) { return self->compare_a; };
  a.write16 = [self](uint32_t, uint16_t v) { self->write_compare_a(v); };
  bus.map_io(reg.compare_a, a);

  IoHandler b;
  b.read16 = [self](uint32_t) { return self->compare_b; };
  b.write16 = [self](uint32_t, uint16_t v) { self->write_compare_b(v); };
  bus.map_io(reg.compare_b, b);

  IoHandler cnt;
  cnt.read16 = [self](uint32_t) { return self->counter; };
  cnt.write16 = [self](uint32_t, uint16_t v) { self->write_counter(v); };
  bus.map_io(reg.counter, cnt);

  IoHandler ctl;
  ctl.read16 = [self](uint32_t) -> uint16_t { return self->control; };
  ctl.write16 = [self](uint32_t, uint16_t v) { self->write_control(v); };
  bus.map_io(reg.control, ctl);
}

void Timer16bit::reset() {
  compare_a = 0;
  compare_b = 0;
  counter = 0;
  control = 0;
  next_count_at = 0;
  cycles_per_count = 0;
  cached_generation = ~uint32_t{0};
  next_event = no_event;
  set_active(false);
}

void Timer16bit::set_active(bool on) {
  if (!active_timers) return;
  if (on) {
    *active_timers |= active_bit;
  } else {
    *active_timers &= ~active_bit;
  }
}

void Timer16bit::write_control(uint16_t value) {
  if (value & kCounterReset) {
    counter = 0;
    next_count_at = 0;
  }
  const uint8_t old_run = control & kRun;
  control = static_cast<uint8_t>(value & ~kCounterReset);
  if ((control & kRun) != old_run) set_active(control & kRun);
  update_next_event();
}

void Timer16bit::write_compare_a(uint16_t value) {
  compare_a = value;
  update_next_event();
}

void Timer16bit::write_compare_b(uint16_t value) {
  compare_b = value;
  update_next_event();
}

void Timer16bit::write_counter(uint16_t value) {
  counter = value;
  update_next_event();
}

uint64_t Timer16bit::refresh_cycles_per_count() {
  const uint32_t g = clock->generation();
  if (g != cached_generation) {
    cycles_per_count = clock->t16_cycles_per_count(index, control & kHighNibble);
    cached_generation = g;
  }
  return cycles_per_count;
}

void Timer16bit::tick(uint64_t now) {
  if (!(control & kRun) || now < next_count_at) return;
  const uint64_t c = refresh_cycles_per_count();
  if (c == 0) return;
  const uint64_t k = (now - next_count_at) / c + 1;  // counts elapsed
  next_count_at = event_time(next_count_at, k, c);

  const uint64_t cnt = counter;
  const uint64_t a = compare_a;
  const uint64_t b = compare_b;
  const bool a_in_range = static_cast<uint16_t>(compare_a - 1) < compare_b;  // 1 <= A <= B

  if (b != 0) {
    const uint64_t s = cnt + k;
    if (s < b) {
      if (a_in_range && cnt < a && a <= s) raise_compare_a();
      counter = static_cast<uint16_t>(s);
    } else {
      // The counter reached B at least once: each compare fires at most once
      // however many periods went by, A before B.
      const uint64_t r = s % (b + 1);
      if (a_in_range && (cnt < a || s - b > b || r >= a)) raise_compare_a();
      raise_compare_b();
      counter = static_cast<uint16_t>(r);
    }
  } else {
    // No period end: the counter runs through all 65536 values. Compare A
    // matches once per pass through A; a single raise stands for all passes of
    // this tick, since nothing can observe the controller between them (its
    // flag is already set, and the processor refuses a repeat of a request it
    // has just accepted, or refused, for the same reason as the first).
    if (a != 0 && passes_through(counter, compare_a, k) > 0) raise_compare_a();
    counter = static_cast<uint16_t>(cnt + k);
  }
  update_next_event();
}

void Timer16bit::update_next_event() {
  next_event = no_event;
  if (!(control & kRun)) return;
  const uint64_t c = refresh_cycles_per_count();
  if (c == 0) return;
  const uint64_t cnt = counter;
  const uint64_t a = compare_a;
  const uint64_t b = compare_b;
  const uint64_t t0 = next_count_at;
  // Each target points at the count that takes the counter one step past it;
  // t0 is the time of the next count.
  uint64_t eb = 0;
  if (b != 0) {
    eb = cnt < b ? b - cnt : b;
    next_event = event_time(t0, eb, c);
  }
  if (a != 0) {
    uint64_t ea;
    if (cnt < a) {
      ea = a - cnt;
    } else if (a <= b) {
      ea = a + eb;
    } else {
      ea = a - cnt + 65536;
    }
    const uint64_t ta = event_time(t0, ea, c);
    if (ta < next_event) next_event = ta;
  }
}

}  // namespace tavik
