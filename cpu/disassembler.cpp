// The disassembler quoted by the diagnostics: the instruction word at an
// address turned into one line of assembly text.
#include "cpu/disassembler.h"

#include <fmt/format.h>

#include "cpu/cpu.h"

namespace {

constexpr const char* kBranches[12] = {"jrgt", "jrge",  "jrlt", "jrle", "jrugt", "jruge",
                                       "jrult", "jrule", "jreq", "jrne", "call",  "jp"};
constexpr const char* kMemory[8] = {"ld.b", "ld.ub", "ld.h", "ld.uh",
                                    "ld.w", "st.b",  "st.h", "st.w"};
constexpr const char* kRegisterAlu[8] = {"add", "sub", "cmp", "ld.w", "and", "or", "xor", "not"};
constexpr const char* kShifts[8] = {"?", "?", "srl", "sll", "sra", "sla", "rr", "rl"};
constexpr const char* kScans[8] = {"?", "?", "scan0", "scan1", "swap", "mirror", "?", "?"};
constexpr const char* kDivisions[8] = {"?", "?", "div0s", "div0u", "div1", "div2s", "div3s", "?"};
constexpr const char* kSpecialRegisters[4] = {"%psr", "%sp", "%alr", "%ahr"};
constexpr const char* kBitOps[4] = {"btst", "bclr", "bset", "bnot"};
constexpr const char* kExtensions[4] = {"ld.b", "ld.ub", "ld.h", "ld.uh"};
constexpr const char* kMultiplications[4] = {"mlt.h", "mltu.h", "mlt.w", "mltu.w"};
constexpr int kSpAccessSize[8] = {1, 1, 2, 2, 4, 1, 2, 4};

int sign_extend6(unsigned v) { return static_cast<int>(v & 0x3F) - ((v & 0x20) ? 64 : 0); }
int sign_extend8(unsigned v) { return static_cast<int>(v & 0xFF) - ((v & 0x80) ? 256 : 0); }

std::string class0(uint16_t w, uint32_t address) {
  const unsigned op1 = (w >> 9) & 0xF;
  const unsigned op2 = (w >> 6) & 3;
  const unsigned reg = w & 0xF;
  const char* sfx = (w & 0x100) ? ".d" : "";
  switch (op1) {
    case 0: {
      constexpr const char* kSystem[4] = {"nop", "slp", "halt", "?0a_0_3"};
      return kSystem[op2];
    }
    case 1:
      switch (op2) {
        case 0: return fmt::format("pushn\t%r{}", reg);
        case 1: return fmt::format("popn\t%r{}", reg);
        case 2: return "?0a_1";
        default: return fmt::format("jpr{}\t%r{}", sfx, reg);
      }
    case 2:
      switch (op2) {
        case 0: return "brk";
        case 1: return "retd";
        case 2: return fmt::format("int\t{}", w & 3);
        default: return "reti";
      }
    case 3:
      switch (op2) {
        case 0: return fmt::format("call{}\t%r{}", sfx, reg);
        case 1: return fmt::format("ret{}", sfx);
        case 2: return fmt::format("jp{}\t%r{}", sfx, reg);
        default: return "?0a_3_3";
      }
    default: {
      // The target wraps like the processor's address arithmetic.
      const uint32_t target = address + static_cast<uint32_t>(2 * sign_extend8(w));
      return fmt::format("{}{}\t0x{:06X}", kBranches[op1 - 4], sfx, target);
    }
  }
}

std::string class1(uint16_t w) {
  const unsigned op1 = (w >> 10) & 7;
  const unsigned op2 = (w >> 8) & 3;
  const unsigned hi = (w >> 4) & 0xF;  // rs of an ALU op, rb of a memory access
  const unsigned lo = w & 0xF;         // rd, or rs of a store
  if (op2 == 2) return fmt::format("{}\t%r{}, %r{}", kRegisterAlu[op1], lo, hi);
  const char* m = op2 == 1 ? "+" : "";
  if (op1 < 4) return fmt::format("{}\t%r{}, [%r{}]{}", kExtensions[op1], lo, hi, m);
  if (op1 == 4) return fmt::format("ld.w\t%r{}, [%r{}]{}", lo, hi, m);
  // Stores by register are written with the ld mnemonics, the memory operand first.
  constexpr const char* kStores[3] = {"ld.b", "ld.h", "ld.w"};
  return fmt::format("{}\t[%r{}]{}, %r{}", kStores[op1 - 5], hi, m, lo);
}

std::string class2(uint16_t w) {
  const unsigned op1 = (w >> 10) & 7;
  const unsigned reg = w & 0xF;
  const int offset = sign_extend6(w >> 4) * kSpAccessSize[op1];
  if (op1 < 5) return fmt::format("{}\t%r{}, [%sp+{}]", kMemory[op1], reg, offset);
  return fmt::format("{}\t[%sp+{}], %r{}", kMemory[op1], offset, reg);
}

std::string class3(uint16_t w) {
  return fmt::format("{}\t%r{}, {}", kRegisterAlu[(w >> 10) & 7], w & 0xF, sign_extend6(w >> 4));
}

std::string class4(uint16_t w) {
  const unsigned op1 = (w >> 10) & 7;
  const unsigned op2 = (w >> 8) & 3;
  const unsigned hi = (w >> 4) & 0xF;
  const unsigned lo = w & 0xF;
  if (op1 < 2) return fmt::format("{}\t%sp, {}", op1 == 0 ? "add" : "sub", (w & 0x3FF) * 4);
  switch (op2) {
    case 0: return fmt::format("{}\t%r{}, {}", kShifts[op1], lo, hi);
    case 1: return fmt::format("{}\t%r{}, %r{}", kShifts[op1], lo, hi);
    case 2: return fmt::format("{}\t%r{}, %r{}", kScans[op1], lo, hi);
    default: return fmt::format("{}\t%r{}", kDivisions[op1], hi);
  }
}

std::string class5(uint16_t w) {
  const unsigned op1 = (w >> 10) & 7;
  const unsigned op2 = (w >> 8) & 3;
  const unsigned hi = (w >> 4) & 0xF;
  const unsigned lo = w & 0xF;
  switch (op2) {
    case 0:
      switch (op1) {
        case 0: return fmt::format("ld.w\t{}, %r{}", kSpecialRegisters[w & 3], hi);
        case 1: return fmt::format("ld.w\t%r{}, {}", lo, kSpecialRegisters[hi & 3]);
        case 6: return fmt::format("adc\t%r{}, %r{}", lo, hi);
        case 7: return fmt::format("sbc\t%r{}, %r{}", lo, hi);
        default: return fmt::format("{}\t[%r{}], {}", kBitOps[op1 - 2], hi, w & 7);
      }
    case 1:
      if (op1 < 4) return fmt::format("{}\t%r{}, %r{}", kExtensions[op1], lo, hi);
      return fmt::format("?5_{}{}", op1, 1);
    case 2:
      if (op1 < 4) return fmt::format("{}\t%r{}, %r{}", kMultiplications[op1], lo, hi);
      if (op1 == 4) return fmt::format("mac\t%r{}", hi);
      return fmt::format("?5_{}{}", op1, 2);
    default:
      return fmt::format("?5_{}{}", op1, 3);
  }
}

}  // namespace

std::string disassemble_word(uint16_t w, uint32_t address) {
  switch (w >> 13) {
    case 0: return class0(w, address);
    case 1: return class1(w);
    case 2: return class2(w);
    case 3: return class3(w);
    case 4: return class4(w);
    case 5: return class5(w);
    case 6: return fmt::format("ext\t{}", w & 0x1FFF);
    default: return fmt::format("?cls{}", 7);
  }
}

std::string Cpu::disassemble(uint32_t address) {
  const uint16_t w = bus->fetch16(address);
  return fmt::format("0x{:06X}: {:04X}  {}", address, w, disassemble_word(w, address));
}
