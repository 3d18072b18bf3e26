#include "tools/as/encoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace tavik_as {

namespace {

// How the operands of one accepted form become bits.
enum class Form {
  kPlain,        // no operands: the word itself
  kRegLow,       // class 0 register in bits 3-0 (pushn, popn, call/jp %rb)
  kInt,          // int imm2
  kBranch,       // PC-relative branch or call
  kLoadReg,      // class 1 load, [%rb] or [%rb]+
  kStoreReg,     // class 1 store, [%rb] or [%rb]+
  kAluReg,       // class 1 op2 2
  kLoadSp,       // class 2 load
  kStoreSp,      // class 2 store
  kAluImmU,      // class 3 add/sub, unsigned imm6
  kAluImmS,      // class 3 others, sign6
  kSpAdjust,     // class 4 add/sub %sp
  kShiftImm,     // class 4 op2 0
  kRegReg4,      // class 4 op2 1 (shifts by register) and op2 2 (scans)
  kDiv,          // class 4 op2 3
  kSpecialTo,    // ld.w %sd, %rs
  kSpecialFrom,  // ld.w %rd, %ss
  kBitOp,        // btst/bclr/bset/bnot [%rb], imm3
  kRegReg5,      // class 5 register pairs
  kMac,          // mac %rs
  kExt,          // ext imm13
  kLi,           // li %rd, imm32: ext, ext, ld.w
};

struct Entry {
  std::string mnemonic;
  std::string signature;  // operand kinds, one Operand::Kind letter each
  Form form;
  uint16_t a = 0;  // base word or op1
  uint16_t b = 0;  // op2
};

constexpr uint16_t kClass1 = 0x2000, kClass2 = 0x4000, kClass3 = 0x6000, kClass4 = 0x8000,
                   kClass5 = 0xA000, kExtWord = 0xC000;

uint16_t fields(uint16_t cls, unsigned op1, unsigned op2, unsigned hi, unsigned lo) {
  return static_cast<uint16_t>(cls | op1 << 10 | op2 << 8 | (hi & 0xF) << 4 | (lo & 0xF));
}
uint16_t imm6_word(uint16_t cls, unsigned op1, unsigned imm6, unsigned reg) {
  return static_cast<uint16_t>(cls | op1 << 10 | (imm6 & 0x3F) << 4 | (reg & 0xF));
}
uint16_t ext_word(uint32_t imm13) { return static_cast<uint16_t>(kExtWord | (imm13 & 0x1FFF)); }

const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> t;
    auto add = [&](std::string m, std::string sig, Form f, unsigned a = 0, unsigned b = 0) {
      t.push_back({std::move(m), std::move(sig), f, static_cast<uint16_t>(a), static_cast<uint16_t>(b)});
    };
    add("nop", "", Form::kPlain, 0x0000);
    add("slp", "", Form::kPlain, 0x0040);
    add("halt", "", Form::kPlain, 0x0080);
    add("brk", "", Form::kPlain, 0x0400);
    add("retd", "", Form::kPlain, 0x0440);
    add("reti", "", Form::kPlain, 0x04C0);
    add("ret", "", Form::kPlain, 0x0640);
    add("ret.d", "", Form::kPlain, 0x0740);
    add("pushn", "R", Form::kRegLow, 0x0200);
    add("popn", "R", Form::kRegLow, 0x0240);
    add("int", "I", Form::kInt, 0x0480);
    add("call", "R", Form::kRegLow, 0x0600);
    add("call.d", "R", Form::kRegLow, 0x0700);
    add("jp", "R", Form::kRegLow, 0x0680);
    add("jp.d", "R", Form::kRegLow, 0x0780);
    const char* branches[12] = {"jrgt", "jrge",  "jrlt", "jrle", "jrugt", "jruge",
                                "jrult", "jrule", "jreq", "jrne", "call",  "jp"};
    for (unsigned i = 0; i < 12; ++i) {
      add(branches[i], "I", Form::kBranch, (4 + i) << 9);
      add(std::string(branches[i]) + ".d", "I", Form::kBranch, (4 + i) << 9 | 0x100);
    }
    const char* loads[5] = {"ld.b", "ld.ub", "ld.h", "ld.uh", "ld.w"};
    for (unsigned op1 = 0; op1 < 5; ++op1) {
      add(loads[op1], "RM", Form::kLoadReg, op1, 0);
      add(loads[op1], "RP", Form::kLoadReg, op1, 1);
      add(loads[op1], "RQ", Form::kLoadSp, op1);
    }
    // Stores: the ld spelling the disassembler shows for [%rb], st for [%sp+N];
    // each spelling is accepted with both address forms.
    const char* stores[3][2] = {{"ld.b", "st.b"}, {"ld.h", "st.h"}, {"ld.w", "st.w"}};
    for (unsigned i = 0; i < 3; ++i) {
      for (const char* m : stores[i]) {
        add(m, "MR", Form::kStoreReg, 5 + i, 0);
        add(m, "PR", Form::kStoreReg, 5 + i, 1);
        add(m, "QR", Form::kStoreSp, 5 + i);
      }
    }
    const char* alu[8] = {"add", "sub", "cmp", "ld.w", "and", "or", "xor", "not"};
    for (unsigned op1 = 0; op1 < 8; ++op1) {
      add(alu[op1], "RR", Form::kAluReg, op1);
      add(alu[op1], "RI", op1 < 2 ? Form::kAluImmU : Form::kAluImmS, op1);
    }
    add("add", "SI", Form::kSpAdjust, 0);
    add("sub", "SI", Form::kSpAdjust, 1);
    const char* shifts[6] = {"srl", "sll", "sra", "sla", "rr", "rl"};
    for (unsigned i = 0; i < 6; ++i) {
      add(shifts[i], "RI", Form::kShiftImm, 2 + i, 0);
      add(shifts[i], "RR", Form::kRegReg4, 2 + i, 1);
    }
    const char* scans[4] = {"scan0", "scan1", "swap", "mirror"};
    for (unsigned i = 0; i < 4; ++i) add(scans[i], "RR", Form::kRegReg4, 2 + i, 2);
    const char* divs[5] = {"div0s", "div0u", "div1", "div2s", "div3s"};
    for (unsigned i = 0; i < 5; ++i) add(divs[i], "R", Form::kDiv, 2 + i);
    add("div3s", "", Form::kDiv, 6);  // div3s uses no register
    add("ld.w", "SR", Form::kSpecialTo);
    add("ld.w", "RS", Form::kSpecialFrom);
    const char* bitops[4] = {"btst", "bclr", "bset", "bnot"};
    for (unsigned i = 0; i < 4; ++i) add(bitops[i], "MI", Form::kBitOp, 2 + i);
    add("adc", "RR", Form::kRegReg5, 6, 0);
    add("sbc", "RR", Form::kRegReg5, 7, 0);
    const char* extends[4] = {"ld.b", "ld.ub", "ld.h", "ld.uh"};
    for (unsigned i = 0; i < 4; ++i) add(extends[i], "RR", Form::kRegReg5, i, 1);
    const char* mults[4] = {"mlt.h", "mltu.h", "mlt.w", "mltu.w"};
    for (unsigned i = 0; i < 4; ++i) add(mults[i], "RR", Form::kRegReg5, i, 2);
    add("mac", "R", Form::kMac);
    add("ext", "I", Form::kExt);
    add("li", "RI", Form::kLi);
    return t;
  }();
  return table;
}

bool fits_signed(int64_t v, unsigned bits) {
  const int64_t half = int64_t{1} << (bits - 1);
  return v >= -half && v < half;
}

// The access size of the class 2 forms, by op1.
constexpr unsigned kSpSize[8] = {1, 1, 2, 2, 4, 1, 2, 4};

class Encoder {
 public:
  Encoder(const Statement& s, EncodeContext& c, std::vector<uint16_t>& out)
      : s_(s), c_(c), out_(out), floor_(c.min_words > 1 ? c.min_words - 1 : 0) {}

  bool run() {
    const Entry* entry = match();
    if (!entry) return false;
    return encode(*entry);
  }

 private:
  bool fail(std::string message) {
    c_.error = std::move(message);
    return false;
  }

  const Entry* match() {
    std::string sig;
    for (const Operand& op : s_.operands) sig.push_back(static_cast<char>(op.kind));
    bool known = false;
    for (const Entry& e : entries()) {
      if (e.mnemonic != s_.name) continue;
      known = true;
      if (e.signature == sig) return &e;
    }
    if (!known) {
      fail(fmt::format("unknown mnemonic '{}'", s_.name));
      return nullptr;
    }
    // Name the first operand that no form of this mnemonic accepts there.
    bool count_ok = false;
    size_t best = 0;
    for (const Entry& e : entries()) {
      if (e.mnemonic != s_.name || e.signature.size() != sig.size()) continue;
      count_ok = true;
      size_t i = 0;
      while (i < sig.size() && e.signature[i] == sig[i]) ++i;
      best = std::max(best, i);
    }
    if (!count_ok) {
      fail(fmt::format("wrong number of operands for '{}'", s_.name));
    } else {
      fail(fmt::format("bad operand '{}'", s_.operands[best].text));
    }
    return nullptr;
  }

  bool value(const std::string& expr, int64_t& v) {
    return evaluate(expr, c_.address, *c_.resolve, v, c_.error);
  }

  bool range(int64_t v, int64_t lo, int64_t hi) {
    if (v >= lo && v <= hi) return true;
    return fail(fmt::format("immediate out of range ({} not in {}..{})", v, lo, hi));
  }

  bool plain_only(unsigned needed, const std::string& message) {
    if (needed == 0) return true;
    return fail(message);
  }

  void emit(unsigned exts, uint32_t e0, uint32_t e1, uint16_t word) {
    if (exts >= 1) out_.push_back(ext_word(e0));
    if (exts >= 2) out_.push_back(ext_word(e1));
    out_.push_back(word);
  }

  // An immediate as a 32-bit pattern: -2^31..2^32-1.
  bool word32(int64_t v, uint32_t& u) {
    if (!range(v, -(int64_t{1} << 31), 0xFFFFFFFF)) return false;
    u = static_cast<uint32_t>(v);
    return true;
  }

  bool encode(const Entry& e) {
    const auto& ops = s_.operands;
    switch (e.form) {
      case Form::kPlain:
        out_.push_back(e.a);
        return true;
      case Form::kRegLow:
        if (e.a == 0x0780) {
          c_.warning = fmt::format("jp.d %r{} faults on this processor (use jp %r{})", ops[0].reg,
                                   ops[0].reg);
        }
        out_.push_back(static_cast<uint16_t>(e.a | ops[0].reg));
        return true;
      case Form::kInt: {
        int64_t v;
        if (!value(ops[0].expr, v) || !range(v, 0, 3)) return false;
        out_.push_back(static_cast<uint16_t>(e.a | v));
        return true;
      }
      case Form::kBranch:
        return branch(e.a, ops[0]);
      case Form::kLoadReg:
      case Form::kStoreReg: {
        const Operand& mem = e.form == Form::kLoadReg ? ops[1] : ops[0];
        const Operand& reg = e.form == Form::kLoadReg ? ops[0] : ops[1];
        return register_offset(mem, fields(kClass1, e.a, e.b, mem.reg, reg.reg));
      }
      case Form::kAluReg:
        out_.push_back(fields(kClass1, e.a, 2, ops[1].reg, ops[0].reg));
        return true;
      case Form::kLoadSp:
        return sp_offset(e.a, ops[1], ops[0].reg);
      case Form::kStoreSp:
        return sp_offset(e.a, ops[0], ops[1].reg);
      case Form::kAluImmU:
        return unsigned6(e.a, ops[0].reg, ops[1]);
      case Form::kAluImmS:
        return signed6(e.a, ops[0].reg, ops[1]);
      case Form::kSpAdjust: {
        if (ops[0].reg != 1) return fail(fmt::format("bad operand '{}'", ops[0].text));
        int64_t v;
        if (!value(ops[1].expr, v)) return false;
        if (v < 0 || v > 4092 || v % 4 != 0) {
          return fail(fmt::format("immediate out of range ({} not in 0..4092, a multiple of 4)", v));
        }
        out_.push_back(static_cast<uint16_t>(kClass4 | e.a << 10 | v / 4));
        return true;
      }
      case Form::kShiftImm: {
        int64_t v;
        if (!value(ops[1].expr, v) || !range(v, 0, 15)) return false;
        out_.push_back(fields(kClass4, e.a, 0, static_cast<unsigned>(v), ops[0].reg));
        return true;
      }
      case Form::kRegReg4:
        out_.push_back(fields(kClass4, e.a, e.b, ops[1].reg, ops[0].reg));
        return true;
      case Form::kDiv:
        out_.push_back(fields(kClass4, e.a, 3, ops.empty() ? 0 : ops[0].reg, 0));
        return true;
      case Form::kSpecialTo:
        out_.push_back(fields(kClass5, 0, 0, ops[1].reg, ops[0].reg));
        return true;
      case Form::kSpecialFrom:
        out_.push_back(fields(kClass5, 1, 0, ops[1].reg, ops[0].reg));
        return true;
      case Form::kBitOp: {
        int64_t v;
        if (!value(ops[1].expr, v) || !range(v, 0, 7)) return false;
        return register_offset(ops[0], fields(kClass5, e.a, 0, ops[0].reg, static_cast<unsigned>(v)));
      }
      case Form::kRegReg5:
        out_.push_back(fields(kClass5, e.a, e.b, ops[1].reg, ops[0].reg));
        return true;
      case Form::kMac:
        out_.push_back(fields(kClass5, 4, 2, ops[0].reg, 0));
        return true;
      case Form::kExt: {
        int64_t v;
        if (!value(ops[0].expr, v) || !range(v, 0, 0x1FFF)) return false;
        out_.push_back(ext_word(static_cast<uint32_t>(v)));
        return true;
      }
      case Form::kLi: {
        if (s_.after_ext) return fail("'li' cannot follow an ext");
        int64_t v;
        uint32_t u;
        if (!value(ops[1].expr, v) || !word32(v, u)) return false;
        emit(2, u >> 19, (u >> 6) & 0x1FFF, imm6_word(kClass3, 3, u & 0x3F, ops[0].reg));
        return true;
      }
    }
    return fail("internal error: unhandled form");
  }

  // Target = the branch word's address + 2 x displacement; prefixes as needed.
  bool branch(uint16_t base, const Operand& target) {
    int64_t v;
    uint32_t t;
    if (!value(target.expr, v)) return false;
    if (v < -(int64_t{1} << 31) || v > 0xFFFFFFFF) {
      return fail(fmt::format("branch target out of range ({})", v));
    }
    t = static_cast<uint32_t>(v);
    if (t & 1) return fail(fmt::format("branch target 0x{:06X} is odd", t));
    for (unsigned k = s_.after_ext ? 0 : floor_; k <= 2; ++k) {
      const uint32_t at = c_.address + 2 * k;
      const int64_t d = static_cast<int32_t>(t - at) / 2;
      if (k == 0 && fits_signed(d, 8)) {
        emit(0, 0, 0, static_cast<uint16_t>(base | (d & 0xFF)));
        return true;
      }
      if (s_.after_ext) break;
      if (k == 1 && fits_signed(d, 21)) {
        emit(1, static_cast<uint32_t>(d >> 8), 0, static_cast<uint16_t>(base | (d & 0xFF)));
        return true;
      }
      if (k == 2) {
        emit(2, static_cast<uint32_t>((d >> 21) & 0x3FF) << 3, static_cast<uint32_t>(d >> 8),
             static_cast<uint16_t>(base | (d & 0xFF)));
        return true;
      }
    }
    return fail(fmt::format("branch target out of range (0x{:06X} from 0x{:06X})", t, c_.address));
  }

  // [%rb] with an optional offset, added by one or two ext prefixes.
  bool register_offset(const Operand& mem, uint16_t word) {
    int64_t v = 0;
    if (!mem.expr.empty() && !value(mem.expr, v)) return false;
    if (!mem.expr.empty() && !range(v, 0, (int64_t{1} << 26) - 1)) return false;
    const unsigned needed = v == 0 ? 0 : v <= 0x1FFF ? 1 : 2;
    if (s_.after_ext) {
      if (!plain_only(needed, "offset not allowed after an explicit ext")) return false;
      emit(0, 0, 0, word);
      return true;
    }
    const unsigned k = std::max(needed, floor_);
    const uint32_t u = static_cast<uint32_t>(v);
    if (k == 2) {
      emit(2, u >> 13, u & 0x1FFF, word);
    } else {
      emit(k, u, 0, word);
    }
    return true;
  }

  // [%sp+N]: N a multiple of the access size in the 6-bit field, else prefixed.
  // A negative N is the field's upper half (-1 x size is field 63), the way the
  // disassembler shows it.
  bool sp_offset(unsigned op1, const Operand& mem, unsigned reg) {
    const int64_t size = kSpSize[op1];
    int64_t v;
    if (!value(mem.expr, v)) return false;
    const bool in_field = v % size == 0 && v / size >= -32 && v / size <= 63;
    unsigned needed;
    if (in_field) {
      needed = 0;
    } else if (s_.after_ext || v < 0 || v > 0xFFFFFFFF) {
      return fail(fmt::format("offset out of range ({} for a {}-byte access)", v, size));
    } else {
      needed = v < (1 << 19) ? 1 : 2;
    }
    const unsigned k = s_.after_ext ? 0 : std::max(needed, floor_);
    if (k == 0) {
      emit(0, 0, 0, imm6_word(kClass2, op1, static_cast<unsigned>((v / size) & 0x3F), reg));
      return true;
    }
    if (v < 0) return fail(fmt::format("offset out of range ({} for a {}-byte access)", v, size));
    const uint32_t u = static_cast<uint32_t>(v);
    if (k == 1) {
      emit(1, u >> 6, 0, imm6_word(kClass2, op1, u & 0x3F, reg));
    } else {
      emit(2, u >> 19, (u >> 6) & 0x1FFF, imm6_word(kClass2, op1, u & 0x3F, reg));
    }
    return true;
  }

  // add/sub %rd, imm: unsigned field; -32..-1 is the field's upper half.
  bool unsigned6(unsigned op1, unsigned reg, const Operand& imm) {
    int64_t v;
    if (!value(imm.expr, v)) return false;
    const int64_t hi = s_.after_ext ? 63 : 0xFFFFFFFF;
    if (!range(v, -32, hi)) return false;
    const unsigned needed = v <= 63 ? 0 : v < (1 << 19) ? 1 : 2;
    const unsigned k = s_.after_ext ? 0 : std::max(needed, floor_);
    if (k == 0) {
      emit(0, 0, 0, imm6_word(kClass3, op1, static_cast<unsigned>(v & 0x3F), reg));
      return true;
    }
    if (v < 0) return range(v, 0, hi);
    const uint32_t u = static_cast<uint32_t>(v);
    if (k == 1) {
      emit(1, u >> 6, 0, imm6_word(kClass3, op1, u & 0x3F, reg));
    } else {
      emit(2, u >> 19, (u >> 6) & 0x1FFF, imm6_word(kClass3, op1, u & 0x3F, reg));
    }
    return true;
  }

  // cmp, ld.w, and, or, xor, not with a sign-extended field.
  bool signed6(unsigned op1, unsigned reg, const Operand& imm) {
    int64_t v;
    if (!value(imm.expr, v)) return false;
    uint32_t pattern;
    if (!word32(v, pattern)) return false;
    v = static_cast<int32_t>(pattern);  // 0xFFFFFFFF and -1 are the same pattern
    if (s_.after_ext && !range(v, -32, 31)) return false;
    const unsigned needed = fits_signed(v, 6) ? 0 : fits_signed(v, 19) ? 1 : 2;
    const unsigned k = s_.after_ext ? 0 : std::max(needed, floor_);
    const uint32_t u = static_cast<uint32_t>(v);
    if (k == 0) {
      emit(0, 0, 0, imm6_word(kClass3, op1, u & 0x3F, reg));
    } else if (k == 1) {
      emit(1, static_cast<uint32_t>(v >> 6), 0, imm6_word(kClass3, op1, u & 0x3F, reg));
    } else {
      emit(2, u >> 19, (u >> 6) & 0x1FFF, imm6_word(kClass3, op1, u & 0x3F, reg));
    }
    return true;
  }

  const Statement& s_;
  EncodeContext& c_;
  std::vector<uint16_t>& out_;
  unsigned floor_;  // ext prefixes the layout already reserved
};

}  // namespace

bool encode_instruction(const Statement& s, EncodeContext& c, std::vector<uint16_t>& out) {
  return Encoder(s, c, out).run();
}

}  // namespace tavik_as
