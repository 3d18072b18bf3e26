// Numbers and small expressions of the assembler: decimal, 0x hex and 0b binary
// numbers, symbols, "." for the current address, unary and binary + and -, and
// parentheses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavik_as {

// Looks a symbol up; returns false with `error` set when it has no value.
using SymbolResolver = std::function<bool(std::string_view name, int64_t& value, std::string& error)>;

// Evaluates `text`. `here` is the value of ".". On failure returns false and
// sets `error` ("bad expression '...'", "number too large '...'", or the
// resolver's message). Results stay within a few bits of 32-bit range; callers
// check the range their field allows.
bool evaluate(std::string_view text, int64_t here, const SymbolResolver& resolve, int64_t& value,
              std::string& error);

// Checks the syntax alone (every symbol taken as 0).
bool check_expression(std::string_view text, std::string& error);

bool is_identifier_start(char c);
bool is_identifier_char(char c);

}  // namespace tavik_as
