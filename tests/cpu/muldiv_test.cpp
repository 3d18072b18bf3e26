// Multiplications, the division step sequences, the zero-division trap and mac.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/cpu_fixture.h"

namespace tavik {

namespace {

// --- multiplications ------------------------------------------------------------

struct MultiplyCase {
  const char* name;
  const char* source;  // %r1 x %r2
  uint32_t r1, r2;
  // The product as a 64-bit value, with its low word in alr and its high word in ahr. The halfword
  // forms fill both registers too.
  uint32_t alr, ahr;
};

class Multiply : public ::testing::TestWithParam<MultiplyCase> {};

// The sources hold a single instruction and no halt, so the test steps once.
TEST_P(Multiply, WritesAlrAndAhrOnly) {
  const MultiplyCase& k = GetParam();
  CpuMachine m;
  m.load(k.source);
  m.cpu.r[1] = k.r1;
  m.cpu.r[2] = k.r2;
  // Neither half may keep this marker; a multiplication that wrote just one of the two registers
  // would fail here.
  m.cpu.alr = m.cpu.ahr = 0x5555;
  m.cpu.psr = kPsrZ | kPsrC;
  m.cpu.step();
  EXPECT_EQ(m.cpu.alr, k.alr);
  EXPECT_EQ(m.cpu.ahr, k.ahr);
  EXPECT_EQ(m.cpu.r[1], k.r1);
  EXPECT_EQ(m.cpu.psr, kPsrZ | kPsrC);
}

// Signedness decides the high word: 0xFFFF x 2 is -2 for mlt.h, so ahr is all ones, but 0x1FFFE
// for mltu.h, so ahr is 0. The halfword forms ignore the upper halves of their operands, as
// 0x12340003 x 0xABCD0004 = 12 shows.
INSTANTIATE_TEST_SUITE_P(
    Cpu, Multiply,
    ::testing::Values(
        MultiplyCase{"mlt_h_negative", "mlt.h %r1, %r2\n", 0xFFFF, 2, 0xFFFFFFFE, 0xFFFFFFFF},
        MultiplyCase{"mlt_h_uses_low_halves", "mlt.h %r1, %r2\n", 0x12340003, 0xABCD0004, 12, 0},
        MultiplyCase{"mlt_h_min_squared", "mlt.h %r1, %r2\n", 0x8000, 0x8000, 0x40000000, 0},
        MultiplyCase{"mltu_h", "mltu.h %r1, %r2\n", 0xFFFF, 2, 0x1FFFE, 0},
        MultiplyCase{"mltu_h_max", "mltu.h %r1, %r2\n", 0xFFFF, 0xFFFF, 0xFFFE0001, 0},
        MultiplyCase{"mlt_w_negative", "mlt.w %r1, %r2\n", 0xFFFFFFFF, 5, 0xFFFFFFFB, 0xFFFFFFFF},
        MultiplyCase{"mlt_w_large", "mlt.w %r1, %r2\n", 0x7FFFFFFF, 0x7FFFFFFF, 0x00000001,
                     0x3FFFFFFF},
        MultiplyCase{"mlt_w_min", "mlt.w %r1, %r2\n", 0x80000000, 0x80000000, 0, 0x40000000},
        MultiplyCase{"mltu_w", "mltu.w %r1, %r2\n", 0xFFFFFFFF, 0xFFFFFFFF, 0x00000001,
                     0xFFFFFFFE}),
    [](const auto& info) { return std::string(info.param.name); });

// --- division sequences ------------------------------------------------------------

std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// The dividend goes into alr and the divisor into %r2; the quotient comes back in alr and the
// remainder in ahr. div1 is repeated 32 times, once for each bit of the dividend.
const std::string kUnsignedDivision = "div0u %r2\n" + repeat("div1 %r2\n", 32) + "halt\n";
// The signed sequence starts with div0s instead and needs div2s and div3s after the 32 steps, in
// this order. div3s is written without a register, a spelling the assembler accepts.
const std::string kSignedDivision =
    "div0s %r2\n" + repeat("div1 %r2\n", 32) + "div2s %r2\ndiv3s\nhalt\n";

// Plain 32-bit patterns shared by both tests; the signed test casts negative numbers into them.
struct DivisionCase {
  uint32_t dividend, divisor, quotient, remainder;
};

TEST(Division, UnsignedSequenceGivesQuotientAndRemainder) {
  const DivisionCase cases[] = {
      {100, 7, 14, 2},
      {7, 100, 0, 7},
      {0xFFFFFFFF, 1, 0xFFFFFFFF, 0},
      {0xFFFFFFFF, 0xFFFFFFFF, 1, 0},
      {0x80000000, 3, 0x2AAAAAAA, 2},
      {0, 5, 0, 0},
  };
  for (const DivisionCase& k : cases) {
    // A fresh machine for each row, so no flags or accumulator contents carry over from the
    // previous division.
    CpuMachine m;
    m.load(kUnsignedDivision);
    m.cpu.alr = k.dividend;
    m.cpu.r[2] = k.divisor;
    m.run_until_halt();
    EXPECT_EQ(m.cpu.alr, k.quotient) << k.dividend << " / " << k.divisor;
    EXPECT_EQ(m.cpu.ahr, k.remainder) << k.dividend << " % " << k.divisor;
  }
}

// The remainder takes the sign of the dividend, so that quotient x divisor + remainder gives the
// dividend back: -14 x 7 - 2 = -100, and -14 x -7 + 2 = 100.
TEST(Division, SignedSequenceTruncatesTowardZero) {
  const DivisionCase cases[] = {
      {100, 7, 14, 2},
      {static_cast<uint32_t>(-100), 7, static_cast<uint32_t>(-14), static_cast<uint32_t>(-2)},
      {100, static_cast<uint32_t>(-7), static_cast<uint32_t>(-14), 2},
      {static_cast<uint32_t>(-100), static_cast<uint32_t>(-7), 14, static_cast<uint32_t>(-2)},
      {static_cast<uint32_t>(-14), 7, static_cast<uint32_t>(-2), 0},  // exact negative
      {static_cast<uint32_t>(-7), static_cast<uint32_t>(-7), 1, 0},
      {3, static_cast<uint32_t>(-5), 0, 3},
      {0x7FFFFFFF, 2, 0x3FFFFFFF, 1},
      {0x80000000, 2, 0xC0000000, 0},
  };
  for (const DivisionCase& k : cases) {
    CpuMachine m;
    m.load(kSignedDivision);
    m.cpu.alr = k.dividend;
    m.cpu.r[2] = k.divisor;
    m.run_until_halt();
    // Printed as signed, so a failing row reads as -100 / 7 rather than as a large positive
    // number.
    EXPECT_EQ(m.cpu.alr, k.quotient) << static_cast<int32_t>(k.dividend) << " / "
                                     << static_cast<int32_t>(k.divisor);
    EXPECT_EQ(m.cpu.ahr, k.remainder) << static_cast<int32_t>(k.dividend) << " % "
                                      << static_cast<int32_t>(k.divisor);
  }
}

TEST(Division, SetupStepsSetTheSignFlags) {
  CpuMachine m;
  m.load("div0s %r2\ndiv0u %r2\n");
  m.cpu.alr = 0x80000000;
  m.cpu.r[2] = 0xFFFFFFF9;
  m.cpu.psr = kPsrZ | kPsrV | kPsrC;
  m.cpu.step();
  // div0s extends the sign of the dividend into ahr, so a negative alr fills it with ones.
  EXPECT_EQ(m.cpu.ahr, 0xFFFFFFFFu);
  // Dividend and divisor are both negative here, and both DS and N end up set. Z, V and C were set
  // beforehand and must survive.
  EXPECT_EQ(m.cpu.psr, kPsrDS | kPsrN | kPsrZ | kPsrV | kPsrC);
  m.cpu.step();
  EXPECT_EQ(m.cpu.ahr, 0u);
  // div0u clears what the signed setup left in DS, N and ahr, although alr still has its top bit
  // set, because it treats the operands as unsigned.
  EXPECT_EQ(m.cpu.psr, kPsrZ | kPsrV | kPsrC);
}

TEST(Division, ZeroDivisorEntersTrapFourWithoutTouchingTheAccumulator) {
  for (const char* setup : {"div0u", "div0s"}) {
    CpuMachine m;
    m.load(std::string(setup) + " %r0\nnext: nop\n");
    // Entry 4 of the trap table at 0x400, with 4 bytes per entry: 0x400 + 4 x 4. The handler
    // address 0x1800 is just a value to recognise in pc.
    m.poke32(0x400 + 16, 0x1800);
    m.cpu.alr = 100;
    m.cpu.ahr = 0x77;
    m.cpu.psr = kPsrIE | kPsrC;
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc, 0x1800u) << setup;
    // Trap entry pushes the return address and then the PSR, so the PSR lies at SP and the address
    // above it. The address is that of the next instruction, so returning does not repeat the
    // division.
    EXPECT_EQ(m.peek32(m.cpu.sp + 4), m.label("next"));
    EXPECT_EQ(m.peek32(m.cpu.sp), kPsrIE | kPsrC);
    // Entry clears IE after the old PSR has been saved, and leaves C as it was.
    EXPECT_EQ(m.cpu.psr, kPsrC);
    EXPECT_EQ(m.cpu.alr, 100u);
    EXPECT_EQ(m.cpu.ahr, 0x77u);
  }
}

// The division runs in the slot after the branch has been decided, so the saved return address has
// to be the target. Saving the address after the slot would make the handler return to the skipped
// nop.
TEST(Division, ZeroDivisorInADelaySlotTrapsAtTheBranchTarget) {
  CpuMachine m;
  m.load(
      "jp.d target\n"
      "div0u %r0\n"
      "nop\n"
      "target: nop\n");
  m.poke32(0x400 + 16, 0x1800);
  // Two instructions: the branch and its delay slot.
  m.run(2);
  EXPECT_EQ(m.cpu.pc, 0x1800u);
  EXPECT_EQ(m.peek32(m.cpu.sp + 4), m.label("target"));
  // Using this instruction in a delay slot is reported but still carried out. The size is asserted
  // first because the next line indexes the list.
  ASSERT_EQ(m.diags.reports.size(), 1u);
  EXPECT_STREQ(m.diags.reports[0].id, "delay_slot_soft");
}

// --- mac ------------------------------------------------------------------------------

TEST(Mac, ZeroCountChangesNothing) {
  CpuMachine m;
  m.load("mac %r4\n");
  m.cpu.r[4] = 0;
  m.cpu.r[5] = 0x800;
  m.cpu.r[6] = 0x900;
  m.cpu.alr = 3;
  m.cpu.ahr = 4;
  // One cycle is the fetch alone, so a zero count performs no operand reads.
  EXPECT_EQ(m.cpu.step(), 1u);
  EXPECT_EQ(m.cpu.r[5], 0x800u);
  EXPECT_EQ(m.cpu.r[6], 0x900u);
  EXPECT_EQ(m.cpu.alr, 3u);
  EXPECT_EQ(m.cpu.ahr, 4u);
}

struct MacCase {
  const char* name;
  uint32_t base;  // the two operand arrays at base and base + 0x100
  // Register numbers wrap at 16: with reg 14 the count is in %r14 and the pointers are in %r15 and
  // %r0.
  unsigned reg;   // mac %r<reg>: count, then the two pointers in the next registers
};

class Mac : public ::testing::TestWithParam<MacCase> {};

// The count runs down to 0 and each pointer advances 2 bytes per round, so two rounds add 4. Z is
// set beforehand to show that mac leaves it alone.
TEST_P(Mac, AccumulatesSignedProductsAndAdvancesThePointers) {
  const MacCase& k = GetParam();
  CpuMachine m;
  m.load("mac %r" + std::to_string(k.reg) + "\n");
  // Little-endian halfwords: FC FF is 0xFFFC, which is -4 as a signed value.
  m.poke(k.base, {3, 0, 0xFC, 0xFF});          // 3, -4
  m.poke(k.base + 0x100, {5, 0, 6, 0});        // 5, 6
  Cpu& c = m.cpu;
  c.r[k.reg] = 2;
  c.r[(k.reg + 1) & 15] = k.base;
  c.r[(k.reg + 2) & 15] = k.base + 0x100;
  c.alr = 10;
  c.ahr = 0;
  c.psr = kPsrZ;
  c.step();
  EXPECT_EQ(c.alr, 1u);  // 10 + 3*5 - 4*6
  EXPECT_EQ(c.ahr, 0u);
  EXPECT_EQ(c.r[k.reg], 0u);
  EXPECT_EQ(c.r[(k.reg + 1) & 15], k.base + 4);
  EXPECT_EQ(c.r[(k.reg + 2) & 15], k.base + 0x104);
  EXPECT_EQ(c.psr, kPsrZ);
  EXPECT_TRUE(m.diags.reports.empty());
}

// The same products from internal RAM, SRAM and flash, plus a row for the register wrap.
INSTANTIATE_TEST_SUITE_P(Cpu, Mac,
                         ::testing::Values(MacCase{"iram", 0x800, 4}, MacCase{"sram", 0x100800, 4},
                                           MacCase{"flash", 0xC01000, 4},
                                           MacCase{"registers_wrap", 0x800, 14}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mac, NegativeSumCarriesIntoAhr) {
  CpuMachine m;
  m.load("mac %r4\n");
  m.poke(0x800, {3, 0, 0xFC, 0xFF});
  m.poke(0x900, {5, 0, 6, 0});
  m.cpu.r[4] = 2;
  m.cpu.r[5] = 0x800;
  m.cpu.r[6] = 0x900;
  m.cpu.step();
  // 3 x 5 - 4 x 6 = -9 from a zero accumulator. The sum is 64 bits wide, so its sign fills ahr.
  EXPECT_EQ(m.cpu.alr, static_cast<uint32_t>(-9));
  EXPECT_EQ(m.cpu.ahr, 0xFFFFFFFFu);
}

TEST(Mac, OverflowSetsStickyMo) {
  CpuMachine m;
  m.load("mac %r4\nmac %r4\n");
  // One array serves both operands: the pointers are 0x800 and 0x802, and the single product is
  // 0x40000000.
  m.poke(0x800, {0x00, 0x80, 0x00, 0x80});  // -32768, -32768
  m.cpu.r[4] = 1;
  m.cpu.r[5] = 0x800;
  m.cpu.r[6] = 0x802;
  m.cpu.ahr = 0x7FFFFFFF;  // the accumulator just below the largest value
  m.cpu.alr = 0xF0000000;
  m.cpu.step();
  // 0x7FFFFFFFF0000000 + 0x40000000 = 0x8000000030000000, past the largest signed 64-bit value.
  // The accumulator wraps instead of saturating, and MO records that.
  EXPECT_EQ(m.cpu.psr, kPsrMO);
  EXPECT_EQ(m.cpu.ahr, 0x80000000u);
  EXPECT_EQ(m.cpu.alr, 0x30000000u);
  // A later mac without overflow leaves MO set.
  m.cpu.r[4] = 1;
  m.cpu.r[5] = 0x800;
  // A zero operand makes the second product 0, so this mac cannot overflow and MO can only be left
  // over from the first.
  m.cpu.r[6] = 0x900;  // zero
  m.cpu.step();
  EXPECT_EQ(m.cpu.psr, kPsrMO);
}

// A read there gives 0xFFFF, which is -1 as a signed halfword. The pointers still advance by 2 x
// 1000 bytes.
TEST(Mac, PointersBeyondFlashReadAllOnes) {
  CpuMachine m;
  m.load("mac %r4\n");
  m.cpu.r[4] = 1000;
  m.cpu.r[5] = 0xD00000;
  m.cpu.r[6] = 0xE00000;
  m.cpu.step();
  EXPECT_EQ(m.cpu.alr, 1000u);  // each product is (-1) x (-1)
  EXPECT_EQ(m.cpu.r[5], 0xD00000u + 2000);
  EXPECT_EQ(m.cpu.r[6], 0xE00000u + 2000);
}

// Where the operands lie decides how mac reads them; every placement gives
// the products, pointers, flags and cycles of plain halfword reads.
struct MacPlacementCase {
  const char* name;
  uint32_t p, q, count;
  // The accumulator as one number, split into ahr (high word) and alr (low word) when the test
  // runs.
  uint64_t acc_before;
  uint64_t acc_after;
  bool mo;
  unsigned cycles;  // including the fetch from internal RAM
};

class MacPlacement : public ::testing::TestWithParam<MacPlacementCase> {};

TEST_P(MacPlacement, GivesWhatHalfwordReadsGive) {
  const MacPlacementCase& k = GetParam();
  CpuMachine m;
  m.load("mac %r4\n");
  // Gives the row that wraps past the end of the address space a value to find at address 0.
  m.poke(0x0000, {5, 0});                  // internal RAM at 0: 5
  m.poke(0x0800, {2, 0, 3, 0});            // internal RAM: 2, 3
  m.poke(0x100800, {3, 0, 0xFC, 0xFF});    // SRAM: 3, -4
  m.poke(0x13FFFE, {7, 0});                // the last SRAM halfword: 7
  m.cpu.r[4] = k.count;
  m.cpu.r[5] = k.p;
  m.cpu.r[6] = k.q;
  m.cpu.alr = static_cast<uint32_t>(k.acc_before);
  m.cpu.ahr = static_cast<uint32_t>(k.acc_before >> 32);
  EXPECT_EQ(m.cpu.step(), k.cycles);
  // ahr is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be undefined.
  EXPECT_EQ(uint64_t{m.cpu.ahr} << 32 | m.cpu.alr, k.acc_after);
  EXPECT_EQ((m.cpu.psr & kPsrMO) != 0, k.mo);
  EXPECT_EQ(m.cpu.r[4], 0u);
  // The registers keep their full 32 bits even where the read ignores the top ones: 0x0FFFFFFE
  // ends as 0x10000002 after two rounds, not as 2.
  EXPECT_EQ(m.cpu.r[5], k.p + 2 * k.count);
  EXPECT_EQ(m.cpu.r[6], k.q + 2 * k.count);
  EXPECT_TRUE(m.diags.reports.empty());
}

// The largest signed value, held unsigned so that kMaxAcc + 2 is well defined and gives the
// wrapped accumulator.
constexpr uint64_t kMaxAcc = 0x7FFFFFFFFFFFFFFF;

// Cycles are one for the fetch plus the cost of each operand read. Two rounds with both operands
// in SRAM make four reads at 3 cycles, 13 in all; with one operand in SRAM and the other unmapped,
// two reads cost 6 and the total is 7.
INSTANTIATE_TEST_SUITE_P(
    Cpu, MacPlacement,
    ::testing::Values(
        // both in SRAM: 3*3 + (-4)(-4); six halfword reads at 3 cycles
        MacPlacementCase{"both_sram", 0x100800, 0x100800, 2, 0, 25, false, 1 + 4 * 3},
        // the top address bits are ignored for the reads but stay in the registers
        MacPlacementCase{"sram_top_bits", 0x10100800, 0x20100800, 2, 0, 25, false, 1 + 4 * 3},
        // SRAM and past the end of flash: 3(-1) + (-4)(-1)
        MacPlacementCase{"sram_and_unmapped", 0x100800, 0xD00000, 2, 0, 1, false, 1 + 2 * 3},
        // a range running past the SRAM array reads 0xFFFF there, at the window's
        // cost; each internal RAM read takes the mac unit a cycle
        MacPlacementCase{"past_the_sram_array", 0x13FFFE, 0x0800, 2, 0, 7 * 2 - 3, false,
                         1 + 2 * 3 + 2},
        // both past the end of flash: each product is 1, at no cost
        MacPlacementCase{"both_unmapped", 0xC80000, 0xFFFFF00, 100, 5, 105, false, 1},
        MacPlacementCase{"unmapped_overflow", 0xD00000, 0xD00000, 2, kMaxAcc, kMaxAcc + 2, true, 1},
        // the 28-bit address space wraps to internal RAM: 1 + 5(-1); one read there
        MacPlacementCase{"unmapped_wrapping_to_ram", 0x0FFFFFFE, 0xD00000, 2, 0,
                         static_cast<uint64_t>(-4), false, 1 + 1},
        // internal RAM, its mirror and the IO area: the bus charges nothing, the
        // mac unit a cycle a read
        MacPlacementCase{"both_internal_ram", 0x0800, 0x0800, 2, 0, 13, false, 1 + 4},
        MacPlacementCase{"mirror_and_io", 0x2800, 0x48000, 2, 0, static_cast<uint64_t>(-5), false,
                         1 + 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mac, OddPointersInSramReadAlignedHalfwordsAndFault) {
  CpuMachine m;
  m.load("mac %r4\n");
  m.poke(0x100800, {3, 0});
  m.cpu.r[4] = 1;
  m.cpu.r[5] = 0x100801;
  m.cpu.r[6] = 0x100800;
  m.cpu.step();
  EXPECT_EQ(m.cpu.alr, 9u);
  // The pointer advances from its odd value and is not rounded, although the read itself used
  // 0x100800 and gave 3 x 3.
  EXPECT_EQ(m.cpu.r[5], 0x100803u);
  EXPECT_EQ(m.report_lines(),
            (std::vector<std::string>{
                "FAULT misalign_read16 @ 0x000000: misaligned halfword read at 0x100801",
                "FAULT bus_fault @ 0x001000: bus fault during instruction at 0x001000"}));
}

// A misaligned read does not stop the loop: both rounds finish and the count reaches 0. Each odd
// read is reported on its own, while the CPU raises a single bus fault after the whole
// instruction.
TEST(Mac, OddPointerReadsAlignedAndFaultsAfterTheLoop) {
  CpuMachine m;
  m.load("mac %r4\n");
  m.poke(0x800, {2, 0, 3, 0});
  m.poke(0x900, {4, 0, 5, 0});
  m.cpu.r[4] = 2;
  m.cpu.r[5] = 0x801;
  m.cpu.r[6] = 0x900;
  m.cpu.step();
  EXPECT_EQ(m.cpu.alr, 2u * 4 + 3 * 5);
  EXPECT_EQ(m.cpu.r[4], 0u);
  EXPECT_TRUE(m.cpu.faulted);
  EXPECT_EQ(m.report_lines(),
            (std::vector<std::string>{
                "FAULT misalign_read16 @ 0x000000: misaligned halfword read at 0x000801",
                "FAULT misalign_read16 @ 0x000000: misaligned halfword read at 0x000803",
                "FAULT bus_fault @ 0x001000: bus fault during instruction at 0x001000"}));
}

}  // namespace

}  // namespace tavik
