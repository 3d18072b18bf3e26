// The instruction set, described once: the fields of the instruction word and
// one row per instruction form. The opcode table (opcode_table.cpp), the
// disassembler, the hardware-rule checks (checks.cpp) and the assembler's
// encoder (tools/as) are all derived from kForms; adding or fixing a form is
// one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "cpu/handlers.h"

namespace tavik {

// A handler executes one instruction word. Plain function pointers: one
// indirect call per instruction, nothing else.
using OpHandler = void (*)(Cpu& cpu, uint16_t w);

namespace insn {

// One field of the instruction word: `bits` bits from bit `shift` up. Read it
// with field(w), place a value in a word with field.put(v).
struct Field {
  unsigned shift;
  unsigned bits;
  template <class Word>
  constexpr uint32_t operator()(Word w) const {
    return (static_cast<uint32_t>(w) >> shift) & ((1u << bits) - 1);
  }
  constexpr uint16_t put(uint32_t v) const {
    return static_cast<uint16_t>((v & ((1u << bits) - 1)) << shift);
  }
};

inline constexpr Field rd{0, 4};     // destination, or the stored register
inline constexpr Field rs{4, 4};     // source, or the base register rb
inline constexpr Field imm2{0, 2};   // int
inline constexpr Field imm3{0, 3};   // bit number of btst, bclr, bset, bnot
inline constexpr Field imm4{4, 4};   // shift amount
inline constexpr Field imm6{4, 6};   // class 2 and 3 immediates
inline constexpr Field imm10{0, 10};  // add/sub %sp, in words
inline constexpr Field imm13{0, 13};  // ext
inline constexpr Field sign8{0, 8};   // branch displacement, in halfwords
inline constexpr Field sd{0, 2};      // special register written by ld.w %sd,%rs
inline constexpr Field ss{4, 2};      // special register read by ld.w %rd,%ss
inline constexpr Field d{8, 1};       // class 0: the delayed (.d) form

constexpr bool delayed(uint16_t w) { return d(w) != 0; }

// Sign-extends the low `bits` bits (1 to 32) of v.
constexpr uint32_t sext(uint32_t v, unsigned bits) {
  // Up to the sign bit, then back with it copied (a sign extension on hosts).
  const unsigned unused = 32 - bits;
  return static_cast<uint32_t>(static_cast<int32_t>(v << unused) >> unused);
}

// Special-register numbers of ld.w %sd,%rs and ld.w %rd,%ss.
constexpr unsigned kSpecialSp = 1;

}  // namespace insn

// The operands of a form: how the disassembler shows them, how the assembler
// reads and places them, which fields the handler decodes.
enum class Ops : uint8_t {
  None,        // nop
  Rd,          // pushn %rd; call %rb, jp %rb (register in bits 3-0)
  Imm2,        // int imm2
  Sign8,       // jr*, call, jp to a target: PC-relative in halfwords
  RdMem,       // ld.b %rd,[%rb]
  RdMemInc,    // ld.b %rd,[%rb]+
  MemRd,       // ld.b [%rb],%rs (the stored register in bits 3-0)
  MemIncRd,    // ld.b [%rb]+,%rs
  RdRs,        // add %rd,%rs
  RdSp6,       // ld.b %rd,[%sp+imm6] (imm6 counts accesses of the form's size)
  Sp6Rd,       // st.b [%sp+imm6],%rs
  RdImm6,      // add %rd,imm6 (unsigned; shown sign-extended like the others)
  RdSign6,     // cmp %rd,sign6
  SpImm10,     // add %sp,imm10 (imm10 counts words)
  RdImm4,      // srl %rd,imm4
  Rs,          // div0s %rs, mac %rs (register in bits 7-4)
  RsOptional,  // div3s: shown with rs; the assembler also takes it without
  SdRs,        // ld.w %sd,%rs
  RdSs,        // ld.w %rd,%ss
  MemImm3,     // btst [%rb],imm3
  Imm13,       // ext imm13
};

// What may stand in the delay slot of a delayed branch: safe, tolerated with
// a warning (soft), or forbidden (hard).
enum class Slot : uint8_t { Safe, Soft, Hard };

// One instruction form: the words w with (w & mask) == match. Rows are
// constant expressions, so a handler can later be specialised per row (its
// operand form and size known when the table is built) without changing them.
struct Form {
  uint16_t mask;
  uint16_t match;
  const char* mnemonic;  // as the disassembler shows it, ".d" included
  Ops operands;
  OpHandler handler;     // ops::undefined for the words the processor does not define
  Slot slot;             // class in a delay slot
  bool takes_ext;        // follows an ext prefix without the ext_incompat warning
  uint8_t size = 0;      // bytes a load or store moves
  const char* alias = nullptr;  // a second spelling the assembler accepts

  constexpr bool matches(uint16_t w) const { return (w & mask) == match; }
};

// Every 16-bit word matches exactly one row (tests/cpu/isa_test.cpp checks it).
// Class = bits 15-13. Class 0: op1 = bits 12-9, d = bit 8, op2 = bits 7-6;
// classes 1, 4, 5: op1 = bits 12-10, op2 = bits 9-8; classes 2, 3: op1 = bits 12-10.
// Undefined words have rows too: the disassembler has a text for each.
namespace isa_rows {
using enum Ops;
using enum Slot;
// clang-format off
inline constexpr Form kForms[] = {
  //  mask    match   mnemonic    operands    handler                 slot  ext   size alias
  // class 0, op1 0..3: system, stack, traps, branches by register
  {0xFEC0, 0x0000, "nop",     None,       ops::nop,               Safe, false},
  {0xFEC0, 0x0040, "slp",     None,       ops::slp,               Soft, false},
  {0xFEC0, 0x0080, "halt",    None,       ops::halt,              Soft, false},
  {0xFEC0, 0x00C0, "?0a_0_3", None,       ops::undefined,         Hard, false},
  {0xFEC0, 0x0200, "pushn",   Rd,         ops::pushn,             Hard, false},
  {0xFEC0, 0x0240, "popn",    Rd,         ops::popn,              Hard, false},
  {0xFEC0, 0x0280, "?0a_1",   None,       ops::undefined,         Hard, false},
  {0xFFC0, 0x02C0, "jpr",     Rd,         ops::undefined,         Hard, false},
  {0xFFC0, 0x03C0, "jpr.d",   Rd,         ops::undefined,         Hard, false},
  {0xFEC0, 0x0400, "brk",     None,       ops::brk,               Hard, false},
  {0xFEC0, 0x0440, "retd",    None,       ops::retd,              Hard, false},
  {0xFEC0, 0x0480, "int",     Imm2,       ops::int_,              Hard, false},
  {0xFEC0, 0x04C0, "reti",    None,       ops::reti,              Hard, false},
  {0xFFC0, 0x0600, "call",    Rd,         ops::call_rb,           Hard, false},
  {0xFFC0, 0x0700, "call.d",  Rd,         ops::call_rb,           Hard, false},
  {0xFFC0, 0x0640, "ret",     None,       ops::ret,               Hard, false},
  {0xFFC0, 0x0740, "ret.d",   None,       ops::ret,               Hard, false},
  {0xFFC0, 0x0680, "jp",      Rd,         ops::jp_rb,             Hard, false},
  {0xFFC0, 0x0780, "jp.d",    Rd,         ops::jp_rb,             Hard, false},
  {0xFEC0, 0x06C0, "?0a_3_3", None,       ops::undefined,         Hard, false},
  // class 0, op1 4..15: PC-relative branches and calls
  {0xFF00, 0x0800, "jrgt",    Sign8,      ops::jrgt,              Hard, true},
  {0xFF00, 0x0900, "jrgt.d",  Sign8,      ops::jrgt,              Hard, true},
  {0xFF00, 0x0A00, "jrge",    Sign8,      ops::jrge,              Hard, true},
  {0xFF00, 0x0B00, "jrge.d",  Sign8,      ops::jrge,              Hard, true},
  {0xFF00, 0x0C00, "jrlt",    Sign8,      ops::jrlt,              Hard, true},
  {0xFF00, 0x0D00, "jrlt.d",  Sign8,      ops::jrlt,              Hard, true},
  {0xFF00, 0x0E00, "jrle",    Sign8,      ops::jrle,              Hard, true},
  {0xFF00, 0x0F00, "jrle.d",  Sign8,      ops::jrle,              Hard, true},
  {0xFF00, 0x1000, "jrugt",   Sign8,      ops::jrugt,             Hard, true},
  {0xFF00, 0x1100, "jrugt.d", Sign8,      ops::jrugt,             Hard, true},
  {0xFF00, 0x1200, "jruge",   Sign8,      ops::jruge,             Hard, true},
  {0xFF00, 0x1300, "jruge.d", Sign8,      ops::jruge,             Hard, true},
  {0xFF00, 0x1400, "jrult",   Sign8,      ops::jrult,             Hard, true},
  {0xFF00, 0x1500, "jrult.d", Sign8,      ops::jrult,             Hard, true},
  {0xFF00, 0x1600, "jrule",   Sign8,      ops::jrule,             Hard, true},
  {0xFF00, 0x1700, "jrule.d", Sign8,      ops::jrule,             Hard, true},
  {0xFF00, 0x1800, "jreq",    Sign8,      ops::jreq,              Hard, true},
  {0xFF00, 0x1900, "jreq.d",  Sign8,      ops::jreq,              Hard, true},
  {0xFF00, 0x1A00, "jrne",    Sign8,      ops::jrne,              Hard, true},
  {0xFF00, 0x1B00, "jrne.d",  Sign8,      ops::jrne,              Hard, true},
  {0xFF00, 0x1C00, "call",    Sign8,      ops::call_sign8,        Hard, true},
  {0xFF00, 0x1D00, "call.d",  Sign8,      ops::call_sign8,        Hard, true},
  {0xFF00, 0x1E00, "jp",      Sign8,      ops::jp_sign8,          Hard, true},
  {0xFF00, 0x1F00, "jp.d",    Sign8,      ops::jp_sign8,          Hard, true},
  // class 1, op2 0: loads and stores by [%rb] (stores shown with the ld mnemonics)
  {0xFF00, 0x2000, "ld.b",    RdMem,      ops::ld_b_rb,           Hard, true,  1},
  {0xFF00, 0x2400, "ld.ub",   RdMem,      ops::ld_ub_rb,          Hard, true,  1},
  {0xFF00, 0x2800, "ld.h",    RdMem,      ops::ld_h_rb,           Hard, true,  2},
  {0xFF00, 0x2C00, "ld.uh",   RdMem,      ops::ld_uh_rb,          Hard, true,  2},
  {0xFF00, 0x3000, "ld.w",    RdMem,      ops::ld_w_rb,           Hard, true,  4},
  {0xFF00, 0x3400, "ld.b",    MemRd,      ops::st_b_rb,           Hard, true,  1, "st.b"},
  {0xFF00, 0x3800, "ld.h",    MemRd,      ops::st_h_rb,           Hard, true,  2, "st.h"},
  {0xFF00, 0x3C00, "ld.w",    MemRd,      ops::st_w_rb,           Hard, true,  4, "st.w"},
  // class 1, op2 1: by [%rb]+
  {0xFF00, 0x2100, "ld.b",    RdMemInc,   ops::ld_b_rb_inc,       Hard, false, 1},
  {0xFF00, 0x2500, "ld.ub",   RdMemInc,   ops::ld_ub_rb_inc,      Hard, false, 1},
  {0xFF00, 0x2900, "ld.h",    RdMemInc,   ops::ld_h_rb_inc,       Hard, false, 2},
  {0xFF00, 0x2D00, "ld.uh",   RdMemInc,   ops::ld_uh_rb_inc,      Hard, false, 2},
  {0xFF00, 0x3100, "ld.w",    RdMemInc,   ops::ld_w_rb_inc,       Hard, false, 4},
  {0xFF00, 0x3500, "ld.b",    MemIncRd,   ops::st_b_rb_inc,       Hard, false, 1, "st.b"},
  {0xFF00, 0x3900, "ld.h",    MemIncRd,   ops::st_h_rb_inc,       Hard, false, 2, "st.h"},
  {0xFF00, 0x3D00, "ld.w",    MemIncRd,   ops::st_w_rb_inc,       Hard, false, 4, "st.w"},
  // class 1, op2 2: register arithmetic and logic
  {0xFF00, 0x2200, "add",     RdRs,       ops::add_rr,            Safe, true},
  {0xFF00, 0x2600, "sub",     RdRs,       ops::sub_rr,            Safe, true},
  {0xFF00, 0x2A00, "cmp",     RdRs,       ops::cmp_rr,            Safe, true},
  {0xFF00, 0x2E00, "ld.w",    RdRs,       ops::ld_w_rr,           Safe, false},
  {0xFF00, 0x3200, "and",     RdRs,       ops::and_rr,            Safe, true},
  {0xFF00, 0x3600, "or",      RdRs,       ops::or_rr,             Safe, true},
  {0xFF00, 0x3A00, "xor",     RdRs,       ops::xor_rr,            Safe, true},
  {0xFF00, 0x3E00, "not",     RdRs,       ops::not_rr,            Safe, false},
  // class 1, op2 3: undefined, shown like op2 0
  {0xFF00, 0x2300, "ld.b",    RdMem,      ops::undefined,         Hard, false, 1},
  {0xFF00, 0x2700, "ld.ub",   RdMem,      ops::undefined,         Hard, false, 1},
  {0xFF00, 0x2B00, "ld.h",    RdMem,      ops::undefined,         Hard, false, 2},
  {0xFF00, 0x2F00, "ld.uh",   RdMem,      ops::undefined,         Hard, false, 2},
  {0xFF00, 0x3300, "ld.w",    RdMem,      ops::undefined,         Hard, false, 4},
  {0xFF00, 0x3700, "ld.b",    MemRd,      ops::undefined,         Hard, false, 1},
  {0xFF00, 0x3B00, "ld.h",    MemRd,      ops::undefined,         Hard, false, 2},
  {0xFF00, 0x3F00, "ld.w",    MemRd,      ops::undefined,         Hard, false, 4},
  // class 2: loads and stores by [%sp+imm6]
  {0xFC00, 0x4000, "ld.b",    RdSp6,      ops::ld_b_sp,           Hard, true,  1},
  {0xFC00, 0x4400, "ld.ub",   RdSp6,      ops::ld_ub_sp,          Hard, true,  1},
  {0xFC00, 0x4800, "ld.h",    RdSp6,      ops::ld_h_sp,           Hard, true,  2},
  {0xFC00, 0x4C00, "ld.uh",   RdSp6,      ops::ld_uh_sp,          Hard, true,  2},
  {0xFC00, 0x5000, "ld.w",    RdSp6,      ops::ld_w_sp,           Hard, true,  4},
  {0xFC00, 0x5400, "st.b",    Sp6Rd,      ops::st_b_sp,           Hard, true,  1, "ld.b"},
  {0xFC00, 0x5800, "st.h",    Sp6Rd,      ops::st_h_sp,           Hard, true,  2, "ld.h"},
  {0xFC00, 0x5C00, "st.w",    Sp6Rd,      ops::st_w_sp,           Hard, true,  4, "ld.w"},
  // class 3: arithmetic and logic with an immediate
  {0xFC00, 0x6000, "add",     RdImm6,     ops::add_imm,           Safe, true},
  {0xFC00, 0x6400, "sub",     RdImm6,     ops::sub_imm,           Safe, true},
  {0xFC00, 0x6800, "cmp",     RdSign6,    ops::cmp_imm,           Safe, true},
  {0xFC00, 0x6C00, "ld.w",    RdSign6,    ops::ld_w_imm,          Safe, true},
  {0xFC00, 0x7000, "and",     RdSign6,    ops::and_imm,           Safe, true},
  {0xFC00, 0x7400, "or",      RdSign6,    ops::or_imm,            Safe, true},
  {0xFC00, 0x7800, "xor",     RdSign6,    ops::xor_imm,           Safe, true},
  {0xFC00, 0x7C00, "not",     RdSign6,    ops::not_imm,           Safe, true},
  // class 4, op1 0 and 1: SP adjustment
  {0xFC00, 0x8000, "add",     SpImm10,    ops::add_sp,            Safe, false},
  {0xFC00, 0x8400, "sub",     SpImm10,    ops::sub_sp,            Safe, false},
  // class 4, op2 0: shifts and rotates by imm4
  {0xFF00, 0x8800, "srl",     RdImm4,     ops::srl_imm,           Safe, false},
  {0xFF00, 0x8C00, "sll",     RdImm4,     ops::sll_imm,           Safe, false},
  {0xFF00, 0x9000, "sra",     RdImm4,     ops::sra_imm,           Safe, false},
  {0xFF00, 0x9400, "sla",     RdImm4,     ops::sla_imm,           Safe, false},
  {0xFF00, 0x9800, "rr",      RdImm4,     ops::rr_imm,            Safe, false},
  {0xFF00, 0x9C00, "rl",      RdImm4,     ops::rl_imm,            Safe, false},
  // class 4, op2 1: by register
  {0xFF00, 0x8900, "srl",     RdRs,       ops::srl_reg,           Safe, false},
  {0xFF00, 0x8D00, "sll",     RdRs,       ops::sll_reg,           Safe, false},
  {0xFF00, 0x9100, "sra",     RdRs,       ops::sra_reg,           Safe, false},
  {0xFF00, 0x9500, "sla",     RdRs,       ops::sla_reg,           Safe, false},
  {0xFF00, 0x9900, "rr",      RdRs,       ops::rr_reg,            Safe, false},
  {0xFF00, 0x9D00, "rl",      RdRs,       ops::rl_reg,            Safe, false},
  // class 4, op2 2: scans, swap, mirror
  {0xFF00, 0x8A00, "scan0",   RdRs,       ops::scan0,             Safe, false},
  {0xFF00, 0x8E00, "scan1",   RdRs,       ops::scan1,             Safe, false},
  {0xFF00, 0x9200, "swap",    RdRs,       ops::swap,              Safe, false},
  {0xFF00, 0x9600, "mirror",  RdRs,       ops::mirror,            Safe, false},
  {0xFF00, 0x9A00, "?",       RdRs,       ops::undefined,         Safe, false},
  {0xFF00, 0x9E00, "?",       RdRs,       ops::undefined,         Safe, false},
  // class 4, op2 3: division steps
  {0xFF00, 0x8B00, "div0s",   Rs,         ops::div0s,             Soft, false},
  {0xFF00, 0x8F00, "div0u",   Rs,         ops::div0u,             Soft, false},
  {0xFF00, 0x9300, "div1",    Rs,         ops::div1,              Soft, false},
  {0xFF00, 0x9700, "div2s",   Rs,         ops::div2s,             Soft, false},
  {0xFF00, 0x9B00, "div3s",   RsOptional, ops::div3s,             Soft, false},
  {0xFF00, 0x9F00, "?",       Rs,         ops::undefined,         Soft, false},
  // class 5, op2 0: special registers, bit operations on memory, carry arithmetic
  {0xFF00, 0xA000, "ld.w",    SdRs,       ops::ld_w_special_from, Safe, false},
  {0xFF00, 0xA400, "ld.w",    RdSs,       ops::ld_w_special_to,   Safe, false},
  {0xFF00, 0xA800, "btst",    MemImm3,    ops::btst,              Hard, true},
  {0xFF00, 0xAC00, "bclr",    MemImm3,    ops::bclr,              Hard, true},
  {0xFF00, 0xB000, "bset",    MemImm3,    ops::bset,              Hard, true},
  {0xFF00, 0xB400, "bnot",    MemImm3,    ops::bnot,              Hard, true},
  {0xFF00, 0xB800, "adc",     RdRs,       ops::adc,               Safe, false},
  {0xFF00, 0xBC00, "sbc",     RdRs,       ops::sbc,               Safe, false},
  // class 5, op2 1: sign and zero extension
  {0xFF00, 0xA100, "ld.b",    RdRs,       ops::ld_b_rr,           Soft, false},
  {0xFF00, 0xA500, "ld.ub",   RdRs,       ops::ld_ub_rr,          Soft, false},
  {0xFF00, 0xA900, "ld.h",    RdRs,       ops::ld_h_rr,           Soft, false},
  {0xFF00, 0xAD00, "ld.uh",   RdRs,       ops::ld_uh_rr,          Soft, false},
  {0xFF00, 0xB100, "?5_41",   None,       ops::undefined,         Soft, false},
  {0xFF00, 0xB500, "?5_51",   None,       ops::undefined,         Soft, false},
  {0xFF00, 0xB900, "?5_61",   None,       ops::undefined,         Soft, false},
  {0xFF00, 0xBD00, "?5_71",   None,       ops::undefined,         Soft, false},
  // class 5, op2 2: multiplications and mac
  {0xFF00, 0xA200, "mlt.h",   RdRs,       ops::mlt_h,             Safe, false},
  {0xFF00, 0xA600, "mltu.h",  RdRs,       ops::mltu_h,            Safe, false},
  {0xFF00, 0xAA00, "mlt.w",   RdRs,       ops::mlt_w,             Hard, false},
  {0xFF00, 0xAE00, "mltu.w",  RdRs,       ops::mltu_w,            Hard, false},
  {0xFF00, 0xB200, "mac",     Rs,         ops::mac,               Hard, false},
  {0xFF00, 0xB600, "?5_52",   None,       ops::undefined,         Hard, false},
  {0xFF00, 0xBA00, "?5_62",   None,       ops::undefined,         Hard, false},
  {0xFF00, 0xBE00, "?5_72",   None,       ops::undefined,         Hard, false},
  // class 5, op2 3: undefined
  {0xFF00, 0xA300, "?5_03",   None,       ops::undefined,         Hard, false},
  {0xFF00, 0xA700, "?5_13",   None,       ops::undefined,         Hard, false},
  {0xFF00, 0xAB00, "?5_23",   None,       ops::undefined,         Hard, false},
  {0xFF00, 0xAF00, "?5_33",   None,       ops::undefined,         Hard, false},
  {0xFF00, 0xB300, "?5_43",   None,       ops::undefined,         Hard, false},
  {0xFF00, 0xB700, "?5_53",   None,       ops::undefined,         Hard, false},
  {0xFF00, 0xBB00, "?5_63",   None,       ops::undefined,         Hard, false},
  {0xFF00, 0xBF00, "?5_73",   None,       ops::undefined,         Hard, false},
  // class 6: the immediate prefix; class 7: undefined
  {0xE000, 0xC000, "ext",     Imm13,      ops::ext,               Hard, true},
  {0xE000, 0xE000, "?cls7",   None,       ops::undefined,         Hard, false},
};
// clang-format on
}  // namespace isa_rows
using isa_rows::kForms;

inline constexpr size_t kFormCount = std::size(kForms);

// The first row with this handler (the assembler asks for ext and ld.w
// %rd,sign6, which have one row each). Not for constant expressions: some
// builds (the sanitizers) do not compare function addresses at compile time.
inline const Form& form_with(OpHandler handler) {
  for (const Form& f : kForms) {
    if (f.handler == handler) return f;
  }
  return kForms[kFormCount - 1];
}

// Whether word w of form f changes SP: add/sub %sp, and ld.w %sp,%rs with the
// destination field (bits 3-0) exactly 1. The processor itself reads only bits
// 1-0 of that field.
constexpr bool writes_sp(const Form& f, uint16_t w) {
  return f.operands == Ops::SpImm10 || (f.operands == Ops::SdRs && insn::rd(w) == insn::kSpecialSp);
}

}  // namespace tavik
