// System, stack, trap and branch instructions (class 0) and the ext prefix
// (class 6).
#include "cpu/cpu.h"
#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/isa.h"
#include "cpu/operands.h"

namespace tavik {

namespace {

// A taken branch: at once, or after the next instruction (the delay slot).
inline void branch_to(Cpu& c, uint32_t target, bool delayed) {
  if (delayed) {
    c.delay_target = target;
    c.in_delay_slot = true;
    c.needs_checks = true;
  } else {
    c.pc = target;
  }
}

inline void push32(Cpu& c, uint32_t value) {
  c.sp -= 4;
  c.bus->write32(c.sp, value);
}

inline uint32_t pop32(Cpu& c) {
  const uint32_t value = c.bus->read32(c.sp);
  c.sp += 4;
  return value;
}

// PC-relative branch: the target is the branch's own address plus twice the
// displacement; the prefix is consumed whether or not the branch is taken.
inline void jump_relative(Cpu& c, uint16_t w, bool taken) {
  const uint32_t target = (c.pc - 2) + 2 * operands::branch_disp(c, insn::sign8(w));
  c.ext_count = 0;
  if (taken) branch_to(c, target, insn::delayed(w));
}

inline flags::PsrFlags flags_of(const Cpu& c) { return {c.psr}; }

}  // namespace

namespace ops {

void nop(Cpu& c, uint16_t) { c.ext_count = 0; }

void slp(Cpu& c, uint16_t) {
  c.ext_count = 0;
  c.halted = true;
  c.needs_checks = true;
  c.halt_mode = kHaltedBySlp;
}

void halt(Cpu& c, uint16_t) {
  c.ext_count = 0;
  c.halted = true;
  c.needs_checks = true;
  c.halt_mode = kHaltedByHalt;
}

// R[rs] down to R0 are pushed; R0 ends at the lowest address.
void pushn(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  for (int i = static_cast<int>(insn::rd(w)); i >= 0; --i) push32(c, c.r[i]);
}

void popn(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  for (unsigned i = 0; i <= insn::rd(w); ++i) c.r[i] = pop32(c);
}

// Trap slot 0, never masked.
void brk(Cpu& c, uint16_t) {
  c.ext_count = 0;
  c.raise_trap(kTrapBrk, 0);
}

// Pops the return address and then the PSR, and returns after a delay slot.
void retd(Cpu& c, uint16_t) {
  c.ext_count = 0;
  const uint32_t target = pop32(c);
  c.psr = pop32(c);
  c.delay_target = target;
  c.in_delay_slot = true;
  c.needs_checks = true;
}

void int_(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.raise_trap(kTrapSoftware + static_cast<int>(insn::imm2(w)), 0);
}

// Pops the PSR and then the return address (the reverse of retd).
void reti(Cpu& c, uint16_t) {
  c.ext_count = 0;
  c.psr = pop32(c);
  c.pc = pop32(c);
}

// The return address skips the delay slot of call.d.
void call_rb(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const bool d = insn::delayed(w);
  const uint32_t target = c.r[insn::rd(w)];
  push32(c, c.pc + (d ? 2 : 0));
  branch_to(c, target, d);
  if (d) c.delay_kind = kDelayCall;
}

void ret(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const bool d = insn::delayed(w);
  branch_to(c, pop32(c), d);
  if (d) c.delay_kind = kDelayRet;
}

// jp.d %rb is forbidden on this chip: it is reported and not made.
void jp_rb(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  if (insn::delayed(w)) {
    c.report_jp_d_rb(insn::rd(w), c.pc - 2);
    return;
  }
  c.pc = c.r[insn::rd(w)];
}

void jrgt(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::gt(flags_of(c))); }
void jrge(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::ge(flags_of(c))); }
void jrlt(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::lt(flags_of(c))); }
void jrle(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::le(flags_of(c))); }
void jrugt(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::ugt(flags_of(c))); }
void jruge(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::uge(flags_of(c))); }
void jrult(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::ult(flags_of(c))); }
void jrule(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::ule(flags_of(c))); }
void jreq(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::eq(flags_of(c))); }
void jrne(Cpu& c, uint16_t w) { jump_relative(c, w, conditions::ne(flags_of(c))); }

void call_sign8(Cpu& c, uint16_t w) {
  const bool d = insn::delayed(w);
  push32(c, c.pc + (d ? 2 : 0));
  jump_relative(c, w, true);
  if (d) c.delay_kind = kDelayCall;
}

void jp_sign8(Cpu& c, uint16_t w) { jump_relative(c, w, true); }

// Keeps the first and the latest of consecutive prefixes.
void ext(Cpu& c, uint16_t w) {
  c.needs_checks = true;
  if (c.ext_count < 2) {
    c.ext_imm[c.ext_count++] = insn::imm13(w);
    return;
  }
  c.report_ext_triple(c.pc - 2);
  c.ext_imm[1] = insn::imm13(w);
}

}  // namespace ops

}  // namespace tavik
