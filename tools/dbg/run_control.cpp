// Running: step, next, finish, continue and frames, the run loop around
// Machine::run, the check after each instruction and the stop reports.
#include "tools/dbg/debugger.h"

#include <fmt/format.h>

#include <algorithm>

#include "cpu/disassembler.h"
#include "tools/dbg/debugger_helpers.h"

namespace tavik {

using namespace debugger_helpers;

// The commands turn their count into a RunPlan and hand it to run(), which sets up stop addresses,
// the bus observer and the call tracking, then runs the machine in slices until something yields a
// Why. Between slices run() looks at breakpoints, program exit and a requested interruption. When
// a plan needs a look after every instruction, after_step() takes it and leaves its reason in
// hook_why_ and hook_message_, which run() and report() pass on. pc_before_ has to name the
// instruction that runs next, so run(), after_step() and on_interrupt() each set it again.
bool Debugger::cmd_step(const ParsedCommand& c) {
  uint64_t n = 1;
  if (c.args.size() > 1) return error("usage: step [N]");
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, kMaxCount, n))
    return error(count_range("step N", 1, kMaxCount, c.args[0]));
  // Only the name step goes by source line, and only where the pc has one; otherwise n counts
  // instructions.
  if (c.name == "step" && map_.location(machine_.cpu->pc)) return step_lines(c, RunPlan::Lines::kStep);
  RunPlan plan;
  // until is an absolute count: with 1000 instructions run and n = 3, the run ends at 1003.
  plan.until = machine_.instructions + n;
  report(run(plan));
  return !guest_faulted();
}

bool Debugger::cmd_next(const ParsedCommand& c) {
  uint64_t n = 1;
  if (c.args.size() > 1) return error("usage: next [N]");
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, kMaxCount, n))
    return error(count_range("next N", 1, kMaxCount, c.args[0]));
  if (c.name == "next" && map_.location(machine_.cpu->pc)) return step_lines(c, RunPlan::Lines::kNext);
  Why why = Why::kDone;
  // Each pass runs one instruction or one whole call; a breakpoint or any other stop ends the
  // count early.
  for (uint64_t i = 0; i < n && why == Why::kDone; ++i) {
    RunPlan plan;
    // The instruction at pc after its ext prefixes: a call runs to its return.
    uint32_t a = machine_.cpu->pc;
    while ((machine_.peek16(a) & 0xE000) == 0xC000 && a - machine_.cpu->pc < 4) a += 2;
    const std::string text = disassemble_word(machine_.peek16(a), a);
    if (starts_with(text, "call")) {
      plan.has_temp = true;
      // The return address lies past the delay slot for call.d: a call at 0x1004 returns to
      // 0x1006, a call.d there to 0x1008.
      plan.temp = a + (starts_with(text, "call.d") ? 4 : 2);
      // Kept so that run() can tell this call's return from one of a deeper recursion, which
      // reaches the same address with a lower sp.
      plan.temp_sp = machine_.cpu->sp;
    } else {
      plan.until = machine_.instructions + 1;
    }
    why = run(plan);
  }
  report(why);
  return !guest_faulted();
}

bool Debugger::cmd_finish(const ParsedCommand&) {
  RunPlan plan;
  // track_calls() does the work: it sets flow_.returned on a return with no deeper call open, and
  // after_step() stops there.
  plan.finish = true;
  const Why why = run(plan);
  if (why == Why::kDone) say("Returned to {}", describe(machine_.cpu->pc));
  report(why);
  return !guest_faulted();
}

bool Debugger::cmd_continue(const ParsedCommand& c) {
  if (c.args.size() > 1) return error("usage: continue [FRAMES]");
  uint64_t bound = continue_frames_;
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, kMaxCount, bound))
    return error(count_range("continue FRAMES", 1, kMaxCount, c.args[0]));
  RunPlan plan;
  plan.frames = bound;
  const Why why = run(plan);
  if (why == Why::kDone) {
    // The frames ran out before any stop: said so, and where the program is.
    if (c.args.empty()) frames_ran_out_ = true;
    say("Stopped after {} frame{} without a stop (the bound of continue; continue FRAMES sets another)", bound,
        bound == 1 ? "" : "s");
  }
  report(why);
  return !guest_faulted();
}

bool Debugger::cmd_frames(const ParsedCommand& c) {
  uint64_t n = 1;
  if (c.args.size() > 1) return error("usage: frames [N]");
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, kMaxCount, n))
    return error(count_range("frames N", 1, kMaxCount, c.args[0]));
  RunPlan plan;
  // The end of a frame already under way counts as the first, so frames 1 in mid-frame runs only
  // what is left of it.
  plan.frames = n;
  const Why why = run(plan);
  if (why == Why::kDone) say("Frame ended (buttons held: {})", button_list(machine_.held_buttons));
  report(why);
  return !guest_faulted();
}

// Prints the refusal itself, which is why report() has nothing to add for kFaultedBefore.
bool Debugger::can_run() {
  if (!machine_.cpu->faulted) return true;
  return error("the program has faulted and cannot go on (restore, back or quit)");
}

// Keeps a copy in plan_ because the run changes it: frames is counted down there, and
// line_reached() may turn until into next.
Debugger::Why Debugger::run(RunPlan plan) {
  if (!can_run()) return Why::kFaultedBefore;
  plan_ = plan;
  // Built afresh for each run, so the last run's temporary stop is gone and the breakpoints are
  // the present ones.
  stop_addresses_.clear();
  for (const Breakpoint& b : breakpoints_) stop_addresses_.insert(b.address);
  if (plan.has_temp) stop_addresses_.insert(plan.temp);
  after_machine_change();
  pc_before_ = machine_.cpu->pc;
  hit_ = false;
  entering_trap_ = -1;
  // The bus reports accesses only while the run lasts (replays and the
  // debugger's own looks are not seen).
  struct Observing {
    Bus& bus;
    // A destructor, so that every return out of the loop below detaches the observer.
    ~Observing() { bus.observer = nullptr; }
  } observing{*machine_.bus};
  if (accesses_watched()) machine_.bus->observer = this;
  expect_mac_reads();
  start_flow();
  // Anything that must be looked at after each instruction has to be listed here; otherwise
  // after_step() is not called and the run misses it.
  const bool hook = tracing_ || !watchpoints_.empty() || stop_on_warning_ || plan.finish || plan.profile ||
                    plan.lines != RunPlan::Lines::kNone;
  Debugger* self = this;
  bool resumed = false;
  for (;;) {
    Cpu& c = *machine_.cpu;
    // A run stops before the instruction at a stop address, but not at the
    // first one it runs: after a stop of our own there, look ourselves.
    if (resumed && stop_addresses_.count(c.pc) != 0) {
      // Stopped with sp at 0x8000, a recursive call arriving here with sp at 0x7FF0 is not the one
      // awaited and goes on, unless a breakpoint sits at the same address.
      if (plan.has_temp && c.pc == plan.temp && c.sp >= plan.temp_sp) return Why::kDone;
      for (const Breakpoint& b : breakpoints_) {
        if (b.address == c.pc) {
          hook_message_ = fmt::format("Breakpoint {}, {}", b.id, b.where);
          return Why::kBreakpoint;
        }
      }
    }
    resumed = true;
    // A C program that has exited only waits, halted, for ever.
    if (exit_status()) return Why::kExited;
    // Seen between slices only, and cleared so that the next run does not stop at once.
    if (interrupt_requested) {
      interrupt_requested = 0;
      return Why::kInterrupted;
    }
    auto_checkpoint();
    RunLimit limit;
    limit.frame_end = true;
    // The slice ends at the plan's count if that is near, else after kChunk instructions, so the
    // checks above come round regularly.
    limit.instructions = std::min(plan_.until, machine_.instructions + kChunk);
    if (!stop_addresses_.empty()) limit.addresses = &stop_addresses_;
    if (hook) limit.after_step = [self]() { return self->after_step(); };
    // after_step() leaves this alone when a finish or a line step is complete, so it must start as
    // kDone.
    hook_why_ = Why::kDone;
    switch (machine_.run(limit)) {
      case Stop::kFrameEnd:
        // Zero frames means no bound. With 2, the first frame end leaves 1 and the second ends the
        // run.
        if (plan_.frames > 0 && --plan_.frames == 0) return Why::kDone;
        break;
      case Stop::kInstructions:
        if (machine_.instructions >= plan_.until) return Why::kDone;
        break;
      case Stop::kTime:
        break;
      case Stop::kAddress:
        break;  // looked at at the top (a deeper call's temporary stop goes on)
      case Stop::kHook:
        return hook_why_;
      case Stop::kFault:
        return Why::kFault;
      case Stop::kNoMachine:
        return Why::kFaultedBefore;
    }
  }
}

// Returns whether to stop. A stop found early does not skip the later checks, since they also
// bring their own state up to date; the last one to find a reason sets the message, so a
// watchpoint wins over a warning.
bool Debugger::after_step() {
  Cpu& c = *machine_.cpu;
  if (plan_.profile) profile_step();
  if (tracing_) trace_instruction();
  bool stop = false;

  DiagnosticLog& log = machine_.diagnostics;
  if (log.count != diagnostics_seen_) {
    // The log may hold fewer entries than were added: with count 105, 100 seen and 3 kept, just
    // those 3 are looked at.
    const uint64_t fresh = std::min<uint64_t>(log.count - diagnostics_seen_, log.recent.size());
    for (size_t i = log.recent.size() - fresh; i < log.recent.size(); ++i) {
      const Diagnostic& d = log.recent[i];
      const bool fault = d.severity == Diagnostic::Fault;
      if (tracing_) trace_note(fmt::format("{} [{}] at 0x{:06X}: {}", fault ? "FAULT" : "WARNING", d.id, d.pc, d.message));
      if (!fault && stop_on_warning_) {
        hook_why_ = Why::kWarning;
        hook_message_ = fmt::format("Stopped after warning [{}] at 0x{:06X}: {}", d.id, d.pc, d.message);
        stop = true;
      }
    }
    diagnostics_seen_ = log.count;
  }

  // Has to come before line_reached(), which decides by the depth and the return recorded here.
  if (plan_.finish || plan_.lines != RunPlan::Lines::kNone) track_calls();
  if (plan_.finish && flow_.returned) stop = true;  // hook_why_ stays kDone
  if (plan_.lines != RunPlan::Lines::kNone && line_reached()) stop = true;

  match_mac_reads();
  if (hit_) {
    hit_ = false;
    const Watchpoint& w = watchpoints_[hit_watch_];
    const BusAccess& a = hit_access_;
    const std::string now =
        w.io ? std::string() : fmt::format(", now 0x{:0{}X}", read_value(w.address, w.size, false), 2 * w.size);
    const char* unit = a.size == 1 ? "byte" : a.size == 2 ? "halfword" : "word";
    hook_why_ = Why::kWatch;
    hook_message_ = fmt::format("{} {}: {} of {}{}, by {}; {} the {} 0x{:0{}X} at 0x{:06X}", watch_title(w.kind), w.id,
                                a.write ? "write" : "read", w.what, now, hit_by_, a.write ? "wrote" : "read", unit,
                                a.value, 2 * a.size, a.address);
    stop = true;
  }
  for (Watchpoint& w : watchpoints_) {
    if (w.kind != WatchKind::kChange) continue;
    const uint32_t v = read_value(w.address, w.size, w.io);
    if (v == w.last) continue;
    hook_why_ = Why::kWatch;
    hook_message_ = fmt::format("Watchpoint {}: {} changed from 0x{:0{}X} to 0x{:0{}X}, by the instruction at {}",
                                w.id, w.what, w.last, 2 * w.size, v, 2 * w.size, describe(pc_before_));
    // Each changed value is taken over, so one change stops once; if two change together, the
    // message tells of the later one in the list.
    w.last = v;
    stop = true;
  }
  // Moved on only now, as the checks above name the instruction that has just run.
  pc_before_ = c.pc;
  expect_mac_reads();
  return stop;
}

void Debugger::report(Why why) {
  switch (why) {
    case Why::kDone:
    case Why::kFaultedBefore:
      break;
    case Why::kBreakpoint:
    case Why::kWatch:
    case Why::kWarning:
      say("{}", hook_message_);
      break;
    case Why::kFault:
      if (!machine_.diagnostics.recent.empty()) {
        const Diagnostic& d = machine_.diagnostics.recent.back();
        say("Program faulted: [{}] at 0x{:06X}: {}", d.id, d.pc, d.message);
      } else {
        say("Program faulted");
      }
      break;
    case Why::kInterrupted:
      say("Interrupted");
      break;
    case Why::kTraceFull:
      break;
    case Why::kExited:
      // run() gives kExited only when exit_status() holds a value, so it can be read here.
      say("Program exited with status {}", *exit_status());
      return;
  }
  if (why != Why::kFaultedBefore) show_where();
}

void Debugger::on_interrupt(int vector, int level) {
  Cpu& c = *machine_.cpu;
  const uint32_t before = c.pc;
  // The entry reads the vector and pushes the PC and the PSR through the bus.
  entering_trap_ = vector;
  c.raise_trap(vector, level);
  entering_trap_ = -1;
  // A pc that has not moved is taken to mean that the trap was not entered, so no handler is
  // counted.
  if (c.pc == before) return;
  ++flow_.interrupts;  // stepping and finish go through the handler to its reti
  if (tracing_) {
    trace_note(fmt::format("interrupt: trap {} at level {}, from 0x{:06X} to 0x{:06X}", vector, level, before, c.pc));
    for (uint32_t i = 0; i < kTracedRegisters; ++i) trace_regs_[i] = register_slot(c, i);
  }
  // The handler's first instruction runs next; with the old pc, after_step() would charge it to
  // the interrupted code.
  pc_before_ = c.pc;
  expect_mac_reads();
}

}  // namespace tavik
