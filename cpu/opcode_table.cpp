// Builds the opcode table from the instruction-word fields: class (bits
// 15-13), op1 and op2. Combinations the processor does not define keep the
// undefined-instruction handler.
#include "cpu/opcode_table.h"

#include "cpu/handlers.h"

OpHandler opcode_table[kOpcodeCount];

namespace {

using namespace ops;

OpHandler class0(uint16_t w) {
  const unsigned op1 = insn::op1_c0(w);
  const unsigned op2 = insn::op2_c0(w);
  switch (op1) {
    case 0: {
      constexpr OpHandler t[4] = {nop, slp, halt, undefined};
      return t[op2];
    }
    case 1: {
      constexpr OpHandler t[4] = {pushn, popn, undefined, undefined};
      return t[op2];
    }
    case 2: {
      constexpr OpHandler t[4] = {brk, retd, int_, reti};
      return t[op2];
    }
    case 3: {
      constexpr OpHandler t[4] = {call_rb, ret, jp_rb, undefined};
      return t[op2];
    }
    default: {
      constexpr OpHandler t[12] = {jrgt,  jrge,  jrlt, jrle, jrugt,      jruge,
                                   jrult, jrule, jreq, jrne, call_sign8, jp_sign8};
      return t[op1 - 4];
    }
  }
}

OpHandler class1(uint16_t w) {
  const unsigned op1 = insn::op1(w);
  switch (insn::op2(w)) {
    case 0: {
      constexpr OpHandler t[8] = {ld_b_rb, ld_ub_rb, ld_h_rb, ld_uh_rb,
                                  ld_w_rb, st_b_rb,  st_h_rb, st_w_rb};
      return t[op1];
    }
    case 1: {
      constexpr OpHandler t[8] = {ld_b_rb_inc, ld_ub_rb_inc, ld_h_rb_inc, ld_uh_rb_inc,
                                  ld_w_rb_inc, st_b_rb_inc,  st_h_rb_inc, st_w_rb_inc};
      return t[op1];
    }
    case 2: {
      constexpr OpHandler t[8] = {add_rr, sub_rr, cmp_rr, ld_w_rr, and_rr, or_rr, xor_rr, not_rr};
      return t[op1];
    }
    default:
      return undefined;
  }
}

OpHandler class2(uint16_t w) {
  constexpr OpHandler t[8] = {ld_b_sp, ld_ub_sp, ld_h_sp, ld_uh_sp,
                              ld_w_sp, st_b_sp,  st_h_sp, st_w_sp};
  return t[insn::op1(w)];
}

OpHandler class3(uint16_t w) {
  constexpr OpHandler t[8] = {add_imm, sub_imm, cmp_imm, ld_w_imm,
                              and_imm, or_imm,  xor_imm, not_imm};
  return t[insn::op1(w)];
}

OpHandler class4(uint16_t w) {
  const unsigned op1 = insn::op1(w);
  if (op1 == 0) return add_sp;
  if (op1 == 1) return sub_sp;
  switch (insn::op2(w)) {
    case 0: {
      constexpr OpHandler t[8] = {undefined, undefined, srl_imm, sll_imm,
                                  sra_imm,   sla_imm,   rr_imm,  rl_imm};
      return t[op1];
    }
    case 1: {
      constexpr OpHandler t[8] = {undefined, undefined, srl_reg, sll_reg,
                                  sra_reg,   sla_reg,   rr_reg,  rl_reg};
      return t[op1];
    }
    case 2: {
      constexpr OpHandler t[8] = {undefined, undefined, scan0,     scan1,
                                  swap,      mirror,    undefined, undefined};
      return t[op1];
    }
    default: {
      constexpr OpHandler t[8] = {undefined, undefined, div0s, div0u,
                                  div1,      div2s,     div3s, undefined};
      return t[op1];
    }
  }
}

OpHandler class5(uint16_t w) {
  const unsigned op1 = insn::op1(w);
  switch (insn::op2(w)) {
    case 0: {
      constexpr OpHandler t[8] = {ld_w_special_from, ld_w_special_to, btst, bclr, bset, bnot,
                                  adc,               sbc};
      return t[op1];
    }
    case 1: {
      constexpr OpHandler t[8] = {ld_b_rr,   ld_ub_rr,  ld_h_rr,   ld_uh_rr,
                                  undefined, undefined, undefined, undefined};
      return t[op1];
    }
    case 2: {
      constexpr OpHandler t[8] = {mlt_h, mltu_h,    mlt_w,     mltu_w,
                                  mac,   undefined, undefined, undefined};
      return t[op1];
    }
    default:
      return undefined;
  }
}

OpHandler decode(uint16_t w) {
  switch (insn::cls(w)) {
    case 0: return class0(w);
    case 1: return class1(w);
    case 2: return class2(w);
    case 3: return class3(w);
    case 4: return class4(w);
    case 5: return class5(w);
    case 6: return ext;
    default: return undefined;
  }
}

void build() {
  for (auto& entry : opcode_table) entry = undefined;
  for (uint32_t w = 0; w < kOpcodeCount; ++w) opcode_table[w] = decode(static_cast<uint16_t>(w));
}

// Built at start-up, before main.
[[maybe_unused]] const bool table_ready_at_startup = (init_opcode_table(), true);

}  // namespace

void init_opcode_table() {
  static const bool built = (build(), true);
  (void)built;
}
