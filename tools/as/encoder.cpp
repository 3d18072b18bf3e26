/*
 * Turns one parsed statement into machine words. match() picks an entry by mnemonic and operand
 * kinds; encode() then goes by the form's operand shape, evaluates the expressions, checks their
 * ranges and appends any ext prefixes and the instruction word. The number of prefixes is the
 * larger of what the value needs and what the layout reserved; after an ext written in the source
 * none are added. Failures return false with the reason in the context's error, while doubtful
 * code only adds a warning. The entry table also supplies mnemonics(), and describe_operands()
 * puts the same limits into words.
 */
#include "tools/as/encoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "cpu/isa.h"
#include "tools/as/directives.h"

namespace tavik {

namespace tavik_as {

namespace {

// One accepted spelling of an instruction: a row of the instruction forms
// under its mnemonic or its alias, with one operand signature; or the li
// pseudo-instruction (no row).
struct Entry {
  // The name and the form pointer borrow from the rows of kForms, or from a literal for li; an
  // entry owns nothing.
  std::string_view mnemonic;
  std::string_view signature;  // operand kinds, one Operand::Kind letter each
  const Form* form;            // nullptr: li %rd, imm32 (ext, ext, ld.w %rd,sign6)
};

// The operand signatures the assembler reads for each operand form (up to two).
struct Signatures {
  std::string_view first;
  std::string_view second = {};
  // The flag is needed because an empty signature is a real one, meaning no operands, so an empty
  // `second` could not tell "absent" from "takes none".
  bool has_second = false;
};

// The letters follow the order in which operands are written, so a load reads "RM" and a store
// "MR". Different shapes may share a signature: the three "RI" shapes differ only in how encode()
// treats the number.
Signatures signatures(Ops ops) {
  switch (ops) {
    case Ops::None: return {""};
    case Ops::Rd: return {"R"};
    case Ops::Imm2: return {"I"};
    case Ops::Sign8: return {"I"};
    case Ops::RdMem: return {"RM"};
    case Ops::RdMemInc: return {"RP"};
    case Ops::MemRd: return {"MR"};
    case Ops::MemIncRd: return {"PR"};
    case Ops::RdRs: return {"RR"};
    case Ops::RdSp6: return {"RQ"};
    case Ops::Sp6Rd: return {"QR"};
    case Ops::RdImm6: return {"RI"};
    case Ops::RdSign6: return {"RI"};
    case Ops::SpImm10: return {"SI"};
    case Ops::RdImm4: return {"RI"};
    case Ops::Rs: return {"R"};
    case Ops::RsOptional: return {"R", "", true};
    case Ops::SdRs: return {"SR"};
    case Ops::RdSs: return {"RS"};
    case Ops::MemImm3: return {"MI"};
    case Ops::Imm13: return {"I"};
  }
  return {""};
}

// Every defined form under each of its spellings and signatures, and li.
const std::vector<Entry>& entries() {
  // Built at the first call and kept, since each instruction is looked up here. One row gives an
  // entry for each pair of name and signature, so a mnemonic can occur many times and a name alone
  // does not identify a form.
  static const std::vector<Entry> table = [] {
    std::vector<Entry> t;
    for (const Form& f : kForms) {
      // Undefined encodings stay out of the table, so they can be neither written nor offered as a
      // suggestion.
      if (f.handler == ops::undefined) continue;
      const Signatures sig = signatures(f.operands);
      for (const char* name : {f.mnemonic, f.alias}) {
        if (name == nullptr) continue;
        t.push_back({name, sig.first, &f});
        if (sig.has_second) t.push_back({name, sig.second, &f});
      }
    }
    // The null form marks li; code that follows an entry's form pointer has to test for it first.
    t.push_back({"li", "RI", nullptr});
    return t;
  }();
  return table;
}

// Callers hand over values wider than the field, such as u >> 6 of a 32-bit immediate, and count
// on put() to keep the low 13 bits.
uint16_t ext_word(uint32_t imm13) {
  static const Form& ext = form_with(ops::ext);
  return static_cast<uint16_t>(ext.match | insn::imm13.put(imm13));
}
// A word of a form whose immediate is imm6 and register rd.
uint16_t imm6_word(const Form& f, uint32_t imm6, unsigned rd) {
  // The immediate may be the whole 32-bit value or a negative one cast to unsigned: -1 has to end
  // up as field 63, so this too relies on put() dropping the bits above the field.
  return static_cast<uint16_t>(f.match | insn::imm6.put(imm6) | insn::rd.put(rd));
}
// A word of a form with registers (or small fields) in the rs and rd places.
uint16_t rs_rd_word(const Form& f, unsigned rs, unsigned rd) {
  return static_cast<uint16_t>(f.match | insn::rs.put(rs) | insn::rd.put(rd));
}

// The values the operands take (the messages and the reference read them too).
constexpr int64_t kTrapMax = 3;
constexpr int64_t kRegOffsetMax = (int64_t{1} << 26) - 1;  // two prefixes' 26 bits
constexpr int64_t kOnePrefixOffsetMax = 0x1FFF;             // one prefix's 13 bits
constexpr int64_t kImm13Max = 0x1FFF;
constexpr int64_t kShiftMax = 8;                            // fields 9..15 shift by 8 too
constexpr int64_t kBitMax = 7;
constexpr int64_t kSpAdjustMax = 4092;                      // 10 bits of words
// Together with kWordHi this admits both the signed and the unsigned spelling of a 32-bit pattern.
constexpr int64_t kWordLo = -(int64_t{1} << 31);
constexpr int64_t kWordHi = 0xFFFFFFFF;
// This is the first value that needs a second prefix (524288), so it is compared with <, unlike
// the inclusive maxima above. Sign-extended immediates reach half as far in each direction.
constexpr int64_t kOnePrefixImm = int64_t{1} << 19;         // 13 + 6 bits

// The values an operand of kind `kind` takes in form f (nullptr: li); false
// for an operand that holds no value.
bool operand_range(const Form* f, Operand::Kind kind, int64_t& lo, int64_t& hi) {
  // Zero is the lower bound unless a case below replaces it. When the result is false, hi has not
  // been set, so callers must test the result before reading it.
  lo = 0;
  switch (kind) {
    case Operand::kMem: hi = kRegOffsetMax; return true;
    case Operand::kMemSp: hi = kWordHi; return true;
    case Operand::kImm: break;
    default: return false;
  }
  // Only plain numbers get this far, and their range depends on the form; li has none and takes a
  // full word.
  if (f == nullptr) {
    lo = kWordLo;
    hi = kWordHi;
    return true;
  }
  switch (f->operands) {
    case Ops::Imm2: hi = kTrapMax; return true;
    case Ops::Sign8: lo = kWordLo; hi = kWordHi; return true;
    case Ops::RdImm6: hi = kWordHi; return true;
    case Ops::RdSign6: lo = kWordLo; hi = kWordHi; return true;
    case Ops::SpImm10: hi = kSpAdjustMax; return true;
    case Ops::RdImm4: hi = kShiftMax; return true;
    case Ops::MemImm3: hi = kBitMax; return true;
    case Ops::Imm13: hi = kImm13Max; return true;
    default: return false;
  }
}

// For 8 bits this accepts -128..127. The arithmetic is 64-bit, so a value can be tested before it
// is cut down to its field.
bool fits_signed(int64_t v, unsigned bits) {
  const int64_t half = int64_t{1} << (bits - 1);
  return v >= -half && v < half;
}

// Lives for one statement and holds references to the caller's statement, context and output, so
// it must not outlive the call. Methods that fail leave the message in c_.error and return false.
// Checks come before the first word is appended, so a refused statement leaves out_ as it was;
// keep that order when adding a form.
class Encoder {
 public:
  // min_words counts the instruction word too: 3 reserved words mean 2 prefixes, while 0 and 1
  // both mean none.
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

  // Chooses by mnemonic and operand kinds alone. Values play no part, so a number that is too
  // large still matches its form and is judged in encode(), where the message can name the range.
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
      fail(fmt::format("unknown mnemonic '{}'{}", s_.name, suggestion_for(s_.name)));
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
    // The ways it is written, each once.
    std::vector<std::string> ways;
    for (const Entry& e : entries()) {
      if (e.mnemonic != s_.name) continue;
      const std::string syntax = e.form ? describe_operands(*e.form).syntax : "%rd, N";
      const std::string w = syntax.empty() ? s_.name : s_.name + " " + syntax;
      if (std::find(ways.begin(), ways.end(), w) == ways.end()) ways.push_back(w);
    }
    std::string forms;
    for (const std::string& w : ways) forms += (forms.empty() ? "" : " | ") + w;
    if (!count_ok) {
      fail(fmt::format("wrong number of operands for '{}' (it is written {})", s_.name, forms));
      return nullptr;
    }
    std::string m = fmt::format("bad operand '{}' for '{}' (it is written {})", s_.operands[best].text, s_.name, forms);
    // A number where this load wants something else often means that the value itself is wanted,
    // so the message also names the form that loads one, with the register already filled in.
    if (s_.operands[best].kind == Operand::kImm && s_.operands[0].kind == Operand::kReg &&
        s_.name.rfind("ld.", 0) == 0) {
      static const Form& load_value = form_with(ops::ld_w_imm);
      m += fmt::format("; {} %r{}, VALUE loads a value ({}..{})", load_value.mnemonic, s_.operands[0].reg, kWordLo,
                       kWordHi);
    }
    fail(std::move(m));
    return nullptr;
  }

  // A number beyond what expressions hold (2^40) is refused by the
  // expression reader: the message then names the range the operand takes.
  bool value(const std::string& expr, int64_t& v) {
    if (evaluate(expr, c_.address, *c_.resolve, v, c_.error)) return true;
    // These errors are recognised by their opening words, so the two texts have to agree with
    // those of the expression reader. Other errors are passed on unchanged.
    if (c_.error.rfind("number too large", 0) != 0 && c_.error.rfind("value out of range", 0) != 0) return false;
    for (const Operand& op : s_.operands) {
      int64_t lo, hi;
      // Only the expression text is known here, so the operand is found again by comparing it; its
      // kind and the form then give the range.
      if (op.expr == expr && operand_range(form_, op.kind, lo, hi)) {
        c_.error += fmt::format(" ('{}' takes {}..{} there)", s_.name, lo, hi);
        break;
      }
    }
    return false;
  }

  // Used on the paths that read the disassembler's syntax; its message gives only the value and
  // the range, whereas within() quotes the whole instruction.
  bool range(int64_t v, int64_t lo, int64_t hi) {
    if (v >= lo && v <= hi) return true;
    return fail(fmt::format("immediate out of range ({} not in {}..{})", v, lo, hi));
  }

  // The instruction as written, for messages.
  std::string text() const {
    std::string t = s_.name;
    for (size_t i = 0; i < s_.operands.size(); ++i) t += (i == 0 ? " " : ", ") + s_.operands[i].text;
    return t;
  }

  // "'sub %r1, -5': immediate -5 not in 0..4294967295 (use add %r1, 5)"
  bool out_of_range(std::string_view what, int64_t v, int64_t lo, int64_t hi, std::string_view hint = {}) {
    std::string m = fmt::format("'{}': {} {} not in {}..{}", text(), what, v, lo, hi);
    if (!hint.empty()) m += fmt::format(" ({})", hint);
    return fail(std::move(m));
  }
  // out_of_range() always returns false, so it can end the expression, and the message is built
  // only when the check fails.
  bool within(std::string_view what, int64_t v, int64_t lo, int64_t hi, std::string_view hint = {}) {
    return (v >= lo && v <= hi) || out_of_range(what, v, lo, hi, hint);
  }

  bool plain_only(unsigned needed, const std::string& message) {
    if (needed == 0) return true;
    return fail(message);
  }

  // The prefix with the upper bits goes first. With one prefix only e0 is used, and with none both
  // are ignored, so callers pass 0 for what does not count.
  void emit(unsigned exts, uint32_t e0, uint32_t e1, uint16_t word) {
    if (exts >= 1) out_.push_back(ext_word(e0));
    if (exts >= 2) out_.push_back(ext_word(e1));
    out_.push_back(word);
  }

  // An immediate as a 32-bit pattern: -2^31..2^32-1.
  bool word32(int64_t v, uint32_t& u) {
    // The check has to come before the cast, which would silently drop the upper bits of a larger
    // value.
    if (!within("immediate", v, kWordLo, kWordHi)) return false;
    u = static_cast<uint32_t>(v);
    return true;
  }

  bool encode(const Entry& e) {
    const auto& args = s_.operands;
    // Set before any expression is evaluated, because value() reads it to name the range in its
    // message.
    form_ = e.form;
    if (e.form == nullptr) return li(args[0].reg, args[1]);
    const Form& f = *e.form;
    // This is only a warning: the instruction is still encoded below.
    if (s_.after_ext && !f.takes_ext) {
      c_.warnings.push_back(fmt::format("'{}' does not take an ext prefix (the processor warns)",
                                        text()));
    }
    switch (f.operands) {
      case Ops::None:
        out_.push_back(f.match);
        return true;
      case Ops::Rd:
        if (f.handler == ops::jp_rb && insn::delayed(f.match)) {
          c_.warnings.push_back(fmt::format("jp.d %r{} faults on this processor (use jp %r{})", args[0].reg,
                                   args[0].reg));
        }
        out_.push_back(static_cast<uint16_t>(f.match | insn::rd.put(args[0].reg)));
        return true;
      case Ops::Imm2: {
        int64_t v;
        if (!value(args[0].expr, v) || !within("trap number", v, 0, kTrapMax)) return false;
        out_.push_back(static_cast<uint16_t>(f.match | insn::imm2.put(static_cast<uint32_t>(v))));
        return true;
      }
      case Ops::Sign8:
        return branch(f.match, args[0]);
      case Ops::RdMem:
      case Ops::RdMemInc:
        // The address register goes to the rs field and the data register to rd for loads and
        // stores alike, which is why the operand indexes are swapped in the store cases below.
        return register_offset(args[1], rs_rd_word(f, args[1].reg, args[0].reg));
      case Ops::MemRd:
      case Ops::MemIncRd:
        return register_offset(args[0], rs_rd_word(f, args[0].reg, args[1].reg));
      case Ops::RdRs:
        out_.push_back(rs_rd_word(f, args[1].reg, args[0].reg));
        return true;
      case Ops::RdSp6:
        return sp_offset(f, args[1], args[0].reg);
      case Ops::Sp6Rd:
        return sp_offset(f, args[0], args[1].reg);
      case Ops::RdImm6:
        return unsigned6(f, args[0].reg, args[1]);
      case Ops::RdSign6:
        return signed6(f, args[0].reg, args[1]);
      case Ops::SpImm10: {
        // The signature letter accepts other special registers too, so %sp has to be checked for
        // here.
        if (args[0].reg != insn::kSpecialSp) return fail(fmt::format("bad operand '{}'", args[0].text));
        int64_t v;
        if (!value(args[1].expr, v)) return false;
        if (v < 0 || v > kSpAdjustMax || v % 4 != 0) {
          const char* other = f.handler == ops::add_sp ? "sub" : "add";
          // A negative amount that the opposite instruction could take is turned round: "sub %sp,
          // -16" is answered with "use add %sp, 16".
          const std::string hint = v < 0 && v >= -kSpAdjustMax && v % 4 == 0
                                       ? fmt::format("a multiple of 4; use {} %sp, {}", other, -v)
                                       : "a multiple of 4";
          return out_of_range("immediate", v, 0, kSpAdjustMax, hint);
        }
        // The field counts words: 16 is stored as 4, and the maximum 4092 as 1023, which fills the
        // 10 bits.
        out_.push_back(static_cast<uint16_t>(f.match | insn::imm10.put(static_cast<uint32_t>(v / 4))));
        return true;
      }
      case Ops::RdImm4: {
        int64_t v;
        if (!value(args[1].expr, v)) return false;
        // The disassembler's text may hold the raw fields 9..15, which are stored as they are. In
        // ordinary source a shift by 12 is refused with the advice to shift by 8 and then by 4;
        // above 16 two shifts would not be enough, so only the range is given.
        if (s_.disasm) {
          if (!range(v, 0, 15)) return false;
        } else if (v > kShiftMax && v <= 16) {
          // Fields 9..15 all shift by 8 on this processor.
          return out_of_range("shift", v, 0, kShiftMax,
                              fmt::format("the processor shifts by 8 at most; use {} %r{}, 8 then {} %r{}, {}",
                                          s_.name, args[0].reg, s_.name, args[0].reg, v - 8));
        } else if (!within("shift", v, 0, kShiftMax)) {
          return false;
        }
        out_.push_back(static_cast<uint16_t>(f.match | insn::imm4.put(static_cast<uint32_t>(v)) |
                                             insn::rd.put(args[0].reg)));
        return true;
      }
      case Ops::Rs:
      case Ops::RsOptional:
        // A register that was left out is encoded as field 0.
        out_.push_back(static_cast<uint16_t>(f.match | insn::rs.put(args.empty() ? 0 : args[0].reg)));
        return true;
      case Ops::SdRs:
        out_.push_back(static_cast<uint16_t>(f.match | insn::rs.put(args[1].reg) | insn::sd.put(args[0].reg)));
        return true;
      case Ops::RdSs:
        out_.push_back(static_cast<uint16_t>(f.match | insn::ss.put(args[1].reg) | insn::rd.put(args[0].reg)));
        return true;
      case Ops::MemImm3: {
        int64_t v;
        if (!value(args[1].expr, v) || !within("bit number", v, 0, kBitMax)) return false;
        // The bit number is part of the instruction word, so the prefixes carry nothing but the
        // address offset.
        return register_offset(args[0], static_cast<uint16_t>(f.match | insn::rs.put(args[0].reg) |
                                                              insn::imm3.put(static_cast<uint32_t>(v))));
      }
      case Ops::Imm13: {
        int64_t v;
        if (!value(args[0].expr, v) || !within("immediate", v, 0, kImm13Max)) return false;
        out_.push_back(ext_word(static_cast<uint32_t>(v)));
        return true;
      }
    }
    return fail("internal error: unhandled form");
  }

  // li %rd, imm32: two prefixes and ld.w %rd, sign6.
  bool li(unsigned reg, const Operand& imm) {
    // li brings two prefixes of its own, so an ext in front would make three.
    if (s_.after_ext) return fail("'li' cannot follow an ext");
    int64_t v;
    uint32_t u;
    if (!value(imm.expr, v) || !word32(v, u)) return false;
    static const Form& ld_w_imm = form_with(ops::ld_w_imm);
    // The count is fixed at 2 even for small values: "li %r1, 5" becomes ext 0, ext 0, ld.w %r1,
    // 5. Its size therefore never depends on the value.
    emit_prefixed6(ld_w_imm, 2, u, reg);
    return true;
  }

  // A form with an imm6 field after k = 1 or 2 prefixes that carry the upper
  // bits of the 19- or 32-bit immediate u.
  void emit_prefixed6(const Form& f, unsigned k, uint32_t u, unsigned reg) {
    if (k == 1) {
      // 13 bits in the prefix and 6 in the word: 100 becomes ext 1 and field 36, as 1 x 64 + 36 =
      // 100.
      emit(1, u >> 6, 0, imm6_word(f, u, reg));
    } else {
      // 13 + 13 + 6 bits make up the word: 0x12345678 becomes ext 0x246, ext 0x1159 and field
      // 0x38. The middle part still has the upper bits in it here, and ext_word() cuts them off.
      emit(2, u >> 19, u >> 6, imm6_word(f, u, reg));
    }
  }

  // Target = the branch word's address + 2 x displacement; prefixes as needed.
  bool branch(uint16_t base, const Operand& target) {
    int64_t v;
    uint32_t t;
    if (!value(target.expr, v)) return false;
    // Negative targets are allowed and wrap to the top of the 32-bit address space.
    if (v < -(int64_t{1} << 31) || v > 0xFFFFFFFF) {
      return fail(fmt::format("branch target {} not in {}..{}", v, kWordLo, kWordHi));
    }
    t = static_cast<uint32_t>(v);
    if (t & 1) return fail(fmt::format("branch target 0x{:06X} is odd", t));
    // Each prefix moves the branch word on by 2 bytes, so the displacement is worked out afresh
    // for each count. From 0xC00000 to 0xC00100 it is 128 halfwords without a prefix, one too many
    // for 8 bits; with one prefix it is 127, sent as ext 0 and low byte 0x7F.
    for (unsigned k = s_.after_ext ? 0 : floor_; k <= 2; ++k) {
      const uint32_t at = c_.address + 2 * k;
      // The difference wraps modulo 2^32 and is then read as signed, so a branch backwards gives a
      // negative displacement.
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
        // The 31-bit displacement is split into 10 + 13 + 8 bits. The top ten sit in bits 12..3 of
        // the first prefix, not at its low end.
        emit(2, static_cast<uint32_t>((d >> 21) & 0x3FF) << 3, static_cast<uint32_t>(d >> 8),
             static_cast<uint16_t>(base | (d & 0xFF)));
        return true;
      }
    }
    return fail(fmt::format("branch target 0x{:06X} out of reach from 0x{:06X} (after an explicit ext one word reaches "
                            "-256..+254 bytes)", t, c_.address));
  }

  // [%rb] with an optional offset, added by one or two ext prefixes (zero-extended).
  bool register_offset(const Operand& mem, uint16_t word) {
    int64_t v = 0;
    // No expression means a plain [%rb], which counts as offset 0.
    if (!mem.expr.empty() && !value(mem.expr, v)) return false;
    if (!within("offset", v, 0, kRegOffsetMax)) return false;
    const unsigned needed = v == 0 ? 0 : v <= kOnePrefixOffsetMax ? 1 : 2;
    if (s_.after_ext) {
      if (!plain_only(needed, "offset not allowed after an explicit ext")) return false;
      emit(0, 0, 0, word);
      return true;
    }
    // When the layout reserved a prefix that the offset does not need, it is still written, as ext
    // 0 for offset 0, so that the instruction keeps its reserved length.
    const unsigned k = std::max(needed, floor_);
    const uint32_t u = static_cast<uint32_t>(v);
    if (k == 2) {
      // The instruction word holds no offset bits, so the split is 13 + 13: offset 0x2345 becomes
      // ext 1, ext 0x345.
      emit(2, u >> 13, u & 0x1FFF, word);
    } else {
      emit(k, u, 0, word);
    }
    return true;
  }

  // The one-word field of an imm6 form after an ext written in the source:
  // the low six bits the processor joins to the prefix (unscaled for [%sp+N]).
  bool after_ext_field(const Form& f, unsigned reg, int64_t v, std::string_view what) {
    // The writer supplies the upper bits in the ext: "ext 1" followed by "add %r1, 36" adds 100. A
    // larger number is refused, since the field would silently lose its upper bits.
    if (!within(what, v, 0, 63, "after an explicit ext the field holds the low 6 bits")) return false;
    emit(0, 0, 0, imm6_word(f, static_cast<uint32_t>(v), reg));
    return true;
  }

  // [%sp+N]: N a multiple of the access size in the 6-bit field, else prefixed
  // (the prefixed offset is unscaled and zero-extended).
  bool sp_offset(const Form& f, const Operand& mem, unsigned reg) {
    const int64_t size = f.size;
    int64_t v;
    if (!value(mem.expr, v)) return false;
    // Byte accesses never get here, as every offset is a multiple of 1. After an explicit ext only
    // the low 6 bits are seen, which is enough, because the prefix adds multiples of 64.
    if (v % size != 0) {
      // %sp holds a multiple of 4 in any program that calls: the access is misaligned.
      c_.warnings.push_back(fmt::format("'{}': offset {} is not a multiple of {}: a misaligned {} access (the "
                                        "processor faults)", text(), v, size, size == 2 ? "halfword" : "word"));
    }
    // This has to come before the after_ext test, because the disassembler's text scales the field
    // even behind an ext.
    if (s_.disasm) return sp_offset_disasm(f, v, reg);
    if (s_.after_ext) return after_ext_field(f, reg, v, "offset");
    if (!within("offset", v, 0, kWordHi, "[%sp+N] reaches upwards from %sp only")) return false;
    // For a word access 252 fits as field 63. 256 takes a prefix, and so does 6, because the bare
    // field can only count whole words.
    const unsigned needed = v % size == 0 && v / size <= 63 ? 0 : v < kOnePrefixImm ? 1 : 2;
    const unsigned k = std::max(needed, floor_);
    if (k == 0) {
      // The field is scaled only without a prefix: for a word access [%sp+8] is field 2 here, but
      // ext 0 and field 8 when a prefix was reserved.
      emit(0, 0, 0, imm6_word(f, static_cast<uint32_t>(v / size), reg));
    } else {
      emit_prefixed6(f, k, static_cast<uint32_t>(v), reg);
    }
    return true;
  }

  // The disassembler's text: a negative N is the field's upper half (-1 x
  // size is field 63), and the field is scaled even after an ext.
  bool sp_offset_disasm(const Form& f, int64_t v, unsigned reg) {
    const int64_t size = f.size;
    // Negative and positive readings of the field are both accepted, so for a word access -4 and
    // 252 both give field 63.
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
      emit(0, 0, 0, imm6_word(f, static_cast<uint32_t>(v / size), reg));
      return true;
    }
    // A negative offset gets here only when the layout reserved a prefix. A prefixed offset is
    // zero-extended and cannot express it.
    if (v < 0) return fail(fmt::format("offset out of range ({} for a {}-byte access)", v, size));
    emit_prefixed6(f, k, static_cast<uint32_t>(v), reg);
    return true;
  }

  // add/sub %rd, imm: an unsigned field, widened by prefixes to 32 bits.
  bool unsigned6(const Form& f, unsigned reg, const Operand& imm) {
    int64_t v;
    if (!value(imm.expr, v)) return false;
    if (s_.disasm) return unsigned6_disasm(f, reg, v);
    if (s_.after_ext) return after_ext_field(f, reg, v, "immediate");
    if (v < 0) {
      const char* other = f.handler == ops::add_imm ? "sub" : "add";
      // The opposite instruction is offered only when the negated value would itself be in its
      // range.
      const std::string hint =
          v >= -kWordHi ? fmt::format("use {} %r{}, {}", other, reg, -v) : std::string();
      return out_of_range("immediate", v, 0, kWordHi, hint);
    }
    if (!within("immediate", v, 0, kWordHi)) return false;
    const unsigned needed = v <= 63 ? 0 : v < kOnePrefixImm ? 1 : 2;
    const unsigned k = std::max(needed, floor_);
    if (k == 0) {
      emit(0, 0, 0, imm6_word(f, static_cast<uint32_t>(v), reg));
    } else {
      emit_prefixed6(f, k, static_cast<uint32_t>(v), reg);
    }
    return true;
  }

  // The disassembler's text: -32..-1 is the field's upper half.
  bool unsigned6_disasm(const Form& f, unsigned reg, int64_t v) {
    // After an ext the number is the bare field, so it ends at 63.
    const int64_t hi = s_.after_ext ? 63 : 0xFFFFFFFF;
    if (!range(v, -32, hi)) return false;
    const unsigned needed = v <= 63 ? 0 : v < (1 << 19) ? 1 : 2;
    const unsigned k = s_.after_ext ? 0 : std::max(needed, floor_);
    if (k == 0) {
      emit(0, 0, 0, imm6_word(f, static_cast<uint32_t>(v), reg));
      return true;
    }
    // This always fails, since v is negative; range() is called for its message. The upper-half
    // reading exists only in the one-word form.
    if (v < 0) return range(v, 0, hi);
    emit_prefixed6(f, k, static_cast<uint32_t>(v), reg);
    return true;
  }

  // cmp, ld.w, and, or, xor, not with a sign-extended field.
  bool signed6(const Form& f, unsigned reg, const Operand& imm) {
    int64_t v;
    if (!value(imm.expr, v)) return false;
    // In ordinary source the field after an ext is given as its raw bits 0..63, with no sign; the
    // disassembler's text goes on and is held to -32..31 below.
    if (s_.after_ext && !s_.disasm) return after_ext_field(f, reg, v, "immediate");
    if (!within("immediate", v, kWordLo, kWordHi)) return false;
    v = static_cast<int32_t>(static_cast<uint32_t>(v));  // 0xFFFFFFFF and -1 are the same pattern
    if (s_.after_ext && !range(v, -32, 31)) return false;
    // The field is signed here, so 40 needs a prefix although it has only 6 bits: alone it would
    // read as -24. -100 becomes ext 0x1FFE and field 28, as -2 x 64 + 28 = -100.
    const unsigned needed = fits_signed(v, 6) ? 0 : fits_signed(v, 19) ? 1 : 2;
    const unsigned k = s_.after_ext ? 0 : std::max(needed, floor_);
    const uint32_t u = static_cast<uint32_t>(v);
    if (k == 0) {
      emit(0, 0, 0, imm6_word(f, u, reg));
    } else {
      emit_prefixed6(f, k, u, reg);
    }
    return true;
  }

  const Statement& s_;
  const Form* form_ = nullptr;  // the form being encoded; nullptr for li
  EncodeContext& c_;
  std::vector<uint16_t>& out_;
  unsigned floor_;  // ext prefixes the layout already reserved
};

}  // namespace

bool encode_instruction(const Statement& s, EncodeContext& c, std::vector<uint16_t>& out) {
  return Encoder(s, c, out).run();
}

std::vector<std::string> mnemonics() {
  std::vector<std::string> names;
  // Names come in table order, aliases and li included. suggestion_for() settles ties by that
  // order, so sorting the list could change which name it offers.
  for (const Entry& e : entries()) {
    if (std::find(names.begin(), names.end(), e.mnemonic) == names.end()) names.emplace_back(e.mnemonic);
  }
  return names;
}

// GCC 12 sees an overlapping copy in the inlined assignments of short strings
// here that cannot happen (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Describes the operands for the reference, and its syntax text also goes into the errors of
// match(). The limits come from the constants that the encoder checks against, so a changed
// constant shows up in both; the prose about prefixes has to be kept in step by hand.
OperandsInfo describe_operands(const Form& f) {
  const auto offset = [](const char* where) {
    return fmt::format("N: 0..{} ({}: none for 0, one ext up to {}, two beyond)", kRegOffsetMax, where,
                       kOnePrefixOffsetMax);
  };
  const std::string reg_offset_ext =
      fmt::format("the prefixes' 13 or 26 bits are the offset N (zero-extended)");
  // For a word access the one-word limit reads 252, for a byte access 63.
  const std::string sp = fmt::format(
      "N: 0..{} (one word for a multiple of {} up to {}; else one ext below {}, two beyond)", kWordHi, f.size,
      63 * f.size, kOnePrefixImm);
  OperandsInfo i;
  switch (f.operands) {
    case Ops::None: break;
    case Ops::Rd: i.syntax = "%rd"; break;
    case Ops::Imm2: i.syntax = "N"; i.values = fmt::format("N: 0..{} (trap 12 + N)", kTrapMax); break;
    case Ops::Sign8:
      i.syntax = "TARGET";
      i.values = "TARGET: an even address; one word reaches -256..+254 bytes, one ext -2^21..2^21-2, two ext "
                 "anywhere (the assembler adds them)";
      i.ext = "the prefixes carry the upper bits of the halfword displacement (21 or 31 bits)";
      break;
    case Ops::RdMem: i.syntax = "%rd, [%rb+N]"; i.values = offset("[%rb]"); i.ext = reg_offset_ext; break;
    case Ops::MemRd: i.syntax = "[%rb+N], %rs"; i.values = offset("[%rb]"); i.ext = reg_offset_ext; break;
    case Ops::RdMemInc: i.syntax = "%rd, [%rb]+"; i.values = "%rb steps on by the size after the access"; break;
    case Ops::MemIncRd: i.syntax = "[%rb]+, %rs"; i.values = "%rb steps on by the size after the access"; break;
    case Ops::RdRs:
      i.syntax = "%rd, %rs";
      if (f.takes_ext) i.ext = "with ext: %rd = %rs op IMM, IMM the prefixes' 13 or 26 bits (zero-extended)";
      break;
    case Ops::RdSp6:
    case Ops::Sp6Rd:
      i.syntax = f.operands == Ops::RdSp6 ? "%rd, [%sp+N]" : "[%sp+N], %rs";
      i.values = sp;
      i.ext = "with ext the field is not scaled: the offset is the prefixes' bits and the field's 6";
      break;
    case Ops::RdImm6:
      i.syntax = "%rd, N";
      i.values = fmt::format("N: 0..{} (one word up to 63, one ext below {}, two beyond)", kWordHi, kOnePrefixImm);
      i.ext = "the prefixes carry the upper bits of a 19- or 32-bit immediate";
      break;
    case Ops::RdSign6:
      i.syntax = "%rd, N";
      // With sign extension the 19 bits of one prefix and the field cover -262144..262143, half of
      // kOnePrefixImm on each side.
      i.values = fmt::format("N: {}..{} (one word -32..31, one ext -{}..{}, two beyond)", kWordLo, kWordHi,
                             kOnePrefixImm / 2, kOnePrefixImm / 2 - 1);
      i.ext = "the prefixes carry the upper bits of a 19-bit (sign-extended) or 32-bit immediate";
      break;
    case Ops::SpImm10:
      i.syntax = "%sp, N";
      i.values = fmt::format("N: 0..{}, a multiple of 4", kSpAdjustMax);
      break;
    case Ops::RdImm4: i.syntax = "%rd, N"; i.values = fmt::format("N: 0..{}", kShiftMax); break;
    case Ops::Rs: i.syntax = "%rs"; break;
    case Ops::RsOptional: i.syntax = "[%rs]"; i.values = "the register may be left out"; break;
    case Ops::SdRs: i.syntax = "%sd, %rs"; i.values = fmt::format("%sd: {}", special_register_list()); break;
    case Ops::RdSs: i.syntax = "%rd, %ss"; i.values = fmt::format("%ss: {}", special_register_list()); break;
    case Ops::MemImm3:
      i.syntax = "[%rb+N], BIT";
      i.values = fmt::format("BIT: 0..{}; {}", kBitMax, offset("[%rb]"));
      i.ext = reg_offset_ext;
      break;
    case Ops::Imm13: i.syntax = "N"; i.values = fmt::format("N: 0..{}", kImm13Max); break;
  }
  // The cases above fill in the prefix text by operand shape, but whether a prefix is taken is a
  // property of the single form, so the text is dropped here where it would not apply.
  if (f.operands != Ops::RdRs && !f.takes_ext) i.ext.clear();
  return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace tavik_as

}  // namespace tavik
