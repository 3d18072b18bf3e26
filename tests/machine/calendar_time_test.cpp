// The calendar times users type for the clock timer (TAVIK_FIXED_TIME and
// the debugger's --clock).
#include <gtest/gtest.h>

#include "machine/calendar_time.h"

namespace {

TEST(CalendarTime, ParsesOnlyWholeValidTimes) {
  const auto t = parse_calendar_time("2024-02-29T23:59:58");
  ASSERT_TRUE(t);
  // std::tm counts years from 1900 and months from 0, so 2024 reads back as 124 and February as 1.
  // The date is a leap day.
  EXPECT_EQ(t->tm_year, 124);
  EXPECT_EQ(t->tm_mon, 1);
  EXPECT_EQ(t->tm_mday, 29);
  EXPECT_EQ(t->tm_hour, 23);
  EXPECT_EQ(t->tm_min, 59);
  EXPECT_EQ(t->tm_sec, 58);
  // The first and last seconds of the accepted range; the list below holds their neighbours just
  // outside it.
  EXPECT_TRUE(parse_calendar_time("2000-01-01T00:00:00"));
  EXPECT_TRUE(parse_calendar_time("2099-12-31T23:59:59"));

  // "2O24" has a letter O, and "+024" would pass a number parser that takes signs.
  const char* const bad[] = {
      "",                     "2024-02-29",          "2024-02-29 12:00:00", "2024-02-29T12:00",
      "2024-02-29T12:00:00Z", "2023-02-29T12:00:00", "2024-04-31T12:00:00", "2024-13-01T00:00:00",
      "2024-00-10T00:00:00",  "2024-01-00T00:00:00", "2024-01-01T24:00:00", "2024-01-01T00:60:00",
      "2024-01-01T00:00:60",  "1999-12-31T23:59:59", "2100-01-01T00:00:00", "2O24-01-01T00:00:00",
      "+024-01-01T00:00:00",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_calendar_time(text)) << text;
  EXPECT_FALSE(parse_calendar_time(nullptr));
}

}  // namespace
