// The assembler's expressions: C's operators with C's precedence on signed
// 64-bit values, from the loosest binding:
//   ||   &&   |   ^   &   == !=   < <= > >=   << >>   + -   * / %   unary - + ~ !
// Comparisons and ! && || give 1 or 0. Operands: decimal, 0x hex and 0b binary
// numbers, character literals ('A', '\n', '\x41', '\101'), symbols, "." for
// the current address, numeric local label references (1b, 1f), parentheses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavik {

namespace tavik_as {

// Looks a symbol up; returns false with `error` set when it has no value.
using SymbolResolver = std::function<bool(std::string_view name, int64_t& value, std::string& error)>;

// Evaluates `text`. `here` is the value of ".". On failure returns false and
// sets `error` ("bad expression '...'", "number too large '...'", "value out of
// range in '...'", "division by zero in '...'", or the resolver's message).
// Numbers, intermediate values and results stay within 2^40 either way of
// zero; callers check the range their field allows.
bool evaluate(std::string_view text, int64_t here, const SymbolResolver& resolve, int64_t& value,
              std::string& error);

// Checks the syntax alone (every symbol taken as 1, so that a division by a
// symbol is not refused).
bool check_expression(std::string_view text, std::string& error);

bool is_identifier_start(char c);
bool is_identifier_char(char c);

// "12b" or "3f": a reference to the numeric local label 12 backwards or 3
// forwards ("0b1" is a binary number, "0b" label 0 backwards).
bool is_local_label_reference(std::string_view token);

// Reads one character of a quoted literal at text[pos] (after the opening
// quote), a C escape sequence included, and advances pos. False with `error`
// set for a bad escape or a missing character.
bool read_quoted_char(std::string_view text, size_t& pos, uint8_t& out, std::string& error);

// The bytes of a string literal "..." with C escapes; `text` is the whole
// operand, quotes included. False with `error` set when it is not one.
bool decode_string(std::string_view text, std::string& out, std::string& error);

// The position of the quote that closes the literal opening at text[open]
// (" or '), escapes skipped; npos when it is not closed.
size_t closing_quote(std::string_view text, size_t open);

}  // namespace tavik_as

}  // namespace tavik
