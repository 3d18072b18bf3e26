// Shifts and rotates, bit scans, byte swap and bit mirror (class 4 op2 0-2).
// A prefix is ignored by all of them.
#include <bit>

#include "cpu/cpu.h"
#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/isa.h"
#include "cpu/operands.h"

namespace tavik {

namespace {

enum class Shift { Srl, Sll, Sra, Sla, Rr, Rl };

template <Shift kind>
inline uint32_t shift(uint32_t v, unsigned k) {
  if constexpr (kind == Shift::Srl) return v >> k;
  if constexpr (kind == Shift::Sll || kind == Shift::Sla) return v << k;
  if constexpr (kind == Shift::Sra) return static_cast<uint32_t>(static_cast<int32_t>(v) >> k);
  if constexpr (kind == Shift::Rr) return std::rotr(v, static_cast<int>(k));
  if constexpr (kind == Shift::Rl) return std::rotl(v, static_cast<int>(k));
}

// The result replaces R[rd]; N and Z follow it, V and C keep their values.
template <Shift kind>
inline void shift_rd(Cpu& c, uint16_t w, unsigned k) {
  c.ext_count = 0;
  uint32_t& rd = c.r[insn::rd(w)];
  rd = shift<kind>(rd, k);
  flags::logic(c.psr, rd);
}

// imm4 values 8-15 all shift by 8.
inline unsigned imm_amount(uint16_t w) {
  const unsigned imm4 = insn::imm4(w);
  return imm4 < 8 ? imm4 : 8;
}

inline unsigned reg_amount(const Cpu& c, uint16_t w) { return c.r[insn::rs(w)] & 31; }

// Leading run of equal bits from bit 31, at most 8; Z when none, C when 8.
inline void scan(Cpu& c, uint16_t w, uint32_t v) {
  c.ext_count = 0;
  const auto count = static_cast<uint32_t>(std::countl_one(static_cast<uint8_t>(v >> 24)));
  c.r[insn::rd(w)] = count;
  c.psr &= ~flags::kNZVC;
  if (count == 0) c.psr |= kPsrZ;
  if (count == 8) c.psr |= kPsrC;
}

}  // namespace

namespace ops {

void srl_imm(Cpu& c, uint16_t w) { shift_rd<Shift::Srl>(c, w, imm_amount(w)); }
void sll_imm(Cpu& c, uint16_t w) { shift_rd<Shift::Sll>(c, w, imm_amount(w)); }
void sra_imm(Cpu& c, uint16_t w) { shift_rd<Shift::Sra>(c, w, imm_amount(w)); }
void sla_imm(Cpu& c, uint16_t w) { shift_rd<Shift::Sla>(c, w, imm_amount(w)); }
void rr_imm(Cpu& c, uint16_t w) { shift_rd<Shift::Rr>(c, w, imm_amount(w)); }
void rl_imm(Cpu& c, uint16_t w) { shift_rd<Shift::Rl>(c, w, imm_amount(w)); }

void srl_reg(Cpu& c, uint16_t w) { shift_rd<Shift::Srl>(c, w, reg_amount(c, w)); }
void sll_reg(Cpu& c, uint16_t w) { shift_rd<Shift::Sll>(c, w, reg_amount(c, w)); }
void sra_reg(Cpu& c, uint16_t w) { shift_rd<Shift::Sra>(c, w, reg_amount(c, w)); }
void sla_reg(Cpu& c, uint16_t w) { shift_rd<Shift::Sla>(c, w, reg_amount(c, w)); }
void rr_reg(Cpu& c, uint16_t w) { shift_rd<Shift::Rr>(c, w, reg_amount(c, w)); }
void rl_reg(Cpu& c, uint16_t w) { shift_rd<Shift::Rl>(c, w, reg_amount(c, w)); }

// Consecutive 1 bits from bit 31.
void scan0(Cpu& c, uint16_t w) { scan(c, w, c.r[insn::rs(w)]); }
// Consecutive 0 bits from bit 31.
void scan1(Cpu& c, uint16_t w) { scan(c, w, ~c.r[insn::rs(w)]); }

void swap(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.r[insn::rd(w)] = __builtin_bswap32(c.r[insn::rs(w)]);
}

// Each byte's bits reversed in place.
void mirror(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.r[insn::rd(w)] = operands::mirror_bytes(c.r[insn::rs(w)]);
}

}  // namespace ops

}  // namespace tavik
