#include "tools/cc/translate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace tavik {

namespace tavik_cc {

namespace {

// The start-up and the helpers every program gets. `__tavik_start` is the
// reset vector's target; the numbers in {} are filled in per program.
constexpr const char* kStartup = R"(
; ---- start-up: stack, trap table, data copied from flash, .bss zeroed
__tavik_start:
    li      %r8, {stack_top}
    ld.w    %sp, %r8
    li      %r8, __tavik_traps
    li      %r9, 0x48134            ; TTBR_L
    ld.h    [%r9], %r8
    srl     %r8, 8
    srl     %r8, 8
    ld.h    [%r9+2], %r8            ; TTBR_H
{copy}{iram}{zero}    call    {entry}
__tavik_halt:                       ; interrupts off, halted for good
    ld.w    %r8, %psr
    and     %r8, -17
    ld.w    %psr, %r8
1:  halt
    jp      1b

; ---- an unexpected trap (brk, int, an interrupt nobody enabled): exit status 134
__tavik_trap:
    li      %r8, {console}
    li      %r9, 134
    ld.w    [%r8+8], %r9            ; status
    li      %r9, 0x54495845         ; exited
    ld.w    [%r8+4], %r9
    jp      __tavik_halt

; ---- division: %r8 by %r9, the result in %r8; changes %r1, %r9, %alr, %ahr and the flags.
; RISC-V's results for a zero divisor (quotient all ones, remainder the
; dividend) and for the most negative number divided by -1.
__tavik_divu:
    call    __tavik_udivmod
    ret
__tavik_remu:
    call    __tavik_udivmod
    ld.w    %r8, %r9
    ret
__tavik_div:
    cmp     %r9, 0
    jreq    __tavik_divu            ; all ones
    ld.w    %r1, %r8
    xor     %r1, %r9
    sub     %sp, 4
    ld.w    [%sp+0], %r1
    call    __tavik_abs_args
    call    __tavik_udivmod
    ld.w    %r1, [%sp+0]
    add     %sp, 4
    cmp     %r1, 0
    jrge    1f
    not     %r8, %r8
    add     %r8, 1
1:  ret
__tavik_rem:
    cmp     %r9, 0
    jreq    2f
    sub     %sp, 4
    ld.w    [%sp+0], %r8
    call    __tavik_abs_args
    call    __tavik_udivmod
    ld.w    %r8, %r9
    ld.w    %r1, [%sp+0]
    add     %sp, 4
    cmp     %r1, 0
    jrge    1f
    not     %r8, %r8
    add     %r8, 1
1:  ret
2:  ret                             ; the dividend
__tavik_abs_args:
    cmp     %r8, 0
    jrge    1f
    not     %r8, %r8
    add     %r8, 1
1:  cmp     %r9, 0
    jrge    2f
    not     %r9, %r9
    add     %r9, 1
2:  ret
; %r8 / %r9 unsigned: quotient in %r8, remainder in %r9, by the processor's
; division steps (a divisor with its top bit set takes a step's remainder past
; 32 bits: it is done apart, its quotient is 0 or 1)
__tavik_udivmod:
    cmp     %r9, 0
    jrne    1f
    ld.w    %r9, %r8
    ld.w    %r8, -1
    ret
1:  jrlt    3f
    ld.w    %alr, %r8
    div0u   %r9
    .rept   32
    div1    %r9
    .endr
    ld.w    %r8, %alr
    ld.w    %r9, %ahr
    ret
3:  cmp     %r8, %r9
    jrult   4f
    sub     %r8, %r9
    ld.w    %r9, %r8
    ld.w    %r8, 1
    ret
4:  ld.w    %r9, %r8
    ld.w    %r8, 0
    ret

    .align  4
__tavik_traps:
    .rept   72
    .word   __tavik_trap
    .endr
)";

// Indexed by RISC-V register number. The blanks are x0, gp and tp: src() makes up a value for x0
// and tp and reports gp as an error. %r1, %r8 and %r9 are absent from the table, which is why
// generated sequences may overwrite them without saving anything. x1, the return address, lives in
// %r0.
const char* kReg[16] = {"",     "%r0",  "%sp",  "",     "",     "%r3",  "%r4",  "%r5",
                        "%r6",  "%r7",  "%r12", "%r13", "%r14", "%r15", "%r10", "%r11"};
constexpr unsigned kZero = 0, kRa = 1, kSp = 2, kGp = 3, kTp = 4, kT0 = 5;
// As a rule the first operand, a computed address or a result bound for %sp goes in %r8, and the
// second operand or a stored value in %r9. Sequences that call both src() and mem() rely on this
// split to keep one value from overwriting the other.
constexpr const char* kS1 = "%r8";  // scratch registers
constexpr const char* kS2 = "%r9";

// Flipping the sign bit and subtracting it again spreads the sign upwards: for v = 0xFFF and 12
// bits, 0xFFF ^ 0x800 = 0x7FF, and 0x7FF - 0x800 = -1. The test for 32 bits avoids shifting a
// 32-bit value by its full width, which C++ leaves undefined.
int32_t sext(uint32_t v, unsigned bits) {
  const uint32_t m = 1u << (bits - 1);
  v &= (bits >= 32) ? ~0u : ((1u << bits) - 1);
  return static_cast<int32_t>((v ^ m) - m);
}

// One 32-bit instruction word with its fields cut out on demand. The accessors don't check that
// the word has the format they assume, so look at op() before trusting an immediate.
struct Insn {
  uint32_t w = 0;
  unsigned op() const { return w & 0x7F; }
  unsigned rd() const { return (w >> 7) & 31; }
  unsigned f3() const { return (w >> 12) & 7; }
  unsigned rs1() const { return (w >> 15) & 31; }
  unsigned rs2() const { return (w >> 20) & 31; }
  unsigned f7() const { return w >> 25; }
  int32_t imm_i() const { return sext(w >> 20, 12); }
  int32_t imm_s() const { return sext(((w >> 25) << 5) | ((w >> 7) & 31), 12); }
  // The branch offset is scattered over the word: bit 31 gives bit 12, bit 7 gives bit 11, then
  // come bits 10 to 5 and 4 to 1. Bit 0 is not stored and is zero, hence 13 bits to sign-extend
  // from a 12-bit field.
  int32_t imm_b() const {
    return sext(((w >> 31) << 12) | (((w >> 7) & 1) << 11) | (((w >> 25) & 63) << 5) |
                    (((w >> 8) & 15) << 1),
                13);
  }
  // Same idea as the branch offset with a wider reach: 20 stored bits, an implied zero at the
  // bottom, and sign extension from bit 20.
  int32_t imm_j() const {
    return sext(((w >> 31) << 20) | (((w >> 12) & 255) << 12) | (((w >> 20) & 1) << 11) |
                    (((w >> 21) & 1023) << 1),
                21);
  }
  uint32_t imm_u() const { return w & 0xFFFFF000u; }
};

// The registers an instruction reads (a bit per register) and the one it
// writes (0 for none).
uint32_t reads(const Insn& in) {
  switch (in.op()) {
    case 0x67: case 0x03: case 0x13: return 1u << in.rs1();
    case 0x63: case 0x23: case 0x33: return (1u << in.rs1()) | (1u << in.rs2());
    case 0x37: case 0x17: case 0x6F: case 0x0F: return 0;
    // An unknown opcode counts as reading every register, so a scan that asks whether a register
    // is still needed gives up instead of guessing.
    default: return ~0u;
  }
}
unsigned writes(const Insn& in) {
  switch (in.op()) {
    case 0x37: case 0x17: case 0x6F: case 0x67: case 0x03: case 0x13: case 0x33: return in.rd();
    default: return 0;
  }
}
// Tells the scans in translate_function() where straight-line code stops. auipc (0x17) is included
// because it may be the first half of a call, and system (0x73) and atomic (0x2F) words because
// their effects are not modelled here.
bool ends_block(const Insn& in) {
  const unsigned op = in.op();
  return op == 0x63 || op == 0x6F || op == 0x67 || op == 0x17 || op == 0x73 || op == 0x2F;
}

// Replaces what is not a letter, digit, `_` or `$` by `_`, so `foo.part.0` becomes `foo_part_0`.
// Different names can end up equal; run() separates function labels afterwards by adding the
// address.
std::string sanitize(const std::string& name) {
  std::string s;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$';
    s += ok ? c : '_';
  }
  // An empty name or one that starts with a digit gets a leading `_`, since a number followed by a
  // colon is a local label in the output.
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) s = "_" + s;
  return s;
}

// The 64-bit parameter matters: a uint32_t such as 0x80000000 stays positive, while the same bits
// passed as int32_t print as -0x80000000, and negating that value does not overflow.
std::string num(int64_t v) { return v < 0 ? fmt::format("-0x{:X}", -v) : fmt::format("0x{:X}", v); }

class Translator {
 public:
  Translator(const Elf& elf, const TranslateOptions& options) : elf_(elf), opt_(options) {}
  TranslateResult run();

 private:
  // A run of code from `start` up to but not including `end`, where the next entry or the
  // section's end lies. `label` names the place before the `popn %r0` that fetches the return
  // address.
  struct Function {
    uint32_t start = 0, end = 0;
    std::string label;
    bool inner_targets = false;  // data holds addresses inside it (jump tables)
  };

  bool in_text(uint32_t a) const {
    for (const ElfSection* s : text_) {
      if (a >= s->addr && a < s->addr + s->size) return true;
    }
    return false;
  }
  const Function* function_at(uint32_t a) const {
    auto it = functions_.upper_bound(a);
    if (it == functions_.begin()) return nullptr;
    --it;
    return a < it->second.end ? &it->second : nullptr;
  }
  // The label of a code address: a function's entry (before its `popn %r0`)
  // or a place inside one.
  std::string entry_label(uint32_t a) {
    auto it = functions_.find(a);
    if (it != functions_.end()) return it->second.label;
    return inner_label(a);
  }
  // Asking for a label also records the address, and translate_function() writes `L_` labels for
  // recorded addresses only. At a function's first instruction this label comes after the `popn
  // %r0`, so a jump there must not push a return address, while a jump to the entry label must.
  std::string inner_label(uint32_t a) {
    targets_.insert(a);
    return fmt::format("L_{:X}", a);
  }
  const ElfReloc* reloc_at(uint32_t a) const {
    auto it = code_relocs_.find(a);
    return it == code_relocs_.end() ? nullptr : &it->second;
  }
  // The sum wraps at 32 bits, so a negative addend works as a subtraction.
  uint32_t target(const ElfReloc& r) const {
    return elf_.symbols[r.symbol].value + static_cast<uint32_t>(r.addend);
  }
  bool external(const ElfReloc& r) const {
    const ElfSymbol& s = elf_.symbols[r.symbol];
    // The null symbol has no name and so is not external either; the relocation made up in
    // translate_insn() for local calls depends on that.
    return s.undefined() && s.bind != 2 && !s.name.empty();  // a weak undefined symbol is 0
  }
  // A code or external reference as an expression for the assembler, or
  // nothing when the relocation names data (whose numbers stay).
  std::optional<std::string> code_ref(const ElfReloc& r) {
    if (external(r)) {
      const std::string& name = elf_.symbols[r.symbol].name;
      result_.external[name].insert(current_name_);
      result_.external_first_use.emplace(name, pc_);
      return sanitize(name) + (r.addend ? "+" + num(r.addend) : "");
    }
    const uint32_t t = target(r);
    if (in_text(t)) return entry_label(t);
    return std::nullopt;
  }

  void error(const std::string& what) {
    std::string where = opt_.source_line ? opt_.source_line(pc_) : "";
    const std::string place = fmt::format("in {} (0x{:X})", current_name_, pc_);
    if (where.empty()) {
      result_.errors.push_back(fmt::format("error: {} {}", what, place));
    } else {
      result_.errors.push_back(fmt::format("{}: error: {} {}", where, what, place));
    }
  }
  void emit(const std::string& line) {
    out_ += "    ";
    out_ += line;
    out_ += '\n';
    // Which register the flags now describe (N and Z of its value), for a
    // comparison with zero that follows.
    static const std::set<std::string> kSetters = {"add", "sub", "and", "or",  "xor", "not",
                                                   "sll", "srl", "sra", "sla", "rr",  "rl"};
    const size_t sp = line.find(' ');
    const std::string mn = line.substr(0, sp);
    flags_reg_.clear();
    if (sp != std::string::npos && kSetters.count(mn)) {
      const size_t b = line.find_first_not_of(' ', sp);
      const size_t e = line.find(',', b);
      const std::string op = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
      if (op.rfind("%r", 0) == 0) flags_reg_ = op;
    }
  }
  void label(const std::string& name) {
    out_ += name + ":\n";
    flags_reg_.clear();
  }
  // A register holding the value of x: its own, or a scratch register loaded
  // with it (x0, sp, tp).
  std::string src(unsigned x, const char* scratch) {
    if (x == kZero) {
      emit(fmt::format("ld.w    {}, 0", scratch));
      return scratch;
    }
    if (x == kSp) {
      emit(fmt::format("ld.w    {}, %sp", scratch));
      return scratch;
    }
    if (x == kTp) {
      emit(fmt::format("li      {}, {}", scratch, num(tls_base_)));
      return scratch;
    }
    if (x == kGp || x >= 16) {
      error(fmt::format("register x{} is not used by this machine's translation", x));
      return scratch;
    }
    return kReg[x];
  }
  bool valid_dst(unsigned x) {
    if (x == kGp || x == kTp || x >= 16) {
      error(fmt::format("register x{} is not used by this machine's translation", x));
      return false;
    }
    return true;
  }
  void mov(const std::string& d, const std::string& s) {
    if (d != s) emit(fmt::format("ld.w    {}, {}", d, s));
  }
  // rd = rd op value, through a scratch when rd is sp.
  void alu_rr(const char* mn, unsigned rd, unsigned a, unsigned b, bool commutative);
  void alu_imm(const char* mn, unsigned rd, unsigned a, int32_t imm);
  void add_imm(const std::string& r, int64_t imm) {
    if (imm > 0) emit(fmt::format("add     {}, {}", r, num(imm)));
    if (imm < 0) emit(fmt::format("sub     {}, {}", r, num(-imm)));
  }
  void shift_imm(const char* mn, const std::string& r, unsigned k) {
    if (k > 16) {
      emit(fmt::format("ld.w    {}, {}", kS2, k));
      emit(fmt::format("{:<7} {}, {}", mn, r, kS2));
      return;
    }
    while (k > 0) {
      const unsigned step = std::min(k, 8u);
      emit(fmt::format("{:<7} {}, {}", mn, r, step));
      k -= step;
    }
  }
  // The address base + off as a memory operand, through a scratch register
  // when the offset is negative or the base is x0.
  std::string mem(unsigned base, int32_t off);
  void set_less(unsigned rd, unsigned a, unsigned b, std::optional<int32_t> imm, bool is_unsigned);
  // Frames: the shape of the frame before each of a function's instructions,
  // followed from its entry through its branches (clang's prologues and
  // epilogues: sp moved by constants, ra stored to and loaded from the stack,
  // s0 set from sp as the frame pointer), and marks in the text where it changes.
  struct Shape {
    enum Base : uint8_t { kFromSp, kFromS0, kLost } base = kFromSp;
    int32_t cfa = 0;        // CFA = base register + cfa
    bool ra_saved = false;  // in the word at CFA - ra_at, else in ra (%r0)
    int32_t ra_at = 0;
    bool ra_lost = false;   // ra overwritten before it was saved
    bool s0_known = false;  // s0 = CFA + s0
    int32_t s0 = 0;
    bool known() const { return base != kLost && !ra_lost; }
    bool same_frame(const Shape& o) const {
      return base == o.base && cfa == o.cfa && ra_saved == o.ra_saved && ra_at == o.ra_at && ra_lost == o.ra_lost;
    }
  };
  static Shape shape_after(Shape s, const Insn& in);
  std::map<uint32_t, Shape> frame_shapes(const Function& f, const ElfSection* sec) const;
  void frame_mark(const Shape& s, bool known = true);
  // A millicode call (jal t0, or auipc and jalr t0): its target, and the
  // shape the routine leaves when it returns by jr t0.
  std::optional<uint32_t> millicode_target(const Function& f, uint32_t a, const Insn& in) const;
  Shape millicode_after(Shape s, uint32_t at) const;
  bool code_word(uint32_t at, Insn& out) const;
  // After a tail call's `pushn %r0`: the stack holds one more word until the jump.
  void frame_pushed() {
    if (frame_marks_.empty() || !frame_marks_.back().known) return;
    Shape s = frame_marks_.back().shape;
    if (s.base == Shape::kFromSp) s.cfa += 4;
    frame_mark(s);
  }
  struct FrameMark {
    size_t offset;  // into out_, at a line's start
    Shape shape;
    bool known;
  };
  std::vector<FrameMark> frame_marks_;
  void translate_function(const Function& f);
  void translate_insn(const Function& f, uint32_t a, Insn in, bool& skip_next);
  void data_bytes(uint32_t from, uint32_t to, const ElfSection* s, uint32_t section_index);

  const Elf& elf_;
  const TranslateOptions& opt_;
  TranslateResult result_;
  std::string out_;
  std::vector<const ElfSection*> text_;
  std::vector<uint32_t> text_index_;
  std::map<uint32_t, Function> functions_;
  std::map<uint32_t, ElfReloc> code_relocs_;
  // Addresses that get an `L_` label. run() fills it from branches, jumps and data relocations,
  // and inner_label() adds to it. The folding steps read it too: they must not merge instructions
  // across a place that can be jumped to.
  std::set<uint32_t> targets_;
  // Filled when an auipc is translated and read when its %lo partner is, so the auipc has to come
  // first in address order.
  std::map<uint32_t, bool> auipc_code_;  // auipc address -> it loaded a code label
  uint32_t pc_ = 0;
  std::string current_name_;
  std::string flags_reg_;
  // Filled while an earlier access is being translated and consulted when the loop reaches the
  // address, so both this set and replaced_ refer to instructions further on in the same function.
  std::set<uint32_t> removed_;  // instructions folded into an earlier one
  std::map<uint32_t, std::string> replaced_;  // instructions made simpler by an earlier one
  uint32_t tls_base_ = 0;
};

// The target's operations have two operands and overwrite the first, so `rd = a op b` needs `a`
// moved into place without losing `b`. A result for sp is built in %r8 and moved at the end.
void Translator::alu_rr(const char* mn, unsigned rd, unsigned a, unsigned b, bool commutative) {
  if (rd == kZero || !valid_dst(rd)) return;
  const bool to_sp = rd == kSp;
  const std::string d = to_sp ? kS1 : kReg[rd];
  // With rd equal to b, swapping saves the scratch: `add x8, x9, x8` becomes `add %r6, %r7`. If rd
  // equals both operands there is nothing to swap.
  if (!to_sp && commutative && rd == b && rd != a) std::swap(a, b);
  if (!to_sp && rd == a) {
    const std::string sb = src(b, kS2);
    emit(fmt::format("{:<7} {}, {}", mn, d, sb));
    return;
  }
  // Only operations whose order matters get here. `sub x8, x9, x8` becomes `ld.w %r8, %r7`, `sub
  // %r8, %r6`, `ld.w %r6, %r8`; copying x9 into %r6 first would destroy the value to subtract.
  if (!to_sp && rd == b) {  // d = a op d: through a scratch
    const std::string sa = src(a, kS1);
    mov(kS1, sa);
    emit(fmt::format("{:<7} {}, {}", mn, kS1, d));
    mov(d, kS1);
    return;
  }
  const std::string sa = src(a, kS1);
  mov(d, sa);
  const std::string sb = src(b, kS2);
  emit(fmt::format("{:<7} {}, {}", mn, d, sb));
  if (to_sp) emit(fmt::format("ld.w    %sp, {}", kS1));
}

void Translator::alu_imm(const char* mn, unsigned rd, unsigned a, int32_t imm) {
  if (rd == kZero || !valid_dst(rd)) return;
  const bool to_sp = rd == kSp;
  const std::string d = to_sp ? kS1 : kReg[rd];
  if (a == kZero) {
    // With x0 as the source the result is a constant, so a single load does: zero for `and`, the
    // immediate itself for `or` and `xor`.
    const int32_t v = std::strcmp(mn, "and") == 0 ? 0 : imm;  // 0 & imm, 0 | imm, 0 ^ imm
    emit(fmt::format("ld.w    {}, {}", d, num(v)));
  } else {
    const std::string sa = src(a, kS1);
    mov(d, sa);
    // Flipping all bits has its own instruction, which saves encoding -1 as an operand.
    if (std::strcmp(mn, "xor") == 0 && imm == -1) {
      emit(fmt::format("not     {}, {}", d, d));
    } else {
      emit(fmt::format("{:<7} {}, {}", mn, d, num(imm)));
    }
  }
  if (to_sp) emit(fmt::format("ld.w    %sp, {}", kS1));
}

// Any instructions needed to form the address are emitted here, before the caller emits its
// access, and they may overwrite %r8. `lw x10, -8(x8)` gives `ld.w %r8, %r6`, `sub %r8, 0x8`, then
// `ld.w %r12, [%r8]`.
std::string Translator::mem(unsigned base, int32_t off) {
  if (base == kSp && off >= 0) return off ? fmt::format("[%sp+{}]", off) : "[%sp+0]";
  if (base != kZero && base != kSp && base != kTp && off >= 0) {
    const std::string b = src(base, kS1);
    return off ? fmt::format("[{}+{}]", b, off) : fmt::format("[{}]", b);
  }
  // The thread pointer is a constant in this translation, so base and offset are added now and
  // loaded as one absolute address.
  if (base == kTp && off >= 0) {
    const uint32_t abs = tls_base_ + static_cast<uint32_t>(off);
    emit(fmt::format("li      {}, {}", kS1, num(abs)));
    return fmt::format("[{}]", kS1);
  }
  if (base == kZero) {
    emit(fmt::format("ld.w    {}, {}", kS1, num(off)));
    return fmt::format("[{}]", kS1);
  }
  const std::string b = src(base, kS1);
  mov(kS1, b);
  add_imm(kS1, off);
  return fmt::format("[{}]", kS1);
}

void Translator::set_less(unsigned rd, unsigned a, unsigned b, std::optional<int32_t> imm,
                          bool is_unsigned) {
  if (rd == kZero || !valid_dst(rd)) return;
  // The comparison has to be finished before rd is written, since rd may be one of the operands.
  // The `ld.w` of 0 that follows is relied on to leave the flags alone.
  const std::string sa = src(a, kS1);
  if (imm) {
    emit(fmt::format("cmp     {}, {}", sa, num(*imm)));
  } else {
    const std::string sb = src(b, kS2);
    emit(fmt::format("cmp     {}, {}", sa, sb));
  }
  const std::string d = rd == kSp ? kS1 : kReg[rd];
  emit(fmt::format("ld.w    {}, 0", d));
  if (is_unsigned) {
    // With d already zero, adding it to itself with carry leaves just the carry. For `sltiu rd, a,
    // 1` that is 1 exactly when a is 0.
    emit(fmt::format("adc     {}, {}", d, d));  // C: a < b unsigned
  } else {
    emit("jrge    1f");
    emit(fmt::format("ld.w    {}, 1", d));
    label("1");
  }
  if (rd == kSp) emit(fmt::format("ld.w    %sp, {}", kS1));
}

void Translator::translate_insn(const Function& f, uint32_t a, Insn in, bool& skip_next) {
  const ElfReloc* r = reloc_at(a);
  const unsigned rd = in.rd(), rs1 = in.rs1(), rs2 = in.rs2();
  // The %lo part of a code address: its %hi already loaded the whole label.
  auto lo_is_code = [&]() -> bool {
    if (!r) return false;
    if (r->type == kLo12I || r->type == kLo12S) return !external(*r) ? in_text(target(*r)) : true;
    if (r->type == kPcrelLo12I || r->type == kPcrelLo12S) {
      auto it = auipc_code_.find(target(*r));
      return it != auipc_code_.end() && it->second;
    }
    return false;
  };
  switch (in.op()) {
    case 0x37: {  // lui
      if (rd == kZero || !valid_dst(rd)) return;
      if (r && r->type == kHi20) {
        if (auto ref = code_ref(*r)) {
          emit(fmt::format("li      {}, {}", kReg[rd], *ref));
          return;
        }
      }
      if (rd == kSp) {
        emit(fmt::format("li      {}, {}", kS1, num(in.imm_u())));
        emit(fmt::format("ld.w    %sp, {}", kS1));
        return;
      }
      emit(fmt::format("ld.w    {}, {}", kReg[rd], num(static_cast<int32_t>(in.imm_u()))));
      return;
    }
    case 0x17: {  // auipc
      const uint32_t next_at = a + 4;
      const ElfSection* sec = nullptr;
      for (const ElfSection* s : text_) {
        if (next_at >= s->addr && next_at + 4 <= s->addr + s->size) sec = s;
      }
      Insn jalr;
      if (sec) std::memcpy(&jalr.w, elf_.data(*sec) + (next_at - sec->addr), 4);
      const bool pair = sec && jalr.op() == 0x67 && jalr.rs1() == rd && rd != kZero;
      // A call within one section the assembler resolved itself: no relocation.
      ElfReloc local;
      if (!r && pair) {
        local.type = kCall;
        local.offset = a;
        local.symbol = 0;  // the null symbol: value 0, so the addend is the target
        local.addend = static_cast<int32_t>(a + in.imm_u() + static_cast<uint32_t>(jalr.imm_i()));
        r = &local;
      }
      if (r && (r->type == kCall || r->type == kCallPlt)) {
        // auipc + jalr: a call (ra) or a tail call (x0)
        if (!pair) {
          error("a call's auipc without its jalr");
          return;
        }
        skip_next = true;
        std::string dest;
        if (auto ref = code_ref(*r)) {
          dest = *ref;
        } else if (target(*r) == 0) {
          emit("brk                             ; a call of an undefined weak function");
          return;
        } else {
          error(fmt::format("a call into data at 0x{:X}", target(*r)));
          return;
        }
        if (jalr.rd() == kT0) {
          // millicode (libgcc's __riscv_save_N): the return address in t0
          emit(fmt::format("li      %r3, {}", inner_label(a + 8)));
          emit("jp      " + inner_label(target(*r)));
        } else if (jalr.rd() == kRa) {
          emit("call    " + dest);
        } else if (jalr.rd() == kZero) {
          const uint32_t t = target(*r);
          if (!external(*r) && t >= f.start && t < f.end && t != f.start) {
            emit("jp      " + inner_label(t));
          } else {
            emit("pushn   %r0");
            frame_pushed();
            emit("jp      " + dest);
          }
        } else {
          error("a call that saves its return address outside ra");
        }
        return;
      }
      if (rd == kZero || !valid_dst(rd)) return;
      if (r && r->type == kPcrelHi20) {
        if (auto ref = code_ref(*r)) {
          auipc_code_[a] = true;
          emit(fmt::format("li      {}, {}", rd == kSp ? kS1 : kReg[rd], *ref));
          if (rd == kSp) emit(fmt::format("ld.w    %sp, {}", kS1));
          return;
        }
        auipc_code_[a] = false;
      }
      if (!r && !in_text(a + in.imm_u())) {
        // a plain pc-relative number into data stays the same number
      } else if (!r) {
        error("a code address computed from the program counter without a relocation");
        return;
      }
      emit(fmt::format("li      {}, {}", rd == kSp ? kS1 : kReg[rd], num(a + in.imm_u())));
      if (rd == kSp) emit(fmt::format("ld.w    %sp, {}", kS1));
      return;
    }
    case 0x6F: {  // jal
      const uint32_t t = a + static_cast<uint32_t>(in.imm_j());
      std::string dest;
      if (r && r->type == kJal && external(*r)) {
        dest = *code_ref(*r);
      } else if (!in_text(t)) {
        error(fmt::format("a jump out of the code to 0x{:X}", t));
        return;
      }
      if (rd == kRa) {
        emit("call    " + (dest.empty() ? entry_label(t) : dest));
      } else if (rd == kT0 && dest.empty()) {
        emit(fmt::format("li      %r3, {}", inner_label(a + 4)));
        emit("jp      " + inner_label(t));
      } else if (rd == kZero) {
        if (dest.empty() && t >= f.start && t < f.end) {
          emit("jp      " + inner_label(t));
        } else if (dest.empty() && functions_.count(t) == 0) {
          emit("jp      " + inner_label(t));  // into another routine's body
        } else {
          emit("pushn   %r0");
          frame_pushed();
          emit("jp      " + (dest.empty() ? entry_label(t) : dest));
        }
      } else {
        error("a call that saves its return address outside ra");
      }
      return;
    }
    case 0x67: {  // jalr
      const int32_t off = in.imm_i();
      std::string reg;
      if (rs1 == kZero || rs1 == kSp || rs1 == kTp || rs1 == kGp || off != 0) {
        const std::string s = src(rs1, kS1);
        mov(kS1, s);
        add_imm(kS1, off);
        reg = kS1;
      } else {
        reg = kReg[rs1];
      }
      if (rd == kRa) {
        emit("call    " + reg);
      } else if (rd == kZero && rs1 == kRa && off == 0) {
        emit("jp      %r0");
      } else if (rd == kZero && rs1 == kT0 && f.label.rfind("__riscv_save_", 0) == 0) {
        emit("jp      %r3");  // millicode's return
      } else if (rd == kZero) {
        if (!f.inner_targets) {
          emit("pushn   %r0");  // an indirect tail call
          frame_pushed();
          emit("jp      " + reg);
        } else {
          // A jump table's dispatch or a tail call: told apart by the target.
          emit(fmt::format("li      %r1, {}", f.label));
          emit(fmt::format("cmp     {}, %r1", reg));
          emit("jrult   1f");
          emit(fmt::format("li      %r1, L_END_{:X}", f.start));
          emit(fmt::format("cmp     {}, %r1", reg));
          emit("jruge   1f");
          emit("jp      " + reg);
          label("1");
          emit("pushn   %r0");
          frame_pushed();
          emit("jp      " + reg);
        }
      } else {
        error("an indirect call that saves its return address outside ra");
      }
      return;
    }
    case 0x63: {  // branches
      const uint32_t t = a + static_cast<uint32_t>(in.imm_b());
      if (!in_text(t)) {
        error(fmt::format("a branch out of the code to 0x{:X}", t));
        return;
      }
      static const char* kCond[8] = {"jreq", "jrne", "", "", "jrlt", "jrge", "jrult", "jruge"};
      static const char* kSwapped[8] = {"jreq", "jrne", "", "", "jrgt", "jrle", "jrugt", "jrule"};
      const char* cond = kCond[in.f3()];
      if (!*cond) {
        error("an undefined branch");
        return;
      }
      const std::string target_label = inner_label(t);
      if (rs1 == kZero && rs2 == kZero) {
        if (in.f3() == 0 || in.f3() == 5 || in.f3() == 7) emit("jp      " + target_label);
        return;
      }
      if (rs2 == kZero) {
        if (in.f3() == 6) return;  // below zero unsigned: never
        if (in.f3() == 7) {
          emit("jp      " + target_label);
          return;
        }
        const std::string sa = src(rs1, kS1);
        // after an operation on the same register the flags already hold Z
        if (!(in.f3() <= 1 && sa == flags_reg_)) emit(fmt::format("cmp     {}, 0", sa));
        emit(fmt::format("{:<7} {}", cond, target_label));
        return;
      }
      if (rs1 == kZero) {  // 0 op b  ==  b swapped-op 0
        emit(fmt::format("cmp     {}, 0", src(rs2, kS2)));
        emit(fmt::format("{:<7} {}", kSwapped[in.f3()], target_label));
        return;
      }
      const std::string sa = src(rs1, kS1);
      const std::string sb = src(rs2, kS2);
      emit(fmt::format("cmp     {}, {}", sa, sb));
      emit(fmt::format("{:<7} {}", cond, target_label));
      return;
    }
    case 0x03: {  // loads
      static const char* kLoad[8] = {"ld.b", "ld.h", "ld.w", "", "ld.ub", "ld.uh", "", ""};
      const char* mn = kLoad[in.f3()];
      if (!*mn) {
        error("an undefined load");
        return;
      }
      if (rd == kZero) return;
      if (!valid_dst(rd)) return;
      const int32_t off = lo_is_code() ? 0 : in.imm_i();
      const std::string m = mem(rs1, off);
      if (rd == kSp) {
        emit(fmt::format("{:<7} {}, {}", mn, kS2, m));
        emit(fmt::format("ld.w    %sp, {}", kS2));
      } else {
        emit(fmt::format("{:<7} {}, {}", mn, kReg[rd], m));
      }
      return;
    }
    case 0x23: {  // stores
      static const char* kStore[8] = {"ld.b", "ld.h", "ld.w", "", "", "", "", ""};
      const char* mn = kStore[in.f3()];
      if (!*mn) {
        error("an undefined store");
        return;
      }
      const int32_t off = lo_is_code() ? 0 : in.imm_s();
      const std::string v = src(rs2, kS2);
      const std::string m = mem(rs1, off);
      emit(fmt::format("{:<7} {}, {}", mn, m, v));
      return;
    }
    case 0x13: {  // register-immediate arithmetic
      int32_t imm = in.imm_i();
      if (lo_is_code()) imm = 0;
      const unsigned sh = (in.w >> 20) & 31;
      switch (in.f3()) {
        case 0: {  // addi
          if (rd == kZero || !valid_dst(rd)) return;
          if (rd == kSp && rs1 == kSp) {
            if (imm % 4 == 0 && imm >= -4092 && imm <= 4092) {
              if (imm > 0) emit(fmt::format("add     %sp, {}", imm));
              if (imm < 0) emit(fmt::format("sub     %sp, {}", -imm));
              return;
            }
          }
          if (rs1 == kZero) {
            const std::string d = rd == kSp ? kS1 : kReg[rd];
            emit(fmt::format("ld.w    {}, {}", d, num(imm)));
            if (rd == kSp) emit(fmt::format("ld.w    %sp, {}", kS1));
            return;
          }
          const std::string d = rd == kSp ? kS1 : kReg[rd];
          const std::string s = src(rs1, kS1);
          mov(d, s);
          add_imm(d, imm);
          if (rd == kSp) emit(fmt::format("ld.w    %sp, {}", kS1));
          return;
        }
        case 2:
          set_less(rd, rs1, 0, imm, false);
          return;
        case 3:
          set_less(rd, rs1, 0, imm, true);
          return;
        case 4:
          alu_imm("xor", rd, rs1, imm);
          return;
        case 6:
          alu_imm("or", rd, rs1, imm);
          return;
        case 7:
          alu_imm("and", rd, rs1, imm);
          return;
        case 1:
        case 5: {
          const char* mn = in.f3() == 1 ? "sll" : (in.f7() & 0x20) ? "sra" : "srl";
          if (rd == kZero || !valid_dst(rd)) return;
          const std::string d = rd == kSp ? kS1 : kReg[rd];
          const std::string s = src(rs1, kS1);
          mov(d, s);
          shift_imm(mn, d, sh);
          if (rd == kSp) emit(fmt::format("ld.w    %sp, {}", kS1));
          return;
        }
      }
      return;
    }
    case 0x33: {
      if (in.f7() == 1) {  // M extension
        if (rd == kZero || !valid_dst(rd)) return;
        const std::string d = rd == kSp ? kS1 : kReg[rd];
        const unsigned f3 = in.f3();
        if (f3 <= 3) {
          const std::string sa = src(rs1, kS1);
          const std::string sb = src(rs2, kS2);
          if (f3 == 2) {  // mulhsu: signed a, unsigned b
            emit(fmt::format("mltu.w  {}, {}", sa, sb));
            emit(fmt::format("ld.w    %r1, %ahr"));
            emit(fmt::format("cmp     {}, 0", sa));
            emit("jrge    1f");
            emit(fmt::format("sub     %r1, {}", sb));
            label("1");
            mov(d, "%r1");
          } else {
            emit(fmt::format("{:<7} {}, {}", f3 == 3 ? "mltu.w" : "mlt.w", sa, sb));
            emit(fmt::format("ld.w    {}, {}", d, f3 == 0 ? "%alr" : "%ahr"));
          }
        } else {
          static const char* kHelper[4] = {"__tavik_div", "__tavik_divu", "__tavik_rem",
                                           "__tavik_remu"};
          const std::string sa = src(rs1, kS1);
          mov(kS1, sa);
          const std::string sb = src(rs2, kS2);
          mov(kS2, sb);
          emit(fmt::format("call    {}", kHelper[f3 - 4]));
          mov(d, kS1);
        }
        if (rd == kSp) emit(fmt::format("ld.w    %sp, {}", kS1));
        return;
      }
      switch (in.f3() | (in.f7() == 0x20 ? 8 : 0)) {
        case 0: alu_rr("add", rd, rs1, rs2, true); return;
        case 8: alu_rr("sub", rd, rs1, rs2, false); return;
        case 1: alu_rr("sll", rd, rs1, rs2, false); return;
        case 2: set_less(rd, rs1, rs2, std::nullopt, false); return;
        case 3: set_less(rd, rs1, rs2, std::nullopt, true); return;
        case 4: alu_rr("xor", rd, rs1, rs2, true); return;
        case 5: alu_rr("srl", rd, rs1, rs2, false); return;
        case 13: alu_rr("sra", rd, rs1, rs2, false); return;
        case 6: alu_rr("or", rd, rs1, rs2, true); return;
        case 7: alu_rr("and", rd, rs1, rs2, true); return;
        default: error(fmt::format("an undefined instruction word 0x{:08X}", in.w)); return;
      }
    }
    case 0x0F:  // fence: one core, nothing to order
      return;
    case 0x73:
      if (in.w == 0x00100073) {  // ebreak (__builtin_trap)
        emit("brk");
        return;
      }
      error(fmt::format("a system instruction (0x{:08X}) this machine does not have", in.w));
      return;
    case 0x2F:
      error("an atomic instruction (this machine has one core: build without atomics)");
      return;
    default:
      error(fmt::format("an instruction word 0x{:08X} outside rv32em", in.w));
      return;
  }
}

void Translator::translate_function(const Function& f) {
  current_name_ = f.label;
  out_ += fmt::format("\n{}:\n", f.label);
  const ElfSection* sec = nullptr;
  for (const ElfSection* s : text_) {
    if (f.start >= s->addr && f.start < s->addr + s->size) sec = s;
  }
  const std::map<uint32_t, Shape> shapes = frame_shapes(f, sec);
  // Before its popn the return address is where the call pushed it.
  Shape entry;
  entry.cfa = 4;
  entry.ra_saved = true;
  entry.ra_at = 4;
  frame_mark(entry);
  emit("popn    %r0");
  std::string last_line;
  bool skip_next = false;
  for (uint32_t a = f.start; a + 4 <= f.end; a += 4) {
    if (targets_.count(a)) label(fmt::format("L_{:X}", a));
    if (skip_next) {
      skip_next = false;
      continue;
    }
    pc_ = a;
    if (auto sh = shapes.find(a); sh != shapes.end()) frame_mark(sh->second);
    if (opt_.line_comments && opt_.source_line) {
      const std::string line = opt_.source_line(a);
      const bool compiler_made = line.size() > 2 && line.compare(line.size() - 2, 2, ":0") == 0;
      if (!line.empty() && !compiler_made && line != last_line) out_ += "; " + line + "\n";
      last_line = line;
    }
    if (removed_.count(a)) continue;
    if (auto rep = replaced_.find(a); rep != replaced_.end()) {
      emit(rep->second);
      continue;
    }
    Insn in;
    std::memcpy(&in.w, elf_.data(*sec) + (a - sec->addr), 4);
    if ((in.w & 3) != 3) {
      error("a compressed instruction (build for rv32em without C)");
      continue;
    }
    auto insn_at = [&](uint32_t at) {
      Insn n;
      std::memcpy(&n.w, elf_.data(*sec) + (at - sec->addr), 4);
      return n;
    };
    // lui + addi of the same register: one load of the whole number (a
    // constant, or the address of data, which keeps its linked address)
    auto number_or_data = [&](uint32_t at) {
      const ElfReloc* x = reloc_at(at);
      if (!x) return true;
      if (x->type != kHi20 && x->type != kLo12I) return false;
      return !external(*x) && !in_text(target(*x));
    };
    if (in.op() == 0x37 && number_or_data(a) && a + 8 <= f.end && !targets_.count(a + 4)) {
      const Insn next = insn_at(a + 4);
      if (next.op() == 0x13 && next.f3() == 0 && next.rd() == in.rd() && next.rs1() == in.rd() &&
          in.rd() != kZero && in.rd() != kSp && valid_dst(in.rd()) && number_or_data(a + 4)) {
        emit(fmt::format("ld.w    {}, {}", kReg[in.rd()],
                         num(static_cast<int32_t>(in.imm_u() + static_cast<uint32_t>(next.imm_i())))));
        skip_next = true;
        continue;
      }
    }
    // a load or store at [rA] and a later rA += its size: [rA]+
    if ((in.op() == 0x03 || in.op() == 0x23) && !reloc_at(a)) {
      static const unsigned kSize[8] = {1, 2, 4, 0, 1, 2, 0, 0};
      const unsigned size = kSize[in.f3()];
      const unsigned base = in.rs1();
      const unsigned value = in.op() == 0x03 ? in.rd() : in.rs2();
      const int32_t off = in.op() == 0x03 ? in.imm_i() : in.imm_s();
      if (size && off == 0 && base != kZero && base != kSp && base < 16 && base != kGp &&
          base != kTp && value != base && value != kSp && value < 16 && value != kGp && value != kTp &&
          (in.op() == 0x23 || value != kZero)) {
        bool fused = false;
        for (uint32_t b = a + 4; b + 4 <= f.end && !targets_.count(b); b += 4) {
          const Insn n = insn_at(b);
          const bool copy = n.rd() != base && n.rd() != kZero && n.rd() != kSp && n.rd() < 16 &&
                            n.rd() != kGp && n.rd() != kTp;  // rB = rA + size: rB = rA after [rA]+
          if (n.op() == 0x13 && n.f3() == 0 && (n.rd() == base || copy) && n.rs1() == base &&
              n.imm_i() == static_cast<int32_t>(size) && !reloc_at(b)) {
            static const char* kLoad[8] = {"ld.b", "ld.h", "ld.w", "", "ld.ub", "ld.uh", "", ""};
            std::optional<uint32_t> drop;  // a later rA = rB, now needless
            if (n.rd() != base) {
              // rA itself must not be needed after the copy: it is written
              // before any read, within the block.
              bool dead = false;
              bool rb_kept = true;
              for (uint32_t c = b + 4; c + 4 <= f.end && !targets_.count(c); c += 4) {
                const Insn m = insn_at(c);
                if (reads(m) >> base & 1) break;
                if (writes(m) == base) {
                  dead = true;
                  if (rb_kept && m.op() == 0x13 && m.f3() == 0 && m.rs1() == n.rd() && m.imm_i() == 0 &&
                      !reloc_at(c)) {
                    drop = c;
                  }
                  break;
                }
                if (ends_block(m)) break;
                if (writes(m) == n.rd()) rb_kept = false;
              }
              if (!dead) break;
            }
            if (in.op() == 0x03) {
              emit(fmt::format("{:<7} {}, [{}]+", kLoad[in.f3()], kReg[value], kReg[base]));
            } else {
              const std::string v = src(value, kS2);
              emit(fmt::format("{:<7} [{}]+, {}", kLoad[in.f3()], kReg[base], v));
            }
            if (n.rd() == base) {
              removed_.insert(b);
            } else {
              replaced_[b] = fmt::format("ld.w    {}, {}", kReg[n.rd()], kReg[base]);
              if (drop) removed_.insert(*drop);
            }
            fused = true;
            break;
          }
          if (ends_block(n) || (reads(n) >> base & 1) || writes(n) == base) break;
        }
        if (fused) continue;
      }
    }
    translate_insn(f, a, in, skip_next);
  }
  frame_mark(Shape{}, false);
  if (f.inner_targets) out_ += fmt::format("L_END_{:X}:\n", f.start);  // for the dispatch's range check
}

Translator::Shape Translator::shape_after(Shape s, const Insn& in) {
  constexpr unsigned kS0 = 8;
  const unsigned op = in.op(), rd = writes(in), rs1 = in.rs1();
  const bool addi = op == 0x13 && in.f3() == 0;
  const int32_t imm = in.imm_i();
  if (op == 0x23 && in.f3() == 2 && in.rs2() == kRa) {  // sw ra, off(base)
    if (rs1 == kSp && s.base == Shape::kFromSp) {
      s.ra_saved = true;  // at sp + off = CFA - cfa + off
      s.ra_at = s.cfa - in.imm_s();
    } else if (rs1 == kS0 && s.s0_known) {
      s.ra_saved = true;  // at s0 + off = CFA + s0 + off
      s.ra_at = -(s.s0 + in.imm_s());
    }
  }
  if (rd == kSp) {
    if (addi && rs1 == kSp) {
      if (s.base == Shape::kFromSp) s.cfa -= imm;
    } else if (addi && rs1 == kS0 && s.s0_known) {
      s.base = Shape::kFromSp;
      s.cfa = -(s.s0 + imm);
    } else if (s.s0_known) {
      s.base = Shape::kFromS0;
      s.cfa = -s.s0;
    } else {
      s.base = Shape::kLost;
    }
  }
  if (rd == kS0) {
    if (addi && rs1 == kSp && s.base == Shape::kFromSp) {
      s.s0_known = true;  // sp + imm = CFA - cfa + imm
      s.s0 = imm - s.cfa;
    } else {
      s.s0_known = false;
      if (s.base == Shape::kFromS0) s.base = Shape::kLost;
    }
  }
  if (rd == kRa) {
    // The epilogue reloads ra from its slot; elsewhere clang may use ra as a
    // register of its own once it is saved (the slot keeps the address).
    bool reload = false;
    if (op == 0x03 && in.f3() == 2 && s.ra_saved) {
      reload = (rs1 == kSp && s.base == Shape::kFromSp && s.cfa - imm == s.ra_at) ||
               (rs1 == kS0 && s.s0_known && -(s.s0 + imm) == s.ra_at);
    }
    if (reload) s.ra_saved = false;
    else if (!s.ra_saved) s.ra_lost = true;
  }
  if (s.ra_saved && s.ra_at <= 0) s.ra_lost = true;  // not a place the map can name
  return s;
}

std::map<uint32_t, Translator::Shape> Translator::frame_shapes(const Function& f, const ElfSection* sec) const {
  std::map<uint32_t, Shape> before;
  if (!sec) return before;
  auto insn_at = [&](uint32_t at) {
    Insn n;
    std::memcpy(&n.w, elf_.data(*sec) + (at - sec->addr), 4);
    return n;
  };
  auto inside = [&](uint32_t t) { return t >= f.start && t + 4 <= f.end && (t - f.start) % 4 == 0; };
  // Along the branches from the entry: the first shape to reach an instruction is kept.
  std::vector<uint32_t> work;
  if (inside(f.start)) {
    before[f.start] = Shape{};
    work.push_back(f.start);
  }
  while (!work.empty()) {
    const uint32_t a = work.back();
    work.pop_back();
    const Insn in = insn_at(a);
    Shape out = shape_after(before[a], in);
    if (const std::optional<uint32_t> t = millicode_target(f, a, in)) out = millicode_after(out, *t);
    std::vector<uint32_t> next;
    switch (in.op()) {
      case 0x63: next = {a + 4, a + static_cast<uint32_t>(in.imm_b())}; break;
      case 0x6F:
        if (in.rd() == kZero) next = {a + static_cast<uint32_t>(in.imm_j())};
        else next = {a + 4};
        break;
      case 0x67:
        if (in.rd() != kZero) next = {a + 4};
        break;  // a return, a tail call or a jump table's dispatch
      default: next = {a + 4};
    }
    for (uint32_t t : next) {
      if (inside(t) && before.emplace(t, out).second) work.push_back(t);
    }
  }
  // Code the branches do not reach (a jump table's cases): the shape the
  // instruction above leaves.
  for (uint32_t a = f.start + 4; inside(a); a += 4) {
    if (before.count(a) || !before.count(a - 4)) continue;
    const Insn in = insn_at(a - 4);
    before[a] = shape_after(before[a - 4], in);
    if (const std::optional<uint32_t> t = millicode_target(f, a - 4, in)) before[a] = millicode_after(before[a], *t);
  }
  return before;
}

std::optional<uint32_t> Translator::millicode_target(const Function& f, uint32_t a, const Insn& in) const {
  if (in.op() == 0x6F && in.rd() == kT0) return a + static_cast<uint32_t>(in.imm_j());
  if (in.op() != 0x67 || in.rd() != kT0 || a < f.start + 4) return std::nullopt;
  Insn prev;
  if (!code_word(a - 4, prev) || prev.op() != 0x17 || prev.rd() != in.rs1()) return std::nullopt;
  if (const ElfReloc* r = reloc_at(a - 4); r && (r->type == kCall || r->type == kCallPlt)) return target(*r);
  return a - 4 + prev.imm_u() + static_cast<uint32_t>(in.imm_i());
}

Translator::Shape Translator::millicode_after(Shape s, uint32_t at) const {
  // Straight code (libgcc's __riscv_save_N: sp moved, ra and s0/s1 stored)
  // that returns by jr t0.
  for (int i = 0; i < 32; ++i, at += 4) {
    Insn n;
    if (!code_word(at, n)) break;
    if (n.op() == 0x67 && n.rd() == kZero && n.rs1() == kT0) return s;
    if (ends_block(n)) break;
    s = shape_after(s, n);
  }
  s.base = Shape::kLost;
  return s;
}

bool Translator::code_word(uint32_t at, Insn& out) const {
  for (const ElfSection* sec : text_) {
    if (at >= sec->addr && at + 4 <= sec->addr + sec->size) {
      std::memcpy(&out.w, elf_.data(*sec) + (at - sec->addr), 4);
      return true;
    }
  }
  return false;
}

void Translator::frame_mark(const Shape& s, bool known) {
  known = known && s.known();
  if (!frame_marks_.empty()) {
    const FrameMark& last = frame_marks_.back();
    if (last.known == known && (!known || last.shape.same_frame(s))) return;
    if (last.offset == out_.size()) frame_marks_.pop_back();  // nothing was written under it
  }
  frame_marks_.push_back({out_.size(), s, known});
}


// Writes the bytes from `from` up to `to` of one section, using its relocations to find words that
// must follow the moved code. Pointers to data need nothing, because the linked bytes already hold
// the right address.
void Translator::data_bytes(uint32_t from, uint32_t to, const ElfSection* s, uint32_t index) {
  // Words that hold code addresses become labels.
  std::map<uint32_t, std::string> words;
  // The two halves of a difference are separate relocations at the same offset, in no assumed
  // order, so they are collected in a first pass and joined in a second.
  std::map<uint32_t, const ElfReloc*> adds, subs;
  auto rit = elf_.relocs.find(index);
  if (rit != elf_.relocs.end()) {
    for (const ElfReloc& r : rit->second) {
      if (r.offset < from || r.offset >= to) continue;
      if (r.type == kAdd32) adds[r.offset] = &r;
      if (r.type == kSub32) subs[r.offset] = &r;
    }
    for (const ElfReloc& r : rit->second) {
      if (r.offset < from || r.offset >= to) continue;
      if (r.type == kR32) {
        if (auto ref = code_ref(r)) words[r.offset] = *ref;
      } else if (r.type == kAdd32 && subs.count(r.offset)) {
        // a difference of two addresses (clang's relative jump tables)
        const ElfReloc& sub = *subs[r.offset];
        auto plus = code_ref(r);
        auto minus = code_ref(sub);
        // If both addresses are data, the linked difference is still right and the bytes stay. If
        // at least one is code, the word becomes an expression in which the data side is a plain
        // number.
        if (plus || minus) {
          const std::string p = plus ? *plus : num(target(r));
          const std::string m = minus ? *minus : num(target(sub));
          words[r.offset] = fmt::format("{} - {}", p, m);
        }
      } else if (r.type == kSub32 && adds.count(r.offset)) {
      } else if (r.type != kRelax && r.type != kAlign) {
        const uint32_t t = target(r);
        // Other relocation kinds are harmless as long as they refer to data. One that refers to
        // code would leave a stale linked address in the output, so it is reported as an error.
        if (in_text(t) || external(r)) {
          result_.errors.push_back(fmt::format(
              "error: data at 0x{:X} in {} holds a code address in a form this translation does not know "
              "(relocation type {})",
              r.offset, s->name, r.type));
        }
      }
    }
  }
  std::string line;
  int count = 0;
  auto flush = [&]() {
    if (count) out_ += "    .byte   " + line + "\n";
    line.clear();
    count = 0;
  };
  for (uint32_t a = from; a < to;) {
    auto w = words.find(a);
    if (w != words.end()) {
      flush();
      out_ += "    .word   " + w->second + "\n";
      a += 4;
      continue;
    }
    // Sections without stored contents have no bytes to read and are written as zeros.
    const uint8_t b = s->nobits() ? 0 : elf_.data(*s)[a - s->addr];
    line += (count ? ", " : "") + fmt::format("0x{:02X}", b);
    if (++count == 16) flush();
    ++a;
  }
  flush();
}

TranslateResult Translator::run() {
  const ElfSymbol* tls = elf_.find("__tls_base");
  const ElfSymbol* console = elf_.find("__tavik_console");
  const ElfSymbol* entry = elf_.find("__tavik_entry");
  const ElfSymbol* data_start = elf_.find("__data_start");
  const ElfSymbol* data_end = elf_.find("__data_end");
  const ElfSymbol* bss_start = elf_.find("__bss_start");
  const ElfSymbol* bss_end = elf_.find("__bss_end");
  const ElfSymbol* stack_top = elf_.find("__stack_top");
  if (!console || !entry || !data_start || !data_end || !bss_start || !bss_end || !stack_top) {
    result_.errors.push_back(
        "error: the program was not linked with tavik-cc's run time (tavik_crt.c and tavik.ld)");
    return result_;
  }
  tls_base_ = tls ? tls->value : 0;
  result_.console = console->value;

  for (uint32_t i = 0; i < elf_.sections.size(); ++i) {
    const ElfSection& s = elf_.sections[i];
    if (s.alloc() && s.exec() && s.size) {
      text_.push_back(&s);
      text_index_.push_back(i);
    }
  }
  for (uint32_t idx : text_index_) {
    auto it = elf_.relocs.find(idx);
    if (it == elf_.relocs.end()) continue;
    for (const ElfReloc& r : it->second) {
      if (r.type == kRelax || r.type == kAlign) continue;
      code_relocs_.emplace(r.offset, r);
    }
  }
  // Function entries: function symbols, global code symbols, call targets.
  std::map<uint32_t, std::string> names;
  std::set<std::string> used;
  auto add_entry = [&](uint32_t a, const std::string& name) {
    if (!in_text(a)) return;
    auto it = names.find(a);
    if (it != names.end() && !it->second.empty()) return;
    names[a] = name;
  };
  for (const ElfSymbol& s : elf_.symbols) {
    if (s.undefined() || s.name.empty() || s.name[0] == '.' || s.name[0] == '$') continue;
    if (s.type == 2 || (s.type == 0 && s.bind != 0)) add_entry(s.value, s.name);
  }
  for (const ElfSection* s : text_) {
    for (uint32_t a = s->addr; a + 4 <= s->addr + s->size; a += 4) {
      Insn in;
      std::memcpy(&in.w, elf_.data(*s) + (a - s->addr), 4);
      if (in.op() == 0x6F && in.rd() == kRa) add_entry(a + static_cast<uint32_t>(in.imm_j()), "");
      if (in.op() == 0x6F) targets_.insert(a + static_cast<uint32_t>(in.imm_j()));
      if (in.op() == 0x63) targets_.insert(a + static_cast<uint32_t>(in.imm_b()));
      if ((in.op() == 0x67 || in.op() == 0x6F) && in.rd() == kT0) targets_.insert(a + 4);
      if (in.op() == 0x17 && !reloc_at(a) && a + 8 <= s->addr + s->size) {
        Insn next;
        std::memcpy(&next.w, elf_.data(*s) + (a + 4 - s->addr), 4);
        if (next.op() == 0x67 && next.rs1() == in.rd() && in.rd() != kZero) {
          const uint32_t t = a + in.imm_u() + static_cast<uint32_t>(next.imm_i());
          if (next.rd() == kRa) add_entry(t, "");
          targets_.insert(t);
          if (next.rd() == kT0) targets_.insert(a + 8);
        }
      }
      const ElfReloc* r = reloc_at(a);
      if (r && (r->type == kCall || r->type == kCallPlt) && !external(*r)) {
        add_entry(target(*r), "");
        targets_.insert(target(*r));
      }
    }
  }
  for (auto& [a, name] : names) {
    std::string label = name.empty() ? fmt::format("F_{:X}", a) : sanitize(name);
    if (label.rfind("L_", 0) == 0 || label.rfind("F_", 0) == 0 || !used.insert(label).second) {
      label = fmt::format("{}_{:X}", label, a);
      used.insert(label);
    }
    Function f;
    f.start = a;
    f.label = label;
    functions_[a] = f;
  }
  for (auto it = functions_.begin(); it != functions_.end(); ++it) {
    auto next = std::next(it);
    uint32_t end = 0;
    for (const ElfSection* s : text_) {
      if (it->first >= s->addr && it->first < s->addr + s->size) end = s->addr + s->size;
    }
    if (next != functions_.end() && next->first < end) end = next->first;
    it->second.end = end;
  }
  // Code addresses held in data: inside a function they are jump-table targets.
  for (const auto& [idx, list] : elf_.relocs) {
    const ElfSection& s = elf_.sections[idx];
    if (s.exec()) continue;
    for (const ElfReloc& r : list) {
      if ((r.type != kR32 && r.type != kAdd32) || external(r)) continue;
      const uint32_t t = target(r);
      if (in_text(t)) targets_.insert(t);
      if (!in_text(t) || functions_.count(t)) continue;
      auto it = functions_.upper_bound(t);
      if (it != functions_.begin()) std::prev(it)->second.inner_targets = true;
    }
  }

  // Flash: the reset vector, the descriptor, then the read-only data at its linked addresses.
  out_ += "; translated by tavik-cc\n    .org    0xC00000\n    .word   __tavik_start\n";
  out_ += fmt::format(
      "    .word   0x{:X}              ; descriptor: magic, console, the halt after exit\n"
      "    .word   0x{:X}\n    .word   __tavik_halt\n",
      kDescriptorMagic, result_.console);
  uint32_t flash_at = 0xC00010;
  std::vector<uint32_t> flash_sections, ram_sections;
  for (uint32_t i = 0; i < elf_.sections.size(); ++i) {
    const ElfSection& s = elf_.sections[i];
    if (!s.alloc() || s.exec() || !s.size) continue;
    if (s.addr >= 0xC00000 && s.addr < 0x1000000) flash_sections.push_back(i);
    else if (!s.nobits()) ram_sections.push_back(i);
  }
  std::sort(flash_sections.begin(), flash_sections.end(),
            [&](uint32_t x, uint32_t y) { return elf_.sections[x].addr < elf_.sections[y].addr; });
  for (uint32_t i : flash_sections) {
    const ElfSection& s = elf_.sections[i];
    if (s.nobits()) continue;
    if (s.addr < flash_at) {
      result_.errors.push_back(fmt::format("error: section {} overlaps the image's header", s.name));
      continue;
    }
    out_ += fmt::format("; {}\n    .org    0x{:X}\n", s.name, s.addr);
    data_bytes(s.addr, s.addr + s.size, &s, i);
    flash_at = s.addr + s.size;
  }
  result_.flash_data_end = flash_at;

  // Start-up and helpers.
  std::string copy, zero;
  const uint32_t dwords = (data_end->value - data_start->value + 3) / 4;
  if (dwords) {
    copy = fmt::format(
        "    li      %r12, 0x{:X}\n    li      %r13, __tavik_data_load\n    li      %r14, {}\n"
        "1:  ld.w    %r8, [%r13]+\n    ld.w    [%r12]+, %r8\n    sub     %r14, 1\n    jrne    1b\n",
        data_start->value, dwords);
  }
  std::string iram;
  const ElfSymbol* iram_start = elf_.find("__iram_start");
  const ElfSymbol* iram_end = elf_.find("__iram_end");
  const uint32_t iwords = iram_start && iram_end ? (iram_end->value - iram_start->value + 3) / 4 : 0;
  if (iwords) {
    iram = fmt::format(
        "    li      %r12, 0x{:X}\n    li      %r13, __tavik_iram_load\n    li      %r14, {}\n"
        "1:  ld.w    %r8, [%r13]+\n    ld.w    [%r12]+, %r8\n    sub     %r14, 1\n    jrne    1b\n",
        iram_start->value, iwords);
  }
  const uint32_t bwords = (bss_end->value - bss_start->value + 3) / 4;
  if (bwords) {
    zero = fmt::format(
        "    li      %r12, 0x{:X}\n    li      %r14, {}\n    ld.w    %r8, 0\n"
        "1:  ld.w    [%r12]+, %r8\n    sub     %r14, 1\n    jrne    1b\n",
        bss_start->value, bwords);
  }
  std::string startup = kStartup;
  auto replace = [&](const std::string& key, const std::string& value) {
    for (size_t p; (p = startup.find(key)) != std::string::npos;) startup.replace(p, key.size(), value);
  };
  replace("{stack_top}", num(stack_top->value));
  replace("{console}", num(result_.console));
  replace("{copy}", copy);
  replace("{zero}", zero);
  replace("{iram}", iram);
  replace("{entry}", functions_.count(entry->value) ? functions_[entry->value].label : "__tavik_entry");
  out_ += "    .align  2\n";
  out_ += startup;

  // The code, function by function.
  for (const auto& [a, f] : functions_) translate_function(f);
  // Code before the first function symbol cannot be reached by name.

  // The writable data's first values, copied to SRAM by the start-up.
  out_ += "\n    .align  4\n__tavik_data_load:\n";
  std::sort(ram_sections.begin(), ram_sections.end(),
            [&](uint32_t x, uint32_t y) { return elf_.sections[x].addr < elf_.sections[y].addr; });
  uint32_t at = data_start->value;
  for (uint32_t i : ram_sections) {
    const ElfSection& s = elf_.sections[i];
    if (s.addr < data_start->value || s.addr + s.size > data_end->value) continue;
    if (s.addr > at) out_ += fmt::format("    .space  {}\n", s.addr - at);
    out_ += fmt::format("; {} at 0x{:X}\n", s.name, s.addr);
    data_bytes(s.addr, s.addr + s.size, &s, i);
    at = s.addr + s.size;
  }
  if (data_end->value > at) out_ += fmt::format("    .space  {}\n", data_end->value - at);
  if (iwords) {
    out_ += "\n    .align  4\n__tavik_iram_load:\n";
    for (uint32_t i : ram_sections) {
      const ElfSection& s = elf_.sections[i];
      if (s.addr < iram_start->value || s.addr + s.size > iram_end->value || !s.size) continue;
      out_ += fmt::format("; {} at 0x{:X}\n", s.name, s.addr);
      data_bytes(s.addr, s.addr + s.size, &s, i);
      if (s.size % 4) out_ += fmt::format("    .space  {}\n", 4 - s.size % 4);
    }
  }
  out_ += "__tavik_code_end:\n";
  // The frame marks' offsets as line numbers of the text.
  size_t text_at = 0;
  int line = 1;
  for (size_t i = 0; i + 1 < frame_marks_.size(); ++i) {
    const FrameMark& m = frame_marks_[i];
    for (; text_at < m.offset; ++text_at) line += out_[text_at] == '\n';
    FrameSpan span;
    span.first_line = line;
    span.end_line = line;
    for (size_t scan = text_at; scan < frame_marks_[i + 1].offset; ++scan) span.end_line += out_[scan] == '\n';
    if (!m.known) continue;
    span.cfa_from_r6 = m.shape.base == Shape::kFromS0;
    span.cfa = m.shape.cfa;
    span.ra_in_r0 = !m.shape.ra_saved;
    span.ra_at = m.shape.ra_at;
    result_.frames.push_back(span);
  }
  result_.assembly = std::move(out_);
  return result_;
}

}  // namespace

std::string frame_map_lines(const std::vector<FrameSpan>& frames,
                            const std::vector<std::pair<int, uint32_t>>& line_addresses) {
  std::vector<std::pair<int, uint32_t>> by_line = line_addresses;
  std::sort(by_line.begin(), by_line.end());
  std::string out;
  for (const FrameSpan& f : frames) {
    auto it = std::lower_bound(by_line.begin(), by_line.end(), std::make_pair(f.first_line, uint32_t{0}));
    uint32_t lo = UINT32_MAX, hi = 0;
    for (; it != by_line.end() && it->first < f.end_line; ++it) {
      lo = std::min(lo, it->second);
      hi = std::max(hi, it->second + 2);
    }
    if (lo >= hi) continue;
    const std::string cfa = fmt::format("{}{}{}", f.cfa_from_r6 ? "r6" : "sp", f.cfa < 0 ? '-' : '+',
                                        f.cfa < 0 ? -static_cast<int64_t>(f.cfa) : f.cfa);
    const std::string ra = f.ra_in_r0 ? std::string("r0") : fmt::format("cfa-{}", f.ra_at);
    out += fmt::format("frame 0x{:06X} 0x{:06X} {} {}\n", lo, hi, cfa, ra);
  }
  return out;
}

// The Translator keeps references to both arguments, which is fine here because it does not
// outlive the call. Check the errors in the result before using the assembly: the text can be
// partial, or empty when run-time symbols are absent.
TranslateResult translate(const Elf& elf, const TranslateOptions& options) {
  Translator t(elf, options);
  return t.run();
}

}  // namespace tavik_cc

}  // namespace tavik
