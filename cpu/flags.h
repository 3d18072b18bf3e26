// The PSR flag rules shared by the arithmetic, logic and shift handlers.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

namespace tavik {

namespace flags {

constexpr uint32_t kNZ = kPsrN | kPsrZ;
constexpr uint32_t kNZVC = kPsrN | kPsrZ | kPsrV | kPsrC;

constexpr uint32_t nz_of(uint32_t result) {
  return (result >> 31) * kPsrN | (result == 0 ? kPsrZ : 0u);
}

// LOGIC: N and Z from the result; V and C keep their values.
inline void logic(uint32_t& psr, uint32_t result) { psr = (psr & ~kNZ) | nz_of(result); }

// ADD: result = a + b with N, Z, V (signed overflow) and C (carry out of bit 31).
inline uint32_t add(uint32_t& psr, uint32_t a, uint32_t b) {
  uint32_t result;
  int32_t signed_result;
  const bool c = __builtin_add_overflow(a, b, &result);
  const bool v = __builtin_add_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b),
                                        &signed_result);
  psr = (psr & ~kNZVC) | nz_of(result) | (v ? kPsrV : 0u) | (c ? kPsrC : 0u);
  return result;
}

// SUB: result = a - b with N, Z, V (signed overflow) and C (borrow: a < b unsigned).
inline uint32_t sub(uint32_t& psr, uint32_t a, uint32_t b) {
  uint32_t result;
  int32_t signed_result;
  const bool c = __builtin_sub_overflow(a, b, &result);
  const bool v = __builtin_sub_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b),
                                        &signed_result);
  psr = (psr & ~kNZVC) | nz_of(result) | (v ? kPsrV : 0u) | (c ? kPsrC : 0u);
  return result;
}

// ADC: a + b + carry-in; C when either partial addition carries out.
inline uint32_t adc(uint32_t& psr, uint32_t a, uint32_t b) {
  const uint32_t carry_in = (psr & kPsrC) ? 1u : 0u;
  const uint64_t wide = uint64_t{a} + b + carry_in;
  const auto result = static_cast<uint32_t>(wide);
  const uint32_t v = ((~(a ^ b) & (a ^ result)) >> 31) * kPsrV;
  const uint32_t c = (wide >> 32) ? kPsrC : 0u;
  psr = (psr & ~kNZVC) | nz_of(result) | v | c;
  return result;
}

// SBC: a - b - borrow-in; C when a < b + borrow-in as 33-bit values.
inline uint32_t sbc(uint32_t& psr, uint32_t a, uint32_t b) {
  const uint32_t borrow_in = (psr & kPsrC) ? 1u : 0u;
  const uint32_t result = a - b - borrow_in;
  const uint32_t v = (((a ^ b) & (a ^ result)) >> 31) * kPsrV;
  const uint32_t c = uint64_t{a} < uint64_t{b} + borrow_in ? kPsrC : 0u;
  psr = (psr & ~kNZVC) | nz_of(result) | v | c;
  return result;
}

// The flags as the processor's fast loop (window_loop.cpp) keeps them: as the
// values they come from, assembled into PSR bits only when something reads
// them. N and Z come from the last result; V and C from a pair (x, y): an
// addition a + b keeps (~a, b) and a subtraction a - b keeps (a, b), and for
// both C is x < y and V the sign of (x ^ y) & (x ^ (x - y)). An instruction
// that sets all four flags stores three words; one that sets N and Z, one.
// N and Z both set (only ld.w %psr or a restored PSR can do that) has no
// result that shows it: `holds` tells whether a PSR can be kept this way.
struct LazyFlags {
  uint32_t nz = 1;
  uint32_t x = 0;
  uint32_t y = 0;

  static constexpr bool holds(uint32_t psr) { return (psr & kNZ) != kNZ; }
  static constexpr LazyFlags from_psr(uint32_t psr) {
    LazyFlags f;
    f.nz = (psr & kPsrZ) ? 0u : ((psr & kPsrN) ? 0x80000000u : 1u);
    f.set_vc(psr);
    return f;
  }
  // V and C as PSR has them: an (x, y) pair that gives each combination.
  constexpr void set_vc(uint32_t psr) {
    const bool v = (psr & kPsrV) != 0, c = (psr & kPsrC) != 0;
    x = v && !c ? 0x80000000u : 0u;
    y = c ? (v ? 0x80000000u : 1u) : (v ? 1u : 0u);
  }
  constexpr uint32_t to_psr(uint32_t psr) const {
    return (psr & ~kNZVC) | nz_of(nz) | (v() ? kPsrV : 0u) | (c() ? kPsrC : 0u);
  }

  constexpr bool n() const { return (nz >> 31) != 0; }
  constexpr bool z() const { return nz == 0; }
  constexpr bool c() const { return x < y; }
  constexpr bool v() const { return (((x ^ y) & (x ^ (x - y))) >> 31) != 0; }

  // LOGIC, ADD and SUB as in the functions above.
  constexpr void logic(uint32_t result) { nz = result; }
  constexpr uint32_t add(uint32_t a, uint32_t b) {
    nz = a + b;
    x = ~a;
    y = b;
    return nz;
  }
  constexpr uint32_t sub(uint32_t a, uint32_t b) {
    nz = a - b;
    x = a;
    y = b;
    return nz;
  }
  // ADC and SBC by the rules above, with this carry in.
  uint32_t adc(uint32_t a, uint32_t b) {
    uint32_t psr = c() ? kPsrC : 0u;
    nz = flags::adc(psr, a, b);
    set_vc(psr);
    return nz;
  }
  uint32_t sbc(uint32_t a, uint32_t b) {
    uint32_t psr = c() ? kPsrC : 0u;
    nz = flags::sbc(psr, a, b);
    set_vc(psr);
    return nz;
  }
  // N cleared, Z kept (div0u).
  constexpr void clear_n() { nz = nz != 0 ? 1u : 0u; }
};

// The flags of a PSR value, read the way LazyFlags reads its own.
struct PsrFlags {
  uint32_t psr;
  constexpr bool n() const { return (psr & kPsrN) != 0; }
  constexpr bool z() const { return (psr & kPsrZ) != 0; }
  constexpr bool c() const { return (psr & kPsrC) != 0; }
  constexpr bool v() const { return (psr & kPsrV) != 0; }
};

}  // namespace flags

// The conditions of the jr* branches, for either kind of flags.
namespace conditions {
template <class F> constexpr bool gt(const F& f) { return !f.z() && f.n() == f.v(); }
template <class F> constexpr bool ge(const F& f) { return f.n() == f.v(); }
template <class F> constexpr bool lt(const F& f) { return f.n() != f.v(); }
template <class F> constexpr bool le(const F& f) { return f.z() || f.n() != f.v(); }
template <class F> constexpr bool ugt(const F& f) { return !f.c() && !f.z(); }
template <class F> constexpr bool uge(const F& f) { return !f.c(); }
template <class F> constexpr bool ult(const F& f) { return f.c(); }
template <class F> constexpr bool ule(const F& f) { return f.c() || f.z(); }
template <class F> constexpr bool eq(const F& f) { return f.z(); }
template <class F> constexpr bool ne(const F& f) { return !f.z(); }
}  // namespace conditions

}  // namespace tavik
