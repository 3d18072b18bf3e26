// The disassembler quoted by the diagnostics: the instruction word at an
// address turned into one line of assembly text, from the word's row of the
// instruction forms (isa.h).
#include "cpu/disassembler.h"

#include <fmt/format.h>

#include "cpu/cpu.h"
#include "cpu/opcode_table.h"

namespace tavik {

namespace {

constexpr const char* kSpecialRegisters[4] = {"%psr", "%sp", "%alr", "%ahr"};

int signed_field(uint32_t v, unsigned bits) { return static_cast<int32_t>(insn::sext(v, bits)); }

// The operand text of word w of form f, "" for none.
std::string operands(const Form& f, uint16_t w, uint32_t address) {
  using namespace insn;
  switch (f.operands) {
    case Ops::None: return {};
    case Ops::Rd: return fmt::format("%r{}", rd(w));
    case Ops::Imm2: return fmt::format("{}", imm2(w));
    case Ops::Sign8:
      // The target wraps like the processor's address arithmetic.
      return fmt::format("0x{:06X}", address + 2 * sext(sign8(w), 8));
    case Ops::RdMem: return fmt::format("%r{}, [%r{}]", rd(w), rs(w));
    case Ops::RdMemInc: return fmt::format("%r{}, [%r{}]+", rd(w), rs(w));
    case Ops::MemRd: return fmt::format("[%r{}], %r{}", rs(w), rd(w));
    case Ops::MemIncRd: return fmt::format("[%r{}]+, %r{}", rs(w), rd(w));
    case Ops::RdRs: return fmt::format("%r{}, %r{}", rd(w), rs(w));
    case Ops::RdSp6: return fmt::format("%r{}, [%sp+{}]", rd(w), signed_field(imm6(w), 6) * f.size);
    case Ops::Sp6Rd: return fmt::format("[%sp+{}], %r{}", signed_field(imm6(w), 6) * f.size, rd(w));
    case Ops::RdImm6:
    case Ops::RdSign6: return fmt::format("%r{}, {}", rd(w), signed_field(imm6(w), 6));
    case Ops::SpImm10: return fmt::format("%sp, {}", imm10(w) * 4);
    case Ops::RdImm4: return fmt::format("%r{}, {}", rd(w), imm4(w));
    case Ops::Rs:
    case Ops::RsOptional: return fmt::format("%r{}", rs(w));
    case Ops::SdRs: return fmt::format("{}, %r{}", kSpecialRegisters[sd(w)], rs(w));
    case Ops::RdSs: return fmt::format("%r{}, {}", rd(w), kSpecialRegisters[ss(w)]);
    case Ops::MemImm3: return fmt::format("[%r{}], {}", rs(w), imm3(w));
    case Ops::Imm13: return fmt::format("{}", imm13(w));
  }
  return {};
}

}  // namespace

std::string disassemble_word(uint16_t w, uint32_t address) {
  init_opcode_table();
  const Form& f = form_of(w);
  const std::string text = operands(f, w, address);
  if (text.empty()) return f.mnemonic;
  return fmt::format("{}\t{}", f.mnemonic, text);
}

std::string Cpu::disassemble(uint32_t address) {
  const uint16_t w = bus->fetch16(address);
  return fmt::format("0x{:06X}: {:04X}  {}", address, w, disassemble_word(w, address));
}

}  // namespace tavik
