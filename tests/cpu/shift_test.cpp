// Shifts and rotates, bit scans, swap and mirror.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/cpu_fixture.h"

namespace tavik {

namespace {

// Runs each instruction on a new CpuMachine: the assembled source is loaded, registers and psr are
// then set by hand, and after the run the result and the flags are compared with fixed values. The
// starting flags differ between the groups because the groups treat them differently: shifts keep
// V and C, scans replace N and V, and swap and mirror leave psr alone. The shift cases go through
// both the stepping path and the fast loop, so the two must agree on each of them.
constexpr uint32_t N = kPsrN, Z = kPsrZ, V = kPsrV, C = kPsrC;
constexpr uint32_t kNZVC = N | Z | V | C;

struct ShiftCase {
  // Becomes part of the gtest test name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  const char* source;  // operates on %r1; %r2 holds a register amount
  uint32_t r1, r2;
  uint32_t expected;
  uint32_t expected_flags;  // flags in: V | C, which every shift keeps
};

class Shifts : public ::testing::TestWithParam<ShiftCase> {};

// Stepped, and through Cpu::run's fast loop.
TEST_P(Shifts, ShiftByTheEncodedOrRegisterAmount) {
  const ShiftCase& k = GetParam();
  for (const bool fast : {false, true}) {
    // A new machine for each path, so the second run does not start from the first one's shifted
    // %r1.
    CpuMachine m;
    m.load(k.source);
    m.cpu.r[1] = k.r1;
    m.cpu.r[2] = k.r2;
    // N and Z start clear and must come from the result, while a shift that touched V or C would
    // lose them here.
    m.cpu.psr = V | C;
    fast ? m.run_fast(1) : m.run(1);
    EXPECT_EQ(m.cpu.r[1], k.expected) << (fast ? "run" : "step");
    EXPECT_EQ(m.cpu.psr & kNZVC, k.expected_flags) << (fast ? "run" : "step");
    EXPECT_EQ(m.cpu.r[2], k.r2);
  }
}

// Register amounts wrap at 32: 33 shifts 0x80000000 by 1 to 0x40000000, and 32 leaves it as it is
// but still sets N from the result. Immediate fields 9, 12 and 15 act as 8, so srl with 15 gives
// 0x00800000.
INSTANTIATE_TEST_SUITE_P(
    Cpu, Shifts,
    ::testing::Values(
        ShiftCase{"srl_imm", "srl %r1, 4\n", 0x80000010, 0, 0x08000001, V | C},
        ShiftCase{"srl_imm_field_8", "srl %r1, 8\n", 0x80000000, 0, 0x00800000, V | C},
        ShiftCase{"srl_imm_field_15_shifts_8", ".syntax disasm\nsrl %r1, 15\n", 0x80000000, 0, 0x00800000, V | C},
        ShiftCase{"srl_imm_zero_result", "srl %r1, 1\n", 1, 0, 0, Z | V | C},
        ShiftCase{"srl_reg", "srl %r1, %r2\n", 0x80000000, 31, 1, V | C},
        ShiftCase{"srl_reg_33_is_1", "srl %r1, %r2\n", 0x80000000, 33, 0x40000000, V | C},
        ShiftCase{"srl_reg_32_is_0", "srl %r1, %r2\n", 0x80000000, 32, 0x80000000, N | V | C},
        ShiftCase{"sll_imm", "sll %r1, 3\n", 0x10000001, 0, 0x80000008, N | V | C},
        ShiftCase{"sll_imm_field_12_shifts_8", ".syntax disasm\nsll %r1, 12\n", 0x00000001, 0, 0x100, V | C},
        ShiftCase{"sll_reg_out", "sll %r1, %r2\n", 0x00000003, 31, 0x80000000, N | V | C},
        ShiftCase{"sra_imm", "sra %r1, 4\n", 0x80000000, 0, 0xF8000000, N | V | C},
        ShiftCase{"sra_imm_positive", "sra %r1, 4\n", 0x70000000, 0, 0x07000000, V | C},
        ShiftCase{"sra_reg_31", "sra %r1, %r2\n", 0x80000000, 31, 0xFFFFFFFF, N | V | C},
        ShiftCase{"sla_imm", "sla %r1, 8\n", 0x00FF0000, 0, 0xFF000000, N | V | C},
        ShiftCase{"sla_reg", "sla %r1, %r2\n", 1, 4, 0x10, V | C},
        ShiftCase{"rr_imm", "rr %r1, 4\n", 0x0000001F, 0, 0xF0000001, N | V | C},
        ShiftCase{"rr_imm_field_9_rotates_8", ".syntax disasm\nrr %r1, 9\n", 0x000000AB, 0, 0xAB000000,
                  N | V | C},
        ShiftCase{"rr_reg_zero_keeps", "rr %r1, %r2\n", 0x12345678, 32, 0x12345678, V | C},
        ShiftCase{"rr_reg", "rr %r1, %r2\n", 0x12345678, 16, 0x56781234, V | C},
        ShiftCase{"rl_imm", "rl %r1, 4\n", 0xF0000001, 0, 0x0000001F, V | C},
        ShiftCase{"rl_imm_zero", "rl %r1, 0\n", 0, 0, 0, Z | V | C},
        ShiftCase{"rl_reg_31", "rl %r1, %r2\n", 0x00000002, 31, 0x00000001, V | C}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScanCase {
  const char* mnemonic;
  uint32_t value;
  // Leading bits before the first 0 (scan0) or the first 1 (scan1), looking at the top eight only:
  // scan0 of 0xFE000000 gives 7.
  uint32_t count;
  // C marks a count of 8, where the bit was not found, and Z a count of 0. N and V must come out
  // clear.
  uint32_t flags;  // flags in: N | V
};

TEST(Scans, CountTheLeadingRunUpToEight) {
  const ScanCase cases[] = {
      {"scan0", 0xFF000000, 8, C},      {"scan0", 0xFFFFFFFF, 8, C},
      {"scan0", 0xFE000000, 7, 0},      {"scan0", 0x80000000, 1, 0},
      {"scan0", 0x7FFFFFFF, 0, Z},      {"scan1", 0x00FFFFFF, 8, C},
      {"scan1", 0x00000000, 8, C},      {"scan1", 0x01000000, 7, 0},
      {"scan1", 0x7FFFFFFF, 1, 0},      {"scan1", 0x80000000, 0, Z},
  };
  for (const ScanCase& k : cases) {
    CpuMachine m;
    m.load(std::string(k.mnemonic) + " %r1, %r2\n");
    // No case expects 0x55, so a scan that fails to write %r1 is noticed even where the count is
    // 0.
    m.cpu.r[1] = 0x55;
    m.cpu.r[2] = k.value;
    m.cpu.psr = N | V;
    m.cpu.step();
    EXPECT_EQ(m.cpu.r[1], k.count) << k.mnemonic << " " << k.value;
    EXPECT_EQ(m.cpu.psr & kNZVC, k.flags) << k.mnemonic << " " << k.value;
  }
}

// Swap reverses the order of the bytes, while mirror reverses the bits inside each byte and leaves
// the bytes in place: 01 02 03 04 becomes 80 40 C0 20.
TEST(SwapAndMirror, ReorderBytesAndBitsWithoutFlags) {
  CpuMachine m;
  m.load(
      "swap %r1, %r9\n"
      "mirror %r2, %r9\n"
      "mirror %r3, %r10\n"
      "swap %r4, %r10\n");
  m.cpu.r[9] = 0x01020304;
  m.cpu.r[10] = 0x80F00001;
  // No result here is zero, so an instruction that set flags from its result would clear Z.
  m.cpu.psr = Z | C;
  m.run(4);
  EXPECT_EQ(m.cpu.r[1], 0x04030201u);
  EXPECT_EQ(m.cpu.r[2], 0x8040C020u);
  EXPECT_EQ(m.cpu.r[3], 0x010F0080u);
  EXPECT_EQ(m.cpu.r[4], 0x0100F080u);
  EXPECT_EQ(m.cpu.psr, Z | C);
}

}  // namespace

}  // namespace tavik
