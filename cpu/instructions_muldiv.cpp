// Division steps (class 4 op2 3) and multiplications (mac has a file of its
// own: instructions_mac.cpp). None of them takes a prefix; none changes N, Z,
// V or C except div0s and div0u, which set N for the following steps.
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/division.h"
#include "cpu/handlers.h"
#include "cpu/opcode_table.h"

namespace tavik {

namespace {

inline void set_psr_bit(uint32_t& psr, uint32_t bit, bool on) { psr = on ? (psr | bit) : (psr & ~bit); }

inline void set_acc(Cpu& c, uint64_t acc) {
  c.alr = static_cast<uint32_t>(acc);
  c.ahr = static_cast<uint32_t>(acc >> 32);
}

}  // namespace

namespace ops {

// --- division: div0s/div0u, 32 div1, and for signed division div2s, div3s ---

// Signed set-up: AHR takes the dividend's sign, DS the dividend's sign, N the
// divisor's. A zero divisor enters trap 4 instead.
void div0s(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const uint32_t divisor = c.r[insn::rs(w)];
  if (divisor == 0) {
    c.raise_trap(kTrapZeroDivide, 0);
    return;
  }
  const division::SignedSetup s = division::signed_setup(c.alr, divisor);
  c.ahr = s.ahr;
  set_psr_bit(c.psr, kPsrDS, s.ds);
  set_psr_bit(c.psr, kPsrN, s.n);
}

void div0u(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  if (c.r[insn::rs(w)] == 0) {
    c.raise_trap(kTrapZeroDivide, 0);
    return;
  }
  c.ahr = 0;
  c.psr &= ~(kPsrDS | kPsrN);
}

// One step (division.h).
void div1(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  division::step(c.ahr, c.alr, c.r[insn::rs(w)], (c.psr & kPsrDS) != 0, (c.psr & kPsrN) != 0);
}

// Corrects a remainder that came out equal to minus the divisor.
void div2s(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  if (!(c.psr & kPsrDS)) return;
  const uint32_t d = c.r[insn::rs(w)];
  const uint32_t t = (c.psr & kPsrN) ? d : 0u - d;
  if (c.ahr == t) {
    c.ahr = 0;
    c.alr += 1;
  }
}

// Negates the quotient when dividend and divisor had different signs.
void div3s(Cpu& c, uint16_t) {
  c.ext_count = 0;
  if (((c.psr & kPsrDS) != 0) != ((c.psr & kPsrN) != 0)) c.alr = 0u - c.alr;
}

// --- multiplications into ALR (and AHR) ------------------------------------------

void mlt_h(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const int32_t a = static_cast<int16_t>(c.r[insn::rd(w)]);
  const int32_t b = static_cast<int16_t>(c.r[insn::rs(w)]);
  c.alr = static_cast<uint32_t>(a * b);
  c.ahr = (c.alr >> 31) ? 0xFFFFFFFFu : 0u;
}

void mltu_h(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.alr = (c.r[insn::rd(w)] & 0xFFFF) * (c.r[insn::rs(w)] & 0xFFFF);
  c.ahr = 0;
}

void mlt_w(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const int64_t a = static_cast<int32_t>(c.r[insn::rd(w)]);
  const int64_t b = static_cast<int32_t>(c.r[insn::rs(w)]);
  set_acc(c, static_cast<uint64_t>(a * b));
}

void mltu_w(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  set_acc(c, uint64_t{c.r[insn::rd(w)]} * c.r[insn::rs(w)]);
}

}  // namespace ops

}  // namespace tavik
