/*
 * Converts between broken-down times and a count of seconds from the start of 2000, and obtains
 * such times from the host or from text. The two sources differ in strictness: parse refuses
 * whatever is out of range, while seconds_since_2000 clamps it, so even a zeroed tm gives a usable
 * count. No time zone is applied in the conversions; they take the fields as they stand.
 */
#include "peripherals/calendar.h"

#include <algorithm>
#include <chrono>

namespace tavik {

namespace calendar {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr sys_days kEpoch = sys_days{std::chrono::year{kFirstYear} / std::chrono::January / 1};

// Exactly `digits` decimal digits from s; -1 when any is not a digit.
int digits_at(std::string_view s, int digits) {
  // No length check here: the caller must make sure that s holds at least `digits` characters.
  int v = 0;
  for (int i = 0; i < digits; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

uint64_t seconds_since_2000(const std::tm& t) {
  const std::chrono::year y{std::clamp(t.tm_year + 1900, kFirstYear, kLastYear)};
  const std::chrono::month m{static_cast<unsigned>(std::clamp(t.tm_mon, 0, 11) + 1)};
  const std::chrono::day d{static_cast<unsigned>(std::clamp(t.tm_mday, 1, 31))};
  // For a valid year and month, a day past the month's end counts on from
  // the first of the month.
  const sys_days date = sys_days{y / m / 1} + std::chrono::days{static_cast<unsigned>(d) - 1};
  // Never negative, because the clamped year puts the date at or after the epoch, so the unsigned
  // cast cannot wrap.
  const auto days = static_cast<uint64_t>((date - kEpoch).count());
  return days * kSecondsPerDay + static_cast<uint64_t>(std::clamp(t.tm_hour, 0, 23)) * 3600 +
         static_cast<uint64_t>(std::clamp(t.tm_min, 0, 59)) * 60 + static_cast<uint64_t>(std::clamp(t.tm_sec, 0, 60));
}

std::tm from_seconds_since_2000(uint64_t seconds) {
  // Example: 5101261 is 59 days and 3661 seconds, which gives 29 February 2000, 01:01:01, with
  // tm_yday 59 and tm_wday 2 (Tuesday).
  const sys_days date = kEpoch + std::chrono::days{static_cast<int64_t>(seconds / kSecondsPerDay)};
  const year_month_day ymd{date};
  const uint64_t secs = seconds % kSecondsPerDay;
  std::tm out{};
  out.tm_year = static_cast<int>(ymd.year()) - 1900;
  out.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  out.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out.tm_hour = static_cast<int>(secs / 3600);
  out.tm_min = static_cast<int>(secs / 60 % 60);
  out.tm_sec = static_cast<int>(secs % 60);
  out.tm_wday = static_cast<int>(std::chrono::weekday{date}.c_encoding());
  out.tm_yday = static_cast<int>((date - sys_days{ymd.year() / std::chrono::January / 1}).count());
  return out;
}

bool host_local_time(std::tm& out) {
  const std::time_t t = std::time(nullptr);
#ifdef _WIN32
  return localtime_s(&out, &t) == 0;  // Windows' C runtime has no localtime_r
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

std::optional<std::tm> parse(std::string_view text) {
  // Positions: YYYY-MM-DDTHH:MM:SS
  //            0    5  8  11 14 17
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  // The length and separators are already checked, so these fixed positions all exist. A field
  // with a non-digit becomes -1, which the lower bounds below refuse.
  const int year = digits_at(text, 4), month = digits_at(text.substr(5), 2), day = digits_at(text.substr(8), 2);
  const int hour = digits_at(text.substr(11), 2), minute = digits_at(text.substr(14), 2);
  const int second = digits_at(text.substr(17), 2);
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // The day's upper limit is left to ok(), which knows month lengths and leap years: 2024-02-29
  // passes, 2023-02-29 does not.
  if (!date.ok()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

}  // namespace calendar

}  // namespace tavik
