// The PSR flag rules shared by the arithmetic, logic and shift handlers.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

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

}  // namespace flags
