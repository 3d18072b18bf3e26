// The calendar times a user gives the clock timer (TAVIK_FIXED_TIME, the
// debugger's --clock): YYYY-MM-DDTHH:MM:SS.
#pragma once

#include <ctime>
#include <optional>

// A real calendar date of 2000-2099 (the years the clock counts), hours 00-23,
// minutes and seconds 00-59, nothing before or after. Anything else is nullopt.
std::optional<std::tm> parse_calendar_time(const char* text);
