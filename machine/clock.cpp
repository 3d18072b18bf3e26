// The clock timer's source of the host's local time, pinnable so that runs
// (debugger replays, tests) see the same calendar time.
#include "machine/machine.h"
#include "peripherals/clock_timer.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// The calendar date of a day count since 2000-01-01 (proleptic Gregorian).
void civil_from_days(int64_t days, int& year, int& month0, int& mday) {
  // Shifted to 0000-03-01 so that leap days end a year.
  const int64_t z = days + 730425;  // days from 0000-03-01 to 2000-01-01
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  month0 = static_cast<int>(m - 1);
}

}  // namespace

void Machine::pin_clock(const std::tm& at) {
  clock_base_ = static_cast<int64_t>(days_since_2000(at.tm_year + 1900, at.tm_mon, at.tm_mday)) *
                    kSecondsPerDay +
                at.tm_hour * 3600 + at.tm_min * 60 + at.tm_sec;
  clock_pinned_ = true;
  install_clock();
}

void Machine::unpin_clock() {
  clock_pinned_ = false;
  install_clock();
}

void Machine::install_clock() {
  if (!periph) return;
  if (!clock_pinned_) {
    periph->clock_timer.local_time = nullptr;
    return;
  }
  const Machine* self = this;
  periph->clock_timer.local_time = [self](std::tm& out) { return self->pinned_local_time(out); };
}

bool Machine::pinned_local_time(std::tm& out) const {
  const int64_t t = clock_base_ + static_cast<int64_t>(time() / kDefaultCpuHz);
  const int64_t days = t / kSecondsPerDay;
  const int64_t secs = t % kSecondsPerDay;
  out = std::tm{};
  int year = 2000, month0 = 0, mday = 1;
  civil_from_days(days, year, month0, mday);
  out.tm_year = year - 1900;
  out.tm_mon = month0;
  out.tm_mday = mday;
  out.tm_hour = static_cast<int>(secs / 3600);
  out.tm_min = static_cast<int>(secs / 60 % 60);
  out.tm_sec = static_cast<int>(secs % 60);
  return true;
}
