// Locations and values as commands write them: numbers, labels,
// label+offset, FILE:LINE, registers, IO register names, the assembler's
// constants and the C program's variables (NAME, &NAME, ball.x, table[3]).
#include "tools/dbg/debugger.h"

#include <fmt/format.h>

#include "tools/dbg/debugger_helpers.h"
#include "tools/dbg/io_names.h"

namespace tavik {

using namespace debugger_helpers;

// A plain number may be negative here, unlike in resolve: "-1" is stored as 0xFFFFFFFF, and the
// lowest accepted is -2147483648. Text that is not a number at all goes on to resolve, so a label
// or $register gives its address or content as the value.
bool Debugger::parse_value(const std::string& text, uint32_t& value, std::string& message) const {
  int64_t v = 0;
  const Number n = read_number(text, v);
  if (n == Number::kTooLarge || (n == Number::kOk && v < INT32_MIN)) {
    message = fmt::format("{} does not fit 32 bits", text);
    return false;
  }
  if (n == Number::kOk) {
    value = static_cast<uint32_t>(v);
    return true;
  }
  return resolve(text, value, message);
}

bool Debugger::resolve_line(const std::string& text, size_t colon, uint32_t& address, std::string& message) const {
  int64_t line = 0;
  if (!parse_number(text.substr(colon + 1), line) || line < 1) {
    message = fmt::format("bad source line '{}' (FILE:LINE)", text);
    return false;
  }
  if (map_.empty()) {
    message = fmt::format("no map loaded for '{}' (give tavik-dbg --map FILE.map)", text);
    return false;
  }
  // A line without code: the next one with code (as a compiler's line
  // table leaves out blank lines, comments and declarations).
  auto a = map_.line_address(text.substr(0, colon), static_cast<int>(line));
  if (!a) {
    if (const auto next = map_.line_or_next(text.substr(0, colon), static_cast<int>(line))) a = next->second;
  }
  if (!a) {
    message = fmt::format("no code at {}", text);
    return false;
  }
  address = *a;
  return true;
}

bool Debugger::resolve(const std::string& input, uint32_t& address, std::string& message) const {
  std::string text = input;
  if (!text.empty() && text[0] == '*') text.erase(0, 1);
  if (text.empty()) {
    message = "missing address";
    return false;
  }
  // A label as the map has it first: numeric ones (1@12, 1@lib.inc:12)
  // begin with a digit and may hold ':'.
  if (const auto a = map_.label(text)) {
    address = *a;
    return true;
  }
  // base+offset
  const size_t plus = text.find('+', 1);
  if (plus != std::string::npos) {
    uint32_t base = 0;
    int64_t offset = 0;
    if (!resolve(text.substr(0, plus), base, message)) return false;
    const std::string offset_text = text.substr(plus + 1);
    if (const Number n = read_number(offset_text, offset); n != Number::kOk) {
      message = n == Number::kTooLarge ? fmt::format("offset {} does not fit 32 bits", offset_text)
                                       : fmt::format("bad offset '{}'", offset_text);
      return false;
    }
    address = base + static_cast<uint32_t>(offset);
    return true;
  }
  int64_t v = 0;
  const Number n = read_number(text, v);
  if (n == Number::kOk) {
    if (v < 0) {
      message = fmt::format("bad address '{}'", text);
      return false;
    }
    address = static_cast<uint32_t>(v);
    return true;
  }
  if (n == Number::kTooLarge && text[0] != '-') {
    message = fmt::format("address {} does not fit 32 bits", text);
    return false;
  }
  if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-') {
    message = fmt::format("bad address '{}'", text);
    return false;
  }
  // FILE:LINE (a single colon; FILE::NAME is a static variable) before
  // names, so that a file named like a variable (balls.c beside a variable
  // balls) is a file.
  if (const size_t colon = text.rfind(':'); colon != std::string::npos && colon > 0 && text[colon - 1] != ':') {
    return resolve_line(text, colon, address, message);
  }
  // Names: static variables FILE::NAME; &NAME is a variable's address.
  if (text[0] != '$') {
    const bool address_of = text[0] == '&';
    const std::string name = address_of ? text.substr(1) : text;
    if (const auto v = map_.constant(name); v && !address_of) {
      if (*v < INT32_MIN || *v > UINT32_MAX) {
        message = fmt::format("{} = {} does not fit 32 bits", name, *v);
        return false;
      }
      address = static_cast<uint32_t>(*v);
      return true;
    }
    Place place;
    std::string why;
    if (find_variable(name, place, why)) {
      address = place.address;
      return true;
    }
    if (why.rfind("no variable", 0) != 0) {
      message = why;
      return false;
    }
    if (address_of) {
      message = why;
      return false;
    }
  }
  if (text[0] == '$') {
    const int r = register_index(text.substr(1));
    if (r < 0) {
      message = fmt::format("unknown register '{}'", text);
      return false;
    }
    address = register_slot(*machine_.cpu, static_cast<uint32_t>(r));
    return true;
  }
  if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    return resolve_line(text, colon, address, message);
  }
  if (const auto a = io_register_address(text)) {
    address = *a;
    return true;
  }
  if (map_.empty()) {
    message = fmt::format("unknown label '{}' (no map loaded: give tavik-dbg --map FILE.map)", text);
  } else if (map_.has_frames()) {
    // A map of tavik-cc's: a static function inlined into its callers (or
    // dropped, when nothing calls it) has no address of its own.
    message = fmt::format("unknown label '{}' (a static C function the compiler inlined has none: -O0 keeps every one)",
                          text);
  } else {
    message = fmt::format("unknown label '{}'", text);
  }
  return false;
}

}  // namespace tavik
