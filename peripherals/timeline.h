// The common time base of the timed peripherals: absolute counts of CPU clock
// cycles since load or reset. A peripheral keeps its next event as such a time,
// or no_event when nothing is scheduled.
#pragma once

#include <cstdint>

namespace tavik {

constexpr uint64_t no_event = ~uint64_t{0};

// t0 + counts * cycles, saturated to no_event instead of wrapping: a channel
// whose next event lies past the end of the 64-bit time line simply has none.
inline uint64_t event_time(uint64_t t0, uint64_t counts, uint64_t cycles) {
  uint64_t span;
  uint64_t t;
  if (__builtin_mul_overflow(counts, cycles, &span) || __builtin_add_overflow(t0, span, &t)) {
    return no_event;
  }
  return t;
}

}  // namespace tavik
