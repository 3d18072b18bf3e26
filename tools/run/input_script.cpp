/*
 * Turns script text into a list of steps, each a start frame and a mask of held buttons, and looks
 * up the mask for a given frame. The parser works line by line and stops at the first bad one with
 * a numbered message. It refuses frame numbers that go down, because the lookup is a binary search
 * over the steps and needs them sorted.
 */
#include "tools/run/input_script.h"

#include <libretro.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>

#include "tools/common/numbers.h"

namespace tavik {

namespace {

struct ButtonName {
  const char* name;
  unsigned id;
};
// Names are lower case because the parser lowers each word before comparing. A name added here
// also belongs in the unknown-button message.
constexpr ButtonName kButtons[] = {
    {"up", RETRO_DEVICE_ID_JOYPAD_UP},         {"down", RETRO_DEVICE_ID_JOYPAD_DOWN},
    {"left", RETRO_DEVICE_ID_JOYPAD_LEFT},     {"right", RETRO_DEVICE_ID_JOYPAD_RIGHT},
    {"a", RETRO_DEVICE_ID_JOYPAD_A},           {"b", RETRO_DEVICE_ID_JOYPAD_B},
    {"start", RETRO_DEVICE_ID_JOYPAD_START},   {"select", RETRO_DEVICE_ID_JOYPAD_SELECT},
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A word from the script as it can be shown on one line: bytes that are not
// printable ASCII as \xNN, and at most 40 of them.
std::string shown(std::string_view word) {
  std::string out;
  // The limit counts input bytes, so 40 escaped bytes give 160 characters before the dots.
  for (size_t i = 0; i < word.size() && i < 40; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (word.size() > 40) out += "...";
  return out;
}

// Carriage return counts as a separator, so files with CRLF line ends parse the same.
bool is_sep(char c) { return c == ' ' || c == '\t' || c == '+' || c == ',' || c == '\r'; }

}  // namespace

uint16_t InputScript::buttons_at(uint64_t frame) const {
  // The last step at or before `frame` (steps are in frame order).
  const auto after = std::upper_bound(steps.begin(), steps.end(), frame,
                                      [](uint64_t f, const InputStep& s) { return f < s.frame; });
  // With steps at 0, 60 and 90, frame 75 finds 90 as the first later step and takes the one
  // before, 60. Of several steps for one frame the last wins.
  return after == steps.begin() ? 0 : std::prev(after)->buttons;
}

bool parse_input_script(std::string_view text, InputScript& out, std::string& error) {
  out.steps.clear();
  int line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

    size_t i = 0;
    while (i < line.size() && is_sep(line[i])) ++i;
    if (i == line.size()) continue;  // blank or comment

    size_t j = i;
    while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
    InputStep step;
    const tavik::NumberError e =
        tavik::read_unsigned(line.substr(i, j - i), 0, UINT64_MAX, tavik::kDecimal, step.frame);
    if (e == tavik::NumberError::kAboveMaximum) {
      error = "line " + std::to_string(line_no) + ": frame number " + shown(line.substr(i, j - i)) +
              " is too large (at most " + std::to_string(UINT64_MAX) + ")";
      return false;
    }
    if (e != tavik::NumberError::kNone) {
      std::string_view start = line.substr(i);
      // find_first_of gives npos when the word runs to the end of the line; min turns that into
      // the length.
      start = start.substr(0, std::min(start.find_first_of(" \t"), start.size()));
      error = "line " + std::to_string(line_no) + ": expected a frame number at the start, not '" +
              shown(start) + "'";
      return false;
    }
    if (j < line.size() && line[j] == ':') ++j;  // "60: right" reads as well
    // An equal frame number passes; only a lower one would break the sorted order.
    if (!out.steps.empty() && step.frame < out.steps.back().frame) {
      error = "line " + std::to_string(line_no) + ": frame " + std::to_string(step.frame) +
              " comes before frame " + std::to_string(out.steps.back().frame);
      return false;
    }

    bool any_word = false;
    while (j < line.size()) {
      while (j < line.size() && is_sep(line[j])) ++j;
      size_t k = j;
      while (k < line.size() && !is_sep(line[k])) ++k;
      if (k == j) break;
      const std::string word = lower(line.substr(j, k - j));
      j = k;
      any_word = true;
      if (word == "none" || word == "-") continue;
      bool found = false;
      for (const ButtonName& b : kButtons) {
        if (word == b.name) {
          // Right is id 7 and A is id 8, so "right a" gives 0x80 | 0x100 = 0x180.
          step.buttons |= static_cast<uint16_t>(1u << b.id);
          found = true;
        }
      }
      if (!found) {
        error = "line " + std::to_string(line_no) + ": unknown button '" + shown(word) +
                "' (use up down left right a b start select, or none)";
        return false;
      }
    }
    // A bare frame number is refused, so a forgotten button list is not taken for a release.
    if (!any_word) {
      error = "line " + std::to_string(line_no) + ": no buttons given (write 'none' to release all)";
      return false;
    }
    out.steps.push_back(step);
  }
  return true;
}

}  // namespace tavik
