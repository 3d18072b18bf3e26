// Loads and stores addressed by a register ([%rb], [%rb]+, class 1) and
// relative to SP ([%sp+imm6], class 2). None of them changes a flag.
#include "cpu/cpu.h"
#include "cpu/handlers.h"
#include "cpu/isa.h"
#include "cpu/operands.h"

namespace tavik {

namespace {

// The signed kinds matter only to loads, which must fill the upper register bits; a store drops
// those bits, so the st_ handlers use Byte, Half and Word alone.
enum class Width { Byte, SignedByte, Half, SignedHalf, Word };

// Gives the access size in bytes, which is both the step of a post-increment and the size handed
// to sp_offset.
constexpr uint32_t size_of(Width wd) {
  switch (wd) {
    case Width::Byte:
    case Width::SignedByte: return 1;
    case Width::Half:
    case Width::SignedHalf: return 2;
    default: return 4;
  }
}

// Widens the value read to a full register: a byte 0x80 becomes 0xFFFFFF80 as SignedByte and
// 0x00000080 as Byte. Each Width matches exactly one branch, so a value is always returned.
template <Width wd>
inline uint32_t load(Bus& bus, uint32_t address) {
  if constexpr (wd == Width::SignedByte) return operands::sext(bus.read8(address), 8);
  if constexpr (wd == Width::Byte) return bus.read8(address);
  if constexpr (wd == Width::SignedHalf) return operands::sext(bus.read16(address), 16);
  if constexpr (wd == Width::Half) return bus.read16(address);
  if constexpr (wd == Width::Word) return bus.read32(address);
}

// Writes the low bits of the register only: 0x12345678 goes out as 0x78 for a byte and 0x5678 for
// a halfword.
template <Width wd>
inline void store(Bus& bus, uint32_t address, uint32_t value) {
  if constexpr (size_of(wd) == 1) bus.write8(address, static_cast<uint8_t>(value));
  if constexpr (size_of(wd) == 2) bus.write16(address, static_cast<uint16_t>(value));
  if constexpr (size_of(wd) == 4) bus.write32(address, value);
}

// [%rb] and [%rb]+: the prefix offset shifts the address only; the
// post-increment adds the access size after the access (after a load's
// destination is written, so rd = rb ends as the loaded value plus the size).
template <Width wd, bool post_increment>
inline void load_rb(Cpu& c, uint16_t w) {
  const unsigned rb = insn::rs(w);
  // The offset has to be taken while ext_count still tells of a pending prefix; clearing the count
  // first would lose it.
  const uint32_t address = c.r[rb] + operands::reg_offset(c);
  c.ext_count = 0;
  c.r[insn::rd(w)] = load<wd>(*c.bus, address);
  // With rb = 0x1000 and a prefix offset of 0x20, a halfword load reads 0x1020 and leaves rb at
  // 0x1002.
  if constexpr (post_increment) c.r[rb] += size_of(wd);
}

// The register is stored before rb moves on, so with rd = rb the old pointer is written: a word
// store with rb = 0x1000 writes 0x1000 and leaves 0x1004.
template <Width wd, bool post_increment>
inline void store_rb(Cpu& c, uint16_t w) {
  const unsigned rb = insn::rs(w);
  const uint32_t address = c.r[rb] + operands::reg_offset(c);
  c.ext_count = 0;
  store<wd>(*c.bus, address, c.r[insn::rd(w)]);
  if constexpr (post_increment) c.r[rb] += size_of(wd);
}

// Forms the address and uses up the prefix, so it may be called only once per instruction; a
// second call would no longer see the prefix.
template <Width wd>
inline uint32_t sp_address(Cpu& c, uint16_t w) {
  const uint32_t address = c.sp + operands::sp_offset(c, insn::imm6(w), size_of(wd));
  c.ext_count = 0;
  return address;
}

template <Width wd>
inline void load_sp(Cpu& c, uint16_t w) {
  c.r[insn::rd(w)] = load<wd>(*c.bus, sp_address<wd>(c, w));
}

template <Width wd>
inline void store_sp(Cpu& c, uint16_t w) {
  // The order in which the address and the register value are evaluated does not matter, since
  // sp_address changes no general register.
  store<wd>(*c.bus, sp_address<wd>(c, w), c.r[insn::rd(w)]);
}

}  // namespace

namespace ops {

void ld_b_rb(Cpu& c, uint16_t w) { load_rb<Width::SignedByte, false>(c, w); }
void ld_ub_rb(Cpu& c, uint16_t w) { load_rb<Width::Byte, false>(c, w); }
void ld_h_rb(Cpu& c, uint16_t w) { load_rb<Width::SignedHalf, false>(c, w); }
void ld_uh_rb(Cpu& c, uint16_t w) { load_rb<Width::Half, false>(c, w); }
void ld_w_rb(Cpu& c, uint16_t w) { load_rb<Width::Word, false>(c, w); }
void st_b_rb(Cpu& c, uint16_t w) { store_rb<Width::Byte, false>(c, w); }
void st_h_rb(Cpu& c, uint16_t w) { store_rb<Width::Half, false>(c, w); }
void st_w_rb(Cpu& c, uint16_t w) { store_rb<Width::Word, false>(c, w); }

void ld_b_rb_inc(Cpu& c, uint16_t w) { load_rb<Width::SignedByte, true>(c, w); }
void ld_ub_rb_inc(Cpu& c, uint16_t w) { load_rb<Width::Byte, true>(c, w); }
void ld_h_rb_inc(Cpu& c, uint16_t w) { load_rb<Width::SignedHalf, true>(c, w); }
void ld_uh_rb_inc(Cpu& c, uint16_t w) { load_rb<Width::Half, true>(c, w); }
void ld_w_rb_inc(Cpu& c, uint16_t w) { load_rb<Width::Word, true>(c, w); }
void st_b_rb_inc(Cpu& c, uint16_t w) { store_rb<Width::Byte, true>(c, w); }
void st_h_rb_inc(Cpu& c, uint16_t w) { store_rb<Width::Half, true>(c, w); }
void st_w_rb_inc(Cpu& c, uint16_t w) { store_rb<Width::Word, true>(c, w); }

// The SP forms leave SP itself as it was, unlike a push or pop.
void ld_b_sp(Cpu& c, uint16_t w) { load_sp<Width::SignedByte>(c, w); }
void ld_ub_sp(Cpu& c, uint16_t w) { load_sp<Width::Byte>(c, w); }
void ld_h_sp(Cpu& c, uint16_t w) { load_sp<Width::SignedHalf>(c, w); }
void ld_uh_sp(Cpu& c, uint16_t w) { load_sp<Width::Half>(c, w); }
void ld_w_sp(Cpu& c, uint16_t w) { load_sp<Width::Word>(c, w); }
void st_b_sp(Cpu& c, uint16_t w) { store_sp<Width::Byte>(c, w); }
void st_h_sp(Cpu& c, uint16_t w) { store_sp<Width::Half>(c, w); }
void st_w_sp(Cpu& c, uint16_t w) { store_sp<Width::Word>(c, w); }

}  // namespace ops

}  // namespace tavik
