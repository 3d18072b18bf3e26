#include "tools/dbg/debugger.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "cpu/disassembler.h"
#include "cpu/isa.h"
#include "cpu/opcode_table.h"
#include "tools/common/files.h"
#include "tools/dbg/io_names.h"
#include "tools/run/media.h"

volatile std::sig_atomic_t Debugger::interrupt_requested = 0;

namespace {

// Instructions between looks at Ctrl-C and automatic checkpoints (and at
// most a frame: a halted processor runs none).
constexpr uint64_t kChunk = 1u << 20;
// `back` replays from the latest automatic checkpoint at or before its target;
// one is taken every kAutoEvery instructions, and the oldest (but the first)
// go beyond kMaxHistory.
constexpr uint64_t kAutoEvery = 4u << 20;
constexpr size_t kMaxHistory = 32;
constexpr uint64_t kDefaultTraceLimit = 1000000;

// Registers as `set` and `$name` know them; index into register_slot.
constexpr const char* kRegisterNames[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6",  "r7",
                                          "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
                                          "sp", "psr", "alr", "ahr", "pc"};
constexpr uint32_t kRegisterCount = 21;
constexpr uint32_t kTracedRegisters = 20;  // all but pc

uint32_t& register_slot(Cpu& c, uint32_t i) {
  if (i < 16) return c.r[i];
  switch (i) {
    case 16: return c.sp;
    case 17: return c.psr;
    case 18: return c.alr;
    case 19: return c.ahr;
    default: return c.pc;
  }
}

int register_index(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (!name.empty() && name[0] == '%') name.erase(0, 1);
  for (uint32_t i = 0; i < kRegisterCount; ++i) {
    if (name == kRegisterNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// Counts (step N, frames N, ...) go up to this.
constexpr uint64_t kMaxCount = 0xFFFFFFFF;

enum class Number { kOk, kNotANumber, kTooLarge };

// A number as commands write it: decimal, 0x hex or 0 octal, with an
// optional '-'; at most 0xFFFFFFFF either way.
Number read_number(const std::string& text, int64_t& out) {
  if (text.empty()) return Number::kNotANumber;
  const bool negative = text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0]))) return Number::kNotANumber;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
  if (*end != '\0') return Number::kNotANumber;
  if (errno != 0 || v > 0xFFFFFFFFull) return Number::kTooLarge;
  out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return Number::kOk;
}

bool parse_number(const std::string& text, int64_t& out) { return read_number(text, out) == Number::kOk; }

// A count from `lo` to `hi` (no sign).
bool parse_count(const std::string& text, uint64_t lo, uint64_t hi, uint64_t& out) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// "step N: from 1 to 4294967295, not 'x'"
std::string count_range(std::string_view what, uint64_t lo, uint64_t hi, const std::string& text) {
  return fmt::format("{}: from {} to {}, not '{}'", what, lo, hi, text);
}

// Whether [a, a + abytes) and [b, b + bbytes) share a byte in the 28-bit bus space.
bool overlaps(uint32_t a, uint64_t abytes, uint32_t b, uint64_t bbytes) {
  constexpr uint64_t kSpace = uint64_t{kAddressMask} + 1;
  const uint64_t ab = (uint64_t{b} - a) & (kSpace - 1);
  const uint64_t ba = (uint64_t{a} - b) & (kSpace - 1);
  return ab < abytes || ba < bbytes;
}

bool is_io(uint32_t address) {
  const uint32_t a = address & kAddressMask;
  return a - kIoStart < kIoEnd - kIoStart;
}

struct ButtonName {
  const char* name;
  uint8_t bit;
};
constexpr ButtonName kButtons[] = {{"right", kButtonRight}, {"left", kButtonLeft}, {"down", kButtonDown},
                                   {"up", kButtonUp},       {"b", kButtonB},       {"a", kButtonA},
                                   {"select", kButtonSelect}, {"start", kButtonStart}};

std::string button_list(uint8_t mask) {
  std::string s;
  for (const ButtonName& b : kButtons) {
    if (!(mask & b.bit)) continue;
    if (!s.empty()) s += ' ';
    s += b.name;
  }
  return s.empty() ? "none" : s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The disassembler's text with the tab after the mnemonic as blanks, for columns.
std::string instruction_text(uint16_t w, uint32_t address) {
  std::string t = disassemble_word(w, address);
  const size_t tab = t.find('\t');
  if (tab != std::string::npos) t.replace(tab, 1, std::string(tab < 8 ? 8 - tab : 1, ' '));
  return t;
}

}  // namespace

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

template <class... Args>
void Debugger::say(std::string_view format, const Args&... args) {
  std::fputs(fmt::vformat(format, fmt::make_format_args(args...)).c_str(), out_);
  std::fputc('\n', out_);
}

bool Debugger::error(const std::string& message) {
  std::fflush(out_);
  std::fprintf(err_, "error: %s\n", message.c_str());
  std::fflush(err_);
  return false;
}

// --- setting up --------------------------------------------------------------

bool Debugger::load_image(const std::vector<uint8_t>& image) {
  if (!machine_.load(image.data(), image.size())) return false;
  // Interrupts pass through here on their way to the processor, so traces
  // can mark them. Checkpoints copy this wiring like any other.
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

// --- commands ----------------------------------------------------------------

bool Debugger::execute(std::string_view line) {
  ParsedCommand c;
  std::string message;
  if (!parse_command(line, c, message)) return error(message);
  if (c.name.empty()) return true;
  if (c.name == "help") {
    cmd_help();
    return true;
  }
  if (c.name == "quit") {
    quit_ = true;
    return true;
  }
  if (!machine_.loaded()) return error("no program is loaded");
  if (c.name == "break") return cmd_break(c);
  if (c.name == "watch") return cmd_watch(c, WatchKind::kChange);
  if (c.name == "rwatch") return cmd_watch(c, WatchKind::kRead);
  if (c.name == "wwatch") return cmd_watch(c, WatchKind::kWrite);
  if (c.name == "awatch") return cmd_watch(c, WatchKind::kAccess);
  if (c.name == "delete") return cmd_delete(c);
  if (c.name == "breakpoints") {
    cmd_breakpoints();
    return true;
  }
  if (c.name == "step") return cmd_step(c);
  if (c.name == "next") return cmd_next(c);
  if (c.name == "finish") return cmd_finish();
  if (c.name == "continue") return cmd_continue();
  if (c.name == "frames") return cmd_frames(c);
  if (c.name == "regs") {
    std::fputs(machine_.cpu->register_dump(machine_.cpu->pc).c_str(), out_);
    return true;
  }
  if (c.name == "set") return cmd_set(c);
  if (c.name == "x") return cmd_x(c);
  if (c.name == "disassemble") return cmd_disassemble(c);
  if (c.name == "where") {
    show_where();
    return true;
  }
  if (c.name == "io") {
    cmd_io();
    return true;
  }
  if (c.name == "trace") return cmd_trace(c);
  if (c.name == "checkpoint") return cmd_checkpoint();
  if (c.name == "restore") return cmd_restore(c);
  if (c.name == "back") return cmd_back(c);
  if (c.name == "checkpoints") {
    cmd_checkpoints();
    return true;
  }
  if (c.name == "press") return cmd_buttons(c, true);
  if (c.name == "release") return cmd_buttons(c, false);
  if (c.name == "screenshot") return cmd_screenshot(c);
  return error(fmt::format("'{}' is not available", c.name));
}

void Debugger::cmd_help() {
  say("Commands (short forms in brackets; LOCATION is an address, label, label+offset,");
  say("FILE:LINE or $register; IOREG an IO register name such as T16_TC0 or HS1_EN):");
  for (const CommandInfo& c : command_table()) {
    const std::string aliases = *c.aliases ? fmt::format(" [{}]", c.aliases) : "";
    say("  {:<34} {}{}", c.usage, c.help, aliases);
  }
}

bool Debugger::cmd_break(const ParsedCommand& c) {
  if (c.args.size() != 1) return error("usage: break LOCATION");
  uint32_t address = 0;
  std::string message;
  if (!resolve(c.args[0], address, message)) return error(message);
  if (address & 1) return error(fmt::format("0x{:06X} is odd: instructions are at even addresses", address));
  const int id = next_id_++;
  std::string where = describe(address);
  breakpoints_.push_back({id, address, where});
  say("Breakpoint {} at {}", id, where);
  return true;
}

bool Debugger::cmd_watch(const ParsedCommand& c, WatchKind kind) {
  if (c.args.empty() || c.args.size() > 2) return error(fmt::format("usage: {} LOCATION [b|h|w]", c.name));
  uint32_t address = 0;
  std::string message;
  if (!resolve(c.args[0], address, message)) return error(message);
  const bool io = is_io(address);
  unsigned size = io ? 2 : 4;
  if (c.args.size() == 2) {
    const std::string& s = c.args[1];
    if (s == "b") size = 1;
    else if (s == "h") size = 2;
    else if (s == "w") size = 4;
    else return error(fmt::format("bad size '{}' (b, h or w)", s));
  }
  if (io) {
    address = Bus::io_canonical(address & kAddressMask) & ~1u;
    size = 2;
    if (!machine_.bus->io_index[(address - kIoBase) >> 1]) {
      return error(fmt::format("no IO register at 0x{:06X}", address));
    }
  } else if (address % size != 0) {
    return error(fmt::format("0x{:06X} is not aligned to {} bytes", address, size));
  }
  const std::string name = io ? io_register_name(address) : map_.describe(address);
  const std::string what =
      name.empty() ? fmt::format("0x{:06X}", address) : fmt::format("{} (0x{:06X})", name, address);
  const int id = next_id_++;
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
  bool ok = true;
  for (const std::string& a : c.args) {
    uint64_t id = 0;
    if (!parse_count(a, 1, INT32_MAX, id)) {
      ok = error(fmt::format("bad breakpoint number '{}'", a));
      continue;
    }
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

void Debugger::cmd_breakpoints() {
  if (breakpoints_.empty() && watchpoints_.empty()) {
    say("No breakpoints or watchpoints.");
    return;
  }
  for (const Breakpoint& b : breakpoints_) say("{:<3} breakpoint  {}", b.id, b.where);
  const char* kinds[] = {"watch", "rwatch", "wwatch", "awatch"};
  for (const Watchpoint& w : watchpoints_)
    say("{:<3} {:<11} {}, {} byte{}", w.id, kinds[static_cast<int>(w.kind)], w.what, w.size, w.size == 1 ? "" : "s");
}

bool Debugger::cmd_step(const ParsedCommand& c) {
  uint64_t n = 1;
  if (c.args.size() > 1) return error("usage: step [N]");
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, kMaxCount, n))
    return error(count_range("step N", 1, kMaxCount, c.args[0]));
  RunPlan plan;
  plan.until = machine_.instructions + n;
  report(run(plan));
  return !guest_faulted();
}

bool Debugger::cmd_next(const ParsedCommand& c) {
  uint64_t n = 1;
  if (c.args.size() > 1) return error("usage: next [N]");
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, kMaxCount, n))
    return error(count_range("next N", 1, kMaxCount, c.args[0]));
  Why why = Why::kDone;
  for (uint64_t i = 0; i < n && why == Why::kDone; ++i) {
    RunPlan plan;
    // The instruction at pc after its ext prefixes: a call runs to its return.
    uint32_t a = machine_.cpu->pc;
    while ((machine_.peek16(a) & 0xE000) == 0xC000 && a - machine_.cpu->pc < 4) a += 2;
    const std::string text = disassemble_word(machine_.peek16(a), a);
    if (starts_with(text, "call")) {
      plan.has_temp = true;
      plan.temp = a + (starts_with(text, "call.d") ? 4 : 2);
      plan.temp_sp = machine_.cpu->sp;
    } else {
      plan.until = machine_.instructions + 1;
    }
    why = run(plan);
  }
  report(why);
  return !guest_faulted();
}

bool Debugger::cmd_finish() {
  RunPlan plan;
  plan.finish = true;
  plan.finish_sp = machine_.cpu->sp;
  const Why why = run(plan);
  if (why == Why::kDone) say("Returned to {}", describe(machine_.cpu->pc));
  report(why);
  return !guest_faulted();
}

bool Debugger::cmd_continue() {
  report(run(RunPlan{}));
  return !guest_faulted();
}

bool Debugger::cmd_frames(const ParsedCommand& c) {
  uint64_t n = 1;
  if (c.args.size() > 1) return error("usage: frames [N]");
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, kMaxCount, n))
    return error(count_range("frames N", 1, kMaxCount, c.args[0]));
  RunPlan plan;
  plan.frames = n;
  const Why why = run(plan);
  if (why == Why::kDone) say("Frame ended (buttons held: {})", button_list(machine_.held_buttons));
  report(why);
  return !guest_faulted();
}

bool Debugger::cmd_set(const ParsedCommand& c) {
  std::string text;
  for (const std::string& a : c.args) {
    if (!text.empty()) text += ' ';
    text += a;
  }
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    // Settings: set strict on|off, set stop-on-warning on|off.
    if (c.args.size() != 2 || (c.args[1] != "on" && c.args[1] != "off"))
      return error("usage: set $REG = VALUE | set b|h|w ADDRESS = VALUE | set strict|stop-on-warning on|off");
    const bool on = c.args[1] == "on";
    if (c.args[0] == "strict") {
      strict_ = on;
      machine_.cpu->strict = on;
      say("Warnings are {} faults", on ? "now" : "no longer");
    } else if (c.args[0] == "stop-on-warning") {
      stop_on_warning_ = on;
      say("Warnings {} the program", on ? "stop" : "do not stop");
    } else {
      return error(fmt::format("unknown setting '{}' (strict, stop-on-warning)", c.args[0]));
    }
    return true;
  }
  std::istringstream left(text.substr(0, eq));
  std::vector<std::string> target;
  for (std::string w; left >> w;) target.push_back(w);
  std::istringstream right(text.substr(eq + 1));
  std::string value_text, extra;
  right >> value_text >> extra;
  if (target.empty() || value_text.empty() || !extra.empty())
    return error("usage: set $REG = VALUE | set b|h|w ADDRESS = VALUE");
  uint32_t value = 0;
  std::string message;
  if (!parse_value(value_text, value, message)) return error(message);
  if (target.size() == 1 && target[0][0] == '$') {
    const int r = register_index(target[0].substr(1));
    if (r < 0) return error(fmt::format("unknown register '{}'", target[0]));
    record({machine_.instructions, Change::kRegister, static_cast<uint32_t>(r), value});
    say("{} = 0x{:08X}", kRegisterNames[r], value);
    return true;
  }
  if (target.size() != 2 || (target[0] != "b" && target[0] != "h" && target[0] != "w"))
    return error("usage: set $REG = VALUE | set b|h|w ADDRESS = VALUE");
  const unsigned size = target[0] == "b" ? 1 : target[0] == "h" ? 2 : 4;
  uint32_t address = 0;
  if (!resolve(target[1], address, message)) return error(message);
  if (size < 4 && (value >> (8 * size)) != 0)
    return error(fmt::format("0x{:X} does not fit {} byte{}", value, size, size == 1 ? "" : "s"));
  for (unsigned i = 0; i < size; ++i) {
    if (!machine_.poke8(address + i, static_cast<uint8_t>(value >> (8 * i))))
      return error(fmt::format("nothing to write at 0x{:06X}", address + i));
    // Recorded after the write succeeded: apply() writes it again in replays.
    changes_.push_back({machine_.instructions, Change::kPoke, address + i, (value >> (8 * i)) & 0xFF});
  }
  for (Watchpoint& w : watchpoints_) w.last = read_value(w.address, w.size, w.io);
  return true;
}

uint32_t Debugger::read_value(uint32_t address, unsigned size, bool io) {
  if (io) {
    // The debugger's own reads are not the program's: the observer is away.
    BusObserver* const observer = std::exchange(machine_.bus->observer, nullptr);
    uint32_t v = machine_.read_io(address);
    if (size == 4) v |= static_cast<uint32_t>(machine_.read_io(address + 2)) << 16;
    if (size == 1) v = (address & 1) ? v >> 8 : v & 0xFF;
    machine_.bus->observer = observer;
    return v;
  }
  return size == 1 ? machine_.peek8(address) : size == 2 ? machine_.peek16(address) : machine_.peek32(address);
}

bool Debugger::cmd_x(const ParsedCommand& c) {
  if (c.args.size() != 1) return error("usage: x/<count><b|h|w> ADDRESS");
  uint32_t address = 0;
  std::string message;
  if (!resolve(c.args[0], address, message)) return error(message);
  const unsigned size = c.unit == 'b' ? 1 : c.unit == 'h' ? 2 : 4;
  if (size > 1 && address % size != 0)
    return error(fmt::format("0x{:06X} is not aligned to {} bytes", address, size));
  const unsigned per_line = 16 / size;
  std::string line;
  for (unsigned i = 0; i < c.count; ++i) {
    const uint32_t a = address + i * size;
    if (i % per_line == 0) {
      if (!line.empty()) say("{}", line);
      const std::string name = map_.describe(a);
      line = fmt::format("0x{:06X}{}:", a, name.empty() ? "" : " <" + name + ">");
    }
    line += fmt::format(" {:0{}X}", read_value(a, size, is_io(a)), 2 * size);
  }
  if (!line.empty()) say("{}", line);
  return true;
}

bool Debugger::cmd_disassemble(const ParsedCommand& c) {
  if (c.args.size() > 2) return error("usage: disassemble [LOCATION] [N]");
  uint32_t start = machine_.cpu->pc >= 8 ? machine_.cpu->pc - 8 : 0;
  uint64_t n = 12;
  std::string message;
  if (!c.args.empty()) {
    if (!resolve(c.args[0], start, message)) return error(message);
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

void Debugger::cmd_io() {
  Machine& m = machine_;
  TavikPeripherals& p = *m.periph;
  const Cpu& c = *m.cpu;
  say("Machine: time {} cycles, {} instructions, CPU clock {} Hz, {}", m.time(), m.instructions, m.cpu_hz,
      m.in_frame ? fmt::format("in a frame ending at {}", m.frame_end) : std::string("between frames"));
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
}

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
  if (tracing_ && !end_trace()) return false;
  tracing_ = true;
  trace_path_ = c.args[0];
  trace_limit_ = limit;
  trace_lines_ = 0;
  for (uint32_t i = 0; i < kTracedRegisters; ++i) trace_regs_[i] = register_slot(*machine_.cpu, i);
  trace_text_ = fmt::format("# tavik-dbg trace from instruction {}: address word  instruction  registers changed\n",
                            machine_.instructions);
  say("Tracing to {} (at most {} lines)", trace_path_, trace_limit_);
  return true;
}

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

void Debugger::trace_note(const std::string& text) {
  if (!tracing_) return;
  trace_text_ += "--- " + text + "\n";
}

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

std::shared_ptr<const Debugger::Saved> Debugger::save() {
  return std::make_shared<const Saved>(Saved{machine_.checkpoint(), changes_});
}

bool Debugger::cmd_checkpoint() {
  const int id = next_checkpoint_++;
  const std::shared_ptr<const Saved> saved = save();
  if (history_.empty() || history_.back()->state.instructions() < machine_.instructions) add_to_history(saved);
  user_checkpoints_[id] = {saved, kept_history()};
  say("Checkpoint {} at instruction {}, {}", id, machine_.instructions, describe(machine_.cpu->pc));
  if (user_checkpoints_.size() > kMaxCheckpoints) {
    const auto oldest = user_checkpoints_.begin();
    say("Dropped checkpoint {} (instruction {}), the oldest: at most {} are kept", oldest->first,
        oldest->second.saved->state.instructions(), kMaxCheckpoints);
    user_checkpoints_.erase(oldest);
  }
  return true;
}

// What a checkpoint keeps of the automatic checkpoints before it: the first
// (back can always replay from there) and the latest few.
Debugger::History Debugger::kept_history() const {
  if (history_.size() <= 1 + kKeptWithCheckpoint) return history_;
  History kept{history_.front()};
  kept.insert(kept.end(), history_.end() - static_cast<std::ptrdiff_t>(kKeptWithCheckpoint), history_.end());
  return kept;
}

bool Debugger::cmd_restore(const ParsedCommand& c) {
  if (user_checkpoints_.empty()) return error("no checkpoints (make one with 'checkpoint')");
  uint64_t id = static_cast<uint64_t>(user_checkpoints_.rbegin()->first);
  if (c.args.size() > 1 || (c.args.size() == 1 && !parse_count(c.args[0], 0, UINT64_MAX, id)))
    return error("usage: restore [N]");
  const auto it = id > INT32_MAX ? user_checkpoints_.end() : user_checkpoints_.find(static_cast<int>(id));
  if (it == user_checkpoints_.end()) return error(fmt::format("no checkpoint {}", id));
  if (!machine_.restore(it->second.saved->state)) return error("the checkpoint no longer fits this machine");
  changes_ = it->second.saved->changes;
  // Back from here replays from the automatic checkpoints that led here.
  history_ = it->second.history;
  after_machine_change();
  say("Restored checkpoint {} (instruction {})", id, machine_.instructions);
  show_where();
  return true;
}

bool Debugger::cmd_back(const ParsedCommand& c) {
  uint64_t n = 1;
  if (c.args.size() > 1) return error("usage: back [N]");
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, UINT64_MAX, n))
    return error(count_range("back N", 1, UINT64_MAX, c.args[0]));
  if (n > machine_.instructions)
    return error(fmt::format("only {} instructions have run", machine_.instructions));
  if (!go_to(machine_.instructions - n)) return false;
  say("Back {} instruction{}, at instruction {}", n, n == 1 ? "" : "s", machine_.instructions);
  show_where();
  return true;
}

bool Debugger::go_to(uint64_t target) {
  auto it = std::find_if(history_.rbegin(), history_.rend(),
                         [target](const auto& s) { return s->state.instructions() <= target; });
  if (it == history_.rend()) {
    return error(fmt::format("cannot go back past instruction {} (the earliest checkpoint)",
                             history_.empty() ? machine_.instructions : history_.front()->state.instructions()));
  }
  const std::vector<Change> all = changes_;
  if (!machine_.restore((*it)->state)) return error("the checkpoint no longer fits this machine");
  changes_ = (*it)->changes;
  // Replays quietly: the diagnostics on the way were shown the first time.
  const bool print = machine_.diagnostics.print;
  machine_.diagnostics.print = false;
  machine_.cpu->strict = strict_;
  auto run_to = [this](uint64_t count) {
    while (machine_.instructions < count) {
      RunLimit limit;
      limit.frame_end = false;
      limit.instructions = count;
      if (machine_.run(limit) != Stop::kInstructions) break;
    }
  };
  for (size_t i = changes_.size(); i < all.size() && all[i].at <= target; ++i) {
    run_to(all[i].at);
    apply(all[i]);
    changes_.push_back(all[i]);
  }
  run_to(target);
  machine_.diagnostics.print = print;
  std::erase_if(history_, [target](const auto& s) { return s->state.instructions() > target; });
  after_machine_change();
  return true;
}

void Debugger::cmd_checkpoints() {
  if (user_checkpoints_.empty()) say("No checkpoints.");
  for (const auto& [id, s] : user_checkpoints_)
    say("{:<3} instruction {}, machine time {}", id, s.saved->state.instructions(), s.saved->state.time());
  say("Automatic checkpoints for back: {}, the earliest at instruction {}", history_.size(),
      history_.empty() ? 0 : history_.front()->state.instructions());
}

bool Debugger::cmd_buttons(const ParsedCommand& c, bool press) {
  uint8_t mask = 0;
  for (const std::string& a : c.args) {
    std::string name = a;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    const auto* b = std::find_if(std::begin(kButtons), std::end(kButtons),
                                 [&name](const ButtonName& x) { return name == x.name; });
    if (b == std::end(kButtons))
      return error(fmt::format("unknown button '{}' (up down left right a b select start)", a));
    mask |= b->bit;
  }
  if (press && mask == 0) return error("usage: press BUTTON...");
  if (!press && c.args.empty()) mask = 0xFF;
  const uint8_t held = press ? machine_.held_buttons | mask : machine_.held_buttons & static_cast<uint8_t>(~mask);
  record({machine_.instructions, Change::kButtons, 0, held});
  say("Buttons held: {} (the program sees them from the next frame on)", button_list(held));
  return true;
}

bool Debugger::cmd_screenshot(const ParsedCommand& c) {
  uint64_t scale = 1;
  if (c.args.empty() || c.args.size() > 2) return error("usage: screenshot FILE [SCALE 1-16]");
  if (c.args.size() == 2 && !parse_count(c.args[1], 1, 16, scale))
    return error(count_range("screenshot SCALE", 1, 16, c.args[1]));
  const std::string e = write_png_rgb565(c.args[0], machine_.frame_rgb565.data(), kScreenWidth, kScreenHeight,
                                         kScreenWidth * 2, static_cast<unsigned>(scale));
  if (!e.empty()) return error(fmt::format("cannot write '{}': {}", c.args[0], e));
  say("Wrote the last picture to {}", c.args[0]);
  return true;
}

// --- changes the debugger makes, replayed by back ----------------------------

void Debugger::record(Change change) {
  apply(change);
  changes_.push_back(change);
}

void Debugger::apply(const Change& change) {
  switch (change.kind) {
    case Change::kButtons:
      machine_.held_buttons = static_cast<uint8_t>(change.value);
      break;
    case Change::kPoke:
      machine_.poke8(change.target, static_cast<uint8_t>(change.value));
      break;
    case Change::kRegister:
      register_slot(*machine_.cpu, change.target) = change.value;
      break;
  }
}

void Debugger::auto_checkpoint() {
  if (!history_.empty() && machine_.instructions - history_.back()->state.instructions() < kAutoEvery) return;
  add_to_history(save());
}

void Debugger::add_to_history(std::shared_ptr<const Saved> saved) {
  history_.push_back(std::move(saved));
  if (history_.size() > kMaxHistory) history_.erase(history_.begin() + 1);
}

// --- running -----------------------------------------------------------------

bool Debugger::can_run() {
  if (!machine_.cpu->faulted) return true;
  return error("the program has faulted and cannot go on (restore, back or quit)");
}

Debugger::Why Debugger::run(RunPlan plan) {
  if (!can_run()) return Why::kFaultedBefore;
  plan_ = plan;
  stop_addresses_.clear();
  for (const Breakpoint& b : breakpoints_) stop_addresses_.insert(b.address);
  if (plan.has_temp) stop_addresses_.insert(plan.temp);
  after_machine_change();
  pc_before_ = machine_.cpu->pc;
  finish_pending_ = false;
  hit_ = false;
  entering_trap_ = -1;
  // The bus reports accesses only while the run lasts (replays and the
  // debugger's own looks are not seen).
  struct Observing {
    Bus& bus;
    ~Observing() { bus.observer = nullptr; }
  } observing{*machine_.bus};
  if (accesses_watched()) machine_.bus->observer = this;
  expect_mac_reads();
  const bool hook = tracing_ || !watchpoints_.empty() || stop_on_warning_ || plan.finish;
  Debugger* self = this;
  bool resumed = false;
  for (;;) {
    Cpu& c = *machine_.cpu;
    // A run stops before the instruction at a stop address, but not at the
    // first one it runs: after a stop of our own there, look ourselves.
    if (resumed && stop_addresses_.count(c.pc) != 0) {
      if (plan.has_temp && c.pc == plan.temp && c.sp >= plan.temp_sp) return Why::kDone;
      for (const Breakpoint& b : breakpoints_) {
        if (b.address == c.pc) {
          hook_message_ = fmt::format("Breakpoint {}, {}", b.id, b.where);
          return Why::kBreakpoint;
        }
      }
    }
    resumed = true;
    if (interrupt_requested) {
      interrupt_requested = 0;
      return Why::kInterrupted;
    }
    auto_checkpoint();
    RunLimit limit;
    limit.frame_end = true;
    limit.instructions = std::min(plan_.until, machine_.instructions + kChunk);
    if (!stop_addresses_.empty()) limit.addresses = &stop_addresses_;
    if (hook) limit.after_step = [self]() { return self->after_step(); };
    hook_why_ = Why::kDone;
    switch (machine_.run(limit)) {
      case Stop::kFrameEnd:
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

bool Debugger::after_step() {
  Cpu& c = *machine_.cpu;
  if (tracing_) trace_instruction();
  bool stop = false;

  DiagnosticLog& log = machine_.diagnostics;
  if (log.count != diagnostics_seen_) {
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

  if (plan_.finish) {
    const uint16_t w = machine_.peek16(pc_before_);
    if (starts_with(disassemble_word(w, pc_before_), "ret")) finish_pending_ = true;
    if (finish_pending_ && !c.in_delay_slot) {
      finish_pending_ = false;
      if (c.sp > plan_.finish_sp) stop = true;  // hook_why_ stays kDone
    }
  }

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
    w.last = v;
    stop = true;
  }
  pc_before_ = c.pc;
  expect_mac_reads();
  return stop;
}

const char* Debugger::watch_title(WatchKind kind) {
  static const char* const kTitles[] = {"Watchpoint", "Read watchpoint", "Write watchpoint", "Access watchpoint"};
  return kTitles[static_cast<int>(kind)];
}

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
    if (a.write ? w.kind == WatchKind::kRead : w.kind == WatchKind::kWrite) continue;
    if (!overlaps(at, a.size, w.address & kAddressMask, w.size)) continue;
    hit_ = true;
    hit_watch_ = i;
    hit_access_ = a;
    hit_by_ = entering_trap_ >= 0 ? fmt::format("the entry of interrupt trap {}", entering_trap_)
                                  : "the instruction at " + describe(pc_before_);
    return;
  }
}

void Debugger::expect_mac_reads() {
  mac_reads_.clear();
  if (machine_.bus->observer == nullptr) return;
  const Cpu& c = *machine_.cpu;
  uint32_t cost = 0;
  const uint16_t w = machine_.bus->fetch16(c.pc, cost);
  if (form_of(w).handler != ops::mac) return;
  const uint32_t n = insn::rs(w);
  const uint32_t count = c.r[n];
  if (count == 0) return;
  constexpr uint64_t kSpace = uint64_t{kAddressMask} + 1;
  const uint32_t bytes = count > kSpace / 2 ? static_cast<uint32_t>(kSpace) : 2 * count;
  mac_reads_.push_back({c.r[(n + 1) & 15] & kAddressMask & ~1u, bytes});
  mac_reads_.push_back({c.r[(n + 2) & 15] & kAddressMask & ~1u, bytes});
}

void Debugger::match_mac_reads() {
  for (const Stream& r : mac_reads_) {
    for (size_t i = 0; i < watchpoints_.size() && !hit_; ++i) {
      const Watchpoint& w = watchpoints_[i];
      if (w.io || w.kind == WatchKind::kChange || w.kind == WatchKind::kWrite) continue;
      const uint32_t at = w.address & kAddressMask;
      if (!overlaps(r.address, r.bytes, at, w.size)) continue;
      // The halfword of the stream that reaches the watched range first.
      const uint32_t half = ((at - r.address) & kAddressMask) < r.bytes ? at & ~1u : r.address;
      hit_ = true;
      hit_watch_ = i;
      hit_access_ = {half, machine_.peek16(half), 2, false};
      hit_by_ = "the instruction at " + describe(pc_before_);
    }
  }
  mac_reads_.clear();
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
  }
  if (why != Why::kFaultedBefore) show_where();
}

// --- looking -----------------------------------------------------------------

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
    if (s.size() < 56) s.resize(56, ' ');
    s += fmt::format("  ; {}:{}", loc->file, loc->line);
  }
  return s;
}

void Debugger::show_where() {
  const Cpu& c = *machine_.cpu;
  std::string state;
  if (c.faulted) state = "  (faulted)";
  else if (c.in_delay_slot) state = "  (delay slot)";
  else if (c.halt_mode == 2) state = "  (asleep)";
  else if (c.halted) state = "  (halted)";
  say("=> {}{}", instruction_line(c.pc), state);
  if (const SourceLocation* loc = map_.location(c.pc)) {
    const std::string text = source_text(*loc);
    if (!text.empty()) say("   {}:{}: {}", loc->file, loc->line, text);
  }
}

std::string Debugger::source_text(const SourceLocation& loc) {
  auto it = sources_.find(loc.file);
  if (it == sources_.end()) {
    std::vector<std::string> lines;
    for (const std::string& path : {loc.file, map_directory_ + "/" + loc.file}) {
      if (tavik::path_kind(path) == tavik::PathKind::kMissing) continue;
      std::string text, why;
      if (!tavik::read_text_file(path, kMaxSourceBytes, text, why)) {
        say("(source '{}' not shown: {})", path, why);  // once: the file is remembered without lines
        break;
      }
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
    it = sources_.emplace(loc.file, std::move(lines)).first;
  }
  if (loc.line < 1 || static_cast<size_t>(loc.line) > it->second.size()) return "";
  std::string text = it->second[static_cast<size_t>(loc.line) - 1];
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? "" : text.substr(first);
}

bool Debugger::parse_value(const std::string& text, uint32_t& value, std::string& message) const {
  int64_t v = 0;
  const Number n = read_number(text, v);
  if (n == Number::kTooLarge || (n == Number::kOk && v < INT32_MIN)) {
    message = fmt::format("{} does not fit 32 bits", text);
    return false;
  }
  if (n == Number::kOk) {
    value = static_cast<uint32_t>(v);
    return true;
  }
  return resolve(text, value, message);
}

bool Debugger::resolve(const std::string& input, uint32_t& address, std::string& message) const {
  std::string text = input;
  if (!text.empty() && text[0] == '*') text.erase(0, 1);
  if (text.empty()) {
    message = "missing address";
    return false;
  }
  // base+offset
  const size_t plus = text.find('+', 1);
  if (plus != std::string::npos) {
    uint32_t base = 0;
    int64_t offset = 0;
    if (!resolve(text.substr(0, plus), base, message)) return false;
    const std::string offset_text = text.substr(plus + 1);
    if (const Number n = read_number(offset_text, offset); n != Number::kOk) {
      message = n == Number::kTooLarge ? fmt::format("offset {} does not fit 32 bits", offset_text)
                                       : fmt::format("bad offset '{}'", offset_text);
      return false;
    }
    address = base + static_cast<uint32_t>(offset);
    return true;
  }
  int64_t v = 0;
  const Number n = read_number(text, v);
  if (n == Number::kOk) {
    if (v < 0) {
      message = fmt::format("bad address '{}'", text);
      return false;
    }
    address = static_cast<uint32_t>(v);
    return true;
  }
  if (n == Number::kTooLarge && text[0] != '-') {
    message = fmt::format("address {} does not fit 32 bits", text);
    return false;
  }
  if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-') {
    message = fmt::format("bad address '{}'", text);
    return false;
  }
  if (text[0] == '$') {
    const int r = register_index(text.substr(1));
    if (r < 0) {
      message = fmt::format("unknown register '{}'", text);
      return false;
    }
    address = register_slot(*machine_.cpu, static_cast<uint32_t>(r));
    return true;
  }
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    int64_t line = 0;
    if (!parse_number(text.substr(colon + 1), line) || line < 1) {
      message = fmt::format("bad source line '{}' (FILE:LINE)", text);
      return false;
    }
    if (map_.empty()) {
      message = fmt::format("no map loaded for '{}' (give tavik-dbg --map FILE.map)", text);
      return false;
    }
    const auto a = map_.line_address(text.substr(0, colon), static_cast<int>(line));
    if (!a) {
      message = fmt::format("no code at {}", text);
      return false;
    }
    address = *a;
    return true;
  }
  if (const auto a = map_.label(text)) {
    address = *a;
    return true;
  }
  if (const auto a = io_register_address(text)) {
    address = *a;
    return true;
  }
  message = map_.empty() ? fmt::format("unknown label '{}' (no map loaded: give tavik-dbg --map FILE.map)", text)
                         : fmt::format("unknown label '{}'", text);
  return false;
}

// --- interrupt requests -----------------------------------------------------

void Debugger::on_interrupt(int vector, int level) {
  Cpu& c = *machine_.cpu;
  const uint32_t before = c.pc;
  // The entry reads the vector and pushes the PC and the PSR through the bus.
  entering_trap_ = vector;
  c.raise_trap(vector, level);
  entering_trap_ = -1;
  if (c.pc == before) return;
  if (tracing_) {
    trace_note(fmt::format("interrupt: trap {} at level {}, from 0x{:06X} to 0x{:06X}", vector, level, before, c.pc));
    for (uint32_t i = 0; i < kTracedRegisters; ++i) trace_regs_[i] = register_slot(c, i);
  }
  pc_before_ = c.pc;
  expect_mac_reads();
}
