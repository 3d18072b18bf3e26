// Reading the numbers the tools take on their command lines and in their
// files (frame counts, addresses, sizes, map entries, debugger commands): one
// reader, so that every tool accepts and refuses the same texts.
//
// A number is written whole: no blanks around it, no '+', nothing after it.
// Which bases a place takes is its own choice (`bases`): decimal; 0x hex
// (0X as well); 0b binary; a leading 0 as octal (as C and strtoull(…, 0)
// read it; without kOctal a leading 0 is just a decimal digit). A '-' is
// taken only by the signed reader. A number too large for 64 bits is "above
// the largest", never wrapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik {

enum NumberBase : unsigned {
  kDecimal = 1,
  kHex = 2,     // 0x1F
  kBinary = 4,  // 0b101
  kOctal = 8,   // 017
};
// What strtoull(text, …, 0) read: decimal, 0x hex and 0 octal.
inline constexpr unsigned kCStyle = kDecimal | kHex | kOctal;

enum class NumberError {
  kNone,
  kEmpty,        // ""
  kNotANumber,   // "12abc", "0x", " 5", "+5", "1.5", a base not taken here
  kNegative,     // "-3" where no sign is taken
  kBelowMinimum,
  kAboveMaximum,  // including past 64 bits
};

// `text` as a number from `min` to `max`. `out` is set only on kNone.
NumberError read_unsigned(std::string_view text, uint64_t min, uint64_t max, unsigned bases, uint64_t& out);
NumberError read_signed(std::string_view text, int64_t min, int64_t max, unsigned bases, int64_t& out);
// A real number (decimal, with an optional fraction and exponent, or a '-'),
// finite, from `min` to `max`.
NumberError read_real(std::string_view text, double min, double max, double& out);

// Why a number was refused, in words to follow it: "is not a number",
// "is above 16", ... (empty for kNone).
std::string number_reason(NumberError error, std::string_view min, std::string_view max);
std::string number_reason(NumberError error, uint64_t min, uint64_t max);

// The same readers with the reason in one line "'TEXT' is above 16" for a
// caller that names the option or field before it.
bool read_unsigned(std::string_view text, uint64_t min, uint64_t max, unsigned bases, uint64_t& out,
                   std::string& why);
bool read_signed(std::string_view text, int64_t min, int64_t max, unsigned bases, int64_t& out, std::string& why);

}  // namespace tavik
