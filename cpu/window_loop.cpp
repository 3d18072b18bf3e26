// Cpu::run_window: the processor's fast loop over one fetch window (internal
// RAM or its mirror, the flash array or the fitted SRAM: Bus::fetch_window),
// for Cpu::run.
//
// Instructions are fetched from the window's host array and dispatched through
// a table of 65536 jump targets built once from the instruction forms of
// isa.h. Executed right here: the register forms (arithmetic, logic, shifts,
// immediate loads), carry arithmetic, swap and mirror, multiplications,
// division set-ups and steps, loads and stores by [%rb], [%rb]+ and [%sp+imm6] that land
// in internal RAM or the fitted SRAM, loads from the flash array while the
// chip is in read mode, pushn and popn in RAM, the PC-relative
// branches, calls and jumps, call/ret/jp by register, the delayed forms whose
// slot holds a register form, and ext prefixes (one or two) before the forms
// that take them (a second table, for the word after the prefixes). Every
// other word goes through its handler in the opcode table (after prefixes,
// with them pending), and whatever the loop does not take on (IO, flash, a
// misaligned access, a watched bus, a third prefix, a slot that needs its
// checks) through the handler and then step, exactly as run would. The flags are kept as flags::LazyFlags and put
// into PSR before anything else can see them. The register forms and the word
// loads and stores come in sixteen copies, one for each rd. In WebAssembly
// (Cpu::kHandlersInLoop) the loop calls no handler: it leaves with PC at such
// a word, and run takes it through its handler, then calls the loop again;
// and the words that most often follow a prefix run in the prefix's round of
// the engine's one loop (op_ext).
//
// What stays with the handlers, and why: IO (its registers' callbacks act on
// the peripherals), stores to flash (command cycles and programming) and
// loads while the chip is in a command or status mode (the chip decides
// what such a read returns; only a store to it, a handler's, changes the
// mode, and the loop looks at it again after every handler that wrote to the
// chip), misaligned accesses and unmapped space (reports, the fault),
// any access while a bus observer watches (its reports: the bounds of the
// loop's accesses are then empty, and they are set again after every handler
// that attached or removed one), an SRAM address with undecoded top bits set, the
// last bytes of an SRAM whose size is not a whole number of words, writes to
// PSR (interrupts may become due), prefixes before a word that does not take
// them or a third prefix (reports), and delay slots that hold anything but a
// register form (the slot's checks and reports).
//
// Time: each fetch costs the window's cost. Instead of a cycle count the loop
// keeps `lim`, an offset the next instruction may not reach: at most the one
// it would have after the last instruction the budget allows if it ran
// straight on, and at most the window's end. Each instruction then needs one
// comparison for the budget and the window's end together, and a taken branch
// moves `lim` by as much as it moves the offset (then no further than the
// window's end). The loop's own memory accesses in SRAM are counted, their
// wait cycles going to the bus counter when it must be right, and take their
// cycles' worth off `lim` in whole instructions, rounded up. Where `lim`
// ends the loop early (those roundings, a backward branch while the window's
// end was the nearer), the loop counts the budget afresh with the exact
// cycles and goes on. Whatever a handler spends makes the loop count the
// budget afresh too.
#include <algorithm>
#include <bit>
#include <type_traits>

#include "cpu/cpu.h"
#include "cpu/division.h"
#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/isa.h"
#include "cpu/opcode_table.h"
#include "cpu/operands.h"

namespace tavik {

namespace {

// The handlers whose words the loop executes itself, one label each below:
// first the register forms (the only ones it runs in a delay slot), then the
// rest. The delayed forms of the branches have labels of their own
// (TAVIK_DELAYED_FORMS); jp.d %rb goes to its handler.
#define TAVIK_REGISTER_FORMS(X)                                                                  \
  X(add_rr) X(sub_rr) X(cmp_rr) X(ld_w_rr) X(and_rr) X(or_rr) X(xor_rr) X(not_rr)               \
  X(add_imm) X(sub_imm) X(cmp_imm) X(ld_w_imm) X(and_imm) X(or_imm) X(xor_imm) X(not_imm)       \
  X(srl_imm) X(sll_imm) X(sra_imm) X(sla_imm) X(rr_imm) X(rl_imm)                               \
  X(srl_reg) X(sll_reg) X(sra_reg) X(sla_reg) X(rr_reg) X(rl_reg)
#define TAVIK_OTHER_FORMS(X)                                                                     \
  X(jrgt) X(jrge) X(jrlt) X(jrle) X(jrugt) X(jruge) X(jrult) X(jrule) X(jreq) X(jrne)            \
  X(jp_sign8) X(call_sign8) X(call_rb) X(ret) X(jp_rb) X(pushn) X(popn) X(ext)                  \
  X(ld_b_rb) X(ld_ub_rb) X(ld_h_rb) X(ld_uh_rb) X(st_b_rb) X(st_h_rb)                           \
  X(ld_b_rb_inc) X(ld_ub_rb_inc) X(ld_h_rb_inc) X(ld_uh_rb_inc) X(st_b_rb_inc) X(st_h_rb_inc)   \
  X(ld_b_sp) X(ld_ub_sp) X(ld_h_sp) X(ld_uh_sp) X(st_b_sp) X(st_h_sp)                           \
  X(add_sp) X(sub_sp) X(ld_b_rr) X(ld_ub_rr) X(ld_h_rr) X(ld_uh_rr)                            \
  X(mlt_h) X(mltu_h) X(mlt_w) X(mltu_w) X(div1) X(div0u) X(div0s)                             \
  X(adc) X(sbc) X(swap) X(mirror)
#define TAVIK_INLINE_FORMS(X) TAVIK_REGISTER_FORMS(X) TAVIK_OTHER_FORMS(X)
// The word loads and stores, sixteen copies each (one for each rd), as the
// loop meets them and after prefixes.
#define TAVIK_WORD_FORMS(X) X(ld_w_rb) X(ld_w_rb_inc) X(ld_w_sp) X(st_w_rb) X(st_w_rb_inc) X(st_w_sp)
#define TAVIK_WORD_EXT_FORMS(X) X(ld_w_rb) X(ld_w_sp) X(st_w_rb) X(st_w_sp)
// M(name, n, ...) for each register number n.
#define TAVIK_EACH_RD(M, name, ...)                                                              \
  M(name, 0, __VA_ARGS__) M(name, 1, __VA_ARGS__) M(name, 2, __VA_ARGS__) M(name, 3, __VA_ARGS__)     \
  M(name, 4, __VA_ARGS__) M(name, 5, __VA_ARGS__) M(name, 6, __VA_ARGS__) M(name, 7, __VA_ARGS__)     \
  M(name, 8, __VA_ARGS__) M(name, 9, __VA_ARGS__) M(name, 10, __VA_ARGS__) M(name, 11, __VA_ARGS__)   \
  M(name, 12, __VA_ARGS__) M(name, 13, __VA_ARGS__) M(name, 14, __VA_ARGS__) M(name, 15, __VA_ARGS__)
// The delayed forms the loop runs when their slot holds a register form.
#define TAVIK_DELAYED_FORMS(X)                                                                   \
  X(jrgt) X(jrge) X(jrlt) X(jrle) X(jrugt) X(jruge) X(jrult) X(jrule) X(jreq) X(jrne)            \
  X(jp_sign8) X(call_sign8) X(call_rb) X(ret)
// The forms the loop runs after one or two ext prefixes, with the immediate
// the prefixes build (operands.h).
#define TAVIK_EXT_FORMS(X)                                                                       \
  X(add_rr) X(sub_rr) X(cmp_rr) X(and_rr) X(or_rr) X(xor_rr)                                    \
  X(add_imm) X(sub_imm) X(cmp_imm) X(ld_w_imm) X(and_imm) X(or_imm) X(xor_imm) X(not_imm)       \
  X(jrgt) X(jrge) X(jrlt) X(jrle) X(jrugt) X(jruge) X(jrult) X(jrule) X(jreq) X(jrne)            \
  X(jp_sign8) X(call_sign8)                                                                     \
  X(ld_b_rb) X(ld_ub_rb) X(ld_h_rb) X(ld_uh_rb) X(st_b_rb) X(st_h_rb)                           \
  X(ld_b_sp) X(ld_ub_sp) X(ld_h_sp) X(ld_uh_sp) X(st_b_sp) X(st_h_sp)
// Those of them whose immediate depends on how many prefixes there are
// (sign6, and the branches' displacements): a label for one prefix (in
// TAVIK_EXT_FORMS) and one for two (ext2_), so that neither tests the count.
#define TAVIK_EXT_COUNTED_FORMS(X)                                                               \
  X(cmp_imm) X(ld_w_imm) X(and_imm) X(or_imm) X(xor_imm) X(not_imm)                             \
  X(jrgt) X(jrge) X(jrlt) X(jrle) X(jrugt) X(jruge) X(jrult) X(jrule) X(jreq) X(jrne)            \
  X(jp_sign8) X(call_sign8)

#define TAVIK_HANDLER(name) ops::name,
constexpr OpHandler kInline[] = {TAVIK_INLINE_FORMS(TAVIK_HANDLER)};
constexpr OpHandler kDelayed[] = {TAVIK_DELAYED_FORMS(TAVIK_HANDLER)};
constexpr OpHandler kAfterExt[] = {TAVIK_EXT_FORMS(TAVIK_HANDLER)};
constexpr OpHandler kAfterTwoExt[] = {TAVIK_EXT_COUNTED_FORMS(TAVIK_HANDLER)};
// The forms the loop without calls (WebAssembly) runs in a prefix's own
// round (op_ext), in the order of its cases there.
constexpr OpHandler kSameRoundAfterExt[] = {ops::ld_w_rb,  ops::st_w_rb, ops::ld_w_sp, ops::st_w_sp, ops::add_imm,
                                            ops::sub_imm,  ops::cmp_imm, ops::ld_w_imm, ops::and_imm};
constexpr OpHandler kWord[] = {TAVIK_WORD_FORMS(TAVIK_HANDLER)};
constexpr OpHandler kWordAfterExt[] = {TAVIK_WORD_EXT_FORMS(TAVIK_HANDLER)};
#undef TAVIK_HANDLER
#define TAVIK_COUNT(name) +1
constexpr size_t kRegisterForms = 0 TAVIK_REGISTER_FORMS(TAVIK_COUNT);
#undef TAVIK_COUNT

// The shifts by imm4, whose words with imm4 8-15 (all shifting by 8) have
// labels of their own.
constexpr OpHandler kShiftsByImm[] = {ops::srl_imm, ops::sll_imm, ops::sra_imm,
                                      ops::sla_imm, ops::rr_imm,  ops::rl_imm};

// The loop's labels in this order: the handler's (slow), the register forms'
// (sixteen each, one for each rd, so that rd is a constant in each), the
// shifts by 8 (the same), the rest of kInline's, kDelayed's, kAfterExt's, a second prefix's, a word after
// prefixes that goes to its handler with them, ext_handler, kAfterTwoExt's, then ld.w %rd,%ss
// for each special register (PSR, SP, ALR, AHR) and ld.w %sd,%rs for SP, ALR
// and AHR (a write to PSR goes to its handler), kWord's and kWordAfterExt's
// (sixteen each).
constexpr size_t kFirstRegister = 1;
constexpr size_t kFirstBy8 = kFirstRegister + 16 * kRegisterForms;
constexpr size_t kFirstOther = kFirstBy8 + 16 * std::size(kShiftsByImm);
constexpr size_t kFirstDelayed = kFirstOther + (std::size(kInline) - kRegisterForms);
constexpr size_t kFirstAfterExt = kFirstDelayed + std::size(kDelayed);
constexpr size_t kSecondExt = kFirstAfterExt + std::size(kAfterExt);
constexpr size_t kExtNone = kSecondExt + 1;
constexpr size_t kExtHandler = kExtNone + 1;
constexpr size_t kFirstAfterTwoExt = kExtHandler + 1;
constexpr size_t kFirstSpecialTo = kFirstAfterTwoExt + std::size(kAfterTwoExt);
constexpr size_t kFirstSpecialFrom = kFirstSpecialTo + 4;
constexpr size_t kFirstWord = kFirstSpecialFrom + 3;
constexpr size_t kFirstWordAfterExt = kFirstWord + 16 * std::size(kWord);
constexpr size_t kLabelCount = kFirstWordAfterExt + 16 * std::size(kWordAfterExt);

struct DispatchTable {
  // The word's label as the loop meets it.
  const void* at[kOpcodeCount];
  // The word's label after ext prefixes (ext_handler: the word goes to its
  // handler with them; ext_slow: the first prefix goes to its handler).
  const void* after_ext[kOpcodeCount];
  // By a word's high byte: its label after two prefixes where that is not
  // its label after one (kAfterTwoExt's; nullptr: the same).
  const void* after_two_ext[256];
  // By a word's high byte: 1 + its place in kSameRoundAfterExt, or 0.
  uint8_t same_round_after_ext[256];
  // Whether the word may stand in the slot of a delayed branch the loop runs:
  // a register form (all of them safe in a slot), executed by its label.
  bool slot_ok[kOpcodeCount];
};

template <size_t N>
int index_of(const OpHandler (&list)[N], OpHandler h) {
  for (size_t i = 0; i < N; ++i) {
    if (list[i] == h) return static_cast<int>(i);
  }
  return -1;
}

// The loop's table, at an address the compiler knows (no register holds it).
DispatchTable table;

// Row by row, as opcode_table.cpp builds the opcode table.
bool build_dispatch(const void* const* labels) {
  for (const Form& f : kForms) {
    const void* target = labels[0];
    // The register forms' and the shifts by 8's first label (for rd 0).
    const void* const* by_rd = nullptr;
    const void* const* by8 = nullptr;
    const void* const* after_ext_by_rd = nullptr;
    const void* after_ext = f.takes_ext ? labels[kExtHandler] : labels[kExtNone];
    bool slot_ok = false;
    // The delay bit is part of every class 0 branch, call and return row's match.
    const bool delayed = f.operands == Ops::Sign8 || f.handler == ops::call_rb || f.handler == ops::ret ||
                         f.handler == ops::jp_rb;
    if (delayed && insn::delayed(f.match)) {
      if (const int i = index_of(kDelayed, f.handler); i >= 0) target = labels[kFirstDelayed + i];
    } else {
      if (const int i = index_of(kInline, f.handler); i >= 0) {
        if (static_cast<size_t>(i) < kRegisterForms) {
          by_rd = &labels[kFirstRegister + 16 * i];
          slot_ok = f.slot == Slot::Safe;
        } else {
          target = labels[kFirstOther + (i - kRegisterForms)];
        }
      }
      if (const int i = index_of(kShiftsByImm, f.handler); i >= 0) by8 = &labels[kFirstBy8 + 16 * i];
      if (const int i = index_of(kWord, f.handler); i >= 0) by_rd = &labels[kFirstWord + 16 * i];
      if (const int i = index_of(kWordAfterExt, f.handler); i >= 0 && f.takes_ext) {
        after_ext_by_rd = &labels[kFirstWordAfterExt + 16 * i];
      }
      if (const int i = index_of(kAfterExt, f.handler); i >= 0 && f.takes_ext) {
        after_ext = labels[kFirstAfterExt + i];
      }
      // (These forms' masks cover the high byte: it tells them apart.)
      if (const int i = index_of(kAfterTwoExt, f.handler); i >= 0 && f.takes_ext && (f.mask & 0xFC00) == 0xFC00) {
        for (unsigned hb = 0; hb < 256; ++hb) {
          if ((hb << 8 & f.mask) == f.match) table.after_two_ext[hb] = labels[kFirstAfterTwoExt + i];
        }
      }
      if (const int i = index_of(kSameRoundAfterExt, f.handler); i >= 0 && f.takes_ext && (f.mask & 0xFC00) == 0xFC00) {
        for (unsigned hb = 0; hb < 256; ++hb) {
          if ((hb << 8 & f.mask) == f.match) table.same_round_after_ext[hb] = static_cast<uint8_t>(i + 1);
        }
      }
      if (f.handler == ops::ext) after_ext = labels[kSecondExt];
    }
    const auto free = static_cast<uint16_t>(~f.mask);
    uint16_t bits = free;
    for (;;) {
      const auto w = static_cast<uint16_t>(f.match | bits);
      table.at[w] = target;
      if (by_rd != nullptr) table.at[w] = by_rd[insn::rd(w)];
      if (by8 != nullptr && insn::imm4(w) >= 8) table.at[w] = by8[insn::rd(w)];
      if (f.handler == ops::ld_w_special_to) table.at[w] = labels[kFirstSpecialTo + insn::ss(w)];
      if (f.handler == ops::ld_w_special_from && insn::sd(w) != 0) {
        table.at[w] = labels[kFirstSpecialFrom + insn::sd(w) - 1];
      }
      table.after_ext[w] = after_ext_by_rd != nullptr ? after_ext_by_rd[insn::rd(w)] : after_ext;
      table.slot_ok[w] = slot_ok;
      if (bits == 0) break;
      bits = static_cast<uint16_t>((bits - 1) & free);
    }
  }
  return true;
}

// Plain RAM for the loop's own data accesses (rows of kMemoryMap with a host
// array the program can write): internal RAM with its mirror, no wait cycles,
// and the fitted SRAM, with the SRAM window's. What the loop knows of them for
// one call, refreshed after a handler that attached or removed an observer,
// changed a wait or wrote to the flash chip: with an observer watching, both bounds are 0
// and every access goes to its handler, which reports it.
struct DataBounds {
  uint8_t* sram = nullptr;  // the fitted SRAM's host array
  // One past the last SRAM offset an aligned access of up to 4 bytes may
  // start at: the fitted size rounded down to whole words (an aligned access
  // that starts below a multiple of 4 ends at or before it). Whatever lies in
  // the rounded-off bytes goes to the handler.
  uint32_t sram_end = 0;
  uint32_t iram_end = 0;  // kIramMirrorEnd, or 0 while an observer watches
  // The flash array for loads, while the chip is in read mode (its array is
  // then what a read gives), rounded down to whole words as the SRAM's is;
  // 0 in a command mode or while an observer watches. Only a write to the
  // flash (a handler's) takes the chip out of read mode.
  const uint8_t* flash = nullptr;
  uint32_t flash_end = 0;
};

inline DataBounds data_bounds(Bus& b) {
  if (b.observer != nullptr) return {b.sram.data(), 0, 0, nullptr, 0};
  const bool array = b.flash_array() != nullptr && b.flash->in_read_mode();
  return {b.sram.data(), b.sram_size() & ~3u, kIramMirrorEnd, b.flash_array(), array ? b.flash_size() & ~3u : 0};
}

// `bytes` (4 to 64, whole words) from the word-aligned `address`, all in
// internal RAM, all in its mirror or all in the fitted SRAM (pushn, popn): the
// host byte at `address`, with `waited` telling SRAM; nullptr for everything
// else, which the handler then accesses through the bus.
[[gnu::always_inline]] inline uint8_t* words_at(Bus& b, const DataBounds& d, uint32_t address, uint32_t bytes,
                                                bool& waited) {
  const uint32_t a = address & kAddressMask;
  if ((a & 3) != 0) return nullptr;
  const uint32_t o = a - kSramBase;
  if (uint64_t{o} + bytes <= d.sram_end) {
    waited = true;
    return d.sram + o;
  }
  if (d.iram_end == 0) return nullptr;
  waited = false;
  if (a + bytes <= kIramSize) return b.iram.data() + a;
  if (a >= kIramSize && a + bytes <= kIramMirrorEnd) return b.iram.data() + (a - kIramSize);
  return nullptr;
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

void Cpu::set_data_charges(uint32_t wait, uint32_t flash_wait, uint32_t cost) {
  DataCharges& s = data_charges;
  s.wait = wait;
  s.flash_wait = flash_wait;
  s.cost = cost;
  s.cycles[0] = bus_detail::read_cycles(wait);
  s.cycles[1] = 2 * bus_detail::read_cycles(wait);
  s.cycles[2] = bus_detail::write_cycles(wait);
  s.cycles[3] = 2 * bus_detail::write_cycles(wait);
  s.cycles[4] = bus_detail::read_cycles(flash_wait);
  s.cycles[5] = 2 * bus_detail::read_cycles(flash_wait);
  for (int i = 0; i < kDataCharges; ++i) s.units[i] = 2 * int64_t{(s.cycles[i] + cost - 1) / cost};
}

uint64_t Cpu::run_window(const FetchWindow& win, uint32_t left) {
#define TAVIK_LABEL(name) &&op_##name,
#define TAVIK_RD_LABEL(name, n, ...) &&op_##name##_##n,
#define TAVIK_RD_LABELS(name) TAVIK_EACH_RD(TAVIK_RD_LABEL, name)
#define TAVIK_EXT_RD_LABEL(name, n, ...) &&ext_##name##_##n,
#define TAVIK_EXT_RD_LABELS(name) TAVIK_EACH_RD(TAVIK_EXT_RD_LABEL, name)
#define TAVIK_DELAYED_LABEL(name) &&delayed_##name,
#define TAVIK_EXT_LABEL(name) &&ext_##name,
#define TAVIK_EXT2_LABEL(name) &&ext2_##name,
  static const void* const kLabels[] = {&&slow, TAVIK_REGISTER_FORMS(TAVIK_RD_LABELS)
                                        TAVIK_RD_LABELS(srl_by8) TAVIK_RD_LABELS(sll_by8)
                                        TAVIK_RD_LABELS(sra_by8) TAVIK_RD_LABELS(sla_by8)
                                        TAVIK_RD_LABELS(rr_by8) TAVIK_RD_LABELS(rl_by8)
                                        TAVIK_OTHER_FORMS(TAVIK_LABEL)
                                        TAVIK_DELAYED_FORMS(TAVIK_DELAYED_LABEL)
                                        TAVIK_EXT_FORMS(TAVIK_EXT_LABEL) &&ext_second, &&ext_slow, &&ext_handler,
                                        TAVIK_EXT_COUNTED_FORMS(TAVIK_EXT2_LABEL)
                                        &&read_psr, &&read_sp, &&read_alr, &&read_ahr,
                                        &&write_sp, &&write_alr, &&write_ahr,
                                        TAVIK_WORD_FORMS(TAVIK_RD_LABELS)
                                        TAVIK_WORD_EXT_FORMS(TAVIK_EXT_RD_LABELS)};
#undef TAVIK_LABEL
#undef TAVIK_RD_LABEL
#undef TAVIK_RD_LABELS
#undef TAVIK_EXT_RD_LABEL
#undef TAVIK_EXT_RD_LABELS
#undef TAVIK_DELAYED_LABEL
#undef TAVIK_EXT_LABEL
#undef TAVIK_EXT2_LABEL
  static_assert(std::size(kLabels) == kLabelCount);
  [[maybe_unused]] static const bool built = build_dispatch(kLabels);

  Bus& b = *bus;
  const uint8_t* const host = win.host;
  const uint32_t begin = win.begin;
  const uint32_t cost = win.cost();
  const uint32_t cycles0 = b.cycles;

  // off: offset of the next instruction; lim: where the next fetch leaves
  // the loop (above; a delay slot's end too, the limit without it kept in
  // cold.unslotted); cold.e + off: twice the instructions run so far (cold.e
  // moves only when off moves without running an instruction: a jump, a
  // fallback to the first prefix).
  //
  // The loop's own accesses in SRAM are counted by kind, their wait cycles
  // going to the bus counter only when it must be right (before a handler, at
  // the end), and each takes the whole instructions its cycles make, rounded
  // up, off lim: the budget can then end only later than lim says, never
  // earlier. At `leave` the loop counts the budget afresh with the exact
  // cycles, and goes on if the budget and the window allow.
  //
  // What only the rarer paths use is kept in memory (`cold`), so that the
  // hot values keep their registers: the count of instructions run, the
  // accesses in SRAM, the pending prefixes (how many: their run has not begun
  // until the word after them is done, and a fallback goes back to the
  // first), the end of a delay slot the loop runs (the delayed branch's target
  // waits in delay_target, and in_delay_slot is set while its slot runs) and
  // the bounds of the loop's own data accesses.
  struct Cold {
    int64_t len;  // the window's length
    int64_t e;
    uint64_t accesses[kDataCharges];  // in SRAM and flash since the bus counter was last right, by DataCharges kind
    uint32_t ext_n;
    int64_t slot_end, unslotted;
    DataBounds data;
    // What the bounds and charges were worked out from, besides the window's
    // cost: they are worked out again after a handler that changed any.
    const BusObserver* observer;
    uint32_t sram_wait, flash_wait, flash_writes;
  };
  Cold cold{};
  asm("" : : "r"(&cold));  // in memory
  cold.len = win.end - win.begin;
  int64_t off = static_cast<uint32_t>(pc - begin);
  cold.e = -off;
  int64_t lim = std::min(off + 2 * ((int64_t{left} + cost - 1) / cost), cold.len);
  flags::LazyFlags f = flags::LazyFlags::from_psr(psr);
  // The instruction word, zero-extended: to 64 bits where the loop calls the
  // handlers (it indexes the table as it is), to 32 without calls (in
  // WebAssembly, where a 64-bit word costs the engine a conversion each way
  // in every round).
  using Word = std::conditional_t<kHandlersInLoop, uint64_t, uint32_t>;
  Word w = 0;
  // The bounds of the loop's own data accesses and their charges in SRAM.
#define TAVIK_DATA_SETUP()                                                               \
  do {                                                                                   \
    cold.data = data_bounds(b);                                                          \
    cold.observer = b.observer;                                                          \
    cold.sram_wait = b.sram_wait;                                                        \
    cold.flash_wait = b.flash_wait;                                                      \
    cold.flash_writes = b.flash_writes;                                                  \
    if (data_charges.wait != b.sram_wait || data_charges.flash_wait != b.flash_wait ||   \
        data_charges.cost != cost) [[unlikely]]                                          \
      set_data_charges(b.sram_wait, b.flash_wait, cost);                                 \
  } while (0)
  TAVIK_DATA_SETUP();

  // Instructions fetched from the window in this call, the cycles spent so
  // far, and the count of the budget afresh once a handler spent cycles.
  // Macros rather than lambdas: a lambda's references to the loop's locals
  // keep them out of registers.
#define TAVIK_EXECUTED() (static_cast<uint64_t>(cold.e + off) / 2)
#define TAVIK_SPENT_NOW() (uint64_t{b.cycles - cycles0} + TAVIK_EXECUTED() * cost)
  // Before a handler can see it: the first prefix's immediate of the last
  // prefixes the loop ran (cold.ext_n of them, their immediate in xv) in
  // ext_imm[0] (ext_second writes ext_imm[1] itself).
#define TAVIK_SYNC_EXT()                                                                 \
  do {                                                                                   \
    if (cold.ext_n != 0) {                                                               \
      ext_imm[0] = cold.ext_n == 1 ? xv : xv >> 13;                                      \
      cold.ext_n = 0;                                                                    \
    }                                                                                    \
  } while (0)
  // Before the loop leaves, counts its budget afresh or works out new
  // charges: also the counted accesses' cycles onto the bus counter. (A
  // handler may run before they are there: handlers and the peripherals they
  // reach only ever add to the counter or measure what they add themselves.)
#define TAVIK_SYNC()                                                                     \
  do {                                                                                   \
    uint64_t c_ = 0;                                                                     \
    for (int i_ = 0; i_ < kDataCharges; ++i_) {                                          \
      c_ += cold.accesses[i_] * data_charges.cycles[i_];                                 \
      cold.accesses[i_] = 0;                                                             \
    }                                                                                    \
    b.cycles += static_cast<uint32_t>(c_);                                               \
    TAVIK_SYNC_EXT();                                                                    \
  } while (0)
  // Instructions run by step (an instruction after a prefix, a delay slot).
  uint64_t stepped = 0;
  // With the bus counter right: the allowance counted afresh.
#define TAVIK_RECOUNT()                                                                  \
  do {                                                                                   \
    const uint64_t spent_ = TAVIK_SPENT_NOW();                                           \
    lim = std::min(off + (spent_ < left ? 2 * static_cast<int64_t>((left - spent_ + cost - 1) / cost) : 0), \
                   cold.len);                                                            \
  } while (0)
  // `n` accesses in SRAM or flash of one kind of DataCharges.
#define TAVIK_CHARGE_N(kind, n)                                                          \
  do {                                                                                   \
    const int64_t u_ = (n) * data_charges.units[kind];                                   \
    lim -= u_;                                                                           \
    cold.accesses[kind] += (n);                                                          \
  } while (0)
#define TAVIK_CHARGE(kind) TAVIK_CHARGE_N(kind, 1)
  constexpr int kRead = 0, kReadWord = 1, kWrite = 2, kWriteWord = 3, kFlashRead = 4, kFlashReadWord = 5;

  uint32_t to = 0;  // the target of jump_to
  // The loop's own memory accesses: the host byte, whether it was SRAM (wait
  // cycles), a call's return address. Declared before the first dispatch: an
  // indirect goto may not jump past an initialisation.
  bool waited = false;
  uint8_t* p = nullptr;
  uint32_t back = 0;
  uint32_t xv = 0;  // the pending prefixes' immediate (TAVIK_EXT_REG)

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

  // --- the register forms, one copy for each rd (rd_: R[rd]) ---
#define TAVIK_RD_BODY(name, n, ...)                                                 \
  op_##name##_##n : {                                                               \
    uint32_t& rd_ = r[n];                                                           \
    __VA_ARGS__;                                                                    \
  }                                                                                 \
  TAVIK_NEXT();
#define TAVIK_RD_FORM(name, ...) TAVIK_EACH_RD(TAVIK_RD_BODY, name, __VA_ARGS__)
  // register arithmetic and logic
  TAVIK_RD_FORM(add_rr, rd_ = f.add(rd_, RS))
  TAVIK_RD_FORM(sub_rr, rd_ = f.sub(rd_, RS))
  TAVIK_RD_FORM(cmp_rr, f.sub(rd_, RS))
  TAVIK_RD_FORM(ld_w_rr, rd_ = RS)
  TAVIK_RD_FORM(and_rr, f.logic(rd_ &= RS))
  TAVIK_RD_FORM(or_rr, f.logic(rd_ |= RS))
  TAVIK_RD_FORM(xor_rr, f.logic(rd_ ^= RS))
  TAVIK_RD_FORM(not_rr, f.logic(rd_ = ~RS))
  // with an immediate: add/sub take imm6 unsigned, the others sign6
  TAVIK_RD_FORM(add_imm, rd_ = f.add(rd_, insn::imm6(w)))
  TAVIK_RD_FORM(sub_imm, rd_ = f.sub(rd_, insn::imm6(w)))
  TAVIK_RD_FORM(cmp_imm, f.sub(rd_, insn::sext(insn::imm6(w), 6)))
  TAVIK_RD_FORM(ld_w_imm, rd_ = insn::sext(insn::imm6(w), 6))
  TAVIK_RD_FORM(and_imm, f.logic(rd_ &= insn::sext(insn::imm6(w), 6)))
  TAVIK_RD_FORM(or_imm, f.logic(rd_ |= insn::sext(insn::imm6(w), 6)))
  TAVIK_RD_FORM(xor_imm, f.logic(rd_ ^= insn::sext(insn::imm6(w), 6)))
  TAVIK_RD_FORM(not_imm, f.logic(rd_ = ~insn::sext(insn::imm6(w), 6)))
  // shifts and rotates: N and Z from the result; imm4 8-15 shift by 8
  TAVIK_RD_FORM(srl_imm, f.logic(rd_ >>= insn::imm4(w)))
  TAVIK_RD_FORM(sll_imm, f.logic(rd_ <<= insn::imm4(w)))
  TAVIK_RD_FORM(sra_imm, f.logic(rd_ = static_cast<uint32_t>(static_cast<int32_t>(rd_) >> insn::imm4(w))))
  TAVIK_RD_FORM(sla_imm, f.logic(rd_ <<= insn::imm4(w)))
  TAVIK_RD_FORM(rr_imm, f.logic(rd_ = std::rotr(rd_, static_cast<int>(insn::imm4(w)))))
  TAVIK_RD_FORM(rl_imm, f.logic(rd_ = std::rotl(rd_, static_cast<int>(insn::imm4(w)))))
  TAVIK_RD_FORM(srl_by8, f.logic(rd_ >>= 8))
  TAVIK_RD_FORM(sll_by8, f.logic(rd_ <<= 8))
  TAVIK_RD_FORM(sra_by8, f.logic(rd_ = static_cast<uint32_t>(static_cast<int32_t>(rd_) >> 8)))
  TAVIK_RD_FORM(sla_by8, f.logic(rd_ <<= 8))
  TAVIK_RD_FORM(rr_by8, f.logic(rd_ = std::rotr(rd_, 8)))
  TAVIK_RD_FORM(rl_by8, f.logic(rd_ = std::rotl(rd_, 8)))
  TAVIK_RD_FORM(srl_reg, f.logic(rd_ >>= (RS & 31)))
  TAVIK_RD_FORM(sll_reg, f.logic(rd_ <<= (RS & 31)))
  TAVIK_RD_FORM(sra_reg, f.logic(rd_ = static_cast<uint32_t>(static_cast<int32_t>(rd_) >> (RS & 31))))
  TAVIK_RD_FORM(sla_reg, f.logic(rd_ <<= (RS & 31)))
  TAVIK_RD_FORM(rr_reg, f.logic(rd_ = std::rotr(rd_, static_cast<int>(RS & 31))))
  TAVIK_RD_FORM(rl_reg, f.logic(rd_ = std::rotl(rd_, static_cast<int>(RS & 31))))
#undef TAVIK_RD_FORM
#undef TAVIK_RD_BODY

  // --- SP adjustment, sign and zero extension, multiplications into ALR and
  // AHR, the special registers (a write to PSR goes to its handler) ---
op_add_sp:
  sp += insn::imm10(w) * 4;
  TAVIK_NEXT();
op_sub_sp:
  sp -= insn::imm10(w) * 4;
  TAVIK_NEXT();
op_ld_b_rr:
  RD = insn::sext(RS, 8);
  TAVIK_NEXT();
op_ld_ub_rr:
  RD = RS & 0xFF;
  TAVIK_NEXT();
op_ld_h_rr:
  RD = insn::sext(RS, 16);
  TAVIK_NEXT();
op_ld_uh_rr:
  RD = RS & 0xFFFF;
  TAVIK_NEXT();
op_mlt_h:
  alr = static_cast<uint32_t>(int32_t{static_cast<int16_t>(RD)} * int32_t{static_cast<int16_t>(RS)});
  ahr = (alr >> 31) ? 0xFFFFFFFFu : 0u;
  TAVIK_NEXT();
op_mltu_h:
  alr = (RD & 0xFFFF) * (RS & 0xFFFF);
  ahr = 0;
  TAVIK_NEXT();
op_mlt_w: {
  const auto product = static_cast<uint64_t>(int64_t{static_cast<int32_t>(RD)} * int64_t{static_cast<int32_t>(RS)});
  alr = static_cast<uint32_t>(product);
  ahr = static_cast<uint32_t>(product >> 32);
  TAVIK_NEXT();
}
op_mltu_w: {
  const uint64_t product = uint64_t{RD} * RS;
  alr = static_cast<uint32_t>(product);
  ahr = static_cast<uint32_t>(product >> 32);
  TAVIK_NEXT();
}
read_psr:
  RD = f.to_psr(psr);
  TAVIK_NEXT();
read_sp:
  RD = sp;
  TAVIK_NEXT();
read_alr:
  RD = alr;
  TAVIK_NEXT();
read_ahr:
  RD = ahr;
  TAVIK_NEXT();
write_sp:
  sp = RS;
  TAVIK_NEXT();
write_alr:
  alr = RS;
  TAVIK_NEXT();
write_ahr:
  ahr = RS;
  TAVIK_NEXT();

  // --- PC-relative branches: the target is the branch's own address plus
  // twice the displacement (sign8, or what the prefixes make of it). A target
  // outside the window ends the loop at the next fetch. ---
#define TAVIK_REL_JUMP(disp)                                                        \
  do {                                                                              \
    const int64_t delta = 2 * int64_t{disp} - 2;                                    \
    off += delta;                                                                   \
    cold.e -= delta;                                                                \
    lim = std::min(lim + delta, cold.len);                                          \
    if (off < 0) [[unlikely]] lim = off; /* before the window: out at the fetch */  \
  } while (0)
#define TAVIK_SIGN8 static_cast<int8_t>(insn::sign8(w))
  // The displacement after one prefix and after two (operands::branch_disp).
#define TAVIK_EXT_DISP static_cast<int32_t>(insn::sext(xv << 8 | insn::sign8(w), 21))
#define TAVIK_EXT2_DISP static_cast<int32_t>(insn::sext((xv >> 16) << 21 | ext_imm[1] << 8 | insn::sign8(w), 31))
  // A delayed branch taken to `target`: the slot runs here if it holds a
  // register form (else the branch goes to its handler, which nothing has
  // been done for yet), and the fetch after it completes the branch (leave).
#define TAVIK_DELAY_TO(target, kind)                                                \
  do {                                                                              \
    if (off >= cold.len || !table.slot_ok[bus_detail::le16(host + off)]) goto slow;      \
    in_delay_slot = true;                                                           \
    delay_target = (target);                                                        \
    delay_kind = (kind);                                                            \
    cold.slot_end = off + 2;                                                        \
    cold.unslotted = lim;                                                           \
    lim = std::min(lim, cold.slot_end);                                             \
  } while (0)
#define TAVIK_BRANCH(name, cond)                                                    \
  op_##name : if (cond) TAVIK_REL_JUMP(TAVIK_SIGN8);                                \
  TAVIK_NEXT();                                                                     \
  ext_##name : if (cond) TAVIK_REL_JUMP(TAVIK_EXT_DISP);                            \
  TAVIK_NEXT();                                                                     \
  ext2_##name : if (cond) TAVIK_REL_JUMP(TAVIK_EXT2_DISP);                          \
  TAVIK_NEXT();                                                                     \
  delayed_##name : if (cond) {                                                      \
    TAVIK_DELAY_TO(begin + static_cast<uint32_t>(off - 2) + 2 * static_cast<uint32_t>(int32_t{TAVIK_SIGN8}), \
                   kDelayPlain);                                                    \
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

  // --- the loop's own data accesses: aligned, in the fitted SRAM (its wait
  // cycles charged) or in internal RAM or its mirror, and loads from the
  // flash array while the chip is in read mode (the flash's wait cycles
  // charged); everything else (IO, stores to flash, flash in a command mode,
  // unmapped, past the fitted SRAM or flash, misaligned, a watched bus) goes
  // to the handler, nothing having been done for the instruction yet. One
  // unsigned comparison a region: the SRAM offset (wrapping below its base)
  // against the fitted size, then the address without its undecoded top bits
  // against the mirror's end and the flash's (an SRAM address with any of
  // them set goes to the handler). ---
#define TAVIK_LOAD_TO(dest, address, size, type, extend, fallback)                  \
  do {                                                                              \
    const uint32_t a_ = (address);                                                  \
    if ((a_ & ((size) - 1)) != 0) goto fallback;                                    \
    const uint32_t o_ = a_ - kSramBase;                                             \
    if (o_ < cold.data.sram_end) [[likely]] {                                       \
      const uint32_t v_ = extend(bus_detail::load<type>(cold.data.sram + o_));      \
      TAVIK_CHARGE((size) == 4 ? kReadWord : kRead);                                \
      dest = v_;                                                                    \
    } else {                                                                        \
      const uint32_t i_ = a_ & kAddressMask;                                        \
      if (i_ < cold.data.iram_end) {                                                \
        dest = extend(bus_detail::load<type>(b.iram.data() + (i_ & (kIramSize - 1)))); \
      } else {                                                                      \
        const uint32_t f_ = i_ - kFlashBase;                                        \
        if (f_ >= cold.data.flash_end) goto fallback;                               \
        const uint32_t v_ = extend(bus_detail::load<type>(cold.data.flash + f_));   \
        TAVIK_CHARGE((size) == 4 ? kFlashReadWord : kFlashRead);                    \
        dest = v_;                                                                  \
      }                                                                             \
    }                                                                               \
  } while (0)
#define TAVIK_STORE_FROM(value, address, size, type, fallback)                      \
  do {                                                                              \
    const uint32_t a_ = (address);                                                  \
    if ((a_ & ((size) - 1)) != 0) goto fallback;                                    \
    const uint32_t o_ = a_ - kSramBase;                                             \
    if (o_ < cold.data.sram_end) [[likely]] {                                       \
      bus_detail::store<type>(cold.data.sram + o_, static_cast<type>(value));       \
      TAVIK_CHARGE((size) == 4 ? kWriteWord : kWrite);                              \
    } else {                                                                        \
      const uint32_t i_ = a_ & kAddressMask;                                        \
      if (i_ >= cold.data.iram_end) goto fallback;                                  \
      bus_detail::store<type>(b.iram.data() + (i_ & (kIramSize - 1)), static_cast<type>(value)); \
    }                                                                               \
  } while (0)
#define TAVIK_ZX(v) static_cast<uint32_t>(v)

  // --- calls, returns and jumps by register. The return address goes to the
  // stack as a word write would put it there; SP moves only once the access
  // is known to be one the loop makes. ---
  {
#define TAVIK_PUSH_RETURN(address, fallback)                                        \
  do {                                                                              \
    back = (address);                                                               \
    TAVIK_STORE_FROM(back, sp - 4, 4, uint32_t, fallback);                          \
    sp -= 4;                                                                        \
  } while (0)
  op_call_sign8:
    TAVIK_PUSH_RETURN(begin + static_cast<uint32_t>(off), slow);
    TAVIK_REL_JUMP(TAVIK_SIGN8);
    TAVIK_NEXT();
  ext_call_sign8:
    TAVIK_PUSH_RETURN(begin + static_cast<uint32_t>(off), ext_handler);
    TAVIK_REL_JUMP(TAVIK_EXT_DISP);
    TAVIK_NEXT();
  ext2_call_sign8:
    TAVIK_PUSH_RETURN(begin + static_cast<uint32_t>(off), ext_handler);
    TAVIK_REL_JUMP(TAVIK_EXT2_DISP);
    TAVIK_NEXT();
  delayed_call_sign8:
    if (off >= cold.len || !table.slot_ok[bus_detail::le16(host + off)]) goto slow;
    TAVIK_PUSH_RETURN(begin + static_cast<uint32_t>(off) + 2, slow);
    TAVIK_DELAY_TO(begin + static_cast<uint32_t>(off - 2) + 2 * static_cast<uint32_t>(int32_t{TAVIK_SIGN8}),
                   kDelayCall);
    TAVIK_NEXT();
  op_call_rb:
    to = RD;
    TAVIK_PUSH_RETURN(begin + static_cast<uint32_t>(off), slow);
    goto jump_to;
  delayed_call_rb:
    if (off >= cold.len || !table.slot_ok[bus_detail::le16(host + off)]) goto slow;
    to = RD;
    TAVIK_PUSH_RETURN(begin + static_cast<uint32_t>(off) + 2, slow);
    TAVIK_DELAY_TO(to, kDelayCall);
    TAVIK_NEXT();
  op_ret:
    TAVIK_LOAD_TO(to, sp, 4, uint32_t, TAVIK_ZX, slow);
    sp += 4;
    goto jump_to;
  delayed_ret:
    if (off >= cold.len || !table.slot_ok[bus_detail::le16(host + off)]) goto slow;
    TAVIK_LOAD_TO(to, sp, 4, uint32_t, TAVIK_ZX, slow);
    sp += 4;
    TAVIK_DELAY_TO(to, kDelayRet);
    TAVIK_NEXT();
  op_jp_rb:
    to = RD;
    goto jump_to;
#undef TAVIK_PUSH_RETURN

    // pushn %rN: R[N] down to R0, R0 at the lowest address; popn the reverse.
  op_pushn: {
    const uint32_t n = insn::rd(w) + 1;
    p = words_at(b, cold.data, sp - 4 * n, 4 * n, waited);
    if (p == nullptr) goto slow;
    for (uint32_t i = 0; i < n; ++i) bus_detail::st32(p + 4 * i, r[i]);
    sp -= 4 * n;
    if (waited) TAVIK_CHARGE_N(kWriteWord, n);
    TAVIK_NEXT();
  }
  op_popn: {
    const uint32_t n = insn::rd(w) + 1;
    p = words_at(b, cold.data, sp, 4 * n, waited);
    if (p == nullptr) goto slow;
    for (uint32_t i = 0; i < n; ++i) r[i] = bus_detail::le32(p + 4 * i);
    sp += 4 * n;
    if (waited) TAVIK_CHARGE_N(kReadWord, n);
    TAVIK_NEXT();
  }

    // --- loads and stores: [%rb] (after prefixes [%rb + imm]), [%rb]+ (no
    // prefix: those words go to their handler) and [%sp+imm6] (scaled by the
    // size; after prefixes, imm unscaled). A load writes its register before
    // the post-increment. ---
#define TAVIK_LOAD(value, size, type, extend) TAVIK_LOAD_TO(RD, value, size, type, extend, slow)
#define TAVIK_STORE(value, size, type) TAVIK_STORE_FROM(RD, value, size, type, slow)
#define TAVIK_EXT_LOAD(value, size, type, extend) TAVIK_LOAD_TO(RD, value, size, type, extend, ext_handler)
#define TAVIK_EXT_STORE(value, size, type) TAVIK_STORE_FROM(RD, value, size, type, ext_handler)
#define TAVIK_SX8(v) insn::sext(v, 8)
#define TAVIK_SX16(v) insn::sext(v, 16)
    // The prefixes' register offset (operands::reg_offset) and [%sp+imm6]'s:
    // xv is the prefixes' immediate, imm13 or imm13 << 13 | imm13.
#define TAVIK_EXT_REG xv
#define TAVIK_EXT_IMM6 (xv << 6 | insn::imm6(w))
#define TAVIK_MEM_FORMS(name, size, type, extend, is_load)                          \
  op_##name##_rb:                                                                   \
    if constexpr (is_load) TAVIK_LOAD(RS, size, type, extend);                      \
    else TAVIK_STORE(RS, size, type);                                               \
    TAVIK_NEXT();                                                                   \
  ext_##name##_rb:                                                                  \
    if constexpr (is_load) TAVIK_EXT_LOAD(RS + TAVIK_EXT_REG, size, type, extend);  \
    else TAVIK_EXT_STORE(RS + TAVIK_EXT_REG, size, type);                           \
    TAVIK_NEXT();                                                                   \
  op_##name##_rb_inc: {                                                             \
    const unsigned rb = insn::rs(w);                                                \
    if constexpr (is_load) TAVIK_LOAD(r[rb], size, type, extend);                   \
    else TAVIK_STORE(r[rb], size, type);                                            \
    r[rb] += size;                                                                  \
    TAVIK_NEXT();                                                                   \
  }                                                                                 \
  op_##name##_sp:                                                                   \
    if constexpr (is_load) TAVIK_LOAD(sp + insn::imm6(w) * size, size, type, extend); \
    else TAVIK_STORE(sp + insn::imm6(w) * size, size, type);                        \
    TAVIK_NEXT();                                                                   \
  ext_##name##_sp:                                                                  \
    if constexpr (is_load) TAVIK_EXT_LOAD(sp + TAVIK_EXT_IMM6, size, type, extend); \
    else TAVIK_EXT_STORE(sp + TAVIK_EXT_IMM6, size, type);                          \
    TAVIK_NEXT();
    TAVIK_MEM_FORMS(ld_b, 1, uint8_t, TAVIK_SX8, true)
    TAVIK_MEM_FORMS(ld_ub, 1, uint8_t, TAVIK_ZX, true)
    TAVIK_MEM_FORMS(ld_h, 2, uint16_t, TAVIK_SX16, true)
    TAVIK_MEM_FORMS(ld_uh, 2, uint16_t, TAVIK_ZX, true)
    TAVIK_MEM_FORMS(st_b, 1, uint8_t, TAVIK_ZX, false)
    TAVIK_MEM_FORMS(st_h, 2, uint16_t, TAVIK_ZX, false)
#undef TAVIK_MEM_FORMS
    // The words, one copy for each rd.
#define TAVIK_WORD_BODIES(name, n, is_load)                                         \
  op_##name##_rb_##n:                                                               \
    if constexpr (is_load) TAVIK_LOAD_TO(r[n], RS, 4, uint32_t, TAVIK_ZX, slow);    \
    else TAVIK_STORE_FROM(r[n], RS, 4, uint32_t, slow);                             \
    TAVIK_NEXT();                                                                   \
  ext_##name##_rb_##n:                                                              \
    if constexpr (is_load) TAVIK_LOAD_TO(r[n], RS + TAVIK_EXT_REG, 4, uint32_t, TAVIK_ZX, ext_handler); \
    else TAVIK_STORE_FROM(r[n], RS + TAVIK_EXT_REG, 4, uint32_t, ext_handler);      \
    TAVIK_NEXT();                                                                   \
  op_##name##_rb_inc_##n: {                                                         \
    const unsigned rb = insn::rs(w);                                                \
    if constexpr (is_load) TAVIK_LOAD_TO(r[n], r[rb], 4, uint32_t, TAVIK_ZX, slow); \
    else TAVIK_STORE_FROM(r[n], r[rb], 4, uint32_t, slow);                          \
    r[rb] += 4;                                                                     \
    TAVIK_NEXT();                                                                   \
  }                                                                                 \
  op_##name##_sp_##n:                                                               \
    if constexpr (is_load) TAVIK_LOAD_TO(r[n], sp + insn::imm6(w) * 4, 4, uint32_t, TAVIK_ZX, slow); \
    else TAVIK_STORE_FROM(r[n], sp + insn::imm6(w) * 4, 4, uint32_t, slow);         \
    TAVIK_NEXT();                                                                   \
  ext_##name##_sp_##n:                                                              \
    if constexpr (is_load) TAVIK_LOAD_TO(r[n], sp + TAVIK_EXT_IMM6, 4, uint32_t, TAVIK_ZX, ext_handler); \
    else TAVIK_STORE_FROM(r[n], sp + TAVIK_EXT_IMM6, 4, uint32_t, ext_handler);     \
    TAVIK_NEXT();
    TAVIK_EACH_RD(TAVIK_WORD_BODIES, ld_w, true)
    TAVIK_EACH_RD(TAVIK_WORD_BODIES, st_w, false)
#undef TAVIK_WORD_BODIES
#undef TAVIK_LOAD
#undef TAVIK_STORE
#undef TAVIK_EXT_LOAD
#undef TAVIK_EXT_STORE
#undef TAVIK_SX8
#undef TAVIK_SX16
  }

  // --- ext: one or two prefixes and the word they apply to, run together
  // when that word is one the loop runs with prefixes and the budget and the
  // window hold all of them; otherwise the first prefix goes to its handler,
  // nothing having been done for any of them yet. The prefixes' immediates
  // end up in ext_imm as the handlers leave them (the first's at TAVIK_SYNC). ---
  // A first prefix: the word after it dispatched through after_ext (a second
  // prefix to ext_second, a word the loop does not run after prefixes to
  // ext_slow).
op_ext:
  if (off >= lim) goto slow;
  xv = insn::imm13(w);
  w = bus_detail::le16(host + off);
  cold.ext_n = 1;
  off += 2;
  if constexpr (!kHandlersInLoop) {
    // In WebAssembly every jump through the table goes back round the
    // engine's one loop, which stores the loop's values and loads them again:
    // the words that most often follow one prefix run here, in the same round
    // (as their labels run them).
    switch (table.same_round_after_ext[w >> 8]) {  // kSameRoundAfterExt's order
      case 1:  // ld.w %rd, [%rb + imm]
        TAVIK_LOAD_TO(RD, RS + TAVIK_EXT_REG, 4, uint32_t, TAVIK_ZX, ext_handler);
        TAVIK_NEXT();
      case 2:  // ld.w [%rb + imm], %rd
        TAVIK_STORE_FROM(RD, RS + TAVIK_EXT_REG, 4, uint32_t, ext_handler);
        TAVIK_NEXT();
      case 3:  // ld.w %rd, [%sp + imm]
        TAVIK_LOAD_TO(RD, sp + TAVIK_EXT_IMM6, 4, uint32_t, TAVIK_ZX, ext_handler);
        TAVIK_NEXT();
      case 4:  // ld.w [%sp + imm], %rd
        TAVIK_STORE_FROM(RD, sp + TAVIK_EXT_IMM6, 4, uint32_t, ext_handler);
        TAVIK_NEXT();
      case 5:  // add %rd, imm
        RD = f.add(RD, TAVIK_EXT_IMM6);
        TAVIK_NEXT();
      case 6:  // sub %rd, imm
        RD = f.sub(RD, TAVIK_EXT_IMM6);
        TAVIK_NEXT();
      case 7:  // cmp %rd, sign
        f.sub(RD, insn::sext(TAVIK_EXT_IMM6, 19));
        TAVIK_NEXT();
      case 8:  // ld.w %rd, sign
        RD = insn::sext(TAVIK_EXT_IMM6, 19);
        TAVIK_NEXT();
      case 9:  // and %rd, sign
        f.logic(RD &= insn::sext(TAVIK_EXT_IMM6, 19));
        TAVIK_NEXT();
      default:
        break;
    }
  }
  goto* table.after_ext[w];
  // A second prefix (w), the first's immediate in xv: on with the word after it
  // unless that is a third prefix (or a word the loop does not run with
  // prefixes: after_ext sends it to ext_slow).
ext_second: {
  if (off >= lim) goto ext_slow;
  const Word next = bus_detail::le16(host + off);
  const void* target = table.after_ext[next];
  if (target == &&ext_second) goto ext_slow;
  if (const void* const two = table.after_two_ext[next >> 8]) target = two;
  ext_imm[1] = insn::imm13(w);
  xv = xv << 13 | insn::imm13(w);
  cold.ext_n = 2;
  off += 2;
  w = next;
  goto* target;
}
  // The three-operand forms: R[rd] = R[rs] op imm.
#define TAVIK_EXT_DONE() TAVIK_NEXT()
ext_add_rr:
  RD = f.add(RS, TAVIK_EXT_REG);
  TAVIK_EXT_DONE();
ext_sub_rr:
  RD = f.sub(RS, TAVIK_EXT_REG);
  TAVIK_EXT_DONE();
ext_cmp_rr:
  f.sub(RS, TAVIK_EXT_REG);
  TAVIK_EXT_DONE();
ext_and_rr:
  f.logic(RD = RS & TAVIK_EXT_REG);
  TAVIK_EXT_DONE();
ext_or_rr:
  f.logic(RD = RS | TAVIK_EXT_REG);
  TAVIK_EXT_DONE();
ext_xor_rr:
  f.logic(RD = RS ^ TAVIK_EXT_REG);
  TAVIK_EXT_DONE();
  // With an immediate: imm6 (add, sub) or sign6 (the others) widened by the
  // prefixes: sign6 as one prefix makes it (19 bits, sign-extended) and as
  // two do (32).
ext_add_imm:
  RD = f.add(RD, TAVIK_EXT_IMM6);
  TAVIK_EXT_DONE();
ext_sub_imm:
  RD = f.sub(RD, TAVIK_EXT_IMM6);
  TAVIK_EXT_DONE();
#define TAVIK_EXT_SIGN6_FORMS(label, sign6) \
  label##cmp_imm:                           \
  f.sub(RD, sign6);                         \
  TAVIK_EXT_DONE();                         \
  label##ld_w_imm:                          \
  RD = sign6;                               \
  TAVIK_EXT_DONE();                         \
  label##and_imm:                           \
  f.logic(RD &= sign6);                     \
  TAVIK_EXT_DONE();                         \
  label##or_imm:                            \
  f.logic(RD |= sign6);                     \
  TAVIK_EXT_DONE();                         \
  label##xor_imm:                           \
  f.logic(RD ^= sign6);                     \
  TAVIK_EXT_DONE();                         \
  label##not_imm:                           \
  f.logic(RD = ~sign6);                     \
  TAVIK_EXT_DONE();
  TAVIK_EXT_SIGN6_FORMS(ext_, insn::sext(TAVIK_EXT_IMM6, 19))
  TAVIK_EXT_SIGN6_FORMS(ext2_, TAVIK_EXT_IMM6)
#undef TAVIK_EXT_SIGN6_FORMS
#undef TAVIK_EXT_DONE

  // A word that takes prefixes, after them, that the loop leaves to its
  // handler (an access to IO, a bit operation, a delayed branch): the handler
  // runs with the prefixes pending, as step would run it after them (the
  // prefixes' handlers only record them). Without calls in the loop, and for
  // a word that takes no prefix (a report) or a third prefix: back to the
  // first prefix, whose handler takes over (nothing has been done for any of
  // them yet).
ext_handler:
  if constexpr (kHandlersInLoop) {
    ext_count = static_cast<int32_t>(cold.ext_n);
    goto slow;
  }
ext_slow:
  off -= 2 * cold.ext_n;

  // --- every other word: its handler, with PC and PSR as step leaves them.
  // The word is read again (the one before off), so that no path needs to
  // keep it for this one. ---
slow : {
  if constexpr (!kHandlersInLoop) {
    // Out of the loop with PC at the word, which is not counted (run sends it
    // to its handler).
    off -= 2;
    pc = begin + static_cast<uint32_t>(off);
    psr = f.to_psr(psr);
    TAVIK_SYNC();
    handler_next = true;
    goto leave_synced;
  }
  w = bus_detail::le16(host + off - 2);
  const uint32_t a = begin + static_cast<uint32_t>(off - 2);
  pc = a + 2;
  psr = f.to_psr(psr);
  TAVIK_SYNC_EXT();
  const uint32_t cycles_before = b.cycles;
  const uint32_t psr_before = psr;
  opcode_table[w](*this, static_cast<uint16_t>(w));
  // (The handler of a word after prefixes uses them up; ext_count is tested
  // as well so that the loop never runs on with prefixes pending.)
  if (needs_checks | b.fault_pending | (ext_count != 0)) [[unlikely]] {
    TAVIK_SYNC();
    if (b.fault_pending | trap_pending) finish_instruction(a, false);
    // After a prefix or a delayed branch: step as run would, up to the end of
    // the budget, and go on here once the processor is back in plain sequence.
    const uint64_t spent = TAVIK_SPENT_NOW();
    stepped += step_to_plain_sequence(spent < left ? left - spent : 0);
    if (halted | trap_pending | in_delay_slot | (ext_count != 0)) goto leave_synced;
    needs_checks = false;
  }
  if (psr != psr_before) {
    if (!flags::LazyFlags::holds(psr)) [[unlikely]] goto sync_and_leave;
    f = flags::LazyFlags::from_psr(psr);
  }
  // The handler may have moved PC (jumps by register, calls, returns, a trap).
  if (pc != a + 2) [[unlikely]] {
    const int64_t moved = static_cast<uint32_t>(pc - begin);
    lim = std::min(lim + (moved - off), cold.len);
    cold.e -= moved - off;
    off = moved;
  }
  // Its cycles (and those of anything stepped) off the limit, rounded up to
  // whole instructions as the loop's own accesses are: the limit can then
  // only end the loop early, where `leave` counts the budget afresh.
  if (b.cycles != cycles_before) lim -= 2 * static_cast<int64_t>((b.cycles - cycles_before + cost - 1) / cost);
  if ((b.observer != cold.observer) | (b.sram_wait != cold.sram_wait) | (b.flash_wait != cold.flash_wait) |
      (b.flash_writes != cold.flash_writes)) [[unlikely]] {
    // A new fetch cost (the window's comes from one of the waits): out.
    if (cost != win.cost()) goto sync_and_leave;
    TAVIK_SYNC();  // at the charges they were made at
    TAVIK_DATA_SETUP();
  }
  TAVIK_NEXT();
}

  // A division step, with the loop's N (no cycles beyond the fetch, no
  // reports; DS is PSR's, which the loop does not hold).
op_div1:
  division::step(ahr, alr, RS, (psr & kPsrDS) != 0, f.n());
  TAVIK_NEXT();
  // The set-ups: a zero divisor (trap 4) to the handler, and div0s's N set
  // while Z is (a PSR the loop cannot keep).
op_div0u:
  if (RS == 0) goto slow;
  ahr = 0;
  psr &= ~kPsrDS;
  f.clear_n();
  TAVIK_NEXT();
op_div0s: {
  const uint32_t divisor = RS;
  if (divisor == 0) goto slow;
  const division::SignedSetup s = division::signed_setup(alr, divisor);
  if (s.n && f.z()) goto slow;
  ahr = s.ahr;
  psr = s.ds ? psr | kPsrDS : psr & ~kPsrDS;
  if (s.n) f.nz = 0x80000000u;
  else f.clear_n();
  TAVIK_NEXT();
}
  // Carry arithmetic, byte swap and bit mirror.
op_adc:
  RD = f.adc(RD, RS);
  TAVIK_NEXT();
op_sbc:
  RD = f.sbc(RD, RS);
  TAVIK_NEXT();
op_swap:
  RD = __builtin_bswap32(RS);
  TAVIK_NEXT();
op_mirror:
  RD = operands::mirror_bytes(RS);
  TAVIK_NEXT();

  // A jump to the address `to`: on in the window, or out of the loop there.
jump_to:
  if (static_cast<uint32_t>(to - begin) < cold.len && (to & 1) == 0) {
    const int64_t moved = static_cast<uint32_t>(to - begin);
    lim = std::min(lim + (moved - off), cold.len);
    cold.e -= moved - off;
    off = moved;
    TAVIK_NEXT();
  }
  pc = to;
  psr = f.to_psr(psr);
  TAVIK_SYNC();
  goto leave_synced;

leave:
  if (in_delay_slot && off == cold.slot_end) {
    // The slot has run: the branch completes.
    in_delay_slot = false;
    delay_kind = kDelayPlain;
    lim = cold.unslotted;
    to = delay_target;
    goto jump_to;
  }
  // The limit counted afresh with the exact cycles of the accesses: on if
  // the budget and the window allow.
  TAVIK_SYNC();
  TAVIK_RECOUNT();
  if (off >= 0 && off < (in_delay_slot ? std::min(lim, cold.slot_end) : lim)) {
    if (in_delay_slot) {
      cold.unslotted = lim;
      lim = std::min(lim, cold.slot_end);
    }
    TAVIK_NEXT();
  }
  // The budget ended before a slot: the processor waits in it, as the
  // branch's handler leaves it.
  if (in_delay_slot) [[unlikely]] needs_checks = true;
  pc = begin + static_cast<uint32_t>(off);
  psr = f.to_psr(psr);
  TAVIK_SYNC();
  goto leave_synced;
sync_and_leave:
  TAVIK_SYNC();
  // Here the bus counter holds every cycle but the fetches'.
leave_synced:
  const uint64_t n = TAVIK_EXECUTED();
  b.cycles += static_cast<uint32_t>(n * cost);
  return n + stepped;
#undef TAVIK_NEXT
#undef TAVIK_REL_JUMP
#undef TAVIK_SIGN8
#undef TAVIK_EXT_DISP
#undef TAVIK_EXT2_DISP
#undef TAVIK_DELAY_TO
#undef TAVIK_EXT_REG
#undef TAVIK_EXT_IMM6
#undef TAVIK_EXECUTED
#undef TAVIK_SPENT_NOW
#undef TAVIK_RECOUNT
#undef TAVIK_CHARGE
#undef TAVIK_CHARGE_N
#undef TAVIK_SYNC
#undef TAVIK_SYNC_EXT
#undef TAVIK_DATA_SETUP
#undef TAVIK_LOAD_TO
#undef TAVIK_ZX
#undef TAVIK_STORE_FROM
#undef RD
#undef RS
}

}  // namespace tavik
