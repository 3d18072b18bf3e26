/*
 * Turns a typed line into a ParsedCommand and offers completions, both driven by command_table().
 * The line is split on blanks and its first word picks the path: x forms and info are taken apart
 * here, other words are looked up by name or short form. The result carries a canonical name,
 * which Debugger::execute then matches against the same table. Nothing is kept between calls.
 */
#include "tools/dbg/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

#include "tools/common/numbers.h"

namespace tavik {

namespace {

// White space separates words and there is no quoting, so a file name with a blank in it arrives
// as two arguments.
std::vector<std::string> words_of(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Matches whole words only: `br` finds break, `brea` finds nothing. Rows are tried in table order
// and the first match wins; null means no row has the word.
const CommandInfo* find_command(const std::string& word) {
  for (const CommandInfo& c : command_table()) {
    if (word == c.name) return &c;
    std::istringstream aliases(c.aliases);
    std::string a;
    while (aliases >> a) {
      if (word == a) return &c;
    }
  }
  return nullptr;
}

// "info X": the subcommands gdb users type, to their own commands.
const char* info_subcommand(const std::string& word) {
  // The names returned here must be canonical names in the table, since execute looks them up
  // there without trying short forms.
  if (word == "registers" || word == "reg" || word == "r") return "regs";
  if (word == "breakpoints" || word == "break" || word == "b" || word == "watchpoints") return "breakpoints";
  if (word == "checkpoints") return "checkpoints";
  if (word == "io") return "io";
  if (word == "line" || word == "source") return "where";
  if (word == "frame") return "frame";
  return nullptr;
}

}  // namespace

std::vector<std::string> complete_command(std::string_view prefix) {
  std::vector<std::string> names{"info"};
  for (const CommandInfo& c : command_table()) names.emplace_back(c.name);
  // compare stops at the end of the name, so a prefix longer than the name never matches, and an
  // empty prefix keeps them all.
  std::erase_if(names, [prefix](const std::string& n) { return n.compare(0, prefix.size(), prefix) != 0; });
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> complete_argument(const std::vector<std::string>& before, std::string_view prefix,
                                           bool& file) {
  file = false;
  std::vector<std::string> words;
  if (before.empty()) return words;
  const CommandInfo* c = find_command(before[0]);
  // Short forms are resolved first, so `ch` completes like checkpoint; info has no row and is
  // matched by itself.
  const std::string name = before[0] == "info" ? "info" : c ? c->name : "";
  if (before.size() == 1 && name == "checkpoint") words = {"load", "save"};
  if (before.size() == 1 && name == "info") words = {"breakpoints", "checkpoints", "frame", "io", "line", "registers"};
  file = (before.size() == 2 && name == "checkpoint" && (before[1] == "save" || before[1] == "load")) ||
         (before.size() == 1 && (name == "trace" || name == "screenshot"));
  // The lists above are written in sorted order and erasing keeps it, so no sort is needed.
  std::erase_if(words, [prefix](const std::string& w) { return w.compare(0, prefix.size(), prefix) != 0; });
  return words;
}

bool parse_command(std::string_view line, ParsedCommand& out, std::string& error) {
  // Clears what an earlier line left. After a false return `out` may be half filled, as a bad x
  // count is found after the name and arguments are set.
  out = ParsedCommand{};
  std::vector<std::string> words = words_of(line);
  if (words.empty() || words[0][0] == '#') return true;
  const std::string head = std::move(words.front());
  words.erase(words.begin());

  if (head == "x" || head.rfind("x/", 0) == 0) {
    out.name = std::string("x");
    out.args = std::move(words);
    if (head == "x") return true;
    std::string format = head.substr(2);
    // The unit comes off the end first: x/16b gives unit b and count 16, x/b keeps count 1, x/4
    // keeps unit w.
    if (!format.empty() && (format.back() == 'b' || format.back() == 'h' || format.back() == 'w')) {
      out.unit = format.back();
      format.pop_back();
    }
    if (!format.empty()) {
      if (format.find_first_not_of("0123456789") != std::string::npos) {
        error = fmt::format("bad format '{}' (expected x/<count><b|h|w>, e.g. x/16b)", head);
        return false;
      }
      uint64_t n = 0;
      if (tavik::read_unsigned(format, 1, kMaxExamineCount, tavik::kDecimal, n) != tavik::NumberError::kNone) {
        error = fmt::format("bad count in '{}' (1 to {})", head, kMaxExamineCount);
        return false;
      }
      out.count = static_cast<unsigned>(n);
    }
    return true;
  }

  if (head == "info" || head == "i") {
    if (words.empty()) {
      error = "info what? (registers, breakpoints, checkpoints, io, line, frame)";
      return false;
    }
    const char* sub = info_subcommand(words[0]);
    if (!sub) {
      error = fmt::format("unknown info subcommand '{}' (registers, breakpoints, checkpoints, io, line, frame)", words[0]);
      return false;
    }
    out.name = std::string(sub);
    words.erase(words.begin());
    out.args = std::move(words);
    return true;
  }

  // print/x, print/d: the format in `unit`.
  if (const size_t slash = head.find('/'); slash != std::string::npos && slash > 0) {
    const CommandInfo* p = find_command(head.substr(0, slash));
    if (p && std::string_view(p->name) == "print") {
      const std::string format = head.substr(slash + 1);
      if (format != "x" && format != "d") {
        error = fmt::format("bad format '{}' (print/x or print/d)", head);
        return false;
      }
      out.name = "print";
      out.unit = format[0];
      out.args = std::move(words);
      return true;
    }
  }
  const CommandInfo* c = find_command(head);
  if (!c) {
    error = fmt::format("unknown command '{}' (help lists them)", head);
    return false;
  }
  out.name = std::string(c->name);
  out.args = std::move(words);
  return true;
}

}  // namespace tavik
