// The flags as the fast loop keeps them (flags::LazyFlags) against the PSR
// rules every handler uses: the same bits after every operation, the same
// branch decisions, and every PSR it can hold given back unchanged.
#include <gtest/gtest.h>

#include <cstdint>

#include "cpu/flags.h"

namespace tavik {

namespace {

// Values around the carry and overflow edges.
constexpr uint32_t kValues[] = {0,          1,          2,          0x7FFFFFFE, 0x7FFFFFFF,
                                0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678};

// Every condition of the jr* branches on one kind of flags, as a bit mask.
template <class F>
unsigned decisions(const F& f) {
  const bool taken[] = {conditions::gt(f),  conditions::ge(f),  conditions::lt(f),
                        conditions::le(f),  conditions::ugt(f), conditions::uge(f),
                        conditions::ult(f), conditions::ule(f), conditions::eq(f),
                        conditions::ne(f)};
  unsigned mask = 0;
  for (unsigned i = 0; i < std::size(taken); ++i) mask |= static_cast<unsigned>(taken[i]) << i;
  return mask;
}

constexpr uint32_t kOtherBits = kPsrIE | kPsrDS | (9u << kPsrILShift);

TEST(LazyFlags, AddAndSubGiveTheBitsAndDecisionsOfThePsrRules) {
  for (uint32_t a : kValues) {
    for (uint32_t b : kValues) {
      uint32_t psr = kOtherBits;
      flags::LazyFlags lazy = flags::LazyFlags::from_psr(psr);
      EXPECT_EQ(lazy.add(a, b), flags::add(psr, a, b));
      EXPECT_EQ(lazy.to_psr(kOtherBits), psr) << "add " << a << ", " << b;
      EXPECT_EQ(decisions(lazy), decisions(flags::PsrFlags{psr})) << "add " << a << ", " << b;

      psr = kOtherBits;
      EXPECT_EQ(lazy.sub(a, b), flags::sub(psr, a, b));
      EXPECT_EQ(lazy.to_psr(kOtherBits), psr) << "sub " << a << ", " << b;
      EXPECT_EQ(decisions(lazy), decisions(flags::PsrFlags{psr})) << "sub " << a << ", " << b;

      // A logic result after it takes N and Z and keeps that V and C.
      flags::logic(psr, a ^ b);
      lazy.logic(a ^ b);
      EXPECT_EQ(lazy.to_psr(kOtherBits), psr) << "sub then xor " << a << ", " << b;
    }
  }
}

TEST(LazyFlags, HoldsEveryPsrButNAndZTogether) {
  for (uint32_t nzvc = 0; nzvc < 16; ++nzvc) {
    const uint32_t psr = nzvc | kOtherBits;
    const bool both = (psr & (kPsrN | kPsrZ)) == (kPsrN | kPsrZ);
    EXPECT_EQ(flags::LazyFlags::holds(psr), !both) << nzvc;
    if (both) continue;
    const flags::LazyFlags lazy = flags::LazyFlags::from_psr(psr);
    EXPECT_EQ(lazy.to_psr(kOtherBits), psr) << nzvc;
    EXPECT_EQ(decisions(lazy), decisions(flags::PsrFlags{psr})) << nzvc;
  }
}

}  // namespace

}  // namespace tavik
