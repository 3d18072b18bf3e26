// Fuzz target: tavik-run's input scripts (--input FILE). Any text either parses
// into steps whose frames never decrease, holding only the eight buttons, or
// fails with "line N: ..."; the buttons held at a frame are those of the last
// step at or before it, and nothing is held before the first step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/run/input_script.h"

using namespace tavik;

namespace {
// up down left right a b start select: joypad ids 4, 5, 6, 7, 8, 0, 3, 2.
constexpr uint16_t kButtonBits = 0x01FD;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  InputScript script;
  std::string error;
  if (!parse_input_script(text, script, error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  if (script.steps.empty()) return 0;
  if (script.steps.front().frame > 0 && script.buttons_at(script.steps.front().frame - 1) != 0) std::abort();
  for (size_t i = 0; i < script.steps.size(); ++i) {
    const InputStep& s = script.steps[i];
    if (s.buttons & ~kButtonBits) std::abort();
    if (i > 0 && s.frame < script.steps[i - 1].frame) std::abort();
    const bool last_of_frame = i + 1 == script.steps.size() || script.steps[i + 1].frame != s.frame;
    if (last_of_frame && script.buttons_at(s.frame) != s.buttons) std::abort();
  }
  return 0;
}
