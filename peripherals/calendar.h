// The calendar the clock timer counts in, and the calendar times users give
// it: seconds since 2000-01-01 00:00:00 and back, the host's local time, and
// the text form YYYY-MM-DDTHH:MM:SS (TAVIK_FIXED_TIME, the debugger's --clock).
// Date arithmetic is std::chrono's civil calendar; nothing here is hand-counted.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace tavik {

namespace calendar {

inline constexpr int kFirstYear = 2000;  // the years the clock counts
inline constexpr int kLastYear = 2099;
inline constexpr int64_t kSecondsPerDay = 86400;

// Seconds from 2000-01-01 00:00:00 to a broken-down time (tm_year, tm_mon,
// tm_mday, tm_hour, tm_min, tm_sec). The year is clamped to 2000-2099, the
// month to 0-11, the day to 1-31 (a day past the month's end runs on into the
// next month), hours to 0-23, minutes to 0-59, seconds to 0-60.
uint64_t seconds_since_2000(const std::tm& t);

// The broken-down time `seconds` after 2000-01-01 00:00:00 (tm_wday and
// tm_yday filled too).
std::tm from_seconds_since_2000(uint64_t seconds);

// The host's local time now; false when the C library cannot tell it.
bool host_local_time(std::tm& out);

// A real calendar date of 2000-2099, hours 00-23, minutes and seconds 00-59,
// nothing before or after. Anything else is nullopt.
std::optional<std::tm> parse(std::string_view text);

}  // namespace calendar

}  // namespace tavik
