// Arithmetic and logic: register (class 1 op2 2) and immediate (class 3)
// forms, SP adjustment, special-register moves, bit operations on memory,
// add/subtract with carry and sign/zero extension (class 4 op1 0-1, class 5).
#include "cpu/cpu.h"
#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/isa.h"
#include "cpu/operands.h"

namespace tavik {

namespace {

// Without a prefix: R[rd] = R[rd] op R[rs]. With one or two: the
// three-operand form R[rd] = R[rs] op imm.
template <class Op>
inline void alu_rr(Cpu& c, uint16_t w, Op op) {
  const unsigned rd = insn::rd(w);
  const uint32_t rs_value = c.r[insn::rs(w)];
  if (c.ext_count == 0) [[likely]] {
    op(c.r[rd], rs_value);
  } else {
    const uint32_t imm = operands::reg_offset(c);
    c.ext_count = 0;
    uint32_t result = rs_value;
    op(result, imm);
    c.r[rd] = result;
  }
}

// The special registers by number: PSR, SP, ALR, AHR.
inline uint32_t& special(Cpu& c, unsigned n) {
  switch (n & 3) {
    case 0: return c.psr;
    case 1: return c.sp;
    case 2: return c.alr;
    default: return c.ahr;
  }
}

inline uint32_t bit_address(Cpu& c, uint16_t w) {
  const uint32_t address = c.r[insn::rs(w)] + operands::reg_offset(c);
  c.ext_count = 0;
  return address;
}

inline uint8_t bit_mask(uint16_t w) { return static_cast<uint8_t>(1u << insn::imm3(w)); }

}  // namespace

namespace ops {

// --- register and three-operand forms ---------------------------------------

void add_rr(Cpu& c, uint16_t w) {
  alu_rr(c, w, [&c](uint32_t& a, uint32_t b) { a = flags::add(c.psr, a, b); });
}
void sub_rr(Cpu& c, uint16_t w) {
  alu_rr(c, w, [&c](uint32_t& a, uint32_t b) { a = flags::sub(c.psr, a, b); });
}
void cmp_rr(Cpu& c, uint16_t w) {
  const uint32_t rd_value = c.r[insn::rd(w)];
  const uint32_t rs_value = c.r[insn::rs(w)];
  if (c.ext_count == 0) {
    flags::sub(c.psr, rd_value, rs_value);
  } else {
    flags::sub(c.psr, rs_value, operands::reg_offset(c));
    c.ext_count = 0;
  }
}
void ld_w_rr(Cpu& c, uint16_t w) {
  c.ext_count = 0;  // a prefix is ignored
  c.r[insn::rd(w)] = c.r[insn::rs(w)];
}
void and_rr(Cpu& c, uint16_t w) {
  alu_rr(c, w, [&c](uint32_t& a, uint32_t b) { flags::logic(c.psr, a &= b); });
}
void or_rr(Cpu& c, uint16_t w) {
  alu_rr(c, w, [&c](uint32_t& a, uint32_t b) { flags::logic(c.psr, a |= b); });
}
void xor_rr(Cpu& c, uint16_t w) {
  alu_rr(c, w, [&c](uint32_t& a, uint32_t b) { flags::logic(c.psr, a ^= b); });
}
void not_rr(Cpu& c, uint16_t w) {
  c.ext_count = 0;  // a prefix is ignored
  const uint32_t result = ~c.r[insn::rs(w)];
  c.r[insn::rd(w)] = result;
  flags::logic(c.psr, result);
}

// --- immediate forms: add/sub take imm6 unsigned, the others sign6 ----------

void add_imm(Cpu& c, uint16_t w) {
  const uint32_t imm = operands::imm6(c, insn::imm6(w));
  c.ext_count = 0;
  uint32_t& rd = c.r[insn::rd(w)];
  rd = flags::add(c.psr, rd, imm);
}
void sub_imm(Cpu& c, uint16_t w) {
  const uint32_t imm = operands::imm6(c, insn::imm6(w));
  c.ext_count = 0;
  uint32_t& rd = c.r[insn::rd(w)];
  rd = flags::sub(c.psr, rd, imm);
}
void cmp_imm(Cpu& c, uint16_t w) {
  const uint32_t imm = operands::sign6(c, insn::imm6(w));
  c.ext_count = 0;
  flags::sub(c.psr, c.r[insn::rd(w)], imm);
}
void ld_w_imm(Cpu& c, uint16_t w) {
  c.r[insn::rd(w)] = operands::sign6(c, insn::imm6(w));
  c.ext_count = 0;
}
void and_imm(Cpu& c, uint16_t w) {
  const uint32_t imm = operands::sign6(c, insn::imm6(w));
  c.ext_count = 0;
  flags::logic(c.psr, c.r[insn::rd(w)] &= imm);
}
void or_imm(Cpu& c, uint16_t w) {
  const uint32_t imm = operands::sign6(c, insn::imm6(w));
  c.ext_count = 0;
  flags::logic(c.psr, c.r[insn::rd(w)] |= imm);
}
void xor_imm(Cpu& c, uint16_t w) {
  const uint32_t imm = operands::sign6(c, insn::imm6(w));
  c.ext_count = 0;
  flags::logic(c.psr, c.r[insn::rd(w)] ^= imm);
}
void not_imm(Cpu& c, uint16_t w) {
  const uint32_t imm = operands::sign6(c, insn::imm6(w));
  c.ext_count = 0;
  flags::logic(c.psr, c.r[insn::rd(w)] = ~imm);
}

// --- SP adjustment in words; a prefix is ignored -----------------------------

void add_sp(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.sp += insn::imm10(w) * 4;
}
void sub_sp(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.sp -= insn::imm10(w) * 4;
}

// --- special registers: writing PSR replaces all of it, IE and IL included ---

void ld_w_special_from(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  special(c, insn::sd(w)) = c.r[insn::rs(w)];
}
void ld_w_special_to(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.r[insn::rd(w)] = special(c, insn::ss(w));
}

// --- bit operations on a memory byte: one read, one write, no flags but btst's Z

void btst(Cpu& c, uint16_t w) {
  const uint8_t b = c.bus->read8(bit_address(c, w));
  c.psr = (b & bit_mask(w)) ? (c.psr & ~kPsrZ) : (c.psr | kPsrZ);
}
void bclr(Cpu& c, uint16_t w) {
  const uint32_t a = bit_address(c, w);
  c.bus->write8(a, static_cast<uint8_t>(c.bus->read8(a) & ~bit_mask(w)));
}
void bset(Cpu& c, uint16_t w) {
  const uint32_t a = bit_address(c, w);
  c.bus->write8(a, static_cast<uint8_t>(c.bus->read8(a) | bit_mask(w)));
}
void bnot(Cpu& c, uint16_t w) {
  const uint32_t a = bit_address(c, w);
  c.bus->write8(a, static_cast<uint8_t>(c.bus->read8(a) ^ bit_mask(w)));
}

// --- carry arithmetic -----------------------------------------------------------

void adc(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  uint32_t& rd = c.r[insn::rd(w)];
  rd = flags::adc(c.psr, rd, c.r[insn::rs(w)]);
}
void sbc(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  uint32_t& rd = c.r[insn::rd(w)];
  rd = flags::sbc(c.psr, rd, c.r[insn::rs(w)]);
}

// --- sign and zero extension ------------------------------------------------------

void ld_b_rr(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.r[insn::rd(w)] = operands::sext(c.r[insn::rs(w)], 8);
}
void ld_ub_rr(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.r[insn::rd(w)] = c.r[insn::rs(w)] & 0xFF;
}
void ld_h_rr(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.r[insn::rd(w)] = operands::sext(c.r[insn::rs(w)], 16);
}
void ld_uh_rr(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.r[insn::rd(w)] = c.r[insn::rs(w)] & 0xFFFF;
}

}  // namespace ops

}  // namespace tavik
