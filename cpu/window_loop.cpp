// Cpu::run_window: the processor's fast loop over one fetch window (internal
// RAM or its mirror, the flash array or the fitted SRAM: Bus::fetch_window),
// for Cpu::run.
//
// Instructions are fetched from the window's host array and dispatched through
// a table of 65536 jump targets built once from the instruction forms of
// isa.h: the common register forms (arithmetic, logic, shifts, immediate
// loads, branches without a delay slot) are executed right here, every other
// word through its handler in the opcode table, and the word after a prefix
// or in a delay slot through step, exactly as run would. The
// flags are kept as flags::LazyFlags and put into PSR before anything else
// can see them.
//
// Time: each fetch costs the window's cost. Instead of a cycle count the loop
// keeps `lim_b`, the offset the next instruction would have after the last one
// the budget allows if it ran straight on: each instruction then needs one
// comparison for the budget and the window's end together, and a taken branch
// moves `lim_b` by as much as it moves the offset. Whatever else spends cycles
// (the handlers' memory accesses) makes the loop count the budget afresh.
#include <algorithm>
#include <bit>

#include "cpu/cpu.h"
#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/isa.h"
#include "cpu/opcode_table.h"

namespace tavik {

namespace {

// The handlers whose words the loop executes itself, one label each below.
// The delayed forms of the branches go to their handlers.
#define TAVIK_INLINE_FORMS(X)                                                                    \
  X(add_rr) X(sub_rr) X(cmp_rr) X(ld_w_rr) X(and_rr) X(or_rr) X(xor_rr) X(not_rr)               \
  X(add_imm) X(sub_imm) X(cmp_imm) X(ld_w_imm) X(and_imm) X(or_imm) X(xor_imm) X(not_imm)       \
  X(srl_imm) X(sll_imm) X(sra_imm) X(sla_imm) X(rr_imm) X(rl_imm)                               \
  X(srl_reg) X(sll_reg) X(sra_reg) X(sla_reg) X(rr_reg) X(rl_reg)                               \
  X(jrgt) X(jrge) X(jrlt) X(jrle) X(jrugt) X(jruge) X(jrult) X(jrule) X(jreq) X(jrne)            \
  X(jp_sign8)

#define TAVIK_HANDLER(name) ops::name,
constexpr OpHandler kInline[] = {TAVIK_INLINE_FORMS(TAVIK_HANDLER)};
#undef TAVIK_HANDLER

struct DispatchTable {
  const void* at[kOpcodeCount];
};

// The shifts by imm4, whose words with imm4 8-15 (all shifting by 8) have
// labels of their own.
constexpr OpHandler kShiftsByImm[] = {ops::srl_imm, ops::sll_imm, ops::sra_imm,
                                      ops::sla_imm, ops::rr_imm,  ops::rl_imm};

// labels[0] runs a word through its handler; labels[i + 1] executes the forms
// of kInline[i], and the six labels after those the shifts by 8. Row by row,
// as opcode_table.cpp builds the opcode table.
const DispatchTable& build_dispatch(const void* const* labels) {
  static DispatchTable table;
  for (const Form& f : kForms) {
    const void* target = labels[0];
    // The delay bit is part of every branch row's match.
    const bool delayed_branch = f.operands == Ops::Sign8 && insn::delayed(f.match);
    for (size_t i = 0; i < std::size(kInline) && !delayed_branch; ++i) {
      if (f.handler == kInline[i]) target = labels[i + 1];
    }
    const void* by8 = target;
    for (size_t i = 0; i < std::size(kShiftsByImm); ++i) {
      if (f.handler == kShiftsByImm[i]) by8 = labels[1 + std::size(kInline) + i];
    }
    const auto free = static_cast<uint16_t>(~f.mask);
    uint16_t bits = free;
    for (;;) {
      const auto w = static_cast<uint16_t>(f.match | bits);
      table.at[w] = insn::imm4(w) >= 8 ? by8 : target;
      if (bits == 0) break;
      bits = static_cast<uint16_t>((bits - 1) & free);
    }
  }
  return table;
}

}  // namespace

uint64_t Cpu::step_to_plain_sequence(uint64_t left) {
  Bus& b = *bus;
  const uint32_t start = b.cycles;
  uint64_t n = 0;
  while (!halted && !trap_pending && (ext_count != 0 || in_delay_slot) && b.cycles - start < left) {
    step();
    ++n;
  }
  return n;
}

uint64_t Cpu::run_window(const FetchWindow& win, uint32_t left) {
#define TAVIK_LABEL(name) &&op_##name,
  static const void* const kLabels[] = {&&slow, TAVIK_INLINE_FORMS(TAVIK_LABEL) &&srl_by8,
                                        &&sll_by8, &&sra_by8, &&sla_by8, &&rr_by8, &&rl_by8};
#undef TAVIK_LABEL
  static const DispatchTable& table = build_dispatch(kLabels);

  Bus& b = *bus;
  const uint8_t* const host = win.host;
  const uint32_t begin = win.begin;
  const uint64_t len = win.end - win.begin;
  const uint32_t cost = win.cost();
  const uint32_t cycles0 = b.cycles;

  // off: offset of the next instruction; lim_b - off: twice the instructions
  // the budget still allows (counted from kbase, the allowance's start).
  uint64_t off = static_cast<uint32_t>(pc - begin);
  uint64_t k = (uint64_t{left} + cost - 1) / cost;
  uint64_t kbase = k;
  uint64_t lim_b = off + 2 * k;
  uint64_t lim = std::min(lim_b, len);
  flags::LazyFlags f = flags::LazyFlags::from_psr(psr);
  uint64_t w = 0;  // the instruction word, zero-extended

  // Instructions fetched from the window in this call, the cycles spent so
  // far, and the count of the budget afresh once something other than these
  // fetches spent cycles.
  auto executed = [&] { return kbase - (lim_b - off) / 2; };
  auto spent_now = [&] { return uint64_t{b.cycles - cycles0} + executed() * cost; };
  // Instructions run by step (an instruction after a prefix, a delay slot).
  uint64_t stepped = 0;
  auto recount = [&] {
    const uint64_t n = executed();
    const uint64_t spent = spent_now();
    const uint64_t rest = spent < left ? (uint64_t{left} - spent + cost - 1) / cost : 0;
    kbase = n + rest;
    lim_b = off + 2 * rest;
  };

#define TAVIK_NEXT()                                                   \
  do {                                                                 \
    if (off >= lim) goto leave;                                        \
    w = bus_detail::le16(host + off);                                  \
    off += 2;                                                          \
    goto* table.at[w];                                                 \
  } while (0)
#define RD r[insn::rd(w)]
#define RS r[insn::rs(w)]

  TAVIK_NEXT();

  // --- register arithmetic and logic ---
op_add_rr:
  RD = f.add(RD, RS);
  TAVIK_NEXT();
op_sub_rr:
  RD = f.sub(RD, RS);
  TAVIK_NEXT();
op_cmp_rr:
  f.sub(RD, RS);
  TAVIK_NEXT();
op_ld_w_rr:
  RD = RS;
  TAVIK_NEXT();
op_and_rr:
  f.logic(RD &= RS);
  TAVIK_NEXT();
op_or_rr:
  f.logic(RD |= RS);
  TAVIK_NEXT();
op_xor_rr:
  f.logic(RD ^= RS);
  TAVIK_NEXT();
op_not_rr:
  f.logic(RD = ~RS);
  TAVIK_NEXT();

  // --- with an immediate: add/sub take imm6 unsigned, the others sign6 ---
op_add_imm:
  RD = f.add(RD, insn::imm6(w));
  TAVIK_NEXT();
op_sub_imm:
  RD = f.sub(RD, insn::imm6(w));
  TAVIK_NEXT();
op_cmp_imm:
  f.sub(RD, insn::sext(insn::imm6(w), 6));
  TAVIK_NEXT();
op_ld_w_imm:
  RD = insn::sext(insn::imm6(w), 6);
  TAVIK_NEXT();
op_and_imm:
  f.logic(RD &= insn::sext(insn::imm6(w), 6));
  TAVIK_NEXT();
op_or_imm:
  f.logic(RD |= insn::sext(insn::imm6(w), 6));
  TAVIK_NEXT();
op_xor_imm:
  f.logic(RD ^= insn::sext(insn::imm6(w), 6));
  TAVIK_NEXT();
op_not_imm:
  f.logic(RD = ~insn::sext(insn::imm6(w), 6));
  TAVIK_NEXT();

  // --- shifts and rotates: N and Z from the result; imm4 8-15 shift by 8 ---
op_srl_imm:
  f.logic(RD >>= insn::imm4(w));
  TAVIK_NEXT();
op_sll_imm:
op_sla_imm:
  f.logic(RD <<= insn::imm4(w));
  TAVIK_NEXT();
op_sra_imm:
  f.logic(RD = static_cast<uint32_t>(static_cast<int32_t>(RD) >> insn::imm4(w)));
  TAVIK_NEXT();
op_rr_imm:
  f.logic(RD = std::rotr(RD, static_cast<int>(insn::imm4(w))));
  TAVIK_NEXT();
op_rl_imm:
  f.logic(RD = std::rotl(RD, static_cast<int>(insn::imm4(w))));
  TAVIK_NEXT();
srl_by8:
  f.logic(RD >>= 8);
  TAVIK_NEXT();
sll_by8:
sla_by8:
  f.logic(RD <<= 8);
  TAVIK_NEXT();
sra_by8:
  f.logic(RD = static_cast<uint32_t>(static_cast<int32_t>(RD) >> 8));
  TAVIK_NEXT();
rr_by8:
  f.logic(RD = std::rotr(RD, 8));
  TAVIK_NEXT();
rl_by8:
  f.logic(RD = std::rotl(RD, 8));
  TAVIK_NEXT();
op_srl_reg:
  f.logic(RD >>= (RS & 31));
  TAVIK_NEXT();
op_sll_reg:
  f.logic(RD <<= (RS & 31));
  TAVIK_NEXT();
op_sra_reg:
  f.logic(RD = static_cast<uint32_t>(static_cast<int32_t>(RD) >> (RS & 31)));
  TAVIK_NEXT();
op_sla_reg:
  f.logic(RD <<= (RS & 31));
  TAVIK_NEXT();
op_rr_reg:
  f.logic(RD = std::rotr(RD, static_cast<int>(RS & 31)));
  TAVIK_NEXT();
op_rl_reg:
  f.logic(RD = std::rotl(RD, static_cast<int>(RS & 31)));
  TAVIK_NEXT();

  // --- PC-relative branches without a delay slot: the target is the branch's
  // own address plus twice the displacement. A target outside the window ends
  // the loop at the next fetch. ---
#define TAVIK_BRANCH(name, taken)                                                   \
  op_##name : if (taken) {                                                          \
    const auto disp = static_cast<int8_t>(insn::sign8(w));                          \
    const uint64_t delta = static_cast<uint64_t>(2 * int64_t{disp} - 2);            \
    off += delta;                                                                   \
    lim_b += delta;                                                                 \
    lim = std::min(lim_b, len);                                                     \
  }                                                                                 \
  TAVIK_NEXT();
  TAVIK_BRANCH(jrgt, conditions::gt(f))
  TAVIK_BRANCH(jrge, conditions::ge(f))
  TAVIK_BRANCH(jrlt, conditions::lt(f))
  TAVIK_BRANCH(jrle, conditions::le(f))
  TAVIK_BRANCH(jrugt, conditions::ugt(f))
  TAVIK_BRANCH(jruge, conditions::uge(f))
  TAVIK_BRANCH(jrult, conditions::ult(f))
  TAVIK_BRANCH(jrule, conditions::ule(f))
  TAVIK_BRANCH(jreq, conditions::eq(f))
  TAVIK_BRANCH(jrne, conditions::ne(f))
  TAVIK_BRANCH(jp_sign8, true)
#undef TAVIK_BRANCH

  // --- every other word: its handler, with PC and PSR as step leaves them ---
slow : {
  const uint32_t a = begin + static_cast<uint32_t>(off - 2);
  pc = a + 2;
  psr = f.to_psr(psr);
  const uint32_t cycles_before = b.cycles;
  opcode_table[w](*this, static_cast<uint16_t>(w));
  if (needs_checks | b.fault_pending) [[unlikely]] {
    if (b.fault_pending | trap_pending) finish_instruction(a, false);
    // After a prefix or a delayed branch: step as run would, up to the end of
    // the budget, and go on here once the processor is back in plain sequence.
    const uint64_t spent = spent_now();
    stepped += step_to_plain_sequence(spent < left ? left - spent : 0);
    if (halted | trap_pending | in_delay_slot | (ext_count != 0)) goto leave_synced;
    needs_checks = false;
  }
  if (!flags::LazyFlags::holds(psr) || cost != win.cost()) [[unlikely]] goto leave_synced;
  f = flags::LazyFlags::from_psr(psr);
  // The handler may have moved PC (jumps by register, calls, returns).
  const uint64_t moved = static_cast<uint32_t>(pc - begin);
  lim_b += moved - off;
  off = moved;
  if (b.cycles != cycles_before) recount();
  lim = std::min(lim_b, len);
  TAVIK_NEXT();
}

leave:
  pc = begin + static_cast<uint32_t>(off);
  psr = f.to_psr(psr);
leave_synced:
  const uint64_t n = executed();
  b.cycles += static_cast<uint32_t>(n * cost);
  return n + stepped;
#undef TAVIK_NEXT
#undef RD
#undef RS
}

}  // namespace tavik
