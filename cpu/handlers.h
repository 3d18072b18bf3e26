// The instruction handlers the opcode table points at, grouped by the file
// that defines them. Each takes the processor and the instruction word and
// decodes its own fields.
#pragma once

#include <cstdint>

namespace tavik {

struct Cpu;

namespace ops {

// instructions_control.cpp: system, stack, traps, branches, the ext prefix
void nop(Cpu&, uint16_t);
void slp(Cpu&, uint16_t);
void halt(Cpu&, uint16_t);
void pushn(Cpu&, uint16_t);
void popn(Cpu&, uint16_t);
void brk(Cpu&, uint16_t);
void retd(Cpu&, uint16_t);
void int_(Cpu&, uint16_t);
void reti(Cpu&, uint16_t);
void call_rb(Cpu&, uint16_t);
void ret(Cpu&, uint16_t);
void jp_rb(Cpu&, uint16_t);
void jrgt(Cpu&, uint16_t);
void jrge(Cpu&, uint16_t);
void jrlt(Cpu&, uint16_t);
void jrle(Cpu&, uint16_t);
void jrugt(Cpu&, uint16_t);
void jruge(Cpu&, uint16_t);
void jrult(Cpu&, uint16_t);
void jrule(Cpu&, uint16_t);
void jreq(Cpu&, uint16_t);
void jrne(Cpu&, uint16_t);
void call_sign8(Cpu&, uint16_t);
void jp_sign8(Cpu&, uint16_t);
void ext(Cpu&, uint16_t);

// instructions_load_store.cpp: [%rb], [%rb]+ and [%sp+imm6]
void ld_b_rb(Cpu&, uint16_t);
void ld_ub_rb(Cpu&, uint16_t);
void ld_h_rb(Cpu&, uint16_t);
void ld_uh_rb(Cpu&, uint16_t);
void ld_w_rb(Cpu&, uint16_t);
void st_b_rb(Cpu&, uint16_t);
void st_h_rb(Cpu&, uint16_t);
void st_w_rb(Cpu&, uint16_t);
void ld_b_rb_inc(Cpu&, uint16_t);
void ld_ub_rb_inc(Cpu&, uint16_t);
void ld_h_rb_inc(Cpu&, uint16_t);
void ld_uh_rb_inc(Cpu&, uint16_t);
void ld_w_rb_inc(Cpu&, uint16_t);
void st_b_rb_inc(Cpu&, uint16_t);
void st_h_rb_inc(Cpu&, uint16_t);
void st_w_rb_inc(Cpu&, uint16_t);
void ld_b_sp(Cpu&, uint16_t);
void ld_ub_sp(Cpu&, uint16_t);
void ld_h_sp(Cpu&, uint16_t);
void ld_uh_sp(Cpu&, uint16_t);
void ld_w_sp(Cpu&, uint16_t);
void st_b_sp(Cpu&, uint16_t);
void st_h_sp(Cpu&, uint16_t);
void st_w_sp(Cpu&, uint16_t);

// instructions_alu.cpp: arithmetic and logic, SP adjustment, special
// registers, bit operations on memory, carry arithmetic, sign/zero extension
void add_rr(Cpu&, uint16_t);
void sub_rr(Cpu&, uint16_t);
void cmp_rr(Cpu&, uint16_t);
void ld_w_rr(Cpu&, uint16_t);
void and_rr(Cpu&, uint16_t);
void or_rr(Cpu&, uint16_t);
void xor_rr(Cpu&, uint16_t);
void not_rr(Cpu&, uint16_t);
void add_imm(Cpu&, uint16_t);
void sub_imm(Cpu&, uint16_t);
void cmp_imm(Cpu&, uint16_t);
void ld_w_imm(Cpu&, uint16_t);
void and_imm(Cpu&, uint16_t);
void or_imm(Cpu&, uint16_t);
void xor_imm(Cpu&, uint16_t);
void not_imm(Cpu&, uint16_t);
void add_sp(Cpu&, uint16_t);
void sub_sp(Cpu&, uint16_t);
void ld_w_special_from(Cpu&, uint16_t);  // ld.w %sd,%rs
void ld_w_special_to(Cpu&, uint16_t);    // ld.w %rd,%ss
void btst(Cpu&, uint16_t);
void bclr(Cpu&, uint16_t);
void bset(Cpu&, uint16_t);
void bnot(Cpu&, uint16_t);
void adc(Cpu&, uint16_t);
void sbc(Cpu&, uint16_t);
void ld_b_rr(Cpu&, uint16_t);
void ld_ub_rr(Cpu&, uint16_t);
void ld_h_rr(Cpu&, uint16_t);
void ld_uh_rr(Cpu&, uint16_t);

// instructions_shift.cpp: shifts, rotates, scans, swap, mirror
void srl_imm(Cpu&, uint16_t);
void sll_imm(Cpu&, uint16_t);
void sra_imm(Cpu&, uint16_t);
void sla_imm(Cpu&, uint16_t);
void rr_imm(Cpu&, uint16_t);
void rl_imm(Cpu&, uint16_t);
void srl_reg(Cpu&, uint16_t);
void sll_reg(Cpu&, uint16_t);
void sra_reg(Cpu&, uint16_t);
void sla_reg(Cpu&, uint16_t);
void rr_reg(Cpu&, uint16_t);
void rl_reg(Cpu&, uint16_t);
void scan0(Cpu&, uint16_t);
void scan1(Cpu&, uint16_t);
void swap(Cpu&, uint16_t);
void mirror(Cpu&, uint16_t);

// instructions_muldiv.cpp: division steps, multiplications, mac
void div0s(Cpu&, uint16_t);
void div0u(Cpu&, uint16_t);
void div1(Cpu&, uint16_t);
void div2s(Cpu&, uint16_t);
void div3s(Cpu&, uint16_t);
void mlt_h(Cpu&, uint16_t);
void mltu_h(Cpu&, uint16_t);
void mlt_w(Cpu&, uint16_t);
void mltu_w(Cpu&, uint16_t);
void mac(Cpu&, uint16_t);

// checks.cpp: every undefined word
void undefined(Cpu&, uint16_t);

}  // namespace ops

}  // namespace tavik
