/*
 * Checks the text that disassemble_word gives for single instruction words, and the full line that
 * Cpu::disassemble builds around that text. The word-level test walks a table of word, address and
 * expected text and needs no machine. The line-level tests set up a Bus with a Cpu on it, put
 * words into flash or internal RAM and compare address, raw word and text together. The last test
 * pins a side effect of that path: the word is fetched over the bus, so the cycle count moves on.
 */
#include "cpu/disassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cpu/cpu.h"

namespace tavik {

namespace {

// Rows are independent of each other, so they can be added or moved freely. The top three bits of
// the word are the class by which the table is grouped: 0x0D05 is in class 0, 0x4010 in class 2
// and 0xC123 in class 6.
struct Case {
  uint16_t word;
  // Matters where the text holds a branch target: 0x0D05 at 0x000100 gives 0x100 + 2 x 5 =
  // 0x00010A. The target is a full 32-bit sum and is not cut to 24 bits, so 0x1EFF at 0 shows as
  // 0xFFFFFFFE.
  uint32_t address;
  // A tab separates the mnemonic from its operands, and a text without operands has no trailing
  // tab.
  const char* text;
};

// One row per instruction shape, including the texts of undefined encodings.
const Case kCases[] = {
    // class 0: system, stack, traps
    {0x0000, 0xC00000, "nop"},
    {0x0100, 0xC00000, "nop"},  // the d bit is not shown outside the branch forms
    {0x0040, 0, "slp"},
    {0x0080, 0, "halt"},
    {0x00C0, 0, "?0a_0_3"},
    {0x0202, 0, "pushn\t%r2"},
    {0x024F, 0, "popn\t%r15"},
    {0x0280, 0, "?0a_1"},
    {0x02C3, 0, "jpr\t%r3"},
    {0x03C3, 0, "jpr.d\t%r3"},
    {0x0400, 0, "brk"},
    {0x0440, 0, "retd"},
    {0x04BF, 0, "int\t3"},  // only bits 1-0 are the trap number
    {0x04C0, 0, "reti"},
    {0x0605, 0, "call\t%r5"},
    {0x0705, 0, "call.d\t%r5"},
    {0x0640, 0, "ret"},
    {0x0740, 0, "ret.d"},
    {0x0684, 0, "jp\t%r4"},
    {0x0784, 0, "jp.d\t%r4"},
    {0x06C0, 0, "?0a_3_3"},
    // class 0: PC-relative branches, target = address + 2 x sign8
    {0x0D05, 0x000100, "jrlt.d\t0x00010A"},
    {0x0D05, 0xC01000, "jrlt.d\t0xC0100A"},
    {0x1EFF, 0xC00100, "jp\t0xC000FE"},
    {0x1EFF, 0x000000, "jp\t0xFFFFFFFE"},
    {0x087F, 0xC00000, "jrgt\t0xC000FE"},
    {0x0A80, 0xC00100, "jrge\t0xC00000"},
    {0x0E01, 0, "jrle\t0x000002"},
    {0x1000, 0x10, "jrugt\t0x000010"},
    {0x1201, 0x10, "jruge\t0x000012"},
    {0x1401, 0x10, "jrult\t0x000012"},
    {0x1601, 0x10, "jrule\t0x000012"},
    {0x1801, 0x10, "jreq\t0x000012"},
    {0x1B01, 0x10, "jrne.d\t0x000012"},
    {0x1D80, 0xC00100, "call.d\t0xC00000"},
    // class 1: loads and stores by register, register ALU
    {0x2012, 0, "ld.b\t%r2, [%r1]"},
    {0x2412, 0, "ld.ub\t%r2, [%r1]"},
    {0x2512, 0, "ld.ub\t%r2, [%r1]+"},
    {0x2812, 0, "ld.h\t%r2, [%r1]"},
    {0x2C12, 0, "ld.uh\t%r2, [%r1]"},
    {0x31FE, 0, "ld.w\t%r14, [%r15]+"},
    {0x3521, 0, "ld.b\t[%r2]+, %r1"},
    {0x3821, 0, "ld.h\t[%r2], %r1"},
    {0x3C21, 0, "ld.w\t[%r2], %r1"},
    {0x2312, 0, "ld.b\t%r2, [%r1]"},  // op2 3 is undefined but shown like op2 0
    {0x3F21, 0, "ld.w\t[%r2], %r1"},
    {0x2221, 0, "add\t%r1, %r2"},
    {0x2621, 0, "sub\t%r1, %r2"},
    {0x2A21, 0, "cmp\t%r1, %r2"},
    {0x2E21, 0, "ld.w\t%r1, %r2"},
    {0x3221, 0, "and\t%r1, %r2"},
    {0x3621, 0, "or\t%r1, %r2"},
    {0x3A21, 0, "xor\t%r1, %r2"},
    {0x3E21, 0, "not\t%r1, %r2"},
    // class 2: SP-relative, the 6-bit field sign-extended and scaled
    {0x4010, 0, "ld.b\t%r0, [%sp+1]"},
    {0x47F1, 0, "ld.ub\t%r1, [%sp+-1]"},
    {0x4FF0, 0, "ld.uh\t%r0, [%sp+-2]"},
    {0x5015, 0, "ld.w\t%r5, [%sp+4]"},
    {0x5403, 0, "st.b\t[%sp+0], %r3"},
    {0x5A03, 0, "st.h\t[%sp+-64], %r3"},
    {0x5DF3, 0, "st.w\t[%sp+124], %r3"},
    // class 3: immediate ALU, the field always shown sign-extended
    {0x63F1, 0, "add\t%r1, -1"},
    {0x65F1, 0, "sub\t%r1, 31"},
    {0x6A01, 0, "cmp\t%r1, -32"},
    {0x6C51, 0, "ld.w\t%r1, 5"},
    {0x7001, 0, "and\t%r1, 0"},
    {0x7401, 0, "or\t%r1, 0"},
    {0x7801, 0, "xor\t%r1, 0"},
    {0x7C01, 0, "not\t%r1, 0"},
    // class 4: SP adjust in bytes, shifts, scans, divisions
    {0x8001, 0, "add\t%sp, 4"},
    {0x87FF, 0, "sub\t%sp, 4092"},
    {0x88F1, 0, "srl\t%r1, 15"},
    {0x8921, 0, "srl\t%r1, %r2"},
    {0x8C31, 0, "sll\t%r1, 3"},
    {0x9031, 0, "sra\t%r1, 3"},
    {0x9431, 0, "sla\t%r1, 3"},
    {0x9831, 0, "rr\t%r1, 3"},
    {0x9D21, 0, "rl\t%r1, %r2"},
    {0x8A21, 0, "scan0\t%r1, %r2"},
    {0x8E21, 0, "scan1\t%r1, %r2"},
    {0x9221, 0, "swap\t%r1, %r2"},
    {0x9621, 0, "mirror\t%r1, %r2"},
    {0x9A21, 0, "?\t%r1, %r2"},
    {0x8B20, 0, "div0s\t%r2"},
    {0x8F2F, 0, "div0u\t%r2"},
    {0x9320, 0, "div1\t%r2"},
    {0x9720, 0, "div2s\t%r2"},
    {0x9B20, 0, "div3s\t%r2"},
    {0x9F00, 0, "?\t%r0"},
    // class 5
    {0xA020, 0, "ld.w\t%psr, %r2"},
    {0xA021, 0, "ld.w\t%sp, %r2"},
    {0xA02E, 0, "ld.w\t%alr, %r2"},  // bits 1-0 select the special register
    {0xA023, 0, "ld.w\t%ahr, %r2"},
    {0xA4F1, 0, "ld.w\t%r1, %ahr"},  // bits 5-4 select it here
    {0xA8F5, 0, "btst\t[%r15], 5"},
    {0xAC2F, 0, "bclr\t[%r2], 7"},
    {0xB020, 0, "bset\t[%r2], 0"},
    {0xB421, 0, "bnot\t[%r2], 1"},
    {0xB821, 0, "adc\t%r1, %r2"},
    {0xBC21, 0, "sbc\t%r1, %r2"},
    {0xA121, 0, "ld.b\t%r1, %r2"},
    {0xA521, 0, "ld.ub\t%r1, %r2"},
    {0xA921, 0, "ld.h\t%r1, %r2"},
    {0xAD21, 0, "ld.uh\t%r1, %r2"},
    {0xB500, 0, "?5_51"},
    {0xBD00, 0, "?5_71"},
    {0xA221, 0, "mlt.h\t%r1, %r2"},
    {0xA621, 0, "mltu.h\t%r1, %r2"},
    {0xAA21, 0, "mlt.w\t%r1, %r2"},
    {0xAE21, 0, "mltu.w\t%r1, %r2"},
    {0xB200, 0, "mac\t%r0"},
    {0xB2F3, 0, "mac\t%r15"},
    {0xB600, 0, "?5_52"},
    {0xA300, 0, "?5_03"},
    {0xB300, 0, "?5_43"},
    // classes 6 and 7
    {0xC123, 0, "ext\t291"},
    {0xDFFF, 0, "ext\t8191"},
    {0xE000, 0, "?cls7"},
    {0xFFFF, 0, "?cls7"},
};

TEST(DisassembleWord, TextOfEveryInstructionShape) {
  for (const Case& c : kCases) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists the bad
    // rows together.
    EXPECT_EQ(disassemble_word(c.word, c.address), c.text)
        << std::hex << "word 0x" << c.word << " at 0x" << c.address;
  }
}

struct CpuDisassembleTest : ::testing::Test {
  Bus bus{0x40000, 0x80000};
  // Must stay below bus: members are initialised in the order of their declaration, and this
  // initialiser uses the bus.
  Cpu cpu{bus};
};

// The image is in little-endian bytes, so 05 0D is the word 0x0D05. Image offset 0 appears at
// 0xC00000, which puts the branch at 0xC00002 and its target at 0xC00002 + 2 x 5 = 0xC0000C.
TEST_F(CpuDisassembleTest, LineQuotesAddressWordAndTextFromFlash) {
  const uint8_t image[] = {0x00, 0x00, 0x05, 0x0D};  // nop; jrlt.d +5
  bus.flash->load_image(0, image, sizeof image);
  EXPECT_EQ(cpu.disassemble(0xC00000), "0xC00000: 0000  nop");
  EXPECT_EQ(cpu.disassemble(0xC00002), "0xC00002: 0D05  jrlt.d\t0xC0000C");
}

// The words go in as 16-bit values here, so the test has no byte order to mind. An undefined word
// still yields a complete line with its address and raw value.
TEST_F(CpuDisassembleTest, LineFromInternalRamPadsAddressToSixDigits) {
  bus.write16(0x100, 0x3C21);
  bus.write16(0x102, 0xE000);
  EXPECT_EQ(cpu.disassemble(0x100), "0x000100: 3C21  ld.w\t[%r2], %r1");
  EXPECT_EQ(cpu.disassemble(0x102), "0x000102: E000  ?cls7");
}

TEST_F(CpuDisassembleTest, FetchCostsItsUsualCycles) {
  // Compared as a difference, so cycles counted earlier do not matter. One flash halfword costs
  // its wait states plus one, which means that disassembling in the middle of a timed run shifts
  // the timing.
  const uint32_t before = bus.cycles;
  cpu.disassemble(0xC00000);
  EXPECT_EQ(bus.cycles - before, bus.flash_wait + 1);
}

}  // namespace

}  // namespace tavik
