// tavik-dbg's engine: construction, loading, and one command line at a time
// through the command table.
#include "tools/dbg/debugger.h"

#include <fmt/format.h>

#include "tools/common/files.h"
#include "tools/dbg/debugger_helpers.h"

namespace tavik {

using namespace debugger_helpers;

volatile std::sig_atomic_t Debugger::interrupt_requested = 0;

Debugger::Debugger(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

Debugger::~Debugger() {
  // A trace still being made is written all the same (quietly: the streams
  // may be gone). tavik-dbg ends with finish(), which reports.
  if (tracing_) {
    std::string why;
    tavik::write_file(trace_path_, trace_text_.data(), trace_text_.size(), why);
  }
}

bool Debugger::finish() { return !tracing_ || end_trace(); }

bool Debugger::error(const std::string& message) {
  std::fflush(out_);
  std::fprintf(err_, "error: %s\n", message.c_str());
  std::fflush(err_);
  return false;
}

bool Debugger::load_image(const std::vector<uint8_t>& image) {
  if (!machine_.load(image.data(), image.size())) return false;
  // Interrupts pass through here on their way to the processor, so traces
  // can mark them. Checkpoints copy the machine's state, never its wiring: this stays.
  Debugger* self = this;
  machine_.periph->itc.request = [self](int vector, int level) { self->on_interrupt(vector, level); };
  history_.clear();
  user_checkpoints_.clear();
  changes_.clear();
  history_.push_back(save());
  after_machine_change();
  return true;
}

bool Debugger::load_map(std::string_view text, const std::string& directory, std::string& message) {
  map_directory_ = directory;
  return map_.parse(text, message);
}

void Debugger::after_machine_change() {
  if (!machine_.loaded()) return;
  machine_.cpu->strict = strict_;
  diagnostics_seen_ = machine_.diagnostics.count;
  for (Watchpoint& w : watchpoints_) w.last = read_value(w.address, w.size, w.io);
}

bool Debugger::execute(std::string_view line) {
  ParsedCommand c;
  std::string message;
  if (!parse_command(line, c, message)) return error(message);
  if (c.name.empty()) return true;
  for (const CommandInfo& command : command_table()) {
    if (c.name != command.name) continue;
    if (command.needs_program && !machine_.loaded()) return error("no program is loaded");
    return (this->*command.run)(c);
  }
  return error(fmt::format("'{}' is not available", c.name));
}

bool Debugger::cmd_quit(const ParsedCommand&) {
  quit_ = true;
  return true;
}

bool Debugger::cmd_help(const ParsedCommand&) {
  say("Commands (short forms in brackets; LOCATION is an address, label, label+offset,");
  say("FILE:LINE or $register; IOREG an IO register name such as T16_TC0 or HS1_EN):");
  for (const CommandInfo& c : command_table()) {
    const std::string aliases = *c.aliases ? fmt::format(" [{}]", c.aliases) : "";
    say("  {:<34} {}{}", c.usage, c.help, aliases);
  }
  return true;
}

}  // namespace tavik
