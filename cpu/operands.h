// The immediate forms that pending ext prefixes build (the first and the latest
// prefix, e0 and e1), and the small helpers the handlers share.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/isa.h"

namespace tavik {

namespace operands {

using insn::sext;

// Register offset (loads/stores by [%rb], bit operations, three-operand ALU): zero-extended.
inline uint32_t reg_offset(const Cpu& c) {
  switch (c.ext_count) {
    case 0: return 0;
    case 1: return c.ext_imm[0];
    default: return c.ext_imm[0] << 13 | c.ext_imm[1];
  }
}

// Unsigned imm6 (add/sub %rd,imm6).
inline uint32_t imm6(const Cpu& c, uint32_t imm) {
  switch (c.ext_count) {
    case 0: return imm;
    case 1: return c.ext_imm[0] << 6 | imm;
    default: return c.ext_imm[0] << 19 | c.ext_imm[1] << 6 | imm;
  }
}

// Signed sign6 (cmp, ld.w, and, or, xor, not with an immediate).
inline uint32_t sign6(const Cpu& c, uint32_t imm) {
  switch (c.ext_count) {
    case 0: return sext(imm, 6);
    case 1: return sext(c.ext_imm[0] << 6 | imm, 19);
    default: return c.ext_imm[0] << 19 | c.ext_imm[1] << 6 | imm;
  }
}

// [%sp+imm6]: scaled by the access size without a prefix, unscaled with one.
inline uint32_t sp_offset(const Cpu& c, uint32_t imm, uint32_t size) {
  switch (c.ext_count) {
    case 0: return imm * size;
    case 1: return c.ext_imm[0] << 6 | imm;
    default: return c.ext_imm[0] << 19 | c.ext_imm[1] << 6 | imm;
  }
}

// Branch displacement in halfwords (sign8 branches and calls).
inline uint32_t branch_disp(const Cpu& c, uint32_t sign8) {
  switch (c.ext_count) {
    case 0: return sext(sign8, 8);
    case 1: return sext(c.ext_imm[0] << 8 | sign8, 21);
    default: return sext((c.ext_imm[0] >> 3) << 21 | c.ext_imm[1] << 8 | sign8, 31);
  }
}

// mirror: each byte's bits reversed in place.
constexpr uint32_t mirror_bytes(uint32_t v) {
  v = (v & 0xF0F0F0F0u) >> 4 | (v & 0x0F0F0F0Fu) << 4;
  v = (v & 0xCCCCCCCCu) >> 2 | (v & 0x33333333u) << 2;
  return (v & 0xAAAAAAAAu) >> 1 | (v & 0x55555555u) << 1;
}

}  // namespace operands

}  // namespace tavik
