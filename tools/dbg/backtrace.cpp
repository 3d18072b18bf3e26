// The call stack (bt): frames walked up from the stack.
//
// A C function that tavik-cc translated has `frame` lines in the map: where
// its caller's stack pointer (CFA) and its return address are at each of its
// instructions. Elsewhere (our assembly) the rule is the call's own: a call
// pushes its return address, so the caller's frame is the nearest word at or
// above sp that is a return address of a call to the function (the word
// before it a `call` whose target is the function's label, or a `call %rN`),
// and the caller's sp is just above that word.
//
// The walk ends at the program's start (the function the reset vector
// enters: nothing called it), and otherwise with a line that says why: a
// depth bound, an address in no function of the map, a handler the trap
// table enters (an interrupt or trap frame, not a call), no return address
// within kStackScanBytes above sp, a word that no call precedes, a stack that
// would go down, or a frame whose return address was only in %r0.
#include <fmt/format.h>

#include "tools/dbg/debugger.h"
#include "tools/dbg/debugger_helpers.h"

namespace tavik {

using namespace debugger_helpers;

namespace {

constexpr uint32_t kTrapCount = 72;

bool is_ext(uint16_t w) { return (w & 0xE000) == 0xC000; }
int32_t sext(uint32_t v, unsigned bits) {
  const uint32_t m = 1u << (bits - 1);
  v &= bits >= 32 ? ~0u : (1u << bits) - 1;
  return static_cast<int32_t>((v ^ m) - m);
}

}  // namespace

bool Debugger::call_before(uint32_t return_address, uint32_t& site, std::optional<uint32_t>& target) const {
  if ((return_address & 1) != 0 || return_address < 4) return false;
  // call: the return address follows it; call.d: it follows the delay slot.
  uint32_t at = 0;
  uint16_t w = machine_.peek16(return_address - 2);
  const bool plain_direct = (w & 0xFF00) == 0x1C00, plain_register = (w & 0xFFC0) == 0x0600;
  if (plain_direct || plain_register) {
    at = return_address - 2;
  } else {
    w = machine_.peek16(return_address - 4);
    if ((w & 0xFF00) != 0x1D00 && (w & 0xFFC0) != 0x0700) return false;
    at = return_address - 4;
  }
  const bool direct = (w & 0xFE00) == 0x1C00;
  // Its ext prefixes (at most two count: the first and the last).
  uint32_t ext[2] = {};
  int n = 0;
  site = at;
  if (is_ext(machine_.peek16(at - 2))) {
    site = at - 2;
    if (is_ext(machine_.peek16(at - 4))) {
      site = at - 4;
      ext[0] = machine_.peek16(at - 4) & 0x1FFF;
      ext[1] = machine_.peek16(at - 2) & 0x1FFF;
      n = 2;
    } else {
      ext[0] = machine_.peek16(at - 2) & 0x1FFF;
      n = 1;
    }
  }
  target.reset();
  if (direct) {
    const uint32_t sign8 = w & 0xFF;
    int32_t disp = 0;
    if (n == 0) disp = sext(sign8, 8);
    if (n == 1) disp = sext(ext[0] << 8 | sign8, 21);
    if (n == 2) disp = sext((ext[0] >> 3) << 21 | ext[1] << 8 | sign8, 31);
    target = at + 2 * static_cast<uint32_t>(disp);
  }
  return true;
}

std::vector<Debugger::StackFrame> Debugger::walk_stack(size_t max, std::string& end) const {
  const Cpu& c = *machine_.cpu;
  std::vector<StackFrame> frames;
  uint32_t pc = fault_pc().value_or(c.pc), sp = c.sp;
  const uint32_t start = machine_.peek32(kResetVector);
  end.clear();
  for (;;) {
    StackFrame f{pc, sp};
    if (!frames.empty()) {
      std::optional<uint32_t> target;
      f.has_site = call_before(pc, f.site, target);
    }
    frames.push_back(f);
    const bool inner = frames.size() == 1;
    // The shape that counts in an outer frame is the call's: the return
    // address may already be past the function (a call that never returns).
    const uint32_t at = f.has_site ? f.site : pc;
    const auto function = map_.function_at(at);
    const std::string name = function ? function->second : fmt::format("0x{:06X}", at);
    if (function && function->first == start) break;  // the program's start: nothing called it
    if (frames.size() >= max) {
      end = fmt::format("{} frames shown (bt N shows more)", max);
      break;
    }
    uint32_t return_address = 0, caller_sp = 0;
    if (const FrameShape* shape = map_.frame_at(at)) {
      if (shape->cfa_from_r6 && !inner) {
        end = fmt::format("the frame of {} is found from %r6, known only in the innermost frame", name);
        break;
      }
      const uint32_t cfa = (shape->cfa_from_r6 ? c.r[6] : sp) + static_cast<uint32_t>(shape->cfa);
      if (shape->ra_in_r0) {
        if (!inner) {
          end = fmt::format("{} keeps its return address in %r0 here, which the call it made changed", name);
          break;
        }
        return_address = c.r[0];
      } else {
        return_address = machine_.peek32(cfa - static_cast<uint32_t>(shape->ra_at));
      }
      caller_sp = cfa;
    } else {
      if (!function) {
        end = fmt::format("0x{:06X} is in no function of the map", at);
        break;
      }
      bool trap = false;
      for (uint32_t n = 0; n < kTrapCount && !trap; ++n) {
        if (machine_.peek32(c.ttbr + 4 * n) == function->first) {
          end = fmt::format("{} is the handler of trap {}: an interrupt or trap entered it, no call", name, n);
          trap = true;
        }
      }
      if (trap) break;
      bool found = false;
      for (uint32_t slot = sp & ~3u; slot - (sp & ~3u) < kStackScanBytes; slot += 4) {
        const uint32_t word = machine_.peek32(slot);
        uint32_t site = 0;
        std::optional<uint32_t> target;
        if (!call_before(word, site, target) || (target && *target != function->first)) continue;
        return_address = word;
        caller_sp = slot + 4;
        found = true;
        break;
      }
      if (!found) {
        end = fmt::format("no caller of {}: no word in the {} bytes above sp is a return address of a call to it",
                          name, kStackScanBytes);
        break;
      }
    }
    uint32_t site = 0;
    std::optional<uint32_t> target;
    if (!call_before(return_address, site, target)) {
      end = fmt::format("the return address of {}, 0x{:06X}, follows no call", name, return_address);
      break;
    }
    if (caller_sp < sp) {
      end = fmt::format("the caller's stack (0x{:06X}) would be below {}'s (0x{:06X})", caller_sp, name, sp);
      break;
    }
    pc = return_address;
    sp = caller_sp;
  }
  return frames;
}

bool Debugger::cmd_backtrace(const ParsedCommand& c) {
  uint64_t max = kDefaultBacktrace;
  if (c.args.size() > 1) return error("usage: bt [N]");
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, kMaxBacktrace, max))
    return error(count_range("bt N", 1, kMaxBacktrace, c.args[0]));
  std::string end;
  const std::vector<StackFrame> frames = walk_stack(static_cast<size_t>(max), end);
  for (size_t i = 0; i < frames.size(); ++i) {
    const StackFrame& f = frames[i];
    // An outer frame is shown at its call: the instruction waiting there.
    const uint32_t at = i == 0 ? f.pc : f.has_site ? f.site : f.pc;
    const auto function = map_.function_at(at);
    std::string line = fmt::format("#{:<2} 0x{:06X} in {}", i, at, function ? function->second : "??");
    if (const SourceLocation* loc = map_.location(at)) line += fmt::format(" at {}:{}", loc->file, loc->line);
    if (i == 0 && guest_faulted()) line += "  (faulted here)";
    say("{}", line);
  }
  if (!end.empty()) say("(the walk ends: {})", end);
  return true;
}

}  // namespace tavik
