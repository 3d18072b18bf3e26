// A pinned time of day for the clock timer. With TAVIK_FIXED_TIME set to
// YYYY-MM-DDTHH:MM:SS in the environment, the clock timer reads that time
// instead of the host's local time, so a run shows the same clock, and so the
// same pictures, on every machine, in every time zone and at every hour.
#pragma once

namespace tavik {

struct Machine;

inline constexpr char kFixedTimeVariable[] = "TAVIK_FIXED_TIME";

// Reads TAVIK_FIXED_TIME: when set and valid, the clock timer reads that time
// (and stands still there); when set but invalid, one line on standard error
// and the host's time as usual.
void pin_clock_from_environment(Machine& machine);

}  // namespace tavik
