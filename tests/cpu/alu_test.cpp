// Arithmetic and logic with their flags, the three-operand prefixed forms,
// SP adjustment, special registers, bit operations and sign/zero extension.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/cpu_fixture.h"

namespace tavik {

namespace {

// Short names for the flag bits, so a table row can write N | V for its flags. A row that gives 0
// expects all four to be clear.
constexpr uint32_t N = kPsrN, Z = kPsrZ, V = kPsrV, C = kPsrC;
constexpr uint32_t kNZVC = N | Z | V | C;

// One instruction on %r1 and %r2 with chosen flags in, result and flags out.
struct FlagCase {
  // Turned into the gtest name suffix by the lambda at the end of the instantiation, so it must be
  // unique in its table and hold only letters, digits and underscores.
  const char* name;
  const char* source;
  uint32_t r1, r2;
  // ORed into the PSR before the run. Rows start with flags set where clearing must be proved, as
  // add_plain does: it enters with all four set and expects none.
  uint32_t flags_in;
  // For cmp this equals r1, since the comparison must leave the register alone.
  uint32_t expected_r1;
  uint32_t expected_flags;
};

class ArithmeticFlags : public ::testing::TestWithParam<FlagCase> {};

// Stepped, and through Cpu::run's fast loop, which keeps the flags its own way.
TEST_P(ArithmeticFlags, SetResultAndFlags) {
  const FlagCase& k = GetParam();
  // A new CpuMachine is built on each pass, so the second path starts from the same registers and
  // flags and cannot pass on results left by the first.
  for (const bool fast : {false, true}) {
    CpuMachine m;
    m.load(k.source);
    m.cpu.r[1] = k.r1;
    m.cpu.r[2] = k.r2;
    // The other PSR bits are kept.
    m.cpu.psr = k.flags_in | kPsrIE | kPsrDS | (5u << kPsrILShift);
    // Three covers the longest source in the table, one ext and its instruction. The words run
    // after it must leave %r1 and the flags alone for the checks below to hold.
    fast ? m.run_fast(3) : m.run(3);
    EXPECT_EQ(m.cpu.r[1], k.expected_r1) << (fast ? "run" : "step");
    EXPECT_EQ(m.cpu.psr & kNZVC, k.expected_flags) << (fast ? "run" : "step");
    // IE, DS and the interrupt level 5 must come through unchanged, which catches a flag update
    // that rewrites the whole PSR.
    EXPECT_EQ(m.cpu.psr & ~kNZVC, kPsrIE | kPsrDS | (5u << kPsrILShift));
    // The prefixed rows must be accepted silently: cmp takes an ext both with an immediate and
    // with a register.
    EXPECT_TRUE(m.diags.reports.empty());
  }
}

// Some rows guard the extra carry. In adc_carry_from_first_addition, 0x80000000 + 0x80000000 wraps
// to 0 with a carry, then the carry in makes 1, so C must survive from the first addition. In
// sbc_all_ones_plus_carry, adding the carry to 0xFFFFFFFF first would wrap to 0 and lose the
// borrow. In cmp_prefixed_negative, 4096 stands above the 6-bit immediate, so 4096 << 6 = 0x40000
// is the sign bit of a 19-bit value and extends to 0xFFFC0000.
INSTANTIATE_TEST_SUITE_P(
    Cpu, ArithmeticFlags,
    ::testing::Values(
        // add: V on signed overflow, C on carry out
        FlagCase{"add_plain", "add %r1, %r2\n", 2, 3, kNZVC, 5, 0},
        FlagCase{"add_signed_overflow", "add %r1, %r2\n", 0x7FFFFFFF, 1, 0, 0x80000000, N | V},
        FlagCase{"add_carry_to_zero", "add %r1, %r2\n", 0xFFFFFFFF, 1, 0, 0, Z | C},
        FlagCase{"add_negative_overflow", "add %r1, %r2\n", 0x80000000, 0x80000000, 0, 0,
                 Z | V | C},
        FlagCase{"add_negative_no_overflow", "add %r1, %r2\n", 0xFFFFFFFE, 1, 0, 0xFFFFFFFF, N},
        FlagCase{"add_imm", "add %r1, 31\n", 0xFFFFFFF0, 0, 0, 0x0F, C},
        // sub: C is the borrow
        FlagCase{"sub_borrow", "sub %r1, %r2\n", 0, 1, 0, 0xFFFFFFFF, N | C},
        FlagCase{"sub_equal", "sub %r1, %r2\n", 7, 7, N | C, 0, Z},
        FlagCase{"sub_signed_overflow", "sub %r1, %r2\n", 0x80000000, 1, 0, 0x7FFFFFFF, V},
        FlagCase{"sub_signed_overflow_other_way", "sub %r1, %r2\n", 0x7FFFFFFF, 0xFFFFFFFF, 0,
                 0x80000000, N | V | C},
        FlagCase{"sub_imm", "sub %r1, 1\n", 1, 0, kNZVC, 0, Z},
        // cmp: flags of the subtraction, nothing stored
        FlagCase{"cmp_less_unsigned", "cmp %r1, %r2\n", 1, 2, 0, 1, N | C},
        FlagCase{"cmp_greater_signed_less_unsigned", "cmp %r1, %r2\n", 0xFFFFFFFF, 1, 0,
                 0xFFFFFFFF, N},
        FlagCase{"cmp_imm_minus_one", "cmp %r1, -1\n", 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, Z},
        FlagCase{"cmp_prefixed_negative", "ext 4096\ncmp %r1, 0\n", 0xFFFC0000, 0, 0,
                 0xFFFC0000, Z},
        FlagCase{"cmp_prefixed_register", "ext 5\ncmp %r1, %r2\n", 0, 5, 0, 0, Z},
        // adc/sbc: the carry in and out
        FlagCase{"adc_carry_in_wraps", "adc %r1, %r2\n", 0xFFFFFFFF, 0, C, 0, Z | C},
        FlagCase{"adc_no_carry_in", "adc %r1, %r2\n", 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, N},
        FlagCase{"adc_carry_from_first_addition", "adc %r1, %r2\n", 0x80000000, 0x80000000, C, 1,
                 V | C},
        FlagCase{"adc_overflow", "adc %r1, %r2\n", 0x7FFFFFFF, 0, C, 0x80000000, N | V},
        FlagCase{"sbc_equal_with_borrow", "sbc %r1, %r2\n", 5, 5, C, 0xFFFFFFFF, N | C},
        FlagCase{"sbc_borrow_by_carry_only", "sbc %r1, %r2\n", 0, 0, C, 0xFFFFFFFF, N | C},
        FlagCase{"sbc_no_borrow", "sbc %r1, %r2\n", 5, 3, C, 1, 0},
        FlagCase{"sbc_all_ones_plus_carry", "sbc %r1, %r2\n", 0xFFFFFFFF, 0xFFFFFFFF, C,
                 0xFFFFFFFF, N | C},
        FlagCase{"sbc_overflow", "sbc %r1, %r2\n", 0x80000000, 0, C, 0x7FFFFFFF, V},
        // logic: N and Z only, V and C kept
        FlagCase{"and_zero_keeps_vc", "and %r1, %r2\n", 0xF0, 0x0F, V | C | N, 0, Z | V | C},
        FlagCase{"or_negative", "or %r1, %r2\n", 0x80000000, 1, Z, 0x80000001, N},
        FlagCase{"xor_self_zero", "xor %r1, %r2\n", 0x1234, 0x1234, 0, 0, Z},
        FlagCase{"not_register", "not %r1, %r2\n", 0, 0, C, 0xFFFFFFFF, N | C},
        FlagCase{"and_imm_sign_extended", "and %r1, -2\n", 0xFFFFFFFF, 0, 0, 0xFFFFFFFE, N},
        FlagCase{"or_imm", "or %r1, 5\n", 0x10, 0, 0, 0x15, 0},
        FlagCase{"xor_imm_negative", "xor %r1, -1\n", 0x0F, 0, V, 0xFFFFFFF0, N | V},
        FlagCase{"not_imm", "not %r1, 0\n", 0x1234, 0, 0, 0xFFFFFFFF, N},
        // moves change no flag
        FlagCase{"ld_w_register", "ld.w %r1, %r2\n", 0, 0, Z | C, 0, Z | C},
        FlagCase{"ld_w_imm", "ld.w %r1, 0\n", 5, 0, N, 0, N}),
    [](const auto& info) { return std::string(info.param.name); });

// --- prefixed three-operand forms --------------------------------------------------

struct ThreeOperandCase {
  // Also the gtest name suffix, with the same limits as in FlagCase.
  const char* name;
  const char* source;
  uint32_t expected_r1;  // %r1 = 1000 before, %r2 = 0x0F0F before
};

class ThreeOperand : public ::testing::TestWithParam<ThreeOperandCase> {};

// With an ext before it, the two-operand form computes %r2 op immediate and stores into %r1. The
// old %r1 of 1000 must not enter the result, and %r2 must stay as it was. Reports are not looked
// at here, because not after an ext also raises the ext_incompat warning.
TEST_P(ThreeOperand, UseTheSourceRegisterAndTheImmediate) {
  const ThreeOperandCase& k = GetParam();
  CpuMachine m;
  m.load(k.source);
  m.cpu.r[1] = 1000;
  m.cpu.r[2] = 0x0F0F;
  // The xor row needs all three steps: two ext and the instruction.
  m.run(3);
  EXPECT_EQ(m.cpu.r[1], k.expected_r1);
  EXPECT_EQ(m.cpu.r[2], 0x0F0Fu);
}

// With two prefixes the first supplies the bits above the second's 13, so ext 1, ext 0 gives
// 0x2000 and 0x0F0F ^ 0x2000 = 0x2F0F. The last two rows show that ld.w and not leave the 5 out of
// their result.
INSTANTIATE_TEST_SUITE_P(
    Cpu, ThreeOperand,
    ::testing::Values(ThreeOperandCase{"add", "ext 5\nadd %r1, %r2\n", 0x0F0F + 5},
                      ThreeOperandCase{"sub", "ext 15\nsub %r1, %r2\n", 0x0F00},
                      ThreeOperandCase{"and", "ext 255\nand %r1, %r2\n", 0x0F},
                      ThreeOperandCase{"or", "ext 240\nor %r1, %r2\n", 0x0FFF},
                      ThreeOperandCase{"xor", "ext 1\next 0\nxor %r1, %r2\n", 0x2F0F},
                      ThreeOperandCase{"ld_w_ignores", "ext 5\nld.w %r1, %r2\n", 0x0F0F},
                      ThreeOperandCase{"not_ignores", "ext 5\nnot %r1, %r2\n", ~0x0F0Fu}),
    [](const auto& info) { return std::string(info.param.name); });

// Kept apart from the table because cmp stores nothing, so the outcome shows in the flags alone.
TEST(ThreeOperand, CmpPrefixedComparesTheSourceRegister) {
  CpuMachine m;
  m.load("ext 7\ncmp %r1, %r2\n");
  m.cpu.r[1] = 7;  // would be equal if %rd took part
  m.cpu.r[2] = 6;
  m.run(2);
  // 6 - 7 is -1 with a borrow, hence N and C. Comparing %r1 with 7 would have given Z instead.
  EXPECT_EQ(m.cpu.psr & kNZVC, N | C);
}

// --- SP adjustment and special registers ---------------------------------------------

TEST(StackPointer, AddAndSubMoveByWholeWords) {
  CpuMachine m;
  // The offset is encoded as a count of words, as the word 8401 for sub %sp, 4 in checks_test.cpp
  // shows; 4092 is therefore 1023 words.
  m.load("sub %sp, 16\nadd %sp, 4092\nhalt\n");
  m.cpu.sp = 0x1000;
  // Z is set beforehand so that the last check can tell an untouched PSR from one recomputed for a
  // nonzero result.
  m.cpu.psr = Z;
  m.cpu.step();
  EXPECT_EQ(m.cpu.sp, 0x1000u - 16);
  m.cpu.step();
  // 0x1000 - 16 + 4092 = 0x1FEC.
  EXPECT_EQ(m.cpu.sp, 0x1000u - 16 + 4092);
  EXPECT_EQ(m.cpu.psr, Z);
}

TEST(SpecialRegisters, MoveToAndFromEachOne) {
  CpuMachine m;
  m.load(
      "ld.w %psr, %r1\n"
      "ld.w %sp, %r2\n"
      "ld.w %alr, %r3\n"
      "ld.w %ahr, %r4\n"
      "ld.w %r5, %psr\n"
      "ld.w %r6, %sp\n"
      "ld.w %r7, %alr\n"
      "ld.w %r8, %ahr\n");
  // The PSR is written first, so the seven moves after it run with all its bits set and must leave
  // them so.
  m.cpu.r[1] = 0xFFFFFFFF;  // every PSR bit, IE and IL included
  m.cpu.r[2] = 0x1234;
  m.cpu.r[3] = 0xA1;
  m.cpu.r[4] = 0xA2;
  m.run(8);
  EXPECT_EQ(m.cpu.psr, 0xFFFFFFFFu);
  EXPECT_EQ(m.cpu.sp, 0x1234u);
  EXPECT_EQ(m.cpu.alr, 0xA1u);
  EXPECT_EQ(m.cpu.ahr, 0xA2u);
  // The values come back in %r5 to %r8, not in the registers they were sent from, so a move that
  // did nothing would show.
  EXPECT_EQ(m.cpu.r[5], 0xFFFFFFFFu);
  EXPECT_EQ(m.cpu.r[6], 0x1234u);
  EXPECT_EQ(m.cpu.r[7], 0xA1u);
  EXPECT_EQ(m.cpu.r[8], 0xA2u);
}

// --- bit operations on memory ------------------------------------------------------

struct BitCase {
  const char* name;
  const char* source;  // on the byte at %r2 (+ prefix)
  uint8_t before;
  uint8_t after;
  uint32_t flags_in;
  // Compared with the whole PSR, so a stray change outside the four flags fails too.
  uint32_t expected_flags;
};

class BitOperations : public ::testing::TestWithParam<BitCase> {};

// The ext 3 in each source moves the address from 0x100040 to 0x100043, which is offset 0x43 in
// sram. Of these operations btst alone changes a flag: Z becomes the inverse of the tested bit,
// while N and C stay.
TEST_P(BitOperations, ReadModifyWriteOneByte) {
  const BitCase& k = GetParam();
  CpuMachine m;
  m.load(k.source);
  // The 0x5A in the next byte is a guard: a write wider than one byte would change it.
  m.poke(0x100043, {k.before, 0x5A});
  m.cpu.r[2] = 0x100040;
  m.cpu.psr = k.flags_in;
  m.run(2);
  EXPECT_EQ(m.bus.sram[0x43], k.after);
  EXPECT_EQ(m.bus.sram[0x44], 0x5A);
  EXPECT_EQ(m.cpu.psr, k.expected_flags);
}

INSTANTIATE_TEST_SUITE_P(
    Cpu, BitOperations,
    ::testing::Values(BitCase{"btst_set_bit_clears_z", "ext 3\nbtst [%r2], 7\n", 0x80, 0x80,
                              Z | N | C, N | C},
                      BitCase{"btst_clear_bit_sets_z", "ext 3\nbtst [%r2], 6\n", 0x80, 0x80, 0, Z},
                      BitCase{"bclr", "ext 3\nbclr [%r2], 0\n", 0xFF, 0xFE, Z, Z},
                      BitCase{"bset", "ext 3\nbset [%r2], 4\n", 0x00, 0x10, 0, 0},
                      BitCase{"bnot_on", "ext 3\nbnot [%r2], 1\n", 0x00, 0x02, 0, 0},
                      BitCase{"bnot_off", "ext 3\nbnot [%r2], 1\n", 0x03, 0x01, C, C}),
    [](const auto& info) { return std::string(info.param.name); });

// --- sign and zero extension -----------------------------------------------------------

TEST(Extension, OfTheLowByteOrHalfword) {
  CpuMachine m;
  m.load(
      "ld.b %r1, %r9\n"
      "ld.ub %r2, %r9\n"
      "ld.h %r3, %r9\n"
      "ld.uh %r4, %r9\n"
      "ld.b %r5, %r10\n"
      "ld.h %r6, %r10\n");
  // Low byte 0x80 and low halfword 0xF680 both have their top bit set, so the signed and unsigned
  // loads give different results, and 0x1234 above them must vanish.
  m.cpu.r[9] = 0x1234F680;
  // The opposite case: 0x7F and 0x7F7F are positive, so the ones in the upper half must be
  // replaced by zeros.
  m.cpu.r[10] = 0xFFFF7F7F;
  m.cpu.psr = Z;
  m.run(6);
  EXPECT_EQ(m.cpu.r[1], 0xFFFFFF80u);
  EXPECT_EQ(m.cpu.r[2], 0x80u);
  EXPECT_EQ(m.cpu.r[3], 0xFFFFF680u);
  EXPECT_EQ(m.cpu.r[4], 0xF680u);
  EXPECT_EQ(m.cpu.r[5], 0x7Fu);
  EXPECT_EQ(m.cpu.r[6], 0x7F7Fu);
  EXPECT_EQ(m.cpu.psr, Z);
}

}  // namespace

}  // namespace tavik
