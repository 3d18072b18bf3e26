// The clock timer's calendar: seconds since 2000 and back, and the calendar
// times users type (TAVIK_FIXED_TIME and the debugger's --clock).
#include "peripherals/calendar.h"

#include <gtest/gtest.h>

namespace tavik {

namespace {

std::tm date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(Calendar, ParsesOnlyWholeValidTimes) {
  const auto t = calendar::parse("2024-02-29T23:59:58");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->tm_year, 124);
  EXPECT_EQ(t->tm_mon, 1);
  EXPECT_EQ(t->tm_mday, 29);
  EXPECT_EQ(t->tm_hour, 23);
  EXPECT_EQ(t->tm_min, 59);
  EXPECT_EQ(t->tm_sec, 58);
  EXPECT_TRUE(calendar::parse("2000-01-01T00:00:00"));
  EXPECT_TRUE(calendar::parse("2099-12-31T23:59:59"));

  const char* const bad[] = {
      "",                     "2024-02-29",          "2024-02-29 12:00:00", "2024-02-29T12:00",
      "2024-02-29T12:00:00Z", "2023-02-29T12:00:00", "2024-04-31T12:00:00", "2024-13-01T00:00:00",
      "2024-00-10T00:00:00",  "2024-01-00T00:00:00", "2024-01-01T24:00:00", "2024-01-01T00:60:00",
      "2024-01-01T00:00:60",  "1999-12-31T23:59:59", "2100-01-01T00:00:00", "2O24-01-01T00:00:00",
      "+024-01-01T00:00:00",  "2024-01-32T00:00:00",
  };
  for (const char* text : bad) EXPECT_FALSE(calendar::parse(text)) << text;
  EXPECT_FALSE(calendar::parse(std::string_view("2024-01-01T00:00:00\0", 20)));
}

struct DateRow {
  int year, month, day;
  uint64_t days;
};

TEST(Calendar, CountsDaysWithLeapYearsAndClamps) {
  const DateRow rows[] = {
      {2000, 1, 1, 0},     {2000, 2, 29, 59},     {2000, 3, 1, 60},  {2001, 1, 1, 366},
      {2001, 3, 1, 425},   {2004, 3, 1, 1521},    {2024, 3, 1, 8826}, {2099, 12, 31, 36524},
      {1999, 12, 31, 365},  // the year clamped to 2000
      {2150, 1, 1, 36160},  // clamped to 2099
      {2001, 2, 31, 427},   // a day past the month's end runs on into March
      {2001, 2, 40, 427},   // the day clamped to 31 first
  };
  for (const DateRow& r : rows) {
    EXPECT_EQ(calendar::seconds_since_2000(date(r.year, r.month, r.day)), r.days * 86400)
        << r.year << "-" << r.month << "-" << r.day;
  }
  EXPECT_EQ(calendar::seconds_since_2000(date(2000, 1, 1, 23, 59, 60)), 86400u);
  EXPECT_EQ(calendar::seconds_since_2000(date(2000, 1, 1, 99, -5, 0)), 23u * 3600);
}

TEST(Calendar, SecondsGoBackToTheSameDate) {
  // Every day of the century, at a time that moves through the day.
  for (uint64_t day = 0; day <= 36524; ++day) {
    const uint64_t seconds = day * 86400 + (day * 7919) % 86400;
    const std::tm t = calendar::from_seconds_since_2000(seconds);
    ASSERT_EQ(calendar::seconds_since_2000(t), seconds) << day;
  }
  const std::tm leap = calendar::from_seconds_since_2000(8825 * 86400 + 3661);
  EXPECT_EQ(leap.tm_year, 124);
  EXPECT_EQ(leap.tm_mon, 1);
  EXPECT_EQ(leap.tm_mday, 29);
  EXPECT_EQ(leap.tm_hour, 1);
  EXPECT_EQ(leap.tm_min, 1);
  EXPECT_EQ(leap.tm_sec, 1);
  EXPECT_EQ(leap.tm_wday, 4);   // a Thursday
  EXPECT_EQ(leap.tm_yday, 59);
}

}  // namespace

}  // namespace tavik
