// The 65536-entry opcode table and the instruction-word fields the handlers
// decode for themselves.
#pragma once

#include <cstdint>

struct Cpu;

// A handler executes one instruction word. Plain function pointers: one
// indirect call per instruction, nothing else.
using OpHandler = void (*)(Cpu& cpu, uint16_t w);

constexpr uint32_t kOpcodeCount = 0x10000;

// Indexed by the whole instruction word; filled once at start-up.
extern OpHandler opcode_table[kOpcodeCount];

// Fills the table the first time it is called (also done by a start-up
// initializer, and by every Cpu constructor in case a Cpu is built before it).
void init_opcode_table();

// Instruction-word fields.
namespace insn {
constexpr unsigned cls(uint16_t w) { return w >> 13; }
// Class 0.
constexpr unsigned op1_c0(uint16_t w) { return (w >> 9) & 0xF; }
constexpr bool delayed(uint16_t w) { return (w >> 8) & 1; }
constexpr unsigned op2_c0(uint16_t w) { return (w >> 6) & 3; }
// Classes 1, 4, 5 (op1) and 2, 3 (op1 as well, same bits).
constexpr unsigned op1(uint16_t w) { return (w >> 10) & 7; }
constexpr unsigned op2(uint16_t w) { return (w >> 8) & 3; }
constexpr unsigned rd(uint16_t w) { return w & 0xF; }
constexpr unsigned rs(uint16_t w) { return (w >> 4) & 0xF; }
constexpr uint32_t imm6(uint16_t w) { return (w >> 4) & 0x3F; }
constexpr uint32_t imm10(uint16_t w) { return w & 0x3FF; }
constexpr uint32_t imm13(uint16_t w) { return w & 0x1FFF; }
constexpr uint32_t sign8(uint16_t w) { return w & 0xFF; }

// Whether the word may follow an ext prefix without the ext_incompat warning.
constexpr bool accepts_ext(uint16_t w) {
  switch (cls(w)) {
    case 0:
      return op1_c0(w) >= 4;  // conditional branches, call and jp with sign8
    case 1:
      return op2(w) == 0 || (op2(w) == 2 && op1(w) != 3 && op1(w) != 7);
    case 2:
    case 3:
    case 6:
      return true;
    case 5:
      return op2(w) == 0 && op1(w) >= 2 && op1(w) <= 5;  // btst, bclr, bset, bnot
    default:
      return false;
  }
}
}  // namespace insn
