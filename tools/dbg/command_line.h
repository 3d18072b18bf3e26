// The debugger's command language: one command per line, gdb's names and
// short forms, parsed into a canonical name and its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavik {

class Debugger;

// The most units x/ shows at once.
inline constexpr unsigned kMaxExamineCount = 65536;

struct ParsedCommand {
  std::string name;               // canonical name; empty for a blank or comment line
  std::vector<std::string> args;  // the words after it
  // x/<count><unit>: the count and the unit ('b', 'h' or 'w').
  unsigned count = 1;
  char unit = 'w';
};

// One row of the command table: what `help` lists, what the parser knows
// and what the debugger runs.
struct CommandInfo {
  const char* name;     // canonical
  const char* aliases;  // blank-separated short forms and other names
  bool needs_program;   // refused while no program is loaded
  bool (Debugger::*run)(const ParsedCommand&);
  const char* usage;
  const char* help;
};

// Every command, in the order `help` lists them (commands.cpp).
const std::vector<CommandInfo>& command_table();

// The command names that start with `prefix`, sorted, for completion at the
// terminal: the table's names and "info" (short forms are short already).
std::vector<std::string> complete_command(std::string_view prefix);
// The words that start with `prefix` and may follow the command word `command`
// (`checkpoint save`, `info io`), sorted; `file` is set when a file name
// goes there instead (after `checkpoint save` or `load`, `trace`, `screenshot`).
std::vector<std::string> complete_argument(const std::vector<std::string>& before, std::string_view prefix,
                                           bool& file);

// Parses one line. False with `error` for an unknown command or a bad x/ form.
// Lines starting with '#' are comments. "info registers" and its short forms
// become "regs", "info breakpoints" "breakpoints", and so on.
bool parse_command(std::string_view line, ParsedCommand& out, std::string& error);

}  // namespace tavik
