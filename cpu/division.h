// The division step (div1), shared by its handler and the fast loop.
#pragma once

#include <cstdint>

namespace tavik::division {

// AHR:ALR shifted left, the divisor `d` tried against AHR, and on success the
// trial remainder kept and the quotient bit set. `ds` and `n` are PSR's DS and
// N: the dividend's and the divisor's signs as div0s or div0u set them.
inline void step(uint32_t& ahr, uint32_t& alr, uint32_t d, bool ds, bool n) {
  const uint64_t pair = (uint64_t{ahr} << 32 | alr) << 1;
  ahr = static_cast<uint32_t>(pair >> 32);
  alr = static_cast<uint32_t>(pair);
  const uint32_t t = ahr;
  uint32_t trial;
  bool commit;
  if (ds == n) {
    trial = t - d;
    const bool borrow = t < d;
    commit = ds ? borrow : !borrow;
  } else {
    trial = t + d;
    const bool carry = trial < t;
    commit = ds ? !carry : carry;
  }
  if (commit) {
    ahr = trial;
    alr |= 1;
  }
}

// The signed set-up (div0s) for a divisor that is not 0: AHR and DS take the
// dividend's (ALR's) sign, N the divisor's.
struct SignedSetup {
  uint32_t ahr;
  bool ds;
  bool n;
};
constexpr SignedSetup signed_setup(uint32_t alr, uint32_t divisor) {
  const bool dividend_negative = (alr >> 31) != 0;
  return {dividend_negative ? 0xFFFFFFFFu : 0u, dividend_negative, (divisor >> 31) != 0};
}

}  // namespace tavik::division
