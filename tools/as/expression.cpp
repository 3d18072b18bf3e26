/*
 * Integer expressions are evaluated here in one pass, with no tree built: a recursive descent
 * parser computes each value while it reads the text. Control goes from run through one binary
 * call per precedence level down to unary and primary, and primary comes back to level 0 for
 * parentheses. Every step shares the read position and returns false with a message on the first
 * error, which stops the whole evaluation. Quoted characters share one escape decoder with whole
 * strings. Symbols come from a resolver callback; without one, the parser gives each symbol the
 * value 1, so an expression can be tried before its symbols are known.
 */
#include "tools/as/expression.h"

#include <fmt/format.h>

namespace tavik {

namespace tavik_as {

bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '$';
}

bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

// One or more decimal digits and then b or f in either case: "1f" and "12B" pass, "f", "1" and
// "0x1f" don't. The digits aren't limited in number or turned into a value here.
bool is_local_label_reference(std::string_view token) {
  if (token.size() < 2) return false;
  const char last = token.back();
  if (last != 'b' && last != 'f' && last != 'B' && last != 'F') return false;
  for (size_t i = 0; i + 1 < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
  }
  return true;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value 0 to 15, or -1 for any other character; callers rely on the negative result to stop or
// to reject.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decodes one character or escape at pos and moves pos past it. The end of text is the only limit
// it knows, so callers cut the view before the closing quote. After a failure pos may already have
// moved.
bool read_quoted_char(std::string_view text, size_t& pos, uint8_t& out, std::string& error) {
  if (pos >= text.size()) {
    error = "missing character in a quoted literal";
    return false;
  }
  const char c = text[pos++];
  if (c != '\\') {
    out = static_cast<uint8_t>(c);
    return true;
  }
  if (pos >= text.size()) {
    error = "'\\' at the end of a quoted literal";
    return false;
  }
  const char e = text[pos++];
  switch (e) {
    case 'n': out = '\n'; return true;
    case 't': out = '\t'; return true;
    case 'r': out = '\r'; return true;
    case 'a': out = '\a'; return true;
    case 'b': out = '\b'; return true;
    case 'f': out = '\f'; return true;
    case 'v': out = '\v'; return true;
    case 'e': out = 0x1B; return true;
    case '\\': case '\'': case '"': case '?': out = static_cast<uint8_t>(e); return true;
    case 'x': {
      unsigned v = 0;
      int digits = 0;
      // At most two digits are taken, so "\x414" is the byte 0x41 followed by an ordinary '4'.
      while (pos < text.size() && digits < 2 && hex_digit(text[pos]) >= 0) {
        v = v * 16 + static_cast<unsigned>(hex_digit(text[pos++]));
        ++digits;
      }
      if (digits == 0) {
        error = "'\\x' without hex digits";
        return false;
      }
      out = static_cast<uint8_t>(v);
      return true;
    }
    default:
      // One to three octal digits, the first already in e; "\0" comes through here too. Three
      // digits can reach 511, hence the check below: "\377" is 255 and passes, "\400" is 256 and
      // fails.
      if (e >= '0' && e <= '7') {
        unsigned v = static_cast<unsigned>(e - '0');
        for (int i = 0; i < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++i) {
          v = v * 8 + static_cast<unsigned>(text[pos++] - '0');
        }
        if (v > 255) {
          error = fmt::format("octal escape '\\{:o}' is more than a byte", v);
          return false;
        }
        out = static_cast<uint8_t>(v);
        return true;
      }
      error = fmt::format("unknown escape '\\{}'", e);
      return false;
  }
}

// The character at open says which quote ends the literal, so open must be a valid index. A
// backslash hides the character after it, whatever it is; npos means that the literal never
// closes.
size_t closing_quote(std::string_view text, size_t open) {
  const char quote = text[open];
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The text must be the literal and nothing more: the first closing quote has to be its last
// character, so "a"b" is refused. When an escape fails, out keeps what was decoded before it.
bool decode_string(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  if (text.size() < 2 || text.front() != '"' || closing_quote(text, 0) != text.size() - 1) {
    error = fmt::format("bad string '{}' (a string is written in double quotes)", text);
    return false;
  }
  size_t pos = 1;
  while (pos < text.size() - 1) {
    uint8_t c;
    // The view ends before the closing quote, with indexes unchanged, so an escape can't read the
    // quote as its own.
    if (!read_quoted_char(text.substr(0, text.size() - 1), pos, c, error)) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

namespace {

constexpr int kMaxNesting = 64;
constexpr int64_t kMaxMagnitude = int64_t{1} << 40;  // far beyond any field, far below overflow
// A number may be as large as any value: the field it goes into says what it holds.
constexpr uint64_t kMaxNumber = static_cast<uint64_t>(kMaxMagnitude);

// Binary operators, loosest first. Each level's operators are tried longest first.
enum class Op { LogOr, LogAnd, Or, Xor, And, Eq, Ne, Lt, Le, Gt, Ge, Shl, Shr, Add, Sub, Mul, Div, Mod };
struct BinaryOp {
  std::string_view token;
  Op op;
  int level;
};
// A higher level binds tighter, in the order C uses: "1 | 6 & 3" takes 6 & 3 = 2 first and gives
// 3.
constexpr BinaryOp kBinary[] = {
    {"||", Op::LogOr, 0}, {"&&", Op::LogAnd, 1}, {"|", Op::Or, 2},   {"^", Op::Xor, 3},
    {"&", Op::And, 4},    {"==", Op::Eq, 5},     {"!=", Op::Ne, 5},  {"<<", Op::Shl, 7},
    {">>", Op::Shr, 7},   {"<=", Op::Le, 6},     {">=", Op::Ge, 6},  {"<", Op::Lt, 6},
    {">", Op::Gt, 6},     {"+", Op::Add, 8},     {"-", Op::Sub, 8},  {"*", Op::Mul, 9},
    {"/", Op::Div, 9},    {"%", Op::Mod, 9},
};
// One more than the highest level in the table; binary turns to unary on reaching it, so a new
// level must raise it.
constexpr int kLevels = 10;

class Parser {
 public:
  // Keeps a view and a pointer, so the text and the resolver must outlive the parser. A null
  // resolve means that symbols aren't looked up.
  Parser(std::string_view text, int64_t here, const SymbolResolver* resolve)
      : text_(text), here_(here), resolve_(resolve) {}

  // Meant for one call per parser, as pos_ is never reset. The value can be overwritten even on
  // failure: "1 +" stores 1 before the missing operand is noticed.
  bool run(int64_t& value, std::string& error) {
    skip_blanks();
    if (pos_ == text_.size()) return fail(error, "missing value");
    if (!binary(0, value, error, 0)) return false;
    skip_blanks();
    // Anything left after a full expression is an error, as in "1 2".
    if (pos_ != text_.size()) return bad(error);
    return true;
  }

 private:
  bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
  }
  bool bad(std::string& error) { return fail(error, fmt::format("bad expression '{}'", text_)); }

  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // The binary operator at pos_ of this level, if any ("&" is not the start of "&&").
  const BinaryOp* operator_at(int level) {
    skip_blanks();
    const std::string_view rest = text_.substr(pos_);
    for (const BinaryOp& b : kBinary) {
      if (b.level != level || rest.substr(0, b.token.size()) != b.token) continue;
      const char next = rest.size() > b.token.size() ? rest[b.token.size()] : '\0';
      // Tighter levels look first: in "1 && 2" level 4 meets "&&" before level 1 does, and must
      // leave it alone for level 1 to take.
      if ((b.op == Op::Or && next == '|') || (b.op == Op::And && next == '&') ||
          ((b.op == Op::Lt || b.op == Op::Gt) && (next == '<' || next == '>' || next == '='))) {
        continue;
      }
      return &b;
    }
    return nullptr;
  }

  // The loop makes operators of one level group from the left: "10-3-2" goes 10, 7, 5. The right
  // side is read one level tighter, so it can't take the next operator of this level.
  bool binary(int level, int64_t& value, std::string& error, int depth) {
    if (level == kLevels) return unary(value, error, depth);
    if (!binary(level + 1, value, error, depth)) return false;
    while (const BinaryOp* b = operator_at(level)) {
      pos_ += b->token.size();
      int64_t rhs = 0;
      // Both sides are always computed, also for && and ||, so "0 && 1/0" still fails with a
      // division by zero.
      if (!binary(level + 1, rhs, error, depth)) return false;
      if (!apply(b->op, value, rhs, error)) return false;
    }
    return true;
  }

  // a is the left operand and takes the result, but is left unchanged on failure.
  bool apply(Op op, int64_t& a, int64_t b, std::string& error) {
    int64_t r = 0;
    switch (op) {
      case Op::LogOr: r = (a != 0 || b != 0) ? 1 : 0; break;
      case Op::LogAnd: r = (a != 0 && b != 0) ? 1 : 0; break;
      case Op::Or: r = a | b; break;
      case Op::Xor: r = a ^ b; break;
      case Op::And: r = a & b; break;
      case Op::Eq: r = a == b; break;
      case Op::Ne: r = a != b; break;
      case Op::Lt: r = a < b; break;
      case Op::Le: r = a <= b; break;
      case Op::Gt: r = a > b; break;
      case Op::Ge: r = a >= b; break;
      case Op::Shl:
      case Op::Shr:
        // C++ leaves shifts of a 64-bit value by a negative count or by 64 and more undefined.
        if (b < 0 || b > 63) return fail(error, fmt::format("shift count {} not in 0..63 in '{}'", b, text_));
        if (op == Op::Shr) {
          r = a >> b;
        } else if (a != 0 && b > 41) {
          return out_of_range(error);
        } else {
          r = a * (int64_t{1} << b);
        }
        break;
      case Op::Add: r = a + b; break;
      case Op::Sub: r = a - b; break;
      case Op::Mul:
        // Two operands of 2^40 would give 2^80, which 64 bits can't hold, so the range check below
        // would come too late.
        if (__builtin_mul_overflow(a, b, &r)) return out_of_range(error);
        break;
      case Op::Div:
      case Op::Mod:
        if (b == 0) return fail(error, fmt::format("division by zero in '{}'", text_));
        // Division rounds toward zero and the remainder has the sign of a: -7 / 2 is -3 and -7 % 2
        // is -1.
        r = op == Op::Div ? a / b : a % b;
        break;
    }
    if (r > kMaxMagnitude || r < -kMaxMagnitude) return out_of_range(error);
    a = r;
    return true;
  }

  bool out_of_range(std::string& error) {
    return fail(error, fmt::format("value out of range in '{}'", text_));
  }

  bool unary(int64_t& value, std::string& error, int depth) {
    // Depth grows with each parenthesis and each prefix operator, not with the length of a chain
    // such as "1+1+1". It bounds the recursion, and so the stack that an input can use.
    if (depth > kMaxNesting) return fail(error, "expression too deeply nested");
    skip_blanks();
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+' || text_[pos_] == '~' ||
                                (text_[pos_] == '!' && (pos_ + 1 == text_.size() || text_[pos_ + 1] != '=')))) {
      const char op = text_[pos_++];
      // Recursing before applying the operator makes the innermost prefix act first: "-~0" is
      // -(-1), so 1.
      if (!unary(value, error, depth + 1)) return false;
      if (op == '-') value = -value;
      if (op == '~') value = ~value;
      if (op == '!') value = value == 0 ? 1 : 0;
      return true;
    }
    return primary(value, error, depth);
  }

  bool primary(int64_t& value, std::string& error, int depth) {
    skip_blanks();
    if (pos_ == text_.size()) return bad(error);
    const char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      if (!binary(0, value, error, depth + 1)) return false;
      skip_blanks();
      if (pos_ == text_.size() || text_[pos_] != ')') return bad(error);
      ++pos_;
      return true;
    }
    if (c == '\'') return character(value, error);
    if (is_digit(c)) {
      const size_t start = pos_;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view token = text_.substr(start, pos_ - start);
      // "0b" and "0f" are label references, but a longer token with a leading zero, such as "01f",
      // goes to number and is refused there. "0b1" and "0x1b" don't match the label form at all.
      if (is_local_label_reference(token) && !(token.size() > 2 && token[0] == '0')) {
        return symbol(token, value, error);
      }
      return number(token, value, error);
    }
    if (is_identifier_start(c)) {
      const size_t start = pos_;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view name = text_.substr(start, pos_ - start);
      // A lone dot is the value passed in as here; a longer name such as ".x" is looked up as a
      // symbol.
      if (name == ".") {
        value = here_;
        return true;
      }
      return symbol(name, value, error);
    }
    return bad(error);
  }

  bool symbol(std::string_view name, int64_t& value, std::string& error) {
    if (!resolve_) {
      // One rather than zero, so that "8/sym" doesn't fail as a division by zero when nothing is
      // resolved.
      value = 1;
      return true;
    }
    if (!(*resolve_)(name, value, error)) return false;
    if (value > kMaxMagnitude || value < -kMaxMagnitude) return out_of_range(error);
    return true;
  }

  // 'A' or '\n': the character's code.
  bool character(int64_t& value, std::string& error) {
    // An escaped quote is skipped in this search, so '\'' closes at its last character.
    const size_t close = closing_quote(text_, pos_);
    if (close == std::string_view::npos) {
      return fail(error, fmt::format("unclosed character literal in '{}'", text_));
    }
    const std::string_view inside = text_.substr(0, close);
    size_t p = pos_ + 1;
    uint8_t ch = 0;
    if (p == close) return fail(error, fmt::format("empty character literal in '{}'", text_));
    if (!read_quoted_char(inside, p, ch, error)) return false;
    if (p != close) return fail(error, fmt::format("more than one character in '{}'", text_.substr(pos_, close + 1 - pos_)));
    pos_ = close + 1;
    // The byte is unsigned, so the value is 0 to 255 even for characters above 127.
    value = ch;
    return true;
  }

  // The prefix picks base 16 or 2, otherwise 10. A leading zero doesn't mean octal here, unlike in
  // escapes: "010" is ten.
  bool number(std::string_view token, int64_t& value, std::string& error) {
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
      const int digit = hex_digit(d);
      if (digit < 0 || static_cast<unsigned>(digit) >= base) return fail(error, fmt::format("bad number '{}'", token));
      // Adding digits stops once the limit is passed, so v can't wrap around. The loop still goes
      // on, so that a wrong digit further on is reported as a bad number rather than a large one.
      if (!too_large) {
        v = v * base + static_cast<unsigned>(digit);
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
  // With every symbol equal to 1, "4/(a-b)" divides by zero here although the real values may
  // differ, so errors of that kind count as a pass. They are recognized by how the message begins:
  // rewording one in apply or out_of_range means changing it here too.
  if (Parser(text, 0, nullptr).run(value, error)) return true;
  // Values that depend on symbols are checked when they are known.
  return error.rfind("division by zero", 0) == 0 || error.rfind("value out of range", 0) == 0 ||
         error.rfind("shift count", 0) == 0;
}

}  // namespace tavik_as

}  // namespace tavik
