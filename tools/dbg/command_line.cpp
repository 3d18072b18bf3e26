#include "tools/dbg/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

const std::vector<CommandInfo>& command_table() {
  static const std::vector<CommandInfo> table = {
      {"break", "b br", "break LOCATION", "stop before the instruction at an address, label or FILE:LINE"},
      {"watch", "wa", "watch LOCATION [b|h|w]",
       "stop when a memory value or IO register changes (default size: w, IO registers h)"},
      {"rwatch", "rw", "rwatch LOCATION [b|h|w]", "stop after an instruction reads memory or an IO register there"},
      {"wwatch", "ww", "wwatch LOCATION [b|h|w]",
       "stop after an instruction writes there (even the value it held)"},
      {"awatch", "aw", "awatch LOCATION [b|h|w]", "stop after an instruction reads or writes there"},
      {"delete", "d", "delete [N...]", "delete breakpoints and watchpoints (all without N)"},
      {"breakpoints", "", "info breakpoints", "list breakpoints and watchpoints"},
      {"step", "s si stepi", "step [N]", "run N instructions (default 1; an ext prefix is one)"},
      {"next", "n ni nexti", "next [N]", "like step, but a call runs until it returns"},
      {"finish", "fin", "finish", "run until the current function returns"},
      {"continue", "c cont", "continue", "run until a breakpoint, watchpoint or fault"},
      {"frames", "fr", "frames [N]", "run N whole video frames (default 1) with the held buttons"},
      {"regs", "", "regs | info registers", "the registers, as fault reports show them"},
      {"set", "", "set $REG = VALUE | set b|h|w ADDRESS = VALUE | set strict|stop-on-warning on|off",
       "change a register or memory, or a setting"},
      {"x", "", "x/<n><b|h|w> ADDRESS", "memory: n bytes, halfwords or words (IO registers by name)"},
      {"disassemble", "disas dis", "disassemble [LOCATION] [N]",
       "N instructions around an address (default: the current one), with labels and source lines"},
      {"where", "bt backtrace l list", "where", "the current instruction and its source line"},
      {"io", "", "io | info io", "interrupt controller, timers, DMA channels and clocks"},
      {"trace", "", "trace FILE [LIMIT] | trace off",
       "trace every executed instruction, written to FILE when the trace ends (at most LIMIT lines, "
       "default 1000000, up to 10000000)"},
      {"checkpoint", "ch", "checkpoint", "save the whole machine state in memory (the latest 16 are kept)"},
      {"restore", "", "restore [N]", "go back to checkpoint N (default: the latest)"},
      {"back", "rs reverse-step", "back [N]", "go back N instructions (default 1)"},
      {"checkpoints", "", "info checkpoints", "list the checkpoints"},
      {"press", "", "press BUTTON...", "hold buttons: up down left right a b select start"},
      {"release", "", "release [BUTTON...]", "let buttons go (all without arguments)"},
      {"screenshot", "", "screenshot FILE [SCALE]", "the last picture as PNG"},
      {"help", "h ?", "help", "this list"},
      {"quit", "q exit", "quit", "leave the debugger"},
  };
  return table;
}

namespace {

std::vector<std::string> words_of(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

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
  if (word == "registers" || word == "reg" || word == "r") return "regs";
  if (word == "breakpoints" || word == "break" || word == "b" || word == "watchpoints") return "breakpoints";
  if (word == "checkpoints") return "checkpoints";
  if (word == "io") return "io";
  if (word == "line" || word == "source") return "where";
  return nullptr;
}

}  // namespace

bool parse_command(std::string_view line, ParsedCommand& out, std::string& error) {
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
    if (!format.empty() && (format.back() == 'b' || format.back() == 'h' || format.back() == 'w')) {
      out.unit = format.back();
      format.pop_back();
    }
    if (!format.empty()) {
      if (format.find_first_not_of("0123456789") != std::string::npos) {
        error = fmt::format("bad format '{}' (expected x/<count><b|h|w>, e.g. x/16b)", head);
        return false;
      }
      // Digits only: a count past the range (however long) is no other count.
      const size_t digits = format.size() - std::min(format.find_first_not_of('0'), format.size());
      const unsigned long n = digits > 6 ? 0 : std::strtoul(format.c_str(), nullptr, 10);
      if (n == 0 || n > kMaxExamineCount) {
        error = fmt::format("bad count in '{}' (1 to {})", head, kMaxExamineCount);
        return false;
      }
      out.count = static_cast<unsigned>(n);
    }
    return true;
  }

  if (head == "info" || head == "i") {
    if (words.empty()) {
      error = "info what? (registers, breakpoints, checkpoints, io, line)";
      return false;
    }
    const char* sub = info_subcommand(words[0]);
    if (!sub) {
      error = fmt::format("unknown info subcommand '{}' (registers, breakpoints, checkpoints, io, line)", words[0]);
      return false;
    }
    out.name = std::string(sub);
    words.erase(words.begin());
    out.args = std::move(words);
    return true;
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
