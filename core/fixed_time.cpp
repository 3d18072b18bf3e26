/*
 * Sets the machine's clock from one environment variable at each call: a value that parses pins
 * it, while an unset or rejected one removes the pin, even one set earlier.
 */
#include "core/fixed_time.h"

#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"
#include "peripherals/calendar.h"

namespace tavik {

void pin_clock_from_environment(Machine& machine) {
  const char* value = std::getenv(kFixedTimeVariable);
  const std::optional<std::tm> fixed = value ? calendar::parse(value) : std::nullopt;
  // An unset variable prints nothing.
  if (value && !fixed) {
    std::fprintf(stderr, "tavik_libretro: ignoring %s='%s': expected YYYY-MM-DDTHH:MM:SS (years 2000-2099)\n",
                 kFixedTimeVariable, value);
  }
  if (fixed) {
    machine.pin_clock(*fixed, Machine::ClockPin::kStill);
  } else {
    machine.unpin_clock();
  }
}

}  // namespace tavik
