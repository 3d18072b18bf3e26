// The program as its source shows it: step, next and until by source line,
// list, print, and the C program's variables (the map's var and field lines)
// by name, with their members and elements.
#include <fmt/format.h>

#include <bit>

#include "cpu/handlers.h"
#include "cpu/isa.h"
#include "cpu/opcode_table.h"
#include "tools/dbg/debugger.h"
#include "tools/dbg/debugger_helpers.h"

namespace tavik {

using namespace debugger_helpers;

namespace {

// Steps by source line and shows the program's source and variables. step_lines() notes the
// starting line in line_ and calls run(); after each instruction track_calls() keeps the call
// depth and interrupt count in flow_, and then line_reached() decides from both whether a new line
// has come. The list command remembers where it ended so that a repeat goes on from there. For
// print, find_variable() turns a name with members and indexes into a Place, and format_value()
// reads memory from that Place, calling itself for structs and arrays.
enum Event : uint8_t { kNoEvent, kCall, kReturn, kRegisterJump, kInterruptReturn };

// Goes by the handler in the opcode table rather than by bit patterns. The event does not say
// whether a call is delayed; track_calls() asks insn::delayed for that.
Event event_of(uint16_t w) {
  const OpHandler h = form_of(w).handler;
  if (h == ops::call_rb || h == ops::call_sign8) return kCall;
  if (h == ops::ret) return kReturn;
  if (h == ops::jp_rb) return kRegisterJump;
  if (h == ops::reti) return kInterruptReturn;
  return kNoEvent;
}

// Goes by the text from the last dot on, in lower case only: main.c and defs.h are C files,
// start.s and a name without a dot are not.
bool is_c_file(const std::string& file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = file.substr(dot);
  return ext == ".c" || ext == ".h";
}

bool same_line(const SourceLocation& a, const SourceLocation& b) { return a.line == b.line && a.file == b.file; }

// The children of `pattern` among a variable's fields: one step deeper.
std::vector<const VariableField*> children(const Variable& v, const std::string& pattern) {
  std::vector<const VariableField*> out;
  for (const VariableField& f : v.fields) {
    // Drops the pattern's own entry and shorter paths too, so rest below has at least one
    // character.
    if (f.path.size() <= pattern.size() || f.path.compare(0, pattern.size(), pattern) != 0) continue;
    const std::string rest = f.path.substr(pattern.size());
    // For the pattern .pos, the path .pos.x is a child; .pos.x.lo is two steps down and .position
    // merely begins alike, so both are left out.
    if (rest == "[]" || (rest[0] == '.' && rest.find_first_of(".[", 1) == std::string::npos)) out.push_back(&f);
  }
  return out;
}

// format_value() opens braces at depths 0 to 7 and writes {...} below that.
constexpr int kMaxDepth = 8;
constexpr uint32_t kMaxElements = 32;  // shown of an array; the rest as "..."

}  // namespace

// --- calls, returns and lines -------------------------------------------

void Debugger::track_calls() {
  const Cpu& c = *machine_.cpu;
  const Event e = event_of(machine_.peek16(pc_before_));
  // A delayed branch takes effect after its slot, so the event waits in flow_: the slot's own
  // instruction gives kNoEvent and leaves it pending until the processor has arrived at the
  // target.
  if (e != kNoEvent) flow_.pending = e;
  if (c.in_delay_slot || flow_.pending == kNoEvent) return;
  const Event happened = static_cast<Event>(flow_.pending);
  flow_.pending = kNoEvent;
  // A register jump is a return (a C function's, translated: jp %r0) when
  // it lands just after a call.
  bool returning = happened == kReturn;
  if (happened == kRegisterJump) {
    // Landing at 0x2004 is a return if 0x2002 holds a call, or if 0x2000 holds a delayed call
    // whose slot is 0x2002. A register jump to anywhere else changes no depth.
    returning = event_of(machine_.peek16(c.pc - 2)) == kCall ||
                (event_of(machine_.peek16(c.pc - 4)) == kCall && insn::delayed(machine_.peek16(c.pc - 4)));
  }
  if (happened == kInterruptReturn) {
    // on_interrupt() added one on entry and this takes it off, leaving returning false, so the
    // reti changes no depth below.
    if (flow_.interrupts > 0) --flow_.interrupts;
    else returning = true;  // the run began in the handler
  }
  // A return at depth 0 inside a handler is ignored here, so it cannot pass for the return of the
  // function being stepped.
  if (flow_.interrupts > 0 && happened != kInterruptReturn) {
    // Inside an interrupt's handler: its calls and returns balance.
    if (happened == kCall) ++flow_.depth;
    else if (returning && flow_.depth > 0) --flow_.depth;
    return;
  }
  if (happened == kCall) {
    ++flow_.depth;
  } else if (returning) {
    // The depth counts from where the run began: if f calls g, the depth goes to 1 and back to 0
    // at g's return, and f's own return at 0 sets returned.
    if (flow_.depth > 0) --flow_.depth;
    else flow_.returned = true;
  }
}

void Debugger::start_flow() {
  flow_ = Flow{};
  // In a delayed call's or return's slot: the branch is still to come.
  const Cpu& c = *machine_.cpu;
  // The run that executed the call has ended, and its pending event was cleared with flow_.
  // Without this the call would not be counted, and its return would look like that of the current
  // function.
  if (c.in_delay_slot && c.delay_kind == kDelayCall) flow_.pending = kCall;
  if (c.in_delay_slot && c.delay_kind == kDelayRet) flow_.pending = kReturn;
}

bool Debugger::line_reached() {
  const Cpu& c = *machine_.cpu;
  // Lines inside an interrupt's handler do not count as reached; the step goes on after its reti.
  if (flow_.interrupts > 0) return false;
  bool out_of_frame = false;
  if (flow_.returned) {
    flow_.returned = false;
    // In the caller even the starting line counts as new, as when a recursive function returns to
    // a call on that same line.
    out_of_frame = true;
    // The starting address belongs to the function just left, so comparing it with addresses in
    // the caller would mean nothing.
    if (plan_.lines == RunPlan::Lines::kUntil) plan_.lines = RunPlan::Lines::kNext;
    // Back in the middle of the caller's line (the call's): that line is
    // finished first.
    const SourceLocation* here = map_.location(c.pc);
    const SourceLocation* before = map_.location(c.pc - 2);
    // The instruction before the return address is the call or its slot. If it shares the line,
    // the rest of that line still has to run, so the line becomes the new starting point.
    if (here && before && same_line(*here, *before)) {
      line_.from = *here;
      return false;
    }
  }
  // next and until pass over called functions this way; step has no such test and stops at the
  // first line inside one.
  if (plan_.lines != RunPlan::Lines::kStep && flow_.depth > 0) return false;
  const SourceLocation* loc = map_.location(c.pc);
  // Code without a line is run through, and so is assembly code when the step began in a C file.
  if (!loc || (line_.c_only && !is_c_file(loc->file))) return false;
  if (!out_of_frame && same_line(*loc, line_.from)) return false;
  // until: not back up to the loop's lines (code at lower addresses).
  if (plan_.lines == RunPlan::Lines::kUntil && c.pc <= line_.start) return false;
  // Both this stop and running out of frames end as kDone; this flag lets step_lines() tell them
  // apart.
  line_.reached = true;
  return true;
}

// Makes each of the n steps a run of its own, with line_ filled in anew from the line the last one
// ended on. The count is parsed again here because the callers pass the command on whole.
bool Debugger::step_lines(const ParsedCommand& c, RunPlan::Lines kind) {
  uint64_t n = 1;
  if (!c.args.empty() && !parse_count(c.args[0], 1, kMaxCount, n))
    return error(count_range(c.name + " N", 1, kMaxCount, c.args[0]));
  Why why = Why::kDone;
  for (uint64_t i = 0; i < n && why == Why::kDone; ++i) {
    const SourceLocation* from = map_.location(machine_.cpu->pc);
    if (!from) break;  // on code without a line: stopped there
    line_.from = *from;
    line_.start = machine_.cpu->pc;
    line_.c_only = is_c_file(from->file);
    line_.reached = false;
    RunPlan plan;
    plan.lines = kind;
    // Bounds a step that would not end, such as a loop that stays on one line.
    plan.frames = continue_frames_;
    why = run(plan);
    if (why == Why::kDone && !line_.reached) {
      say("Stopped after {} frame{} without reaching another line (the bound of a script's runs)",
          continue_frames_, continue_frames_ == 1 ? "" : "s");
      break;
    }
  }
  report(why);
  return !guest_faulted();
}

bool Debugger::cmd_until(const ParsedCommand& c) {
  if (!c.args.empty()) return error("usage: until");
  // There is no falling back to instructions as in step and next, since until compares lines.
  if (!map_.location(machine_.cpu->pc)) return error("until: no source line here (stepi and nexti go by instruction)");
  return step_lines(c, RunPlan::Lines::kUntil);
}

// With popn %r0 at 0x1000 and a C line at 0x1002 the result is 0x1002; in any other case the
// address comes back unchanged.
uint32_t Debugger::after_prologue(uint32_t address) const {
  // A C function's translated entry takes its return address into %r0
  // (popn %r0); its C lines begin after that.
  const uint16_t w = machine_.peek16(address);
  if (form_of(w).handler != ops::popn || insn::rd(w) != 0) return address;
  const SourceLocation* next = map_.location(address + 2);
  return next && is_c_file(next->file) ? address + 2 : address;
}

// --- source lines ---------------------------------------------------------

void Debugger::show_lines(const std::string& file, int first, int last, int mark) {
  const std::vector<std::string>* lines = source_lines(file);
  if (!lines || lines->empty()) return;
  // Callers may ask for a range that reaches past either end; lines count from 1, the vector from
  // 0.
  first = std::max(first, 1);
  last = std::min(last, static_cast<int>(lines->size()));
  for (int n = first; n <= last; ++n)
    say("{}{:>5}  {}", n == mark ? "=>" : "  ", n, (*lines)[static_cast<size_t>(n) - 1]);
}

bool Debugger::cmd_list(const ParsedCommand& c) {
  if (c.args.size() > 1) return error("usage: list [LOCATION]");
  std::string file;
  int line = 0;
  bool go_on = false;
  if (c.args.empty()) {
    // A plain list goes on from the last one only if no instruction has run since; otherwise it
    // starts again around the pc.
    if (list_at_ == machine_.instructions && !list_file_.empty()) {
      file = list_file_;
      line = list_next_;
      go_on = true;
    } else {
      const SourceLocation* loc = map_.location(machine_.cpu->pc);
      if (!loc) return error(fmt::format("no source line at 0x{:06X} (list LOCATION shows one)", machine_.cpu->pc));
      file = loc->file;
      line = loc->line;
    }
  } else {
    const std::string& a = c.args[0];
    const size_t colon = a.rfind(':');
    int64_t n = 0;
    // Takes main.c:42 apart at its last colon. A colon preceded by another belongs to FILE::NAME,
    // and a label spelled like this goes first.
    if (colon != std::string::npos && colon > 0 && a[colon - 1] != ':' && parse_number(a.substr(colon + 1), n) &&
        n >= 1 && !map_.label(a)) {
      file = map_.file_path(a.substr(0, colon));
      if (file.empty()) return error(fmt::format("no file '{}' in the map", a.substr(0, colon)));
      line = static_cast<int>(n);
    } else {
      uint32_t address = 0;
      std::string message;
      if (!resolve(a, address, message)) return error(message);
      // Only an argument that is itself a label is moved past the entry; other locations are taken
      // exactly.
      if (map_.label(a)) address = after_prologue(address);
      const SourceLocation* loc = map_.location(address);
      if (!loc) return error(fmt::format("no source line at 0x{:06X}", address));
      file = loc->file;
      line = loc->line;
    }
  }
  const std::vector<std::string>* lines = source_lines(file);
  if (!lines || lines->empty()) return error(fmt::format("cannot show '{}' (not found next to the map)", file));
  // Ten lines with five of them before the line asked for: 20 shows 15 to 24, and 3 shows 1 to 10.
  const int first = go_on ? line : std::max(1, line - 5);
  // Repeating list ends here: in a file of 40 lines, after 31 to 40 the next start is 41.
  if (first > static_cast<int>(lines->size()))
    return error(fmt::format("line {} is past the end of {} ({} lines)", first, file, lines->size()));
  const SourceLocation* here = map_.location(machine_.cpu->pc);
  // Zero matches no line number, so nothing is marked when the pc is in another file.
  const int mark = here && here->file == file ? here->line : 0;
  show_lines(file, first, first + 9, mark);
  list_file_ = file;
  list_next_ = first + 10;
  list_at_ = machine_.instructions;
  return true;
}

// The result points into sources_ and is null if the file has no entry there. Callers also have to
// test for an empty vector.
const std::vector<std::string>* Debugger::source_lines(const std::string& file) {
  auto it = sources_.find(file);
  if (it == sources_.end()) {
    SourceLocation loc{file, 1};
    source_text(loc);  // reads the file (or remembers that it cannot)
    it = sources_.find(file);
  }
  return it == sources_.end() ? nullptr : &it->second;
}

// --- variables ------------------------------------------------------------

bool Debugger::find_variable(const std::string& input, Place& out, std::string& message) const {
  // NAME or FILE::NAME, then .member and [index] parts.
  const size_t colons = input.rfind("::");
  const size_t name_start = colons == std::string::npos ? 0 : colons + 2;
  // The search starts after the :: so that the dot of a file name is not taken for a member:
  // main.c::tab[2].x has the name main.c::tab.
  const size_t name_end = std::min(input.find_first_of(".[", name_start), input.size());
  const std::string name = input.substr(0, name_end);
  const std::vector<const Variable*> found = map_.variables(name);
  if (found.empty()) {
    message = fmt::format("no variable '{}'", name);
    return false;
  }
  if (found.size() > 1) {
    std::string which;
    for (const Variable* v : found) which += fmt::format("{}{}::{}", which.empty() ? "" : ", ", v->file, v->name);
    message = fmt::format("'{}' is ambiguous: {}", name, which);
    return false;
  }
  const Variable& v = *found[0];
  // pattern is the path so far with each index written as [], the way the map's fields are named.
  // base is the address their offsets count from.
  out = Place{&v, v.address, v.size, v.cls, "", v.address};
  size_t at = name_end;
  while (at < input.size()) {
    if (input[at] == '.') {
      size_t end = std::min(input.find_first_of(".[", at + 1), input.size());
      const std::string member = input.substr(at, end - at);
      const VariableField* f = v.field(out.pattern + member);
      if (member.size() < 2 || !f) {
        message = fmt::format("{} has no member '{}'", input.substr(0, at), member.substr(1));
        return false;
      }
      out.pattern += member;
      // Counted from base, not from the enclosing member's address, as a field's offset already
      // includes the members above it.
      out.address = out.base + f->offset;
      out.size = f->size;
      out.cls = f->cls;
      at = end;
    } else {
      const size_t close = input.find(']', at);
      const std::string index_text = close == std::string::npos ? "" : input.substr(at + 1, close - at - 1);
      uint64_t index = 0;
      if (close == std::string::npos || !parse_count(index_text, 0, kMaxCount, index)) {
        message = fmt::format("bad index in '{}'", input);
        return false;
      }
      const VariableField* f = v.field(out.pattern + "[]");
      // The size test also keeps the division below from dividing by zero.
      if (out.cls != ValueClass::kArray || !f || f->size == 0) {
        message = fmt::format("{} is not an array", input.substr(0, at));
        return false;
      }
      const uint64_t count = out.size / f->size;
      if (index >= count) {
        message = fmt::format("index {} is out of {} (0 to {})", index, input.substr(0, at), count - 1);
        return false;
      }
      out.pattern += "[]";
      out.address += static_cast<uint32_t>(index) * f->size;
      // Offsets inside an element count from that element. With tab at 0x1000, elements of 8 bytes
      // and y at offset 4, tab[2] sets base to 0x1010 and tab[2].y is at 0x1014.
      out.base = out.address;
      out.size = f->size;
      out.cls = f->cls;
      at = close + 1;
    }
  }
  return true;
}

std::string Debugger::format_value(const Place& p, bool hex, int depth) {
  auto read = [&](uint32_t a, uint32_t n) {
    uint64_t v = 0;
    // Puts the value together lowest byte first, whatever the alignment: the bytes 34 12 give
    // 0x1234.
    for (uint32_t i = 0; i < n && i < 8; ++i) v |= uint64_t{machine_.peek8(a + i)} << (8 * i);
    return v;
  };
  switch (p.cls) {
    case ValueClass::kStruct:
    case ValueClass::kUnion:
    case ValueClass::kArray: {
      if (depth >= kMaxDepth) return "{...}";
      std::string s = "{";
      if (p.cls == ValueClass::kArray) {
        const VariableField* e = p.var->field(p.pattern + "[]");
        if (!e || e->size == 0) return "{?}";
        const uint32_t count = p.size / e->size;
        for (uint32_t i = 0; i < count && i < kMaxElements; ++i) {
          const uint32_t a = p.address + i * e->size;
          // As in find_variable(), each element becomes the base for the members inside it.
          s += (i ? ", " : "") + format_value(Place{p.var, a, e->size, e->cls, p.pattern + "[]", a}, hex, depth + 1);
        }
        if (count > kMaxElements) s += ", ...";
      } else {
        bool first = true;
        for (const VariableField* f : children(*p.var, p.pattern)) {
          if (f->path.back() == ']') continue;
          s += fmt::format("{}{} = ", first ? "" : ", ", f->path.substr(p.pattern.size() + 1));
          // The base is passed on unchanged, since a nested member's offset counts from the same
          // place as its parent's.
          s += format_value(Place{p.var, p.base + f->offset, f->size, f->cls, f->path, p.base}, hex, depth + 1);
          first = false;
        }
      }
      return s + "}";
    }
    default:
      break;
  }
  const uint32_t n = p.size;
  // Only sizes of 1, 2, 4 and 8 can be shown as a number; for 6, 6 & 5 is 4, so it goes out as
  // bytes.
  if (n == 0 || n > 8 || (n & (n - 1)) != 0 || p.cls == ValueClass::kOther) {
    // Bytes as they are in memory.
    std::string s;
    for (uint32_t i = 0; i < n && i < 64; ++i) s += fmt::format("{}{:02X}", i ? " " : "", machine_.peek8(p.address + i));
    return n > 64 ? s + " ..." : "<" + s + ">";
  }
  const uint64_t raw = read(p.address, n);
  // Comes before the choice by class, so a float or an enum also shows its raw bits, padded to its
  // size: a halfword of 18 is 0x0012.
  if (hex) return fmt::format("0x{:0{}X}", raw, 2 * n);
  switch (p.cls) {
    case ValueClass::kSigned:
    case ValueClass::kEnum: {
      // Moves the value's sign bit to bit 63 and back down: the byte 0xFF with a shift of 56
      // becomes -1.
      const unsigned shift = 64 - 8 * n;
      return fmt::format("{}", static_cast<int64_t>(raw << shift) >> shift);
    }
    case ValueClass::kBool:
      return raw == 0 ? "false" : raw == 1 ? "true" : fmt::format("{}", raw);
    case ValueClass::kFloat:
      if (n == 4) return fmt::format("{}", std::bit_cast<float>(static_cast<uint32_t>(raw)));
      if (n == 8) return fmt::format("{}", std::bit_cast<double>(raw));
      return fmt::format("0x{:0{}X}", raw, 2 * n);
    case ValueClass::kPointer: {
      const std::string name = map_.describe(static_cast<uint32_t>(raw));
      return fmt::format("0x{:06X}{}", raw, name.empty() ? "" : " <" + name + ">");
    }
    default:
      return fmt::format("{}", raw);
  }
}

bool Debugger::cmd_print(const ParsedCommand& c) {
  if (c.args.size() != 1) return error("usage: print[/x|/d] EXPRESSION");
  const bool hex = c.unit == 'x';
  const std::string& text = c.args[0];
  std::string message;
  Place p;
  const bool address_of = text[0] == '&';
  const std::string name = address_of ? text.substr(1) : text;
  // A label or constant hides a variable of the same name. If the lookup fails, message says why
  // and is weighed further down.
  if (!map_.label(name) && !map_.constant(name) && find_variable(name, p, message)) {
    if (address_of) {
      say("{} = 0x{:06X} ({} byte{}, {})", text, p.address, p.size, p.size == 1 ? "" : "s", value_class_name(p.cls));
    } else {
      say("{} = {}", text, format_value(p, hex, 0));
    }
    return true;
  }
  if (const auto v = map_.constant(name); v && !address_of) {
    // The cast shows a negative constant as its 64 bits, so -1 becomes 0xFFFFFFFFFFFFFFFF.
    if (hex) say("{} = 0x{:X}", text, static_cast<uint64_t>(*v));
    else say("{} = {}", text, *v);
    return true;
  }
  // An unknown variable may still be a register or a number, so that message is held back; an
  // ambiguous name or a bad index ends the command here.
  if (!message.empty() && message.rfind("no variable", 0) != 0) return error(message);
  uint32_t value = 0;
  std::string why;
  if (!parse_value(name, value, why)) {
    // With a map loaded, the message names all three kinds that were tried instead of labels
    // alone.
    if (why.rfind("unknown label", 0) == 0 && !map_.empty())
      return error(fmt::format("no variable, constant or label '{}'", name));
    return error(why);
  }
  const std::string label = name[0] == '$' ? "" : map_.describe(value);
  int64_t number = 0;
  // Plain numbers and $ names print as values, in decimal or as eight hex digits; the rest prints
  // as a six-digit address with its label.
  if (name[0] == '$' || parse_number(name, number)) {
    say(hex ? "{} = 0x{:08X}" : "{} = {}", text, value);
  } else {
    say("{} = 0x{:06X}{}", text, value, label.empty() ? "" : " <" + label + ">");
  }
  return true;
}

}  // namespace tavik
