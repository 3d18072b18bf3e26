// The instruction reference and the editors' syntax definitions, generated.
//
// What the table of forms does not say in a column (which flags a form
// changes, the bus cycles of its data, whether it opens a delay slot) is
// observed: each form's own handler runs on a processor and a bus, and what
// it changed is written down. So the reference says what the emulator does.
#include "tools/as/reference.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "cpu/cpu.h"
#include "cpu/isa.h"
#include "memory/bus.h"
#include "machine/pfi_loader.h"
#include "memory/sst39vf.h"
#include "tools/as/assembler.h"
#include "tools/as/directives.h"
#include "tools/as/encoder.h"
#include "tools/as/source.h"

namespace tavik {

namespace tavik_as {

namespace {

// Appends `item` to a list, `separator` between items.
void join(std::string& list, std::string_view separator, std::string_view item) {
  if (!list.empty()) list.append(separator);
  list.append(item);
}

constexpr uint32_t kFlagBits = kPsrN | kPsrZ | kPsrV | kPsrC;

bool defined(const Form& f) { return f.handler != ops::undefined; }

// ---------------------------------------------------------------------------
// Observation of the handlers

struct Observed {
  uint32_t flags = 0;        // PSR flag bits some run changed
  uint32_t data_cycles = 0;  // bus cycles of the data accesses, data in SRAM without wait cycles
  uint32_t iram_cycles = 0;  // the same with the data in internal RAM (mac's floor)
  bool delays = false;       // left the processor in a delay slot
  bool faults = false;       // stopped the processor (jp.d %rb)
};

// The words a form is run with: the base or source register %r1 (%r0 for
// forms that name one register in bits 7-4: mac's count), the destination
// `rd` (%r0 when measuring, so that pushn and popn move one register; the
// special register of that number for ld.w %sd, %rs), the immediate bits
// above them all 0 or all 1.
uint16_t trial_word(const Form& f, unsigned rd, bool high_ones) {
  const bool rs_is_count = f.operands == Ops::Rs || f.operands == Ops::RsOptional;
  uint16_t free_bits = static_cast<uint16_t>(insn::rs.put(rs_is_count ? 0 : 1) | insn::rd.put(rd));
  if (high_ones) free_bits |= 0xFF00;
  return static_cast<uint16_t>(f.match | (free_bits & ~f.mask));
}

struct Bench {
  Bus bus{kDefaultSramSize, static_cast<int32_t>(kDefaultFlashSize)};
  Cpu cpu{bus};

  Bench() {
    bus.sink = nullptr;
    cpu.sink = nullptr;
    bus.sram_wait = 0;
    bus.flash_wait = 0;
  }

  // Runs word w from a fresh state; returns the data cycles.
  uint32_t run(const Form& f, uint16_t w, uint32_t rs_value, uint32_t rd_value, uint32_t psr,
               uint32_t data = kSramBase) {
    for (uint32_t& x : cpu.r) x = data + 0x100;
    cpu.r[0] = 1;  // mac's count
    cpu.r[1] = rs_value;
    cpu.r[2] = rd_value;
    cpu.sp = data + 0x800;
    cpu.psr = psr;
    cpu.alr = 3;
    cpu.ahr = 0;
    cpu.pc = 0x1002;
    cpu.ext_count = 0;
    cpu.halted = cpu.faulted = cpu.in_delay_slot = cpu.trap_pending = false;
    cpu.halt_mode = kNotHalted;
    cpu.delay_kind = kDelayPlain;
    cpu.ttbr = kResetTtbr;
    bus.fault_pending = false;
    const uint32_t before = bus.cycles;
    f.handler(cpu, w);
    return bus.cycles - before;
  }
};

Observed observe(Bench& b, const Form& f) {
  Observed o;
  const uint32_t base = kSramBase + 0x100;
  o.data_cycles = b.run(f, trial_word(f, 0, false), base, base, 0);
  o.faults = b.cpu.faulted;
  const uint32_t iram = 0x800;
  o.iram_cycles = b.run(f, trial_word(f, 0, false), iram + 0x100, iram + 0x100, 0, iram);
  static constexpr uint32_t kValues[] = {0, 1, 2, 0x40, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (const auto& [rd, high_ones] : {std::pair{2u, false}, std::pair{2u, true}, std::pair{0u, false}}) {
    const uint16_t w = trial_word(f, rd, high_ones);
    for (uint32_t psr = 0; psr <= kFlagBits; ++psr) {  // every combination of the four flags
      for (uint32_t a : kValues) {
        for (uint32_t c : kValues) {
          b.run(f, w, a, c, psr);
          o.flags |= (b.cpu.psr ^ psr) & kFlagBits;
          o.delays = o.delays || b.cpu.in_delay_slot;
        }
      }
    }
  }
  return o;
}

std::string flag_text(uint32_t flags) {
  std::string out;
  const std::pair<uint32_t, const char*> names[] = {{kPsrN, "N"}, {kPsrZ, "Z"}, {kPsrV, "V"}, {kPsrC, "C"}};
  for (const auto& [bit, name] : names) {
    if (flags & bit) join(out, " ", name);
  }
  return out.empty() ? "-" : out;
}

// ---------------------------------------------------------------------------
// Encodings

// The letter of each operand field in the encoding diagrams.
struct Letter {
  insn::Field field;
  char letter;
};
std::vector<Letter> letters(Ops ops) {
  switch (ops) {
    case Ops::None: return {};
    case Ops::Rd: return {{insn::rd, 'd'}};
    case Ops::Imm2: return {{insn::imm2, 'i'}};
    case Ops::Sign8: return {{insn::sign8, 'i'}};
    case Ops::RdMem:
    case Ops::RdMemInc: return {{insn::rs, 'b'}, {insn::rd, 'd'}};
    case Ops::MemRd:
    case Ops::MemIncRd: return {{insn::rs, 'b'}, {insn::rd, 's'}};
    case Ops::RdRs: return {{insn::rs, 's'}, {insn::rd, 'd'}};
    case Ops::RdSp6:
    case Ops::RdImm6:
    case Ops::RdSign6: return {{insn::imm6, 'i'}, {insn::rd, 'd'}};
    case Ops::Sp6Rd: return {{insn::imm6, 'i'}, {insn::rd, 's'}};
    case Ops::SpImm10: return {{insn::imm10, 'i'}};
    case Ops::RdImm4: return {{insn::imm4, 'i'}, {insn::rd, 'd'}};
    case Ops::Rs:
    case Ops::RsOptional: return {{insn::rs, 's'}};
    case Ops::SdRs: return {{insn::rs, 's'}, {insn::sd, 'S'}};
    case Ops::RdSs: return {{insn::ss, 'S'}, {insn::rd, 'd'}};
    case Ops::MemImm3: return {{insn::rs, 'b'}, {insn::imm3, 'i'}};
    case Ops::Imm13: return {{insn::imm13, 'i'}};
  }
  return {};
}

// "0011 0000 bbbb dddd": fixed bits, operand fields by letter, '-' for bits
// the processor ignores.
std::string encoding(const Form& f) {
  std::string out;
  const std::vector<Letter> fields = letters(f.operands);
  for (int bit = 15; bit >= 0; --bit) {
    char c = '-';
    if (f.mask & (1u << bit)) {
      c = (f.match & (1u << bit)) ? '1' : '0';
    } else {
      for (const Letter& l : fields) {
        if (static_cast<unsigned>(bit) >= l.field.shift && static_cast<unsigned>(bit) < l.field.shift + l.field.bits) {
          c = l.letter;
        }
      }
    }
    out.push_back(c);
    if (bit % 4 == 0 && bit > 0) out.push_back(' ');
  }
  return out;
}

std::string cell(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string syntax_of(const char* mnemonic, const Form& f) {
  const std::string s = describe_operands(f).syntax;
  return s.empty() ? std::string(mnemonic) : fmt::format("{} {}", mnemonic, s);
}

std::string hex(uint32_t v, int digits = 6) { return fmt::format("0x{:0{}X}", v, digits); }

std::string size_text(uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

// The pffs_end tavik-as writes for a one-instruction program.
uint32_t smallest_image_flash_end() {
  const Program p = assemble_image("start: halt\n");
  const std::vector<uint8_t> pfi = make_pfi(p);
  return pfi_le32(pfi.data() + 8 + 28);
}

// ---------------------------------------------------------------------------
// docs/isa.md

// What a fetch and each data access costs in each area, as the bus charges it.
std::string timing_table() {
  Bus bus{kDefaultSramSize, static_cast<int32_t>(kDefaultFlashSize)};
  bus.sink = nullptr;
  const uint32_t reset_wait = bus.sram_wait;
  std::string o = "| area | W | fetch | byte or halfword read | byte or halfword write | word read | word write |\n";
  o += "|---|---|---|---|---|---|---|\n";
  const auto row = [&](const char* name, uint32_t address, uint32_t wait, bool waits) {
    bus.sram_wait = bus.flash_wait = wait;
    uint32_t fetch = 0;
    bus.fetch16(address, fetch);
    const BusRegion r = bus.region(address);
    o += fmt::format("| {} | {} | {} | {} | {} | {} | {} |\n", name, waits ? std::to_string(wait) : "-", fetch,
                     r.read_cycles, r.write_cycles, 2 * r.read_cycles, 2 * r.write_cycles);
  };
  row("internal RAM", 0x1000, 0, false);
  row("IO registers", kIoBase, 0, false);
  for (uint32_t wait : {0u, reset_wait}) row("SRAM", kSramBase, wait, true);
  for (uint32_t wait : {0u, reset_wait}) row("flash", kFlashBase, wait, true);
  o += fmt::format("\nAfter a reset W = {} for both SRAM and flash.\n", reset_wait);
  return o;
}

std::string reference() {
  std::string o;
  const auto line = [&o](std::string_view s = {}) {
    o += s;
    o += '\n';
  };
  line("# Instruction reference");
  line();
  line(fmt::format("Generated from the instruction forms (`cpu/isa.h`), the assembler's tables (`tools/as/`) and the "
                   "memory map's constants by `tavik-isadoc`; do not edit. After changing any of them run `{}`; a "
                   "test fails while this file differs from what they give.",
                   kRegenerateCommand));
  line();
  line("The flags, the data cycles and which branches open a delay slot are not columns of the table: each form's "
       "handler is run and what it changed is written here.");
  line();

  line("## Registers and operands");
  line();
  line(fmt::format("- Registers: {}. `%sp` is also the base of `[%sp+N]` and the operand of `add`/`sub %sp, N`.",
                   register_list()));
  line(fmt::format("- Special registers (`ld.w %sd, %rs`, `ld.w %rd, %ss`): {}.", special_register_list()));
  line("- Memory operands: `[%rb]`, `[%rb+N]`, `[%rb]+` (the register steps on by the access size after the "
       "access), `[%sp+N]`.");
  line("- In the encodings: `d` destination register, `s` source register, `b` base register, `S` special "
       "register, `i` immediate, `-` ignored.");
  line("- `N` in the syntax is an expression; the assembler adds the `ext` prefixes a value needs and refuses a "
       "value no encoding holds, naming the range.");
  line();

  line("## ext prefixes");
  line();
  const Form& ext = form_with(ops::ext);
  line(fmt::format("`{} N` ({}) holds 13 bits that the next instruction joins to its own field. One or two "
                   "prefixes may stand before a form marked \"ext: yes\" below; before any other form the processor "
                   "warns and ignores them. A prefix may not stand in a delay slot (the processor faults).",
                   ext.mnemonic, cell(encoding(ext))));
  line();

  line("## Delay slots");
  line();
  std::string delayed;
  Bench bench;
  std::vector<Observed> seen;
  for (const Form& f : kForms) seen.push_back(defined(f) ? observe(bench, f) : Observed{});
  for (size_t i = 0; i < kFormCount; ++i) {
    const Form& f = kForms[i];
    if (!defined(f)) continue;
    const std::string s = fmt::format("`{}`", syntax_of(f.mnemonic, f));
    if (seen[i].delays) join(delayed, ", ", s);
  }
  line(fmt::format("These run the next instruction, the delay slot, before they branch: {}. `jp.d %rd` is not one of "
                   "them: the processor faults on it (write `jp %rd`).",
                   delayed));
  line();
  line("What may stand in the slot is each form's column below: **allowed**; **warned** (the processor goes on, "
       "with a warning: not listed as delay-slot-safe); **faults** (memory accesses, branches, multi-cycle "
       "instructions, `ext`). A form that changes `%sp` in the slot of `call.d` or `ret.d`, whose `%sp` has moved "
       "already, corrupts the stack (a warning):");
  std::string sp_writers;
  for (const Form& f : kForms) {
    if (!defined(f)) continue;
    const uint16_t w = static_cast<uint16_t>(f.match | (f.operands == Ops::SdRs ? insn::rd.put(insn::kSpecialSp) : 0));
    if (writes_sp(f, w)) {
      join(sp_writers, ", ",
           fmt::format("`{}`", f.operands == Ops::SdRs ? fmt::format("{} %sp, %rs", f.mnemonic)
                                                       : syntax_of(f.mnemonic, f)));
    }
  }
  line(sp_writers + ".");
  line();
  line("tavik-as warns about each of these where the source shows it.");
  line();

  line("## Timing");
  line();
  line("An instruction takes the bus cycles of its fetch and of its data accesses, by the area they are in (W: "
       "the area's wait cycles, set through the bus control unit):");
  line();
  line(timing_table());
  line("The \"data\" column below gives each form's data cycles with its data in SRAM at W = 0: `pushn`/`popn` "
       "as `%r0`, one register (each further one adds as much), `mac` for one product (which costs cycles even in "
       "internal RAM).");
  line();

  line("## The forms");
  line();
  line("Values and what `ext` prefixes do are under \"Operands\" below.");
  line();
  line("| instruction | encoding | ext | in a delay slot | flags | data |");
  line("|---|---|---|---|---|---|");
  for (size_t i = 0; i < kFormCount; ++i) {
    const Form& f = kForms[i];
    if (!defined(f)) continue;
    const OperandsInfo info = describe_operands(f);
    std::string name = fmt::format("`{}`", syntax_of(f.mnemonic, f));
    if (f.alias) name += fmt::format(", also `{}`", syntax_of(f.alias, f));
    if (seen[i].delays) name += " (delayed)";
    if (seen[i].faults) name += " (faults)";
    const char* slot = f.slot == Slot::Safe ? "allowed" : f.slot == Slot::Soft ? "warned" : "faults";
    line(fmt::format("| {} | `{}` | {} | {} | {} | {} |", cell(name), encoding(f), f.takes_ext ? "yes" : "no", slot,
                     flag_text(seen[i].flags),
                     !seen[i].data_cycles   ? std::string("-")
                     : seen[i].iram_cycles ? fmt::format("{} ({} in internal RAM)", seen[i].data_cycles,
                                                         seen[i].iram_cycles)
                                           : std::to_string(seen[i].data_cycles)));
    (void)info;
  }
  line();
  line("## Operands");
  line();
  line("| written | values | with ext prefixes | forms |");
  line("|---|---|---|---|");
  // One row for each way of writing the operands, with the mnemonics that take it.
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Form& f : kForms) {
    if (!defined(f)) continue;
    const OperandsInfo info = describe_operands(f);
    if (info.syntax.empty()) continue;
    const std::string r = fmt::format("| `{}` | {} | {} |", cell(info.syntax), cell(info.values.empty() ? "-" : info.values),
                                      cell(info.ext.empty() ? "-" : info.ext));
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.first == r; });
    if (it == rows.end()) it = rows.insert(rows.end(), {r, ""});
    const std::string name = fmt::format("`{}`", f.mnemonic);
    if (it->second.find(name) == std::string::npos) join(it->second, ", ", name);
  }
  for (const auto& [r, forms] : rows) line(fmt::format("{} {} |", r, forms));
  line();
  line("`li %rd, N` (N: -2147483648..4294967295) is the assembler's: always `ext`, `ext`, `ld.w %rd, N`.");
  line();
  line("## Undefined words");
  line();
  line("Every other word is undefined: the processor stops with a fault on it.");
  line();
  line("| encoding |");
  line("|---|");
  for (const Form& f : kForms) {
    if (!defined(f)) line(fmt::format("| `{}` |", encoding(f)));
  }
  line();

  line("## Directives");
  line();
  line("| directive | meaning |");
  line("|---|---|");
  for (const DirectiveInfo& d : directives()) {
    const std::string written = *d.operands ? fmt::format("{} {}", d.name, d.operands) : std::string(d.name);
    line(fmt::format("| `{}` | {} |", cell(written), cell(d.meaning)));
  }
  line();

  line("## Memory map");
  line();
  line("| addresses | size | what |");
  line("|---|---|---|");
  line(fmt::format("| {}-{} | {} | internal RAM: no wait cycles |", hex(0), hex(kIramSize - 1), size_text(kIramSize)));
  line(fmt::format("| {}-{} | {} | shows {}-{} again |", hex(kIramSize), hex(kIramMirrorEnd - 1),
                   size_text(kIramMirrorEnd - kIramSize), hex(0), hex(kIramMirrorEnd - kIramSize - 1)));
  line(fmt::format("| {}-{} | {} | IO registers (the first at {}; below {} every 64 KiB shows the same registers) |",
                   hex(kIoStart), hex(kIoEnd - 1), size_text(kIoEnd - kIoStart), hex(kIoBase), hex(kIoFoldEnd)));
  line(fmt::format("| {}-{} | {} | SRAM window: the fitted SRAM, {} unless the image's header asks for another size "
                   "(`sram_base`..`sram_limit`); reads past it give 0xFF |",
                   hex(kSramBase), hex(kSramBase + kSramWindow - 1), size_text(kSramWindow),
                   size_text(kDefaultSramSize)));
  line(fmt::format("| {}-{} | up to {} | flash: the image's header sets its end (`pffs_end`), {} when it does not |",
                   hex(kFlashBase), hex(kFlashBase + kMaxFlashSize - 1), size_text(kMaxFlashSize),
                   size_text(kDefaultFlashSize)));
  line();
  line(fmt::format("The reset vector is the word at {} (tavik-as puts the address of `start` there); the trap table "
                   "starts at {} after a reset.",
                   hex(kResetVector), hex(kResetTtbr)));
  line();
  const uint32_t end = smallest_image_flash_end();
  line(fmt::format("**Saves.** What a program writes to its flash is what persists (a frontend's save memory holds "
                   "the image header and the whole flash). The chip erases in sectors of {} (blocks of {}) and "
                   "programs halfwords; keep saved data in whole sectors of their own, after the program and below "
                   "the flash's end. tavik-as sets the end to the program's end rounded up to {} (for a small program "
                   "{}: saves may go in the sectors from the program's end up to {}); the chip holds {} up to that "
                   "size, else {}.",
                   size_text(Sst39vf::kSectorSize), size_text(Sst39vf::kBlockSize), size_text(end - kFlashBase),
                   hex(end), hex(end - 1), size_text(pfi_chip_size(end - kFlashBase)),
                   size_text(pfi_chip_size(kMaxFlashSize))));
  return o;
}

// ---------------------------------------------------------------------------
// Editors

std::string regex_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view(".\\+*?[^]$(){}|").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Longest first, so that no name stops short at a prefix of another.
std::string alternation(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  std::string out;
  for (const std::string& n : names) join(out, "|", regex_escape(n));
  return out;
}

std::vector<std::string> directive_names() {
  std::vector<std::string> names;
  for (const DirectiveInfo& d : directives()) names.emplace_back(d.name);
  return names;
}

std::vector<std::string> register_names() {
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) names.push_back(fmt::format("%r{}", i));
  for (const SpecialRegister& r : special_registers()) names.emplace_back(r.name);
  return names;
}

// A statement's start: blanks and labels (capture 1).
constexpr const char* kStatementStart = "^\\s*((?:(?:[A-Za-z_.$][\\w.$]*|\\d+):\\s*)*)";
constexpr const char* kWordEnd = "(?=\\s|$|;|#|//)";

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string textmate() {
  std::string o = "{\n";
  o += "  \"$comment\": \"tavik-as assembly. Generated by tavik-isadoc from cpu/isa.h and the assembler's tables; do "
       "not edit.\",\n";
  o += "  \"name\": \"tavik assembly\",\n  \"scopeName\": \"source.tavik-asm\",\n";
  o += "  \"fileTypes\": [\"s\", \"inc\"],\n  \"patterns\": [\n";
  const std::vector<GrammarRule> rules = grammar_rules();
  for (size_t i = 0; i < rules.size(); ++i) {
    o += fmt::format("    {{ \"include\": \"#{}\" }}{}\n", rules[i].key, i + 1 < rules.size() ? "," : "");
  }
  o += "  ],\n  \"repository\": {\n";
  for (size_t i = 0; i < rules.size(); ++i) {
    const GrammarRule& r = rules[i];
    const std::string match = (r.ignore_case ? "(?i)" : "") + r.regex;
    o += fmt::format("    {}: {{\n", json_string(r.key));
    if (r.group == 0) {
      o += fmt::format("      \"name\": {},\n      \"match\": {}\n", json_string(r.scope), json_string(match));
    } else if (r.label_group != 0) {
      o += fmt::format("      \"match\": {},\n      \"captures\": {{\n", json_string(match));
      o += fmt::format("        \"{}\": {{ \"name\": \"entity.name.label.tavik-asm\" }},\n", r.label_group);
      o += fmt::format("        \"{}\": {{ \"name\": {} }}\n      }}\n", r.group, json_string(r.scope));
    } else {
      o += fmt::format("      \"match\": {},\n      \"captures\": {{ \"{}\": {{ \"name\": {} }} }}\n",
                       json_string(match), r.group, json_string(r.scope));
    }
    o += fmt::format("    }}{}\n", i + 1 < rules.size() ? "," : "");
  }
  o += "  }\n}\n";
  return o;
}

std::string vim() {
  std::string o;
  o += "\" Vim syntax file for tavik-as assembly.\n";
  o += "\" Generated by tavik-isadoc from cpu/isa.h and the assembler's tables; do not edit.\n";
  o += "\" Install: copy to ~/.vim/syntax/tavik-asm.vim and `:set filetype=tavik-asm`\n";
  o += "\" (or `au BufRead,BufNewFile *.s setfiletype tavik-asm` in ~/.vimrc).\n";
  o += "if exists(\"b:current_syntax\")\n  finish\nendif\n\n";
  o += "syn case ignore\nsyn iskeyword @,48-57,_,.,$\n\n";
  const auto keywords = [&o](const char* group, const std::vector<std::string>& names) {
    std::string row;
    for (const std::string& n : names) {
      if (row.size() + n.size() > 90) {
        o += fmt::format("syn keyword {} {}\n", group, row);
        row.clear();
      }
      join(row, " ", n);
    }
    if (!row.empty()) o += fmt::format("syn keyword {} {}\n", group, row);
  };
  keywords("tavikMnemonic", mnemonics());
  keywords("tavikDirective", directive_names());
  std::string regs;
  std::vector<std::string> names = register_names();
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  for (const std::string& r : names) join(regs, "\\|", std::string_view(r).substr(1));
  o += "\n";
  o += fmt::format("syn match tavikRegister \"%\\%({}\\)\\>\"\n", regs);
  o += "syn match tavikNumber \"\\<\\%(0x\\x\\+\\|0b[01]\\+\\|\\d\\+\\)\\>\"\n";
  o += "syn match tavikLocalRef \"\\<\\d\\+[bf]\\>\"\n";
  o += "syn match tavikLabel \"^\\s*\\%([A-Za-z_.$][A-Za-z0-9_.$]*\\|\\d\\+\\):\"\n";
  o += "syn match tavikMacroArg \"\\\\\\%(@\\|()\\|\\h\\w*\\)\"\n";
  o += "syn match tavikCharacter \"'\\%([^'\\\\]\\|\\\\.\\|\\\\x\\x\\+\\|\\\\\\o\\{1,3}\\)'\"\n";
  o += "syn region tavikString start=+\"+ skip=+\\\\.+ end=+\"+ oneline\n";
  o += "syn match tavikComment \"\\%(;\\|#\\|//\\).*$\"\n\n";
  const std::pair<const char*, const char*> links[] = {
      {"tavikMnemonic", "Statement"}, {"tavikDirective", "PreProc"}, {"tavikRegister", "Identifier"},
      {"tavikNumber", "Number"},      {"tavikLocalRef", "Label"},    {"tavikLabel", "Label"},
      {"tavikMacroArg", "Special"},   {"tavikCharacter", "Character"}, {"tavikString", "String"},
      {"tavikComment", "Comment"}};
  for (const auto& [group, to] : links) o += fmt::format("hi def link {} {}\n", group, to);
  o += "\nlet b:current_syntax = \"tavik-asm\"\n";
  return o;
}

}  // namespace

std::vector<GrammarRule> grammar_rules() {
  std::vector<GrammarRule> r;
  r.push_back({"comment", "comment.line.tavik-asm", "(?:;|#|//).*$", false, 0});
  r.push_back({"string", "string.quoted.double.tavik-asm", "\"(?:[^\"\\\\]|\\\\.)*\"", false, 0});
  r.push_back({"character", "constant.character.tavik-asm", "'(?:[^'\\\\]|\\\\(?:x[0-9A-Fa-f]+|[0-7]{1,3}|.))'",
               false, 0});
  r.push_back({"directive", "keyword.control.directive.tavik-asm",
               std::string(kStatementStart) + "(" + alternation(directive_names()) + ")" + kWordEnd, true, 2, 1});
  r.push_back({"mnemonic", "keyword.mnemonic.tavik-asm",
               std::string(kStatementStart) + "(" + alternation(mnemonics()) + ")" + kWordEnd, true, 2, 1});
  r.push_back({"label", "entity.name.label.tavik-asm", "^\\s*((?:[A-Za-z_.$][\\w.$]*|\\d+):)", false, 1});
  r.push_back({"register", "variable.language.register.tavik-asm",
               fmt::format("({})(?![\\w.$])", alternation(register_names())), true, 1});
  r.push_back({"number", "constant.numeric.tavik-asm", "\\b(?:0x[0-9A-Fa-f]+|0b[01]+|\\d+)\\b", true, 0});
  r.push_back({"local-label-reference", "entity.name.label.reference.tavik-asm", "\\b\\d+[bf]\\b", true, 0});
  r.push_back({"macro-argument", "variable.parameter.tavik-asm", "\\\\(?:@|\\(\\)|[A-Za-z_]\\w*)", false, 0});
  return r;
}

std::vector<GeneratedFile> generated_files() {
  return {
      {"docs/isa.md", reference()},
      {"docs/editors/tavik-asm.tmLanguage.json", textmate()},
      {"docs/editors/tavik-asm.vim", vim()},
  };
}

}  // namespace tavik_as

}  // namespace tavik
