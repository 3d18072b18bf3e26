/*
 * Turns assembler source text into a flat list of statements. parse_source cuts the text into
 * lines and feeds them, in order, to one LineParser, which strips the comment, peels off leading
 * labels and then reads a constant definition, a directive or an instruction. Instruction operands
 * are split at top-level commas and classified by parse_operand, while directive arguments stay as
 * text. The parser carries the syntax mode and the ext flag from line to line, so lines must
 * arrive in source order. Errors are collected, and parsing goes on with the next line.
 */
#include "tools/as/source.h"

#include <fmt/format.h>

#include "cpu/isa.h"
#include "tools/as/expression.h"

namespace tavik {

namespace tavik_as {

// The result is a view into the caller's buffer, so it lives no longer than that text. Taking '\r'
// off as well lets lines that end in CR LF parse like others.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

// Lets the text after a closing bracket be compared with "+" however it is spaced: "[%r1] +" reads
// as "[%r1]+".
std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

// Comments start at ';', '#' or "//" outside quotes.
std::string_view strip_comment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"' || line[i] == '\'') {
      const size_t close = closing_quote(line, i);
      if (close == std::string_view::npos) return line;  // the literal's parser reports it
      i = close;
      continue;
    }
    if (line[i] == ';' || line[i] == '#') return line.substr(0, i);
    // A single '/' is left in the line; two in a row end it.
    if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/') return line.substr(0, i);
  }
  return line;
}

// "%r7" -> 7; -1 when `s` (lower case) is not a general register.
int general_register(std::string_view s) {
  // "%r" plus one or two digits, so n cannot overflow; "%r16" passes this test and fails the range
  // check at the end.
  if (s.size() < 3 || s.size() > 4 || s[0] != '%' || s[1] != 'r') return -1;
  int n = 0;
  for (size_t i = 2; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    n = n * 10 + (s[i] - '0');
  }
  if (s.size() == 4 && s[2] == '0') return -1;  // no "%r01"
  return n <= 15 ? n : -1;
}

// The order here is also the order in which messages list the names.
const SpecialRegister kSpecialRegisters[] = {
    {"%psr", 0}, {"%sp", insn::kSpecialSp}, {"%alr", 2}, {"%ahr", 3}};

int special_register(std::string_view s) {
  for (const SpecialRegister& r : kSpecialRegisters) {
    if (s == r.name) return static_cast<int>(r.number);
  }
  return -1;
}

std::string unknown_register(std::string_view text) {
  return fmt::format("unknown register '{}' (the registers are {})", text, register_list());
}

}  // namespace

std::span<const SpecialRegister> special_registers() { return kSpecialRegisters; }

std::string special_register_list() {
  std::string out;
  for (const SpecialRegister& r : kSpecialRegisters) out += fmt::format("{}{}", out.empty() ? "" : ", ", r.name);
  return out;
}

std::string register_list() { return "%r0-%r15, " + special_register_list(); }

// Splits at commas outside brackets, parentheses and quotes; the parts
// themselves are checked by their parsers.
std::vector<std::string_view> split_operands(std::string_view text) {
  // An empty stretch still yields a part: "%r1,,2" gives three and a trailing comma gives an empty
  // last one, which parse_operand reports as a missing operand.
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t close = closing_quote(text, i);
      // With no closing quote the remainder becomes one part, beginning at the last split.
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '[' || c == '(') {
      ++depth;
    } else if ((c == ']' || c == ')') && depth > 0) {
      // Guarded by depth > 0, so a stray closing bracket cannot drive the depth negative and stop
      // later commas from splitting.
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(trim(text.substr(start)));
  return parts;
}

namespace {

// The first character picks the form: '%' must be a register, '[' a memory operand, and anything
// else is checked as an expression. Returns false with `error` set when the text fits none of
// them.
bool parse_operand(std::string_view text, Operand& op, std::string& error) {
  op.text = std::string(text);
  const std::string bad = fmt::format("bad operand '{}'", text);
  if (text.empty()) {
    error = "missing operand";
    return false;
  }
  if (text[0] == '%') {
    const std::string name = lower(text);
    if (const int r = general_register(name); r >= 0) {
      op.kind = Operand::kReg;
      op.reg = r;
      return true;
    }
    if (const int s = special_register(name); s >= 0) {
      op.kind = Operand::kSpecial;
      op.reg = s;
      return true;
    }
    error = unknown_register(text);
    return false;
  }
  if (text[0] == '[') {
    // [%rb], [%rb]+, [%rb+expr], [%rb-expr], [%sp+expr]
    size_t close = 1;
    while (close < text.size() && text[close] != ']') {
      // A quoted character is skipped whole, so the bracket in "[%r1+']']" does not end the
      // operand. An unclosed quote leaves npos in `close`, which the size test below catches too.
      if (text[close] == '\'') {
        close = closing_quote(text, close);
        if (close == std::string_view::npos) break;
      }
      ++close;
    }
    if (close >= text.size()) {
      error = bad;
      return false;
    }
    const std::string_view inside = trim(text.substr(1, close - 1));
    const std::string after = without_blanks(text.substr(close + 1));
    // Starts past the '%' so that the scan over identifier characters can take the rest of the
    // register name.
    size_t name_end = inside.empty() || inside[0] != '%' ? 0 : 1;
    while (name_end < inside.size() && is_identifier_char(inside[name_end])) ++name_end;
    const std::string base = lower(inside.substr(0, name_end));
    std::string_view rest = trim(inside.substr(name_end));
    std::string offset;
    if (!rest.empty()) {
      if (rest[0] != '+' && rest[0] != '-') {
        error = bad;
        return false;
      }
      // A plus is dropped but a minus stays as the sign: "[%r1 + 4]" gives the offset "4" and
      // "[%r1-4]" gives "-4".
      if (rest[0] == '+') rest.remove_prefix(1);
      offset = std::string(trim(rest));
      if (offset.empty()) {
        error = bad;
        return false;
      }
    }
    if (!offset.empty() && !check_expression(offset, error) && error.rfind("number too large", 0) != 0) {
      return false;
    }
    // An offset let through as too large has left its message behind; it must not outlive a
    // successful parse.
    error.clear();
    if (base == "%sp") {
      if (!after.empty()) {
        error = bad;
        return false;
      }
      op.kind = Operand::kMemSp;
      // The %sp form gets an explicit "0" when no offset is written, whereas the general register
      // form keeps an empty expr.
      op.expr = offset.empty() ? "0" : offset;
      return true;
    }
    const int r = general_register(base);
    // "%r16" is reported as an unknown register. "%psr" exists but cannot be a base, so it falls
    // through to the bad operand message.
    if (r < 0 && !base.empty() && base[0] == '%' && special_register(base) < 0) {
      error = unknown_register(inside.substr(0, name_end));
      return false;
    }
    // Post-increment excludes an offset: "[%r1]+" passes, "[%r1+4]+" does not.
    if (r < 0 || (after != "" && after != "+") || (after == "+" && !offset.empty())) {
      error = bad;
      return false;
    }
    op.kind = after == "+" ? Operand::kMemInc : Operand::kMem;
    op.reg = r;
    op.expr = offset;
    return true;
  }
  // A number too large for any field is reported with the field's range when encoded.
  if (!check_expression(text, error) && error.rfind("number too large", 0) != 0) return false;
  error.clear();
  op.kind = Operand::kImm;
  op.expr = std::string(text);
  return true;
}

}  // namespace

void LineParser::parse(std::string_view raw, int line_no, std::vector<Statement>& out,
                       std::vector<Error>& errors) {
  std::string_view line = trim(strip_comment(raw));
  {
    // Leading labels: "name:", or "12:" (a numeric local label).
    for (;;) {
      size_t i = 0;
      while (i < line.size() && is_identifier_char(line[i])) ++i;
      if (i == 0 || i >= line.size() || line[i] != ':') break;
      bool numeric = true;
      for (size_t k = 0; k < i; ++k) numeric = numeric && line[k] >= '0' && line[k] <= '9';
      // A name that starts with a digit must be all digits to be a label: "12:" is one, "1a:" is
      // not.
      if (!numeric && line[0] >= '0' && line[0] <= '9') break;
      Statement label;
      label.kind = Statement::kLabel;
      label.line = line_no;
      label.name = std::string(line.substr(0, i));
      if (label.name == ".") {
        errors.push_back({line_no, "bad label '.'"});
      } else {
        out.push_back(std::move(label));
      }
      // Going round again allows several labels on one line. None of them touches previous_is_ext,
      // so a label between an ext and the next instruction does not part them.
      line = trim(line.substr(i + 1));
    }
    if (line.empty()) return;

    // NAME = expr: a constant, as .set.
    {
      size_t i = 0;
      while (i < line.size() && is_identifier_char(line[i])) ++i;
      size_t eq = i;
      while (eq < line.size() && (line[eq] == ' ' || line[eq] == '\t')) ++eq;
      // "==" is excluded, so a comparison is not mistaken for a definition.
      if (i > 0 && eq < line.size() && line[eq] == '=' && (eq + 1 == line.size() || line[eq + 1] != '=')) {
        Statement s;
        s.kind = Statement::kDirective;
        s.line = line_no;
        s.name = ".set";
        s.args = {std::string(line.substr(0, i)), std::string(trim(line.substr(eq + 1)))};
        out.push_back(std::move(s));
        return;
      }
    }

    size_t word_end = 0;
    while (word_end < line.size() && line[word_end] != ' ' && line[word_end] != '\t') ++word_end;
    Statement s;
    s.line = line_no;
    s.name = lower(line.substr(0, word_end));
    const std::string_view rest = trim(line.substr(word_end));

    if (s.name == ".syntax") {
      // Read by the parser: the syntax of the instructions that follow.
      const std::string mode = lower(rest);
      if (mode == "disasm") {
        disasm = true;
      } else if (mode == "normal") {
        disasm = false;
      } else {
        errors.push_back({line_no, fmt::format("'.syntax' takes 'disasm' or 'normal', not '{}'", rest)});
      }
      return;
    }
    // Indexing is valid because the line is trimmed and not empty, so the first word has at least
    // one character.
    if (s.name[0] == '.') {
      s.kind = Statement::kDirective;
      if (!rest.empty()) {
        for (auto p : split_operands(rest)) s.args.emplace_back(p);
      }
      // Defining a constant leaves the ext flag as it was; any other directive that reaches this
      // point ends the run.
      if (s.name != ".equ" && s.name != ".set" && s.name != ".equiv") previous_is_ext = false;
      out.push_back(std::move(s));
      return;
    }

    s.kind = Statement::kInstruction;
    bool ok = true;
    if (!rest.empty()) {
      const std::vector<std::string_view> parts = split_operands(rest);
      // Stops at the first bad operand, so an instruction gives at most one error here.
      for (size_t i = 0; ok && i < parts.size(); ++i) {
        Operand op;
        std::string error;
        if (!parse_operand(parts[i], op, error)) {
          errors.push_back({line_no, error});
          ok = false;
        }
        s.operands.push_back(std::move(op));
      }
    }
    // Read before the flag is updated for this instruction. The update happens even when the
    // instruction is dropped, so a faulty ext still marks the one after it.
    s.after_ext = previous_is_ext;
    s.disasm = disasm;
    previous_is_ext = s.name == "ext";
    if (ok) out.push_back(std::move(s));
  }
}

std::vector<Statement> parse_source(std::string_view source, std::vector<Error>& errors, bool disasm) {
  std::vector<Statement> out;
  LineParser parser;
  parser.disasm = disasm;
  int line_no = 0;
  size_t pos = 0;
  // With "<=" a last line without a newline is read, and an empty source or a final newline gives
  // one more empty line, which adds no statement. At the end pos becomes size + 1 and the loop
  // stops.
  while (pos <= source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) end = source.size();
    parser.parse(source.substr(pos, end - pos), ++line_no, out, errors);
    pos = end + 1;
  }
  return out;
}

}  // namespace tavik_as

}  // namespace tavik
