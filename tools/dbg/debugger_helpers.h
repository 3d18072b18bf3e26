// What the debugger's files share: numbers and counts as commands write them,
// register and button names, and the formatting of its output lines.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "cpu/disassembler.h"
#include "tools/common/numbers.h"
#include "tools/dbg/debugger.h"

namespace tavik {

namespace debugger_helpers {

// Instructions between looks at Ctrl-C and automatic checkpoints (and at
// most a frame: a halted processor runs none).
inline constexpr uint64_t kChunk = 1u << 20;
// `back` replays from the latest automatic checkpoint at or before its target;
// one is taken every kAutoEvery instructions, and the oldest (but the first)
// go beyond kMaxHistory.
inline constexpr uint64_t kAutoEvery = 4u << 20;
inline constexpr size_t kMaxHistory = 32;
inline constexpr uint64_t kDefaultTraceLimit = 1000000;

// Registers as `set` and `$name` know them; index into register_slot.
inline constexpr const char* kRegisterNames[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6",  "r7",
                                          "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
                                          "sp", "psr", "alr", "ahr", "pc"};
inline constexpr uint32_t kRegisterCount = 21;
inline constexpr uint32_t kTracedRegisters = 20;  // all but pc

inline uint32_t& register_slot(Cpu& c, uint32_t i) {
  if (i < 16) return c.r[i];
  switch (i) {
    case 16: return c.sp;
    case 17: return c.psr;
    case 18: return c.alr;
    case 19: return c.ahr;
    default: return c.pc;
  }
}

inline int register_index(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (!name.empty() && name[0] == '%') name.erase(0, 1);
  for (uint32_t i = 0; i < kRegisterCount; ++i) {
    if (name == kRegisterNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// Counts (step N, frames N, ...) go up to this.
inline constexpr uint64_t kMaxCount = 0xFFFFFFFF;

enum class Number { kOk, kNotANumber, kTooLarge };

// A number as commands write it: decimal, 0x hex or 0 octal, with an
// optional '-'; at most 0xFFFFFFFF either way.
inline Number read_number(const std::string& text, int64_t& out) {
  switch (tavik::read_signed(text, -int64_t{0xFFFFFFFF}, 0xFFFFFFFF, tavik::kCStyle, out)) {
    case tavik::NumberError::kNone: return Number::kOk;
    case tavik::NumberError::kBelowMinimum:
    case tavik::NumberError::kAboveMaximum: return Number::kTooLarge;
    default: return Number::kNotANumber;
  }
}

inline bool parse_number(const std::string& text, int64_t& out) { return read_number(text, out) == Number::kOk; }

// A count from `lo` to `hi` (no sign).
inline bool parse_count(const std::string& text, uint64_t lo, uint64_t hi, uint64_t& out) {
  return tavik::read_unsigned(text, lo, hi, tavik::kCStyle, out) == tavik::NumberError::kNone;
}

// "step N: from 1 to 4294967295, not 'x'"
inline std::string count_range(std::string_view what, uint64_t lo, uint64_t hi, const std::string& text) {
  return fmt::format("{}: from {} to {}, not '{}'", what, lo, hi, text);
}

// Whether [a, a + abytes) and [b, b + bbytes) share a byte in the 28-bit bus space.
inline bool overlaps(uint32_t a, uint64_t abytes, uint32_t b, uint64_t bbytes) {
  constexpr uint64_t kSpace = uint64_t{kAddressMask} + 1;
  const uint64_t ab = (uint64_t{b} - a) & (kSpace - 1);
  const uint64_t ba = (uint64_t{a} - b) & (kSpace - 1);
  return ab < abytes || ba < bbytes;
}

inline bool is_io(uint32_t address) {
  const uint32_t a = address & kAddressMask;
  return a - kIoStart < kIoEnd - kIoStart;
}

struct ButtonName {
  const char* name;
  uint8_t bit;
};
inline constexpr ButtonName kButtons[] = {{"right", kButtonRight}, {"left", kButtonLeft}, {"down", kButtonDown},
                                   {"up", kButtonUp},       {"b", kButtonB},       {"a", kButtonA},
                                   {"select", kButtonSelect}, {"start", kButtonStart}};

inline std::string button_list(uint8_t mask) {
  std::string s;
  for (const ButtonName& b : kButtons) {
    if (!(mask & b.bit)) continue;
    if (!s.empty()) s += ' ';
    s += b.name;
  }
  return s.empty() ? "none" : s;
}

inline bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The disassembler's text with the tab after the mnemonic as blanks, for columns.
inline std::string instruction_text(uint16_t w, uint32_t address) {
  std::string t = disassemble_word(w, address);
  const size_t tab = t.find('\t');
  if (tab != std::string::npos) t.replace(tab, 1, std::string(tab < 8 ? 8 - tab : 1, ' '));
  return t;
}

}  // namespace debugger_helpers

template <class... Args>
void Debugger::say(std::string_view format, const Args&... args) {
  std::fputs(fmt::vformat(format, fmt::make_format_args(args...)).c_str(), out_);
  std::fputc('\n', out_);
}

}  // namespace tavik
