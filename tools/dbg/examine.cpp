// Looking at the machine: memory, disassembly, peripherals, the current
// instruction with its source line, screenshots.
#include "tools/dbg/debugger.h"

#include <fmt/format.h>

#include <utility>

#include "tools/common/files.h"
#include "tools/dbg/debugger_helpers.h"
#include "tools/run/media.h"

namespace tavik {

using namespace debugger_helpers;

// Returns 1, 2 or 4 bytes at `address` as one number. The caller decides through `io` whether the
// bytes come from the peripherals or from a plain memory peek; cmd_x asks is_io for each unit, so
// a dump that runs across the edge of the IO area switches on the way.
uint32_t Debugger::read_value(uint32_t address, unsigned size, bool io) {
  if (io) {
    // The debugger's own reads are not the program's: the observer is away.
    BusObserver* const observer = std::exchange(machine_.bus->observer, nullptr);
    // An IO read yields a halfword, and the other sizes are built from it. A word takes its upper
    // half from address + 2; a byte is the high half at an odd address and the low half at an even
    // one, so a halfword 0x1234 reads as 0x34, then 0x12.
    uint32_t v = machine_.read_io(address);
    if (size == 4) v |= static_cast<uint32_t>(machine_.read_io(address + 2)) << 16;
    if (size == 1) v = (address & 1) ? v >> 8 : v & 0xFF;
    // The observer must be back before the return, or later accesses of the guest program would go
    // unobserved.
    machine_.bus->observer = observer;
    return v;
  }
  return size == 1 ? machine_.peek8(address) : size == 2 ? machine_.peek16(address) : machine_.peek32(address);
}

// Prints `count` units, 16 bytes to a line, each line headed by the address and the map's name for
// its first unit. Both checks come before the first read, so a refused command prints no partial
// dump.
bool Debugger::cmd_x(const ParsedCommand& c) {
  if (c.args.size() != 1) return error("usage: x/<count><b|h|w> ADDRESS");
  uint32_t address = 0;
  std::string message;
  if (!resolve(c.args[0], address, message)) return error(message);
  // A unit other than 'b' or 'h' means words.
  const unsigned size = c.unit == 'b' ? 1 : c.unit == 'h' ? 2 : 4;
  if (size > 1 && address % size != 0)
    return error(fmt::format("0x{:06X} is not aligned to {} bytes", address, size));
  const unsigned per_line = 16 / size;
  std::string line;
  for (unsigned i = 0; i < c.count; ++i) {
    const uint32_t a = address + i * size;
    // The line in progress is printed when the next one starts, which is why the last needs its
    // own `say` after the loop. Words go 4 to a line: units 0, 4 and 8 each open one.
    if (i % per_line == 0) {
      if (!line.empty()) say("{}", line);
      const std::string name = map_.describe(a);
      line = fmt::format("0x{:06X}{}:", a, name.empty() ? "" : " <" + name + ">");
    }
    // Two hex digits a byte, zero-padded: a halfword 0x2A prints as 002A.
    line += fmt::format(" {:0{}X}", read_value(a, size, is_io(a)), 2 * size);
  }
  if (!line.empty()) say("{}", line);
  return true;
}

// Lists `n` halfwords from `start`, a label on its own line above its instruction and "=>" at the
// current pc.
bool Debugger::cmd_disassemble(const ParsedCommand& c) {
  if (c.args.size() > 2) return error("usage: disassemble [LOCATION] [N]");
  // By default the list begins four halfwords before pc, so pc is the fifth of the 12 lines. Below
  // 8 the subtraction would wrap round to a huge address, hence the start at 0.
  uint32_t start = machine_.cpu->pc >= 8 ? machine_.cpu->pc - 8 : 0;
  uint64_t n = 12;
  std::string message;
  if (!c.args.empty()) {
    if (!resolve(c.args[0], start, message)) return error(message);
    // Instructions lie at even addresses; an odd location is rounded down, 0x1003 to 0x1002.
    start &= ~1u;
  }
  if (c.args.size() == 2 && !parse_count(c.args[1], 1, 4096, n))
    return error(count_range("disassemble N", 1, 4096, c.args[1]));
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t a = start + static_cast<uint32_t>(2 * i);
    if (const std::string* label = map_.label_at(a)) say("{}:", *label);
    say("{} {}", a == machine_.cpu->pc ? "=>" : "  ", instruction_line(a));
  }
  return true;
}

// Takes its values from the machine's own objects instead of going through read_io, so the bus
// observer plays no part here.
bool Debugger::cmd_io(const ParsedCommand&) {
  Machine& m = machine_;
  TavikPeripherals& p = *m.periph;
  const Cpu& c = *m.cpu;
  say("Machine: time {} cycles, {} instructions, CPU clock {} Hz, {}", m.time(), m.instructions, m.cpu_hz,
      m.in_frame ? fmt::format("in a frame ending at {}", m.frame_end) : std::string("between frames"));
  // The first state that holds is shown: a fault hides the halt states, and sleep is tested before
  // the general halted flag so that it gets its own name.
  say("Processor: {}, IE {}, IL {}, buttons held: {}",
      c.faulted ? "faulted" : c.halt_mode == 2 ? "asleep (slp)" : c.halted ? "halted" : "running",
      (c.psr & kPsrIE) ? 1 : 0, (c.psr & kPsrIL) >> kPsrILShift, button_list(m.held_buttons));
  say("Interrupt controller (sources with an enable or a flag set):");
  say("  source  trap  level  enabled  flag");
  for (int s = 0; s < kIrqSourceCount; ++s) {
    if (!p.itc.enabled(s) && !p.itc.flag_set(s)) continue;
    say("  {:>6}  {:>4}  {:>5}  {:>7}  {:>4}", s, irq_sources[s].vector, p.itc.effective_level(s),
        p.itc.enabled(s) ? 1 : 0, p.itc.flag_set(s) ? 1 : 0);
  }
  say("16-bit timers:  n  control  counter  compare A  compare B");
  for (int n = 0; n < 6; ++n) {
    const Timer16bit& t = p.timer16[n];
    say("                {}  0x{:02X}     0x{:04X}   0x{:04X}     0x{:04X}{}", n, t.control, t.counter, t.compare_a,
        t.compare_b, (t.control & Timer16bit::kRun) ? "  running" : "");
  }
  say("8-bit timers:   n  control  reload  counter");
  for (int n = 0; n < 4; ++n) {
    const Timer8bit& t = p.timer8[n];
    say("                {}  0x{:02X}     0x{:02X}    0x{:02X}{}", n, t.control, t.reload, t.counter,
        (t.control & Timer8bit::kRun) ? "     running" : "");
  }
  say("DMA channels:   c  count     source     enabled  registers");
  for (int ch = 0; ch < Hsdma::kChannels; ++ch) {
    std::string regs;
    for (uint16_t r : p.hsdma.regs[ch]) regs += fmt::format(" {:04X}", r);
    // Channels 0 and 1 have live state to show; for the others the raw registers are printed, with
    // dashes in the remaining columns.
    if (ch < 2) {
      const HsdmaChannel& live = p.hsdma.ch[ch];
      say("                {}  0x{:06X}  0x{:07X}  {:>7} {}", ch, live.count, live.source_address,
          live.enabled ? "yes" : "no", regs);
    } else {
      say("                {}  -         -          -       {}", ch, regs);
    }
  }
  say("Sound: {} block{}, {} samples queued", p.sound.block_active ? "playing a" : "no",
      p.sound.block_active ? fmt::format(" until {}", p.sound.block_end) : std::string(), p.sound.queued());
  say("Clock timer: control 0x{:02X}, divider 0x{:02X}, {} s since 2000-01-01{}", p.clock_timer.control,
      p.clock_timer.divider, p.clock_timer.clock_seconds(), m.clock_pinned() ? " (pinned)" : "");
  return true;
}

bool Debugger::cmd_regs(const ParsedCommand&) {
  const Cpu& c = *machine_.cpu;
  // Unlike `say`, fputs adds no line end: the dump has to bring its own for the flags to start on
  // a new line.
  std::fputs(c.register_dump(c.pc).c_str(), out_);
  // The PSR's fields by name: a capital letter for a set flag, a dot for a clear one.
  say("  flags: {}{}{}{}  IE={}  IL={}", (c.psr & kPsrN) ? 'N' : '.', (c.psr & kPsrZ) ? 'Z' : '.',
      (c.psr & kPsrV) ? 'V' : '.', (c.psr & kPsrC) ? 'C' : '.', (c.psr & kPsrIE) ? 1 : 0,
      (c.psr & kPsrIL) >> kPsrILShift);
  return true;
}

// Two source lines on either side of the current one.
bool Debugger::cmd_where(const ParsedCommand&) {
  show_where(2);
  return true;
}

bool Debugger::cmd_screenshot(const ParsedCommand& c) {
  uint64_t scale = 1;
  if (c.args.empty() || c.args.size() > 2) return error("usage: screenshot FILE [SCALE 1-16]");
  if (c.args.size() == 2 && !parse_count(c.args[1], 1, 16, scale))
    return error(count_range("screenshot SCALE", 1, 16, c.args[1]));
  // The stride is in bytes, two for each RGB565 pixel. An empty result means the file was written.
  const std::string e = write_png_rgb565(c.args[0], machine_.frame_rgb565.data(), kScreenWidth, kScreenHeight,
                                         kScreenWidth * 2, static_cast<unsigned>(scale));
  if (!e.empty()) return error(fmt::format("cannot write '{}': {}", c.args[0], e));
  say("Wrote the last picture to {}", c.args[0]);
  return true;
}

// The name and the source position are each left out when the map has none, down to the bare
// address.
std::string Debugger::describe(uint32_t address) const {
  const std::string name = map_.describe(address);
  std::string s = fmt::format("0x{:06X}", address);
  if (!name.empty()) s += " <" + name + ">";
  if (const SourceLocation* loc = map_.location(address)) s += fmt::format(" ({}:{})", loc->file, loc->line);
  return s;
}

std::string Debugger::instruction_line(uint32_t address) const {
  const uint16_t w = machine_.peek16(address);
  const std::string name = map_.describe(address);
  std::string s = fmt::format("0x{:06X}{}: {:04X}  {}", address, name.empty() ? "" : " <" + name + ">", w,
                              instruction_text(w, address));
  if (const SourceLocation* loc = map_.location(address)) {
    // Pads short lines so that the source positions line up. Without the size test, resize would
    // cut the end off a longer line.
    if (s.size() < 56) s.resize(56, ' ');
    s += fmt::format("  ; {}:{}", loc->file, loc->line);
  }
  return s;
}

// Searches the recent diagnostics from the newest back. Empty when there is no fault, and also
// when the list holds no fault entry; show_where then falls back to the processor's pc.
std::optional<uint32_t> Debugger::fault_pc() const {
  if (!guest_faulted()) return std::nullopt;
  const RecentDiagnostics& recent = machine_.diagnostics.recent;
  for (size_t i = recent.size(); i-- > 0;) {
    if (recent[i].severity == Diagnostic::Fault) return recent[i].pc;
  }
  return std::nullopt;
}

// The same search as fault_pc, so both speak of the same entry. The generic text at the end keeps
// the message non-empty for a faulted program.
std::string Debugger::fault_text() const {
  if (!guest_faulted()) return "";
  const RecentDiagnostics& recent = machine_.diagnostics.recent;
  for (size_t i = recent.size(); i-- > 0;) {
    const Diagnostic& d = recent[i];
    if (d.severity == Diagnostic::Fault) return fmt::format("[{}] at 0x{:06X}: {}", d.id, d.pc, d.message);
  }
  return "a fault";
}

// Follows the chain with peeks and gives up at the first word that does not match, so an image
// without the descriptor, or a program that has not exited yet, yields no status rather than a
// wrong one.
std::optional<uint32_t> Debugger::exit_status() const {
  // tavik-cc's images: a descriptor after the reset vector names the console,
  // whose `exited` word the program's exit sets (samples/c/tavik.h).
  constexpr uint32_t kDescriptorMagic = 0x43564154, kExited = 0x54495845;
  if (!machine_.loaded() || machine_.peek32(kResetVector + 4) != kDescriptorMagic) return std::nullopt;
  const uint32_t console = machine_.peek32(kResetVector + 8);
  if (machine_.peek32(console + 4) != kExited) return std::nullopt;
  return machine_.peek32(console + 8);
}

// Prints the instruction with the processor's state, then its source: a listing around the line
// when `neighbours` is above 0, else that single line.
void Debugger::show_where(int neighbours) {
  const Cpu& c = *machine_.cpu;
  // After a fault: the instruction that faulted, not where the processor stopped.
  const uint32_t pc = fault_pc().value_or(c.pc);
  std::string state;
  // The real pc is added when it differs from the faulting instruction's, since the line shown is
  // then not where the processor stands.
  if (c.faulted) state = pc == c.pc ? "  (faulted)" : fmt::format("  (faulted here; pc 0x{:06X})", c.pc);
  else if (c.in_delay_slot) state = "  (delay slot)";
  else if (c.halt_mode == 2) state = "  (asleep)";
  else if (c.halted) state = "  (halted)";
  say("=> {}{}", instruction_line(pc), state);
  if (const SourceLocation* loc = map_.location(pc)) {
    // Also tells whether there is source to show: the text is empty for an unreadable file, a line
    // out of range or a blank line, and then no source is printed.
    const std::string text = source_text(*loc);
    if (!text.empty() && neighbours > 0) {
      say("   {}:", loc->file);
      show_lines(loc->file, loc->line - neighbours, loc->line + neighbours, loc->line);
    } else if (!text.empty()) {
      say("   {}:{}: {}", loc->file, loc->line, text);
    }
  }
}

// Returns one source line without its indentation. A file is split into lines at first use and
// kept in `sources_` under the name the map gives it, so later edits on disk are not seen while
// the entry stays.
std::string Debugger::source_text(const SourceLocation& loc) {
  auto it = sources_.find(loc.file);
  if (it == sources_.end()) {
    std::vector<std::string> lines;
    // The name is tried as it stands, then relative to the map's directory. A missing path moves
    // on to the next; one that exists but cannot be read ends the search.
    for (const std::string& path : {loc.file, map_directory_ + "/" + loc.file}) {
      if (tavik::path_kind(path) == tavik::PathKind::kMissing) continue;
      std::string text, why;
      if (!tavik::read_text_file(path, kMaxSourceBytes, text, why)) {
        say("(source '{}' not shown: {})", path, why);  // once: the file is remembered without lines
        break;
      }
      // A last line without '\n' still counts, and a final '\n' adds no empty line: "a\n\nb\n"
      // gives "a", "" and "b".
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(std::move(l));
        at = end + 1;
      }
      break;
    }
    // Stored even when no lines were found, so a missing file is not looked for again at every
    // stop.
    it = sources_.emplace(loc.file, std::move(lines)).first;
  }
  // Lines count from 1 and the vector from 0. The range check also covers a file remembered
  // without lines, and a map that names lines beyond the end of the file.
  if (loc.line < 1 || static_cast<size_t>(loc.line) > it->second.size()) return "";
  std::string text = it->second[static_cast<size_t>(loc.line) - 1];
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? "" : text.substr(first);
}

}  // namespace tavik
