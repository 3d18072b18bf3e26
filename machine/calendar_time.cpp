/*
 * Parses a fixed-width date and time into a std::tm. The length and separators are checked first,
 * then each field is read at its fixed offset and range-checked; a non-digit yields -1, which
 * fails those same checks.
 */
#include "machine/calendar_time.h"

namespace {

// Exactly `digits` decimal digits from s; -1 when any is not a digit.
int digits_at(const char* s, int digits) {
  int v = 0;
  for (int i = 0; i < digits; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::tm> parse_calendar_time(const char* text) {
  // Positions: YYYY-MM-DDTHH:MM:SS
  //            0    5  8  11 14 17
  if (!text) return std::nullopt;
  // Stops at an early terminator, so text[19] below is never read past the string's end.
  for (int i = 0; i < 19; ++i) {
    if (text[i] == '\0') return std::nullopt;
  }
  if (text[19] != '\0' || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const int year = digits_at(text, 4), month = digits_at(text + 5, 2), day = digits_at(text + 8, 2);
  const int hour = digits_at(text + 11, 2), minute = digits_at(text + 14, 2), second = digits_at(text + 17, 2);
  // The month is tested before days_in_month uses it as an array index.
  if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}
