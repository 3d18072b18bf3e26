#include "core/fixed_time.h"

#include <cstdio>
#include <cstdlib>

#include "machine/calendar_time.h"
#include "peripherals/clock_timer.h"

void pin_clock_from_environment(ClockTimer& timer) {
  const char* value = std::getenv(kFixedTimeVariable);
  if (!value) return;
  const std::optional<std::tm> fixed = parse_calendar_time(value);
  if (!fixed) {
    std::fprintf(stderr, "tavik_libretro: ignoring %s='%s': expected YYYY-MM-DDTHH:MM:SS (years 2000-2099)\n",
                 kFixedTimeVariable, value);
    return;
  }
  // The callable holds two 32-bit words, the date as YYYYMMDD and the time as HHMMSS.
  const auto date = static_cast<uint32_t>((fixed->tm_year + 1900) * 10000 + (fixed->tm_mon + 1) * 100 + fixed->tm_mday);
  const auto time = static_cast<uint32_t>(fixed->tm_hour * 10000 + fixed->tm_min * 100 + fixed->tm_sec);
  timer.local_time = [date, time](std::tm& out) {
    out = std::tm{};
    out.tm_year = static_cast<int>(date / 10000) - 1900;
    out.tm_mon = static_cast<int>(date / 100 % 100) - 1;
    out.tm_mday = static_cast<int>(date % 100);
    out.tm_hour = static_cast<int>(time / 10000);
    out.tm_min = static_cast<int>(time / 100 % 100);
    out.tm_sec = static_cast<int>(time % 100);
    return true;
  };
}
