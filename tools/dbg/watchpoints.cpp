// Breakpoints and watchpoints: the commands that set and delete them, and
// the bus observer that matches the accesses the program makes.
#include "tools/dbg/debugger.h"

#include <fmt/format.h>

#include <algorithm>

#include "cpu/isa.h"
#include "cpu/opcode_table.h"
#include "tools/dbg/debugger_helpers.h"
#include "tools/dbg/io_names.h"

namespace tavik {

using namespace debugger_helpers;

bool Debugger::cmd_break(const ParsedCommand& c) {
  if (c.args.size() != 1) return error("usage: break LOCATION");
  uint32_t address = 0;
  std::string message;
  if (!resolve(c.args[0], address, message)) return error(message);
  // A C function's name stops after its translated entry (popn %r0), on its
  // first C line; *NAME stops at the entry itself.
  if (c.args[0][0] != '*' && map_.label(c.args[0])) address = after_prologue(address);
  // Checked after the prologue step, so it applies to the address that is really stored.
  if (address & 1) return error(fmt::format("0x{:06X} is odd: instructions are at even addresses", address));
  // Taken only once the checks have passed, so a refused command uses up no number. Watchpoints
  // draw from the same counter, which lets `delete` name either kind by number alone.
  const int id = next_id_++;
  std::string where = describe(address);
  breakpoints_.push_back({id, address, where});
  say("Breakpoint {} at {}", id, where);
  return true;
}

bool Debugger::cmd_watch(const ParsedCommand& c) {
  const WatchKind kind = c.name == "rwatch"   ? WatchKind::kRead
                         : c.name == "wwatch" ? WatchKind::kWrite
                         : c.name == "awatch" ? WatchKind::kAccess
                                              : WatchKind::kChange;
  if (c.args.empty() || c.args.size() > 2) return error(fmt::format("usage: {} LOCATION [b|h|w]", c.name));
  uint32_t address = 0;
  std::string message;
  if (!resolve(c.args[0], address, message)) return error(message);
  const bool io = is_io(address);
  // The defaults when neither a variable nor an argument sets the size: a halfword for an IO
  // register, else a word.
  unsigned size = io ? 2 : 4;
  // A variable (or a member or element) is watched whole, at its own size.
  Place place;
  std::string no_variable;
  // A leading '&' skips the variable lookup, so `&name` is watched as a plain address with the
  // default size.
  const bool variable = !io && c.args[0][0] != '&' && find_variable(c.args[0], place, no_variable);
  if (variable && c.args.size() == 1) {
    if (place.size != 1 && place.size != 2 && place.size != 4) {
      return error(fmt::format("{} is {} bytes: watch a member or element of it, or give b, h or w", c.args[0],
                               place.size));
    }
    size = place.size;
  }
  // A given size overrides that of the variable, which is how part of a large struct or array can
  // be watched. For IO it is checked but then replaced by 2.
  if (c.args.size() == 2) {
    const std::string& s = c.args[1];
    if (s == "b") size = 1;
    else if (s == "h") size = 2;
    else if (s == "w") size = 4;
    else return error(fmt::format("bad size '{}' (b, h or w)", s));
  }
  if (io) {
    // bus_access compares canonical addresses, so the watch must be stored in that form or an
    // access would not match it. Clearing the low bit selects the whole 16-bit register.
    address = Bus::io_canonical(address & kAddressMask) & ~1u;
    size = 2;
    if (!machine_.bus->io_index[(address - kIoBase) >> 1]) {
      return error(fmt::format("no IO register at 0x{:06X}", address));
    }
  } else if (address % size != 0) {
    return error(fmt::format("0x{:06X} is not aligned to {} bytes", address, size));
  }
  const std::string name = io ? io_register_name(address) : variable ? c.args[0] : map_.describe(address);
  // The name is empty when no label lies near enough below the address; the bare address is then
  // shown alone.
  const std::string what =
      name.empty() ? fmt::format("0x{:06X}", address) : fmt::format("{} (0x{:06X})", name, address);
  const int id = next_id_++;
  // The current value is read now and kept as the starting value, which the message below prints
  // with two hex digits per byte.
  watchpoints_.push_back({id, kind, address, size, io, read_value(address, size, io), what});
  say("{} {}: {}, {} byte{}, now 0x{:0{}X}", watch_title(kind), id, what, size,
      size == 1 ? "" : "s", watchpoints_.back().last, 2 * size);
  return true;
}

bool Debugger::cmd_delete(const ParsedCommand& c) {
  if (c.args.empty()) {
    breakpoints_.clear();
    watchpoints_.clear();
    say("Deleted all breakpoints and watchpoints");
    return true;
  }
  // A bad number makes the result false but does not stop the rest: `delete 99 2` still deletes 2.
  bool ok = true;
  for (const std::string& a : c.args) {
    uint64_t id = 0;
    if (!parse_count(a, 1, INT32_MAX, id)) {
      ok = error(fmt::format("bad breakpoint number '{}'", a));
      continue;
    }
    // Whether anything was erased shows only in the total. An id lives in just one of the lists,
    // so at most one entry goes.
    const size_t before = breakpoints_.size() + watchpoints_.size();
    std::erase_if(breakpoints_, [id](const Breakpoint& b) { return static_cast<uint64_t>(b.id) == id; });
    std::erase_if(watchpoints_, [id](const Watchpoint& w) { return static_cast<uint64_t>(w.id) == id; });
    if (breakpoints_.size() + watchpoints_.size() == before) {
      ok = error(fmt::format("no breakpoint {}", id));
    } else {
      say("Deleted {}", id);
    }
  }
  return ok;
}

bool Debugger::cmd_breakpoints(const ParsedCommand&) {
  if (breakpoints_.empty() && watchpoints_.empty()) {
    say("No breakpoints or watchpoints.");
    return true;
  }
  for (const Breakpoint& b : breakpoints_) say("{:<3} breakpoint  {}", b.id, b.where);
  // Indexed by WatchKind, as is the table in watch_title: both must follow the order of the enum.
  const char* kinds[] = {"watch", "rwatch", "wwatch", "awatch"};
  for (const Watchpoint& w : watchpoints_)
    say("{:<3} {:<11} {}, {} byte{}", w.id, kinds[static_cast<int>(w.kind)], w.what, w.size, w.size == 1 ? "" : "s");
  return true;
}

const char* Debugger::watch_title(WatchKind kind) {
  static const char* const kTitles[] = {"Watchpoint", "Read watchpoint", "Write watchpoint", "Access watchpoint"};
  return kTitles[static_cast<int>(kind)];
}

// Change watches do not count, as bus_access and match_mac_reads pass over them.
bool Debugger::accesses_watched() const {
  return std::any_of(watchpoints_.begin(), watchpoints_.end(),
                     [](const Watchpoint& w) { return w.kind != WatchKind::kChange; });
}

void Debugger::bus_access(const BusAccess& a) {
  if (hit_) return;  // the first watched access is the one reported
  // IO registers are watched at their canonical address.
  const uint32_t at = is_io(a.address) ? Bus::io_canonical(a.address) : a.address;
  for (size_t i = 0; i < watchpoints_.size(); ++i) {
    const Watchpoint& w = watchpoints_[i];
    if (w.kind == WatchKind::kChange) continue;
    // A write passes over read watches and a read over write watches; access watches take both.
    if (a.write ? w.kind == WatchKind::kRead : w.kind == WatchKind::kWrite) continue;
    // One shared byte is enough: a word written at 0x1000 hits a byte watch at 0x1003.
    if (!overlaps(at, a.size, w.address & kAddressMask, w.size)) continue;
    hit_ = true;
    // An index into watchpoints_, so it holds only while no watchpoint is deleted.
    hit_watch_ = i;
    hit_access_ = a;
    // Entering a trap makes accesses that belong to no instruction, so they are reported under the
    // trap's number.
    hit_by_ = entering_trap_ >= 0 ? fmt::format("the entry of interrupt trap {}", entering_trap_)
                                  : "the instruction at " + describe(pc_before_);
    return;
  }
}

void Debugger::expect_mac_reads() {
  mac_reads_.clear();
  // Decodes the instruction at the current pc and notes the two ranges it will read, so it has to
  // run before that instruction does. Without an observer there is nothing to match.
  if (machine_.bus->observer == nullptr) return;
  const Cpu& c = *machine_.cpu;
  uint32_t cost = 0;
  const uint16_t w = machine_.bus->fetch16(c.pc, cost);
  if (form_of(w).handler != ops::mac) return;
  const uint32_t n = insn::rs(w);
  const uint32_t count = c.r[n];
  if (count == 0) return;
  constexpr uint64_t kSpace = uint64_t{kAddressMask} + 1;
  // A count of 3 gives 6 bytes. Larger counts are capped at the whole address space, which also
  // keeps 2 * count from overflowing 32 bits.
  const uint32_t bytes = count > kSpace / 2 ? static_cast<uint32_t>(kSpace) : 2 * count;
  // The two addresses are in the registers after the count register, wrapping past 15: with n = 14
  // they are r15 and r0.
  mac_reads_.push_back({c.r[(n + 1) & 15] & kAddressMask & ~1u, bytes});
  mac_reads_.push_back({c.r[(n + 2) & 15] & kAddressMask & ~1u, bytes});
}

void Debugger::match_mac_reads() {
  for (const Stream& r : mac_reads_) {
    // Stops at the first hit, and does nothing if bus_access has already reported one. If both
    // streams touch watched memory, the first one noted is reported.
    for (size_t i = 0; i < watchpoints_.size() && !hit_; ++i) {
      const Watchpoint& w = watchpoints_[i];
      if (w.io || w.kind == WatchKind::kChange || w.kind == WatchKind::kWrite) continue;
      const uint32_t at = w.address & kAddressMask;
      // A stream of 8 bytes from 0xFFC reaches a word watch at 0x1000 from below, so 0x1000 is
      // reported. A stream from 0x1002 starts inside that word, so its own first halfword is.
      if (!overlaps(r.address, r.bytes, at, w.size)) continue;
      // The halfword of the stream that reaches the watched range first.
      const uint32_t half = ((at - r.address) & kAddressMask) < r.bytes ? at & ~1u : r.address;
      hit_ = true;
      hit_watch_ = i;
      hit_access_ = {half, machine_.peek16(half), 2, false};
      hit_by_ = "the instruction at " + describe(pc_before_);
    }
  }
  // Dropped even without a hit, so these ranges are not matched against a later instruction.
  mac_reads_.clear();
}

}  // namespace tavik
