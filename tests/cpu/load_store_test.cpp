// Loads and stores by register ([%rb], [%rb]+) and relative to SP.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/cpu_fixture.h"

namespace tavik {

namespace {

// The fault texts further down spell out addresses computed from this base (0x000803 is kData +
// 3), so they have to change if the base moves.
constexpr uint32_t kData = CpuMachine::kDataBase;

// The data every load case reads: bytes 80 FF 34 12 FE 7F 00 00 at kData.
void put_data(CpuMachine& m) { m.poke(kData, {0x80, 0xFF, 0x34, 0x12, 0xFE, 0x7F, 0x00, 0x00}); }

struct LoadCase {
  // Becomes the suffix of the test name, so it must be unique within the suite and made of
  // letters, digits and underscores.
  const char* name;
  const char* source;  // %r2 points at kData
  uint32_t expected_r1;
  // Equal to kData where the source has no post-increment, which also checks that a plain load
  // leaves its base register alone.
  uint32_t expected_r2;  // after a post-increment
};

// The parameterised cases register under the suite name Cpu/Loads. The plain TEST(Loads, ...)
// cases below therefore form a separate suite and do not use this fixture.
class Loads : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Loads, ExtendAndIncrementAsTheirWidth) {
  const LoadCase& k = GetParam();
  CpuMachine m;
  put_data(m);
  m.load(k.source);
  // A pattern that no case expects, so bits that the load fails to overwrite show up in the
  // result.
  m.cpu.r[1] = 0x55555555;
  m.cpu.r[2] = kData;
  m.run_until_halt();
  EXPECT_EQ(m.cpu.r[1], k.expected_r1);
  EXPECT_EQ(m.cpu.r[2], k.expected_r2);
  // The message is evaluated only when the check fails, so front() is not called on the empty list
  // of a passing case.
  EXPECT_FALSE(m.cpu.faulted) << m.report_lines().front();
}

// Values follow from the little-endian data: ld.h at kData reads 80 FF as 0xFF80 and extends it to
// 0xFFFFFF80, while ext 4 moves the read to FE 7F, a positive 0x7FFE. The post-increment equals
// the access size of 1, 2 or 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cpu, Loads,
    ::testing::Values(
        LoadCase{"ld_b_negative", "ld.b %r1, [%r2]\nhalt\n", 0xFFFFFF80, kData},
        LoadCase{"ld_b_positive", "ext 3\nld.b %r1, [%r2]\nhalt\n", 0x12, kData},
        LoadCase{"ld_ub", "ld.ub %r1, [%r2]\nhalt\n", 0x80, kData},
        LoadCase{"ld_h_negative", "ld.h %r1, [%r2]\nhalt\n", 0xFFFFFF80, kData},
        LoadCase{"ld_h_positive", "ext 4\nld.h %r1, [%r2]\nhalt\n", 0x7FFE, kData},
        LoadCase{"ld_uh", "ld.uh %r1, [%r2]\nhalt\n", 0xFF80, kData},
        LoadCase{"ld_w", "ld.w %r1, [%r2]\nhalt\n", 0x1234FF80, kData},
        LoadCase{"ld_w_one_prefix", "ext 4\nld.w %r1, [%r2]\nhalt\n", 0x7FFE, kData},
        LoadCase{"ld_b_postinc", "ld.b %r1, [%r2]+\nhalt\n", 0xFFFFFF80, kData + 1},
        LoadCase{"ld_ub_postinc", "ld.ub %r1, [%r2]+\nhalt\n", 0x80, kData + 1},
        LoadCase{"ld_h_postinc", "ld.h %r1, [%r2]+\nhalt\n", 0xFFFFFF80, kData + 2},
        LoadCase{"ld_uh_postinc", "ld.uh %r1, [%r2]+\nhalt\n", 0xFF80, kData + 2},
        LoadCase{"ld_w_postinc", "ld.w %r1, [%r2]+\nhalt\n", 0x1234FF80, kData + 4},
        LoadCase{"ld_w_postinc_twice", "ld.w %r1, [%r2]+\nld.w %r1, [%r2]+\nhalt\n", 0x7FFE,
                 kData + 8}),
    [](const auto& info) { return std::string(info.param.name); });

// SP-relative loads: each case places SP so that only the right offset lands
// on the data.
class SpLoads : public ::testing::Test {
 protected:
  CpuMachine m;
  void SetUp() override { put_data(m); }
  // Runs one load on the shared machine and returns %r1. The source must end in a newline because
  // the halt is appended directly to it.
  uint32_t run_at(const std::string& source, uint32_t sp) {
    m.load(source + "halt\n");
    // The halt that ended the previous call leaves this flag set, and several calls share one
    // machine within a test.
    m.cpu.halted = false;
    m.cpu.sp = sp;
    m.run_until_halt();
    return m.cpu.r[1];
  }
};

TEST_F(SpLoads, ScaleTheFieldBySizeWithoutAPrefix) {
  EXPECT_EQ(run_at("ld.b %r1, [%sp+3]\n", kData), 0x12u);
  EXPECT_EQ(run_at("ld.ub %r1, [%sp+1]\n", kData), 0xFFu);
  EXPECT_EQ(run_at("ld.h %r1, [%sp+2]\n", kData), 0x1234u);  // field 1 x 2
  EXPECT_EQ(run_at("ld.uh %r1, [%sp+4]\n", kData), 0x7FFEu);  // field 2 x 2
  EXPECT_EQ(run_at("ld.w %r1, [%sp+4]\n", kData), 0x7FFEu);   // field 1 x 4
  // SP starts one word below the data, so the scaled offset 4 leads back to kData itself.
  EXPECT_EQ(run_at("ld.w %r1, [%sp+4]\n", kData - 4), 0x1234FF80u);
}

// Written in the disassembler's syntax: the text shows the field scaled.
TEST_F(SpLoads, UseThePrefixedOffsetUnscaled) {
  // field 2 of a halfword load: scaled it would be +4, with a prefix it is +2
  EXPECT_EQ(run_at(".syntax disasm\next 0\nld.uh %r1, [%sp+4]\n", kData), 0x1234u);
  // one prefix: (e0 << 6) | field
  EXPECT_EQ(run_at(".syntax disasm\next 1\nld.w %r1, [%sp+16]\n", kData - 0x40), 0x7FFEu);
  // two prefixes: (e0 << 19) | (e1 << 6) | field
  EXPECT_EQ(run_at(".syntax disasm\next 0\next 1\nld.w %r1, [%sp+16]\n", kData - 0x40), 0x7FFEu);
  // A prefix is a legal partner of an SP-relative load, unlike the post-increment form tested
  // below. In the one-prefix case field 4 gives (1 << 6) | 4 = 0x44, which from kData - 0x40
  // reaches kData + 4.
  EXPECT_TRUE(m.diags.reports.empty());
}

// The increment is applied to the register after the loaded value has been written to it: 0x100 is
// loaded, then 4 is added. The original pointer is lost.
TEST(Loads, DestinationEqualToBaseEndsAsLoadedValuePlusSize) {
  CpuMachine m;
  m.load("ld.w %r1, [%r1]+\nhalt\n");
  m.poke32(kData, 0x00000100);
  m.cpu.r[1] = kData;
  m.run_until_halt();
  EXPECT_EQ(m.cpu.r[1], 0x104u);
}

// The read takes place at kData + 4, yet %r2 moves by the halfword size alone. The combination
// works but is reported once.
TEST(Loads, PostIncrementWithAPrefixShiftsTheAddressButNotTheRegister) {
  CpuMachine m;
  put_data(m);
  m.load("ext 4\nld.uh %r1, [%r2]+\nhalt\n");
  m.cpu.r[2] = kData;
  m.run_until_halt();
  EXPECT_EQ(m.cpu.r[1], 0x7FFEu);
  EXPECT_EQ(m.cpu.r[2], kData + 2);
  // ASSERT, because the next line indexes the list.
  ASSERT_EQ(m.diags.reports.size(), 1u);
  EXPECT_STREQ(m.diags.reports[0].id, "ext_incompat");
}

TEST(Loads, TwoPrefixesFormAThirteenBitPairOffset) {
  CpuMachine m;
  m.load("ext 1\next 2\nld.w %r1, [%r2]\nhalt\n");
  // The offset is (1 << 13) | 2 = 0x2002, and from 0x100002 it reaches 0x102004. Base and offset
  // are both off a word boundary, but their sum is aligned, so the load is valid.
  m.poke32(0x100000 + (1 << 13) + 2 + 2, 0xABCD1234);
  m.cpu.r[2] = 0x100002;
  m.run_until_halt();
  EXPECT_EQ(m.cpu.r[1], 0xABCD1234u);
}

TEST(Loads, OffsetIsAddedModulo32Bits) {
  CpuMachine m;
  m.load("ext 8\nld.w %r1, [%r2]\nhalt\n");
  m.poke32(kData, 0x600D);
  // The base is 0xF00007F8 and the prefix adds 8, giving 0xF0000800, which selects the same word
  // as kData.
  m.cpu.r[2] = kData - 8 + 0xF0000000;  // the top address bits are not decoded
  m.run_until_halt();
  EXPECT_EQ(m.cpu.r[1], 0x600Du);
}

// --- stores ---------------------------------------------------------------------

struct StoreCase {
  const char* name;
  const char* source;  // stores %r1 = 0x89ABCDEF through %r2 = kData or SP = kData
  uint32_t word0;      // the words at kData and kData + 4 afterwards
  uint32_t word1;
  // Stays kData for the SP-relative rows, which do not use %r2.
  uint32_t expected_r2;
};

class Stores : public ::testing::TestWithParam<StoreCase> {};

// The two words are filled with different patterns first, so a byte written outside the intended
// range is visible. %r2 and SP both point at the data, which lets one body serve both addressing
// modes.
TEST_P(Stores, WriteTheLowBitsOfTheRegister) {
  const StoreCase& k = GetParam();
  CpuMachine m;
  m.load(k.source);
  m.poke32(kData, 0x11111111);
  m.poke32(kData + 4, 0x22222222);
  m.cpu.r[1] = 0x89ABCDEF;
  m.cpu.r[2] = kData;
  m.cpu.sp = kData;
  m.run_until_halt();
  EXPECT_EQ(m.peek32(kData), k.word0);
  EXPECT_EQ(m.peek32(kData + 4), k.word1);
  EXPECT_EQ(m.cpu.r[2], k.expected_r2);
  EXPECT_TRUE(m.diags.reports.empty());
}

// Byte positions are little-endian: ext 5 puts 0xEF into byte 1 of the second word, giving
// 0x2222EF22. In the last row the text +4 stands for field 2, and the prefix makes it an unscaled
// +2, so the upper half of the first word changes.
INSTANTIATE_TEST_SUITE_P(
    Cpu, Stores,
    ::testing::Values(
        StoreCase{"byte", "ld.b [%r2], %r1\nhalt\n", 0x111111EF, 0x22222222, kData},
        StoreCase{"half", "ld.h [%r2], %r1\nhalt\n", 0x1111CDEF, 0x22222222, kData},
        StoreCase{"word", "ld.w [%r2], %r1\nhalt\n", 0x89ABCDEF, 0x22222222, kData},
        StoreCase{"byte_with_prefix", "ext 5\nld.b [%r2], %r1\nhalt\n", 0x11111111, 0x2222EF22,
                  kData},
        StoreCase{"byte_postinc_twice", "ld.b [%r2]+, %r1\nld.b [%r2]+, %r1\nhalt\n", 0x1111EFEF,
                  0x22222222, kData + 2},
        StoreCase{"half_postinc", "ld.h [%r2]+, %r1\nld.h [%r2]+, %r1\nld.h [%r2]+, %r1\nhalt\n",
                  0xCDEFCDEF, 0x2222CDEF, kData + 6},
        StoreCase{"word_postinc", "ld.w [%r2]+, %r1\nhalt\n", 0x89ABCDEF, 0x22222222, kData + 4},
        StoreCase{"sp_byte", "st.b [%sp+6], %r1\nhalt\n", 0x11111111, 0x22EF2222, kData},
        StoreCase{"sp_half", "st.h [%sp+6], %r1\nhalt\n", 0x11111111, 0xCDEF2222, kData},
        StoreCase{"sp_word", "st.w [%sp+4], %r1\nhalt\n", 0x11111111, 0x89ABCDEF, kData},
        StoreCase{"sp_half_prefixed", ".syntax disasm\next 0\nst.h [%sp+4], %r1\nhalt\n", 0xCDEF1111,
                  0x22222222, kData}),
    [](const auto& info) { return std::string(info.param.name); });

// Base and source are the same register, so the order counts: memory gets the old pointer and the
// register ends 4 higher.
TEST(Stores, StoreOfTheBaseRegisterWritesItsValueBeforeTheIncrement) {
  CpuMachine m;
  m.load("ld.w [%r2]+, %r2\nhalt\n");
  m.cpu.r[2] = kData;
  m.run_until_halt();
  EXPECT_EQ(m.peek32(kData), kData);
  EXPECT_EQ(m.cpu.r[2], kData + 4);
}

TEST(Stores, ReachSramAndIgnoreFlash) {
  CpuMachine m;
  m.load("ld.w [%r2], %r1\nld.w [%r3], %r1\nhalt\n");
  m.cpu.r[1] = 0x12345678;
  m.cpu.r[2] = 0x100010;
  m.cpu.r[3] = 0xC00100;  // the placeholder flash ignores writes
  m.run_until_halt();
  EXPECT_EQ(m.peek32(0x100010), 0x12345678u);
  // The flash still reads as all ones after the store.
  EXPECT_EQ(m.peek32(0xC00100), 0xFFFFFFFFu);
}

// --- misaligned accesses: the access completes aligned, then the CPU faults -------

TEST(Misaligned, PrefixedWordLoadReadsAlignedAndFaultsAfterTheInstruction) {
  CpuMachine m;
  m.load("ext 3\nld.w %r2, [%r4]\nhalt\n");
  m.poke32(kData, 0x76543210);
  m.cpu.r[4] = kData;
  m.run_until_halt();
  // The destination is written even though the access faults: address 0x803 is rounded down to
  // 0x800 for the read.
  EXPECT_EQ(m.cpu.r[2], 0x76543210u);
  EXPECT_TRUE(m.cpu.faulted);
  // The bus reports first, during the access, and the CPU adds its own fault once the instruction
  // is done. The load sits at 0x001002 because its prefix takes the first halfword of the program.
  EXPECT_EQ(m.report_lines(),
            (std::vector<std::string>{
                "FAULT misalign_read32 @ 0x000000: misaligned word read at 0x000803",
                "FAULT bus_fault @ 0x001002: bus fault during instruction at 0x001002"}));
}

TEST(Misaligned, PrefixedSpHalfwordLoadIsUnscaledAndMisaligned) {
  CpuMachine m;
  m.load(".syntax disasm\next 0\nld.h %r0, [%sp+10]\n");
  m.cpu.sp = kData;
  // The program has no halt, so the run is limited to the prefix and the load. The text +10 stands
  // for field 5, which the prefix leaves unscaled, hence the odd address 0x805.
  m.run(2);
  EXPECT_EQ(m.report_lines(),
            (std::vector<std::string>{
                "FAULT misalign_read16 @ 0x000000: misaligned halfword read at 0x000805",
                "FAULT bus_fault @ 0x001002: bus fault during instruction at 0x001002"}));
}

}  // namespace

}  // namespace tavik
