#include "tools/as/expression.h"

#include <fmt/format.h>

namespace tavik_as {

bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '$';
}

bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

namespace {

constexpr int kMaxNesting = 64;
constexpr int64_t kMaxMagnitude = int64_t{1} << 40;  // far beyond any field, far below overflow
constexpr uint64_t kMaxNumber = 0xFFFFFFFF;

class Parser {
 public:
  Parser(std::string_view text, int64_t here, const SymbolResolver* resolve)
      : text_(text), here_(here), resolve_(resolve) {}

  bool run(int64_t& value, std::string& error) {
    skip_blanks();
    if (pos_ == text_.size()) return fail(error, fmt::format("missing value"));
    if (!sum(value, error, 0)) return false;
    skip_blanks();
    if (pos_ != text_.size()) return fail(error, fmt::format("bad expression '{}'", text_));
    return true;
  }

 private:
  bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
  }

  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  bool sum(int64_t& value, std::string& error, int depth) {
    if (!unary(value, error, depth)) return false;
    for (;;) {
      skip_blanks();
      if (pos_ == text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) return true;
      const char op = text_[pos_++];
      int64_t rhs = 0;
      if (!unary(rhs, error, depth)) return false;
      value = op == '+' ? value + rhs : value - rhs;
      if (value > kMaxMagnitude || value < -kMaxMagnitude) {
        return fail(error, fmt::format("value out of range in '{}'", text_));
      }
    }
  }

  bool unary(int64_t& value, std::string& error, int depth) {
    if (depth > kMaxNesting) return fail(error, fmt::format("expression too deeply nested"));
    skip_blanks();
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
      const char op = text_[pos_++];
      if (!unary(value, error, depth + 1)) return false;
      if (op == '-') value = -value;
      return true;
    }
    return primary(value, error, depth);
  }

  bool primary(int64_t& value, std::string& error, int depth) {
    skip_blanks();
    if (pos_ == text_.size()) return fail(error, fmt::format("bad expression '{}'", text_));
    const char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      if (!sum(value, error, depth + 1)) return false;
      skip_blanks();
      if (pos_ == text_.size() || text_[pos_] != ')') {
        return fail(error, fmt::format("bad expression '{}'", text_));
      }
      ++pos_;
      return true;
    }
    if (c >= '0' && c <= '9') return number(value, error);
    if (is_identifier_start(c)) {
      const size_t start = pos_;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view name = text_.substr(start, pos_ - start);
      if (name == ".") {
        value = here_;
        return true;
      }
      if (!resolve_) {
        value = 0;
        return true;
      }
      return (*resolve_)(name, value, error);
    }
    return fail(error, fmt::format("bad expression '{}'", text_));
  }

  bool number(int64_t& value, std::string& error) {
    const size_t start = pos_;
    while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
    const std::string_view token = text_.substr(start, pos_ - start);
    unsigned base = 10;
    std::string_view digits = token;
    if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
      base = 16;
      digits = token.substr(2);
    } else if (token.size() > 1 && token[0] == '0' && (token[1] == 'b' || token[1] == 'B')) {
      base = 2;
      digits = token.substr(2);
    }
    if (digits.empty()) return fail(error, fmt::format("bad number '{}'", token));
    uint64_t v = 0;
    bool too_large = false;
    for (char d : digits) {
      unsigned digit;
      if (d >= '0' && d <= '9') {
        digit = static_cast<unsigned>(d - '0');
      } else if (d >= 'a' && d <= 'f') {
        digit = static_cast<unsigned>(d - 'a' + 10);
      } else if (d >= 'A' && d <= 'F') {
        digit = static_cast<unsigned>(d - 'A' + 10);
      } else {
        return fail(error, fmt::format("bad number '{}'", token));
      }
      if (digit >= base) return fail(error, fmt::format("bad number '{}'", token));
      if (!too_large) {
        v = v * base + digit;
        if (v > kMaxNumber) too_large = true;
      }
    }
    if (too_large) return fail(error, fmt::format("number too large '{}'", token));
    value = static_cast<int64_t>(v);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int64_t here_;
  const SymbolResolver* resolve_;
};

}  // namespace

bool evaluate(std::string_view text, int64_t here, const SymbolResolver& resolve, int64_t& value,
              std::string& error) {
  return Parser(text, here, &resolve).run(value, error);
}

bool check_expression(std::string_view text, std::string& error) {
  int64_t value = 0;
  return Parser(text, 0, nullptr).run(value, error);
}

}  // namespace tavik_as
