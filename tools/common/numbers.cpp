/*
 * Turns number texts into values within a caller's range, or into a NumberError that says why not.
 * The integer readers take off a leading '-' and give the rest to one parser, which picks the base
 * from the prefix, checks the digits and stops before passing 64 bits; the range test follows.
 * Real numbers are matched against a strict form by hand before strtod converts them. The
 * overloads with a `why` string run the plain readers and put the resulting code into words.
 */
#include "tools/common/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tavik {

namespace {

// 99 is above every base used here, so the caller's single test against the base refuses foreign
// characters as well as digits too large for it, such as '8' in octal.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The magnitude of an unsigned number text; kAboveMaximum past 64 bits. Every
// character is checked before the size, so "99…9z" is no number, not a large one.
NumberError magnitude(std::string_view text, unsigned bases, uint64_t& out) {
  if (text.empty()) return NumberError::kEmpty;
  unsigned base = 10;
  std::string_view digits = text;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (!(bases & kHex)) return NumberError::kNotANumber;
    base = 16;
    digits = text.substr(2);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B') && (bases & kBinary)) {
    // Without kBinary, "0b1" goes on to the branches below and is refused there, at the latest
    // because 'b' is no digit in base 8 or 10.
    base = 2;
    digits = text.substr(2);
  } else if (text.size() >= 2 && text[0] == '0' && (bases & kOctal)) {
    // The size test keeps a lone "0" out of this branch, where dropping the zero would leave no
    // digits. "017" becomes "17" in base 8: 1 * 8 + 7 = 15.
    base = 8;
    digits = text.substr(1);
  } else if (!(bases & kDecimal) && !(text == "0" && (bases & kOctal))) {
    return NumberError::kNotANumber;
  }
  if (digits.empty()) return NumberError::kNotANumber;
  for (char c : digits) {
    if (digit_value(c) >= static_cast<int>(base)) return NumberError::kNotANumber;
  }
  uint64_t v = 0;
  for (char c : digits) {
    const auto d = static_cast<uint64_t>(digit_value(c));
    // Tested before the multiplication, which would wrap silently. In base 10 with v =
    // 1844674407370955161, d = 5 passes and gives exactly UINT64_MAX, while d = 6 lowers the limit
    // to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - d) / base) return NumberError::kAboveMaximum;
    v = v * base + d;
  }
  out = v;
  return NumberError::kNone;
}

}  // namespace

NumberError read_unsigned(std::string_view text, uint64_t min, uint64_t max, unsigned bases, uint64_t& out) {
  if (!text.empty() && text[0] == '-') {
    uint64_t ignored = 0;
    // The value is dropped, but the parse tells "-3", a negative number, from "-3x" or "-", which
    // are no numbers. "-0" counts as negative too.
    const NumberError e = magnitude(text.substr(1), bases, ignored);
    return e == NumberError::kNone || e == NumberError::kAboveMaximum ? NumberError::kNegative
                                                                       : NumberError::kNotANumber;
  }
  uint64_t v = 0;
  if (const NumberError e = magnitude(text, bases, v); e != NumberError::kNone) return e;
  if (v < min) return NumberError::kBelowMinimum;
  if (v > max) return NumberError::kAboveMaximum;
  out = v;
  return NumberError::kNone;
}

NumberError read_signed(std::string_view text, int64_t min, int64_t max, unsigned bases, int64_t& out) {
  const bool negative = !text.empty() && text[0] == '-';
  uint64_t v = 0;
  if (const NumberError e = magnitude(negative ? text.substr(1) : text, bases, v); e != NumberError::kNone) {
    if (e == NumberError::kAboveMaximum && negative) return NumberError::kBelowMinimum;
    // A lone '-' leaves an empty magnitude, though the text itself was not empty.
    return negative && e == NumberError::kEmpty ? NumberError::kNotANumber : e;
  }
  if (negative) {
    // -v as a 64-bit value; below INT64_MIN is below any minimum.
    if (v > uint64_t{1} << 63) return NumberError::kBelowMinimum;
    // 2^63 has no positive int64_t to negate, so INT64_MIN is given directly.
    const int64_t s = v == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(v);
    if (s < min) return NumberError::kBelowMinimum;
    if (s > max) return NumberError::kAboveMaximum;
    out = s;
    return NumberError::kNone;
  }
  // The unsigned comparison comes first because a larger v would not survive the cast to int64_t.
  if (v > static_cast<uint64_t>(INT64_MAX) || static_cast<int64_t>(v) > max) return NumberError::kAboveMaximum;
  if (static_cast<int64_t>(v) < min) return NumberError::kBelowMinimum;
  out = static_cast<int64_t>(v);
  return NumberError::kNone;
}

NumberError read_real(std::string_view text, double min, double max, double& out) {
  if (text.empty()) return NumberError::kEmpty;
  // Digits, one '.', an exponent, a leading '-': nothing strtod reads besides
  // (blanks, '+', "inf", "nan", hex).
  size_t i = text[0] == '-' ? 1 : 0;
  // Set by a digit on either side of the point, so "5." and ".5" pass and "." does not.
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
  }
  if (digits && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start) return NumberError::kNotANumber;
  }
  if (!digits || i != text.size()) return NumberError::kNotANumber;
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string s(text);
  errno = 0;
  const double v = std::strtod(s.c_str(), nullptr);
  // A text such as "1e999" overflows to infinity; its sign tells which end of the range it passed.
  if (!std::isfinite(v)) return text[0] == '-' ? NumberError::kBelowMinimum : NumberError::kAboveMaximum;
  // With a minimum of 0, "-1" is reported as negative; "-0" is not less than 0 and is accepted.
  if (v < min) return text[0] == '-' && min >= 0 ? NumberError::kNegative : NumberError::kBelowMinimum;
  if (v > max) return NumberError::kAboveMaximum;
  out = v;
  return NumberError::kNone;
}

std::string number_reason(NumberError error, std::string_view min, std::string_view max) {
  switch (error) {
    case NumberError::kNone: return "";
    case NumberError::kEmpty: return "is empty, not a number";
    case NumberError::kNotANumber: return "is not a number";
    case NumberError::kNegative: return "is negative";
    case NumberError::kBelowMinimum: return "is below " + std::string(min);
    case NumberError::kAboveMaximum: return "is above " + std::string(max);
  }
  return "";
}

std::string number_reason(NumberError error, uint64_t min, uint64_t max) {
  return number_reason(error, std::to_string(min), std::to_string(max));
}

namespace {

// "'TEXT' reason" (built by appending: GCC 12 warns falsely about a chain of +).
std::string quoted_reason(std::string_view text, const std::string& reason) {
  std::string s;
  s.reserve(text.size() + reason.size() + 3);
  s += '\'';
  s.append(text);
  s += "' ";
  s += reason;
  return s;
}

}  // namespace

bool read_unsigned(std::string_view text, uint64_t min, uint64_t max, unsigned bases, uint64_t& out,
                   std::string& why) {
  const NumberError e = read_unsigned(text, min, max, bases, out);
  if (e == NumberError::kNone) return true;
  why = quoted_reason(text, number_reason(e, min, max));
  return false;
}

bool read_signed(std::string_view text, int64_t min, int64_t max, unsigned bases, int64_t& out, std::string& why) {
  const NumberError e = read_signed(text, min, max, bases, out);
  if (e == NumberError::kNone) return true;
  why = quoted_reason(text, number_reason(e, std::to_string(min), std::to_string(max)));
  return false;
}

}  // namespace tavik
