// The two core options and their negotiation with the frontend.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/libretro_core.h"

namespace tavik {

namespace {

// Rows are read up to the all-null one, and each value list up to its null pair. The first string
// of each pair is what read_options gets back, so "on" and the leading digits carry meaning, while
// the second is only a label. Each default must be one of the listed values.
const retro_core_option_v2_definition kDefinitions[] = {
    {"tavik_swap_ab",
     "Swap A/B Buttons",
     nullptr,
     "Swap the mapping between RetroArch's A/B buttons and the P/ECE A/B buttons.  Off (default): "
     "A=P/ECE A, B=P/ECE B (RetroArch standard).  On: A=P/ECE B, B=P/ECE A.",
     nullptr,
     nullptr,
     {{"off", "Off (RetroArch standard)"}, {"on", "On (Swapped)"}, {nullptr, nullptr}},
     "off"},
    {"tavik_tick_burst",
     "Timer Tick Granularity",
     nullptr,
     "How often emulated peripheral timers and interrupts are serviced, in CPU cycles.  Larger values "
     "reduce per-frame overhead (raise the frame rate) but deliver interrupts more coarsely \u2014 set "
     "too large, audio goes silent.  4000 (default) runs at roughly real P/ECE speed with clean audio; "
     "lower for finer timing, raise it for more headroom, then back off if audio breaks.",
     nullptr,
     nullptr,
     {{"2000", "2000 (accurate, slightly fast)"},
      {"3000", "3000"},
      {"4000", "4000 (default, \u2248 real P/ECE)"},
      {"6000", "6000"},
      {"8000", "8000"},
      {"12000", "12000"},
      {"16000", "16000 (fast, coarse)"},
      {nullptr, nullptr}},
     "4000"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

// Leading decimal digits; no digits gives 0. Saturates instead of wrapping.
uint64_t leading_number(const char* s) {
  // "4000" builds up as 4, 40, 400, 4000, and the first character that is not a digit ends the
  // number. The string must not be null; read_options checks that before calling.
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // Tested before multiplying: at the limit, v * 10 + 9 still fits in 64 bits, whatever the next
    // digit is.
    if (v > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    v = v * 10 + static_cast<uint64_t>(*s - '0');
  }
  return v;
}

}  // namespace

const retro_core_options_v2 kOptionDefinitions = {nullptr, const_cast<retro_core_option_v2_definition*>(kDefinitions)};

void LibretroCore::negotiate_options() {
  if (!environ_cb) return;
  // Stays 0 if the frontend does not answer the version query, so the version 2 structure is sent
  // only to frontends that understand it.
  unsigned version = 0;
  if (environ_cb(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2)
    environ_cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, const_cast<retro_core_options_v2*>(&kOptionDefinitions));
}

void LibretroCore::read_options() {
  if (!environ_cb) return;
  // A failed query or a null value leaves swap_ab as it was; any answer other than "on" turns it
  // off.
  retro_variable var{"tavik_swap_ab", nullptr};
  if (environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &var) && var.value)
    swap_ab = std::strcmp(var.value, "on") == 0;
  // Resets the value pointer too, so the answer to the previous query cannot be taken for this
  // one.
  var = {"tavik_tick_burst", nullptr};
  if (environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &var) && var.value) {
    // Below the minimum the value is ignored; past the machine's largest
    // granularity it is taken as that.
    const uint64_t v = leading_number(var.value);
    if (v >= kMinTickBurst) machine.tick_burst = std::min(v, kMaxTickBurst);
  }
}

}  // namespace tavik
