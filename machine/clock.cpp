// The clock timer's source of the host's local time, pinnable so that runs
// (debugger replays, tests) see the same calendar time.
#include "machine/machine.h"
#include "peripherals/calendar.h"
#include "peripherals/clock_timer.h"

namespace tavik {

void Machine::pin_clock(const std::tm& at, ClockPin how) {
  clock_base_ = calendar::seconds_since_2000(at);
  clock_pinned_ = true;
  clock_still_ = how == ClockPin::kStill;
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
  out = calendar::from_seconds_since_2000(clock_still_ ? clock_base_ : clock_base_ + time() / kDefaultCpuHz);
  return true;
}

}  // namespace tavik
