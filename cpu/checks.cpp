// Hardware-rule checks and their reports: faults stop the processor for good,
// warnings let it go on. Everything here is the cold path of step.
#include <fmt/format.h>

#include <cstdio>

#include "cpu/cpu.h"
#include "cpu/disassembler.h"
#include "cpu/handlers.h"
#include "cpu/opcode_table.h"

namespace tavik {

namespace {

// The text of a warning at `a`, formatted by `make` only when the last warning
// kept for that address was another one.
template <class Make>
const std::string& warning_text(Cpu& c, const char* id, uint32_t a, uint32_t key, Make make) {
  Cpu::WarningText& e = c.warning_texts.at(a);
  if (e.id != id || e.pc != a || e.key != key || e.text.empty()) {
    if (c.described_warnings >= Cpu::kDescribedWarnings) {
      static const std::string not_described = Cpu::kNotDescribed;
      return not_described;
    }
    ++c.described_warnings;
    e.id = id;
    e.pc = a;
    e.key = key;
    e.text = make();
  }
  return e.text;
}

// The disassembler's line for word w at address a, as Cpu::disassemble shows it.
std::string line_of(uint32_t a, uint16_t w) {
  return fmt::format("0x{:06X}: {:04X}  {}", a, w, disassemble_word(w, a));
}

}  // namespace

std::string Cpu::register_dump(uint32_t fault_pc) const {
  std::string out = "Registers:\n";
  for (int i = 0; i < 16; i += 4) {
    out += fmt::format("  R{:2d}={:08X}  R{:2d}={:08X}  R{:2d}={:08X}  R{:2d}={:08X}\n", i, r[i],
                       i + 1, r[i + 1], i + 2, r[i + 2], i + 3, r[i + 3]);
  }
  out += fmt::format("   PC={:08X}   SP={:08X}  PSR={:08X}\n  ALR={:08X}  AHR={:08X}\n", fault_pc,
                     sp, psr, alr, ahr);
  return out;
}

void Cpu::fault(const char* id, uint32_t at, const std::string& message) {
  Diagnostic d;
  d.severity = Diagnostic::Fault;
  d.id = id;
  d.pc = at;
  d.message = message;
  d.details = register_dump(at);
  if (sink) sink->report(d);
  faulted = true;
  halted = true;
  needs_checks = true;
}

void Cpu::warn(const char* id, uint32_t at, const std::string& message) {
  if (strict) {
    fault(id, at, message);
    return;
  }
  Diagnostic& d = warning_record;
  d.severity = Diagnostic::Warning;
  d.id = id;
  d.pc = at;
  d.message.assign(message);
  d.details.clear();
  if (sink) sink->report(d);
}

void Cpu::check_delay_slot(uint16_t w, uint32_t a) {
  if (ext_count > 0) {
    fault("delay_slot_ext", a, fmt::format("EXT prefix applied inside delay slot at 0x{:06X}", a));
    return;
  }
  // What may stand in the slot: single-cycle register operations are safe;
  // halts, division steps and register extensions are tolerated with a
  // warning; memory accesses, branches, multi-cycle operations, ext and
  // undefined words are forbidden (the slot column of isa.h).
  const Form& form = form_of(w);
  switch (form.slot) {
    case Slot::Safe:
      break;
    case Slot::Soft:
    {
      // The fetch of the disassembly takes its bus cycles whether or not the text is made.
      const uint16_t word = bus->fetch16(a);
      warn("delay_slot_soft", a, warning_text(*this, "delay_slot_soft", a, word, [&] {
             return fmt::format("delay slot at 0x{:06X}: {}", a, line_of(a, word)) +
                    " (not listed as delay-slot-safe in the manual)";
           }));
    }
      break;
    case Slot::Hard:
      fault("delay_slot_hard", a,
            fmt::format("delay slot at 0x{:06X}: {}", a, disassemble(a)) +
                " (multi-cycle, memory access, or branch \u2014 forbidden)");
      break;
  }
  if (halted) return;
  if (delay_kind != kDelayPlain && writes_sp(form, w)) {
    // Always a warning: strict mode does not promote it.
    Diagnostic d;
    d.severity = Diagnostic::Warning;
    d.id = "delay_slot_sp_clobber";
    d.pc = a;
    const uint16_t word = bus->fetch16(a);  // the disassembly's fetch, with its cycles
    const char* branch = delay_kind == kDelayCall ? "call.d" : "ret.d";
    d.message = warning_text(*this, d.id, a, word | static_cast<uint32_t>(delay_kind) << 16, [&] {
      return fmt::format(
          "{} in delay slot of {} at 0x{:06X}: SP already adjusted by branch \u2014 stack will be "
          "corrupted",
          line_of(a, word), branch, a);
    });
    if (sink) sink->report(d);
  }
}

void Cpu::report_ext_incompat(uint16_t, uint32_t a) {
  const uint16_t word = bus->fetch16(a);  // the disassembly's fetch, with its cycles
  warn("ext_incompat", a, warning_text(*this, "ext_incompat", a, word, [&] {
         return fmt::format("EXT prefix before {} at 0x{:06X}: instruction does not support EXT",
                            line_of(a, word), a);
       }));
}

void Cpu::finish_instruction(uint32_t a, bool was_in_slot) {
  Bus& b = *bus;
  if (b.fault_pending) {
    b.fault_pending = false;
    if (!faulted) report_bus_fault(a);
  }
  // The delayed branch completes after its slot. A halt or slp in the slot
  // completes it too, so that an interrupt can still wake the processor.
  if (was_in_slot && !faulted) {
    in_delay_slot = false;
    delay_kind = kDelayPlain;
    pc = delay_target;
  }
  if (trap_pending && ext_count == 0 && !in_delay_slot && !faulted) {
    trap_pending = false;
    raise_trap(pending_trap_no, pending_trap_level);
  }
}

void Cpu::report_bus_fault(uint32_t a) {
  fault("bus_fault", a, fmt::format("bus fault during instruction at 0x{:06X}", a));
}

void Cpu::report_ext_triple(uint32_t a) {
  warn("ext_triple", a, warning_text(*this, "ext_triple", a, 0, [&] {
         return fmt::format(
             "excess consecutive ext at 0x{:06X}: hardware uses 1st and latest, discards middle", a);
       }));
}

void Cpu::report_jp_d_rb(unsigned rb, uint32_t a) {
  fault("jp_d_rb", a,
        fmt::format("jp.d %r{} at 0x{:06X}: forbidden (hardware DMA bug, use jp %r{})", rb, a, rb));
}

void Cpu::report_undefined(uint16_t w, uint32_t a) {
  // The pending prefixes are taken to stand right before the undefined word.
  std::string message;
  if (ext_count >= 2) message += fmt::format("  {}\n", disassemble(a - 4));
  if (ext_count >= 1) message += fmt::format("  {}\n", disassemble(a - 2));
  message += fmt::format("  0x{:06X}: {:04X}  <undef>", a, w);
  fault("undef", a, message);
}

void Cpu::report_breakpoint(uint32_t a) const {
  std::fprintf(stderr,
               "[BKPT] hit breakpoint at 0x%06X\nRegisters:\n"
               "  R 0=%08X  R 1=%08X  R 2=%08X  R 3=%08X\n"
               "  R 4=%08X  R 5=%08X  R 6=%08X  R 7=%08X\n"
               "  R 8=%08X  R 9=%08X  R10=%08X  R11=%08X\n"
               "  R12=%08X  R13=%08X  R14=%08X  R15=%08X\n"
               "   PC=%08X   SP=%08X  PSR=%08X\n"
               "  ALR=%08X  AHR=%08X\n",
               a, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12],
               r[13], r[14], r[15], a, sp, psr, alr, ahr);
}

// The undefined instruction stops the processor; the pending prefixes stay
// as they were, so the report can show them.
void ops::undefined(Cpu& cpu, uint16_t w) { cpu.report_undefined(w, cpu.pc - 2); }

}  // namespace tavik
