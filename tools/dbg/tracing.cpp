// Traces: every executed instruction with the registers it changed, kept in
// memory and written when the trace ends.
#include "tools/dbg/debugger.h"

#include <fmt/format.h>

#include "tools/common/files.h"
#include "tools/dbg/debugger_helpers.h"

namespace tavik {

using namespace debugger_helpers;

// Starts a trace or, with "off" as the sole argument, ends the one running. Nothing of the running
// trace is touched until the arguments and the new path have been checked.
bool Debugger::cmd_trace(const ParsedCommand& c) {
  if (c.args.size() == 1 && c.args[0] == "off") {
    if (!tracing_) return error("no trace is being written");
    return end_trace();
  }
  if (c.args.empty() || c.args.size() > 2) return error("usage: trace FILE [LIMIT] | trace off");
  uint64_t limit = kDefaultTraceLimit;
  if (c.args.size() == 2 && !parse_count(c.args[1], 1, kMaxTraceLines, limit))
    return error(count_range("trace LIMIT", 1, kMaxTraceLines, c.args[1]));
  // The trace is written when it ends; a file that cannot be is refused now.
  std::string why;
  if (!tavik::check_writable(c.args[0], why)) return error(fmt::format("cannot write '{}': {}", c.args[0], why));
  // The running trace is written first, since the new one takes over its path, counter and text.
  // If that write fails, the new trace does not start.
  if (tracing_ && !end_trace()) return false;
  tracing_ = true;
  trace_path_ = c.args[0];
  trace_limit_ = limit;
  trace_lines_ = 0;
  // The values now are the baseline, so the first traced line shows only what its own instruction
  // changed.
  for (uint32_t i = 0; i < kTracedRegisters; ++i) trace_regs_[i] = register_slot(*machine_.cpu, i);
  trace_text_ = fmt::format("# tavik-dbg trace from instruction {}: address word  instruction  registers changed\n",
                            machine_.instructions);
  say("Tracing to {} (at most {} lines)", trace_path_, trace_limit_);
  return true;
}

// Writes the collected text in one go and drops it whether or not the write succeeds. The path and
// line count stay, as the messages still need them.
bool Debugger::end_trace() {
  tracing_ = false;
  std::string why;
  const bool ok = tavik::write_file(trace_path_, trace_text_.data(), trace_text_.size(), why);
  trace_text_.clear();
  trace_text_.shrink_to_fit();
  if (!ok) return error(fmt::format("cannot write '{}': {}", trace_path_, why));
  say("Trace: {} lines written to {}", trace_lines_, trace_path_);
  return true;
}

// Notes do not count towards the line limit, but their text does count towards the size limit.
void Debugger::trace_note(const std::string& text) {
  if (!tracing_) return;
  trace_text_ += "--- " + text + "\n";
}

// Expects the instruction at pc_before_ to have run already, as it compares the registers with
// their last traced values. It does not test tracing_, so that is up to the caller.
void Debugger::trace_instruction() {
  Cpu& c = *machine_.cpu;
  const uint32_t a = pc_before_;
  const uint16_t w = machine_.peek16(a);
  std::string line = fmt::format("{:06X} {:04X}  {:<28}", a, w, instruction_text(w, a));
  for (uint32_t i = 0; i < kTracedRegisters; ++i) {
    const uint32_t v = register_slot(c, i);
    if (v != trace_regs_[i]) {
      line += fmt::format(" {}={:08X}", kRegisterNames[i], v);
      trace_regs_[i] = v;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  trace_text_ += line;
  trace_text_ += '\n';
  ++trace_lines_;
  // The limits are tested after the line is added, so the line that reaches one is kept. If both
  // are reached at once, the line limit is the one named, here and in the message below.
  if (trace_lines_ >= trace_limit_) {
    trace_text_ += fmt::format("--- limit of {} lines reached\n", trace_limit_);
  } else if (trace_text_.size() >= kMaxTraceBytes) {
    trace_text_ += fmt::format("--- limit of {} MiB reached\n", kMaxTraceBytes >> 20);
  } else {
    return;
  }
  say("Trace: limit of {} reached", trace_lines_ >= trace_limit_ ? fmt::format("{} lines", trace_limit_)
                                                                 : fmt::format("{} MiB", kMaxTraceBytes >> 20));
  end_trace();
}

}  // namespace tavik
