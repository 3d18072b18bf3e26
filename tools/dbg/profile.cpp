// The frame's cycle budget (info frame) and the profiler (profile FRAMES).
//
// A frame is the processor clock over 60 (400,000 cycles at 24 MHz). The
// machine counts the cycles its processor ran (Machine::busy, the rest of a
// frame it is halted) and, per frame, how many of them the last whole frame
// took. The profiler runs frames with the debugger's look after every
// instruction and charges each instruction's cycles to its address: by
// function (the map's labels, local labels folded into the function above
// them) and by source line. Without `profile` no instruction is looked at.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "tools/dbg/debugger.h"
#include "tools/dbg/debugger_helpers.h"

namespace tavik {

using namespace debugger_helpers;

namespace {

constexpr size_t kShownFunctions = 30;
constexpr size_t kShownLines = 10;

std::string percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? std::string("-") : fmt::format("{:.1f}%", 100.0 * static_cast<double>(part) / whole);
}

bool is_call(uint16_t w) { return (w & 0xFF00) == 0x1C00 || (w & 0xFFC0) == 0x0600; }
bool is_delayed_call(uint16_t w) { return (w & 0xFF00) == 0x1D00 || (w & 0xFFC0) == 0x0700; }

}  // namespace

uint64_t Debugger::frame_budget() const {
  return static_cast<uint64_t>(static_cast<double>(machine_.cpu_hz) / kFramesPerSecond);
}

bool Debugger::cmd_frame_info(const ParsedCommand& c) {
  if (!c.args.empty()) return error("usage: info frame (frames N runs frames)");
  const Machine& m = machine_;
  const uint64_t budget = frame_budget();
  say("Frame budget: {} cycles ({} Hz / 60)", budget, m.cpu_hz);
  if (m.last_frame_cycles == 0) {
    say("Last whole frame: none has run yet");
  } else {
    say("Last whole frame: the processor ran {} of its {} cycles ({}), halted for the other {}", m.last_frame_busy,
        m.last_frame_cycles, percent(m.last_frame_busy, m.last_frame_cycles),
        m.last_frame_cycles - m.last_frame_busy);
  }
  const uint64_t now = m.time(), busy = m.busy();
  if (!m.in_frame) {
    say("This frame: not begun (the next run begins it)");
  } else if (m.frame_start > now || m.frame_start_busy > busy || now - m.frame_start > m.frame_end - m.frame_start ||
             busy - m.frame_start_busy > now - m.frame_start) {
    say("This frame: not known (the machine was loaded from a state file during it)");
  } else {
    const uint64_t passed = now - m.frame_start;
    say("This frame so far: {} of {} cycles passed; the processor ran {} of them ({} of the budget)", passed,
        m.frame_end - m.frame_start, busy - m.frame_start_busy, percent(busy - m.frame_start_busy, budget));
  }
  return true;
}

void Debugger::profile_step() {
  const uint64_t busy = machine_.busy();
  ProfileCount& p = profile_pcs_[pc_before_];
  p.cycles += busy - profile_busy_;
  ++p.count;
  profile_busy_ = busy;
  // A call: its target is where the processor is now (after call.d's slot).
  const Cpu& c = *machine_.cpu;
  if (profile_call_pending_ && !c.in_delay_slot) {
    profile_call_pending_ = false;
    ++profile_calls_[c.pc];
  }
  const uint16_t w = machine_.peek16(pc_before_);
  if (is_call(w)) ++profile_calls_[c.pc];
  if (is_delayed_call(w)) profile_call_pending_ = true;
}

bool Debugger::cmd_profile(const ParsedCommand& c) {
  uint64_t frames = 0;
  if (c.args.size() != 1 || !parse_count(c.args[0], 1, kMaxCount, frames))
    return error(c.args.size() == 1 ? count_range("profile FRAMES", 1, kMaxCount, c.args[0])
                                    : "usage: profile FRAMES");
  profile_pcs_.clear();
  profile_calls_.clear();
  profile_call_pending_ = false;
  profile_busy_ = machine_.busy();
  const uint64_t time0 = machine_.time(), busy0 = machine_.busy(), instructions0 = machine_.instructions;
  RunPlan plan;
  plan.frames = frames;
  plan.profile = true;
  const Why why = run(plan);
  if (why == Why::kFaultedBefore) return false;
  const uint64_t elapsed = machine_.time() - time0, ran = machine_.busy() - busy0;
  const uint64_t budget = frame_budget();
  if (why == Why::kDone) {
    say("Profile of {} frame{}: {} cycles ({} a frame); the processor ran {} of them ({}), {} instructions", frames,
        frames == 1 ? "" : "s", elapsed, budget, ran, percent(ran, elapsed), machine_.instructions - instructions0);
  } else {
    say("Profile until the stop below, {} cycles ({:.2f} frames of {}); the processor ran {} of them ({}), {} "
        "instructions",
        elapsed, budget ? static_cast<double>(elapsed) / budget : 0.0, budget, ran, percent(ran, elapsed),
        machine_.instructions - instructions0);
  }

  // By function: the map's function that holds each address.
  struct Row {
    std::string name;
    uint64_t cycles = 0, instructions = 0, calls = 0;
  };
  std::map<uint32_t, Row> by_function;  // by the function's address (or the instruction's, without one)
  auto row_of = [&](uint32_t address) -> Row& {
    const auto f = map_.function_at(address);
    Row& r = by_function[f ? f->first : address];
    if (r.name.empty()) r.name = f ? f->second : fmt::format("0x{:06X}", address);
    return r;
  };
  std::map<std::pair<std::string, int>, uint64_t> by_line;
  for (const auto& [address, p] : profile_pcs_) {
    Row& r = row_of(address);
    r.cycles += p.cycles;
    r.instructions += p.count;
    if (const SourceLocation* loc = map_.location(address)) by_line[{loc->file, loc->line}] += p.cycles;
  }
  for (const auto& [target, n] : profile_calls_) row_of(target).calls += n;
  std::vector<const Row*> rows;
  for (const auto& [address, r] : by_function) {
    if (r.cycles != 0) rows.push_back(&r);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) { return a->cycles > b->cycles; });
  // Per frame: over the frames' time the profile took, at least one frame.
  const double frames_run = std::max(1.0, budget ? static_cast<double>(elapsed) / budget : 1.0);
  auto per_frame = [&](uint64_t cycles) { return static_cast<uint64_t>(static_cast<double>(cycles) / frames_run + 0.5); };
  say("  {:>12}  {:>7}  {:>10}  {:>10}  {}", "cycles", "budget", "per frame", "calls", "function");
  for (size_t i = 0; i < rows.size() && i < kShownFunctions; ++i) {
    const Row& r = *rows[i];
    say("  {:>12}  {:>7}  {:>10}  {:>10}  {}", r.cycles, percent(r.cycles, elapsed), per_frame(r.cycles), r.calls,
        r.name);
  }
  if (rows.size() > kShownFunctions) say("  ({} more functions)", rows.size() - kShownFunctions);

  std::vector<std::pair<uint64_t, std::string>> lines;
  for (const auto& [where, cycles] : by_line) lines.emplace_back(cycles, fmt::format("{}:{}", where.first, where.second));
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (!lines.empty()) {
    say("Busiest source lines:");
    say("  {:>12}  {:>7}  {}", "cycles", "budget", "line");
    for (size_t i = 0; i < lines.size() && i < kShownLines; ++i)
      say("  {:>12}  {:>7}  {}", lines[i].first, percent(lines[i].first, elapsed), lines[i].second);
  }
  profile_pcs_.clear();
  profile_calls_.clear();
  report(why);
  return !guest_faulted();
}

}  // namespace tavik
