/*
 * Checks the assembler from three sides: its bytes against expected ones, its output run on the
 * emulated processor, and its messages against their exact wording. Many tests are tables fed
 * through one loop, which asserts success or the number of errors before it looks at the details.
 * words_of, le32 and branch_target read the output back without the assembler's help, and
 * RunMachine assembles a source, copies it into memory and steps it to its halt. The last tests
 * use real files in temporary directories and the tavik-as command, whose files are compared with
 * what the library functions return.
 */
#include "tools/as/assembler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "memory/bus.h"
#include "machine/pfi_loader.h"
#include "tests/support/capture_sink.h"
#include "tests/support/command.h"

namespace tavik {

namespace {

using tavik_as::assemble;
using tavik_as::assemble_image;
using tavik_as::Program;

// Instructions are 16-bit words with the low byte first, so the bytes 01 C0 become 0xC001. A
// single byte left over at the end is ignored.
std::vector<uint16_t> words_of(const Program& p) {
  std::vector<uint16_t> w;
  for (size_t i = 0; i + 1 < p.image.size(); i += 2) w.push_back(static_cast<uint16_t>(p.image[i] | p.image[i + 1] << 8));
  return w;
}

// Needs four bytes from `at` on. The top byte is widened before its shift, because a value such as
// 0x80 shifted by 24 does not fit a signed int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Where a branch word at `at`, after the prefixes `e`, goes (the processor's rule).
uint32_t branch_target(uint32_t at, const std::vector<uint16_t>& e, uint16_t branch) {
  // Without a prefix the low byte is the whole distance, counted in words and signed: 0xFF is one
  // word back and 0x7F is 127 words ahead.
  const int32_t sign8 = static_cast<int8_t>(branch & 0xFF);
  int64_t d;
  if (e.empty()) {
    d = sign8;
  } else if (e.size() == 1) {
    // One prefix puts its 13 bits above the branch's 8, which makes a 21-bit number with its sign
    // in bit 20. The byte alone no longer has a sign: 0x80 under a zero prefix means 128 words
    // ahead, not 128 back.
    const uint32_t v = (e[0] & 0x1FFFu) << 8 | (branch & 0xFF);
    d = (v & 0x100000) ? static_cast<int64_t>(v) - 0x200000 : v;
  } else {
    // With two prefixes the first supplies only its upper 10 bits, so the distance has 10 + 13 + 8
    // = 31 bits and its sign in bit 30.
    const uint32_t v = ((e[0] & 0x1FFFu) >> 3) << 21 | (e[1] & 0x1FFFu) << 8 | (branch & 0xFF);
    d = (v & 0x40000000) ? static_cast<int64_t>(v) - 0x80000000LL : v;
  }
  // The distance counts from the branch word itself, not from its prefixes or from the next
  // instruction, so callers must pass that word's address. The sum is cut to 32 bits.
  return static_cast<uint32_t>(at + 2 * d);
}

// ---------------------------------------------------------------------------
// Encodings

struct EncodingCase {
  const char* text;
  std::vector<uint16_t> words;
};

TEST(AssemblerEncoding, EveryFamilyAndTheWideForms) {
  // The wide rows show how a value is split. 1000 is 15 * 64 + 40, so add gets the prefix 0xC00F
  // and 40 in its six-bit field. The field of ld.w is signed, so 32 already needs a prefix where
  // add takes 63 without one. A word offset from %sp is stored divided by 4, so 4 becomes 1; 2
  // cannot be divided and goes unscaled behind an empty prefix. 0xFFFFFFFF and -1 are the same 32
  // bits for cmp and share one word. li takes three words even for 0.
  const EncodingCase cases[] = {
      // class 0
      {"nop", {0x0000}},
      {"slp", {0x0040}},
      {"halt", {0x0080}},
      {"brk", {0x0400}},
      {"retd", {0x0440}},
      {"reti", {0x04C0}},
      {"ret", {0x0640}},
      {"ret.d", {0x0740}},
      {"pushn %r2", {0x0202}},
      {"popn\t%r15", {0x024F}},
      {"int 3", {0x0483}},
      {"call %r5", {0x0605}},
      {"call.d %r5", {0x0705}},
      {"jp %r4", {0x0684}},
      {"JRNE.D 0xC00004", {0x1B02}},  // mnemonics and registers in any case
      {"jrgt 0xC000FE", {0x087F}},
      {"call 0xC00000", {0x1C00}},
      // class 1
      {"ld.ub %r2, [%r1]", {0x2412}},
      {"ld.ub %r2,[%r1]+", {0x2512}},
      {"ld.w [%r2], %r1", {0x3C21}},
      {"ld.b [%r2]+, %r1", {0x3521}},
      {"st.h [%r2], %r1", {0x3821}},
      {"ld.w %r4, [%r1+0x40]", {0xC040, 0x3014}},
      {"ld.w %r4, [ %R1 + 0x2000 ]", {0xC001, 0xC000, 0x3014}},
      {"cmp %r1, %r2", {0x2A21}},
      {"ld.w %r1, %r2", {0x2E21}},
      {"not %r1, %r2", {0x3E21}},
      // class 2: scaled field, prefixed offsets (unscaled)
      {"ld.w %r5, [%sp+4]", {0x5015}},
      {"ld.w %r5, [%sp]", {0x5005}},
      {"st.w [%sp+124], %r3", {0x5DF3}},
      {"ld.w [%sp+4], %r3", {0x5C13}},
      {"ld.w %r5, [%sp+2]", {0xC000, 0x5025}},
      {"ld.w %r5, [%sp+256]", {0xC004, 0x5005}},
      {"st.b [%sp+0x80000], %r1", {0xC001, 0xC000, 0x5401}},
      // class 3
      {"add %r1, 63", {0x63F1}},
      {"add %r1, 1000", {0xC00F, 0x6281}},
      {"sub %r1, 0x80000", {0xC001, 0xC000, 0x6401}},
      {"cmp %r3, -1", {0x6BF3}},
      {"cmp %r3, 0xFFFFFFFF", {0x6BF3}},
      {"ld.w %r1, 32", {0xC000, 0x6E01}},
      {"ld.w %r1, -33", {0xDFFF, 0x6DF1}},
      {"and %r1, 0x40000", {0xC000, 0xD000, 0x7001}},
      // class 4
      {"add %sp, 4", {0x8001}},
      {"sub %sp, 4092", {0x87FF}},
      {"srl %r1, 8", {0x88F1 - 0x70}},
      {"sll %r0, 0", {0x8C00}},
      {"rl %r1, %r2", {0x9D21}},
      {"mirror %r1, %r2", {0x9621}},
      {"div0s %r2", {0x8B20}},
      {"div3s", {0x9B00}},
      // class 5
      {"ld.w %sp, %r2", {0xA021}},
      {"ld.w %r1, %ahr", {0xA431}},
      {"btst [%r15], 5", {0xA8F5}},
      {"bset [%r2+3], 0", {0xC003, 0xB020}},
      {"adc %r1, %r2", {0xB821}},
      {"ld.uh %r1, %r2", {0xAD21}},
      {"mltu.w %r1, %r2", {0xAE21}},
      {"mac %r15", {0xB2F0}},
      // class 6 and li
      {"ext 291", {0xC123}},
      // after an ext written in the source the field holds the low 6 bits, unscaled
      {"ext 1\nadd %r1, 5", {0xC001, 0x6051}},
      {"ext 1\nld.w %r1, [%sp+4]", {0xC001, 0x5041}},
      {"ext 1\nld.w %r1, 63", {0xC001, 0x6FF1}},
      {"li %r3, 0x12345678", {0xC246, 0xD159, 0x6F83}},
      {"li %r0, -1", {0xDFFF, 0xDFFF, 0x6FF0}},
      {"li %r0, 0", {0xC000, 0xC000, 0x6C00}},
  };
  for (const EncodingCase& c : cases) {
    // The origin matters to the rows that branch to absolute addresses: from here 0xC000FE is 0x7F
    // words away, the farthest that one word reaches forward.
    const Program p = assemble(c.text, 0xC00000);
    ASSERT_TRUE(p.ok()) << c.text << "\n" << p.error_text();
    EXPECT_EQ(words_of(p), c.words) << c.text;
  }
}

// The disassembler's text, read in the mode made for it: the one-word add/sub
// immediate and [%sp+N] shown sign-extended name the field's upper half, the
// shift field takes 0..15 and a field after an ext is read as shown.
TEST(AssemblerEncoding, DisassemblerSyntaxMode) {
  // -1 stands for field value 63, so the first row gives the same word as add %r1, 63 in the
  // normal syntax. Stack offsets are divided by the size of the access before that: -64 for a
  // halfword is -32, which is field value 32. After an ext the number shown is still read this way
  // and no further prefix is added.
  const EncodingCase cases[] = {
      {"add %r1, -1", {0x63F1}},
      {"sub %r2, -32", {0x6602}},
      {"ld.uh %r0, [%sp+-2]", {0x4FF0}},
      {"st.h [%sp+-64], %r3", {0x5A03}},
      {"srl %r1, 15", {0x88F1}},
      {"add %r1, 1000", {0xC00F, 0x6281}},  // wide values still get their prefixes
      {"ext 0x7FF\nadd %r1, -1", {0xC7FF, 0x63F1}},
      {"ext 0\nld.uh %r0, [%sp+-2]", {0xC000, 0x4FF0}},
  };
  tavik_as::Options disasm;
  disasm.disasm_syntax = true;
  // The mode can be switched on by the option or from inside the source, and both ways must give
  // the same words.
  for (const EncodingCase& c : cases) {
    const Program by_option = assemble(c.text, 0xC00000, {}, disasm);
    ASSERT_TRUE(by_option.ok()) << c.text << "\n" << by_option.error_text();
    EXPECT_EQ(words_of(by_option), c.words) << c.text;
    const Program by_directive = assemble(std::string(".syntax disasm\n") + c.text);
    ASSERT_TRUE(by_directive.ok()) << c.text << "\n" << by_directive.error_text();
    EXPECT_EQ(words_of(by_directive), c.words) << c.text;
  }
}

// The prefixed forms do on the processor what their text says.
struct RunMachine {
  // The bus stands before the processor because the processor is built on a reference to it, and
  // members are built in the order they are declared.
  Bus bus{0x40000, 0x80000};
  Cpu cpu{bus};
  CaptureSink sink;
  Program program;

  // Processor and bus report to the same sink, so run needs to check only one list to catch a
  // complaint from either.
  RunMachine() {
    cpu.sink = &sink;
    bus.sink = &sink;
  }
  // Runs a source that is expected to halt without a fault and without a single diagnostic. The
  // program is kept in a member so that a test can look up its labels afterwards. The limit on
  // steps turns a program that never halts into a failed assertion instead of a test that hangs.
  void run(const std::string& source, uint32_t origin = 0x1000, int limit = 2000) {
    program = assemble(source, origin);
    ASSERT_TRUE(program.ok()) << source << "\n" << program.error_text();
    for (size_t i = 0; i < program.image.size(); ++i) {
      bus.write8(origin + static_cast<uint32_t>(i), program.image[i]);
    }
    // Execution starts at the first byte of the source. No reset is made, so no vector is needed
    // in front of the code.
    cpu.pc = origin;
    for (int i = 0; i < limit && !cpu.halted; ++i) cpu.step();
    ASSERT_TRUE(cpu.halted) << source;
    ASSERT_FALSE(cpu.faulted) << source;
    ASSERT_TRUE(sink.reports.empty()) << source << sink.reports[0].message;
  }
};

TEST(AssemblerOnTheProcessor, WideImmediatesLoadTheWrittenValue) {
  // The values lie on both sides of each change in length. 31 and -32 are the last that fit the
  // signed six-bit field, and 32 and -33 the first that do not. 0x3FFFF and -0x40000 are the ends
  // of the 19 bits that one prefix gives, and 0x40000 needs a second. 0xDEADBEEF is above the
  // signed range and must be accepted as an unsigned value.
  const int64_t values[] = {0, 31, -32, 32, -33, 0x3FFFF, -0x40000, 0x40000, 0x7FFFFFFF,
                            -0x80000000LL, 0xDEADBEEF, 0x12345678};
  for (int64_t v : values) {
    // and starts from -1 and or from 0, so that either leaves exactly the immediate in the
    // register and the one check below serves for the four forms. The doubled percent signs are
    // for snprintf, which leaves one for the register name.
    for (const char* form : {"li %%r1, %lld\nhalt\n", "ld.w %%r1, %lld\nhalt\n",
                             "ld.w %%r1, -1\nand %%r1, %lld\nhalt\n",
                             "ld.w %%r1, 0\nor %%r1, %lld\nhalt\n"}) {
      char source[128];
      std::snprintf(source, sizeof source, form, static_cast<long long>(v));
      RunMachine m;
      m.run(source);
      // Negative values are compared as their 32-bit pattern: -33 must leave 0xFFFFFFDF in the
      // register.
      EXPECT_EQ(m.cpu.r[1], static_cast<uint32_t>(v)) << source;
    }
  }
}

TEST(AssemblerOnTheProcessor, WideAddAndSubtract) {
  // Here the six-bit field is unsigned: 63 fits one word, 64 needs a prefix, 0x7FFFF is the last
  // value for one prefix and 0x80000 takes two.
  for (uint32_t v : {63u, 64u, 1000u, 0x7FFFFu, 0x80000u, 0x12345678u, 0xFFFFFFFFu}) {
    RunMachine m;
    m.run("ld.w %r1, 100\nld.w %r2, 100\nadd %r1, " + std::to_string(v) + "\nsub %r2, " +
          std::to_string(v) + "\nhalt\n");
    // The sums wrap at 32 bits as the processor's do: with 0xFFFFFFFF the addition leaves 99 and
    // the subtraction 101.
    EXPECT_EQ(m.cpu.r[1], 100u + v) << v;
    EXPECT_EQ(m.cpu.r[2], 100u - v) << v;
  }
}

TEST(AssemblerOnTheProcessor, OffsetsFromSpAndFromARegister) {
  // SP = 0: the byte at N, in internal RAM (clear of the code at 0x1000) or SRAM.
  for (uint32_t n : {0u, 1u, 63u, 64u, 200u, 0x1800u, 0x100000u, 0x100123u}) {
    RunMachine m;
    m.bus.write8(n, 0x5A);
    // %sp takes its value from a register only, so the zero goes through %r3 first.
    m.run("ld.w %r3, 0\nld.w %sp, %r3\nld.ub %r1, [%sp+" + std::to_string(n) + "]\nhalt\n");
    EXPECT_EQ(m.cpu.r[1], 0x5Au) << n;
  }
  // R2 = the start of SRAM; the offset is never sign-extended.
  for (uint32_t n : {0u, 5u, 0x1FFFu, 0x2000u, 0x3FFFFu}) {
    RunMachine m;
    m.bus.write8(0x100000 + n, 0xA5);
    // 0x1FFF sets all 13 bits of a single prefix and would read as a negative number if it were
    // sign-extended. 0x2000 is the first offset that needs two prefixes, and 0x3FFFF reaches the
    // last byte of the 256 KiB of SRAM.
    m.run("li %r2, 0x100000\nld.ub %r4, [%r2+" + std::to_string(n) + "]\nhalt\n");
    EXPECT_EQ(m.cpu.r[4], 0xA5u) << n;
  }
  RunMachine m;
  // The word is placed where field value 63 should lead with %sp at 0x100: 63 * 4 = 252 bytes
  // above it, at 0x1FC.
  m.bus.write32(0x100 + 252, 0x11223344);
  // In the disassembler's syntax a negative offset names the field's upper half.
  m.run(".syntax disasm\nld.w %r3, 0x100\nld.w %sp, %r3\nld.w %r1, [%sp+-4]\nhalt\n");  // field 63: SP + 252
  EXPECT_EQ(m.cpu.r[1], 0x11223344u);
}

TEST(AssemblerOnTheProcessor, FarBranchesAndCallsArrive) {
  {
    RunMachine m;
    // The 1000 bytes between the branch and its target are too far for one word. Only the path
    // through far leaves 6; a branch not taken would leave 5.
    m.run("ld.w %r1, 1\ncmp %r1, 1\njreq far\nld.w %r2, 5\nhalt\n.space 1000\nfar: ld.w %r2, 6\nhalt\n");
    EXPECT_EQ(m.cpu.r[2], 6u);
  }
  {
    RunMachine m;  // backward over 400 bytes of nop
    // The filler is zeros, and 0x0000 is nop, so the processor walks through 200 of them and then
    // has to jump back over them.
    m.run("jp fwd\nback: ld.w %r1, 9\nhalt\nfwd: .space 400\njp back\n");
    EXPECT_EQ(m.cpu.r[1], 9u);
  }
  {
    RunMachine m;
    // call needs a stack for the return address, so %sp is first set to 0x800, below the code.
    m.run("ld.w %r3, 0x800\nld.w %sp, %r3\ncall sub\nhalt\n.space 600\nsub: ld.w %r3, 3\nret\n");
    EXPECT_EQ(m.cpu.r[3], 3u);
    // The 600 bytes of filler begin right after the halt, so the address of sub less 600 is where
    // the processor stands once it has returned and halted.
    EXPECT_EQ(m.cpu.pc, m.program.labels.at("sub") - 600);  // just after the halt
  }
  {
    RunMachine m;  // internal RAM to flash: two prefixes
    // The target is assembled by itself for its address in flash and loaded at offset 0x10 from
    // the start of flash. The code in RAM has no halt of its own, so the run ends only if the jump
    // arrives.
    const Program far = assemble("ld.w %r1, 7\nhalt\n", 0xC00010);
    m.bus.flash->load_image(0x10, far.image.data(), static_cast<uint32_t>(far.image.size()));
    m.run("jp 0xC00010\n");
    EXPECT_EQ(m.cpu.r[1], 7u);
  }
}

// ---------------------------------------------------------------------------
// Labels and branch sizes

TEST(AssemblerLabels, ForwardAndBackwardReferences) {
  // The branches here are short enough for one word, so the word indices below follow the lines:
  // jrne is word 1 at 0xC00002 and jp is word 2 at 0xC00004, two words before bottom. Two labels
  // on one line share the address of what follows them.
  const Program p = assemble(
      "top: nop\n"
      "     jrne top          ; backward\n"
      "     jp   bottom       ; forward\n"
      "a: b:\n"
      "     nop\n"
      "bottom: ld.w %r1, bottom\n");
  ASSERT_TRUE(p.ok()) << p.error_text();
  EXPECT_EQ(p.labels.at("top"), 0xC00000u);
  EXPECT_EQ(p.labels.at("a"), 0xC00006u);
  EXPECT_EQ(p.labels.at("b"), 0xC00006u);
  EXPECT_EQ(p.labels.at("bottom"), 0xC00008u);
  const auto w = words_of(p);
  EXPECT_EQ(w[1], 0x1AFF);  // jrne -1
  EXPECT_EQ(w[2], 0x1E02);  // jp +2
  // ld.w %r1, 0xC00008 needs two prefixes.
  EXPECT_EQ(w.size(), 4u + 3u);
}

TEST(AssemblerLabels, BranchesGrowPrefixesOnlyWhereNeeded) {
  // The three jumps take one, two and three words, which puts near at 0xC0000C. From the second
  // jump to mid there are 154 words, more than the 127 that one word reaches, and far lies 2 MiB
  // further on, beyond a single prefix.
  const Program p = assemble(
      "jp near\n"
      "jp mid\n"          // 1 prefix
      "jp far\n"          // 2 prefixes
      "near: .space 300\n"
      "mid: .space 0x200000\n"
      "far: nop\n");
  ASSERT_TRUE(p.ok()) << p.error_text();
  const auto w = words_of(p);
  EXPECT_EQ(w[0] & 0xFF00, 0x1E00);
  // The top three bits 110 mark an ext word, and the upper byte 0x1E marks jp. Together these
  // checks fix both the number of prefixes and their place before the branch.
  EXPECT_EQ(w[1] & 0xE000, 0xC000);
  EXPECT_EQ(w[2] & 0xFF00, 0x1E00);
  EXPECT_EQ(w[3] & 0xE000, 0xC000);
  EXPECT_EQ(w[4] & 0xE000, 0xC000);
  EXPECT_EQ(w[5] & 0xFF00, 0x1E00);
  // Each address given is that of the jump word after its prefixes: the second jump begins at
  // 0xC00002 but its own word is at 0xC00004.
  EXPECT_EQ(branch_target(0xC00000, {}, w[0]), p.labels.at("near"));
  EXPECT_EQ(branch_target(0xC00004, {w[1]}, w[2]), p.labels.at("mid"));
  EXPECT_EQ(branch_target(0xC0000A, {w[3], w[4]}, w[5]), p.labels.at("far"));
}

TEST(AssemblerLabels, GrowthThatPushesAnotherBranchOutOfRangeSettles) {
  // The first jp reaches `edge` in one word only while the second stays one
  // word; the second needs a prefix, which moves `edge` one word further.
  const Program p = assemble(
      "jp edge\n"
      "jp far\n"
      ".space 250\n"
      "edge: nop\n"
      ".space 1000\n"
      "far: nop\n");
  ASSERT_TRUE(p.ok()) << p.error_text();
  const auto w = words_of(p);
  // With both jumps in one word, edge would be at 0xC000FE, exactly 127 words away. The second
  // jump's prefix moves it to 128, so the first needs a prefix as well and edge ends at 0xC00102.
  // An assembler that fixed sizes in one pass would leave the first jump out of range.
  ASSERT_EQ(w[0] & 0xE000, 0xC000);
  EXPECT_EQ(branch_target(0xC00002, {w[0]}, w[1]), p.labels.at("edge"));
  ASSERT_EQ(w[2] & 0xE000, 0xC000);
  EXPECT_EQ(branch_target(0xC00006, {w[2]}, w[3]), p.labels.at("far"));
  EXPECT_EQ(p.labels.at("edge"), 0xC00008u + 250);
}

TEST(AssemblerLabels, AnExplicitExtIsKeptAndTheBranchStaysOneWord) {
  const Program p = assemble("ext 1\nhere: jp here\n");
  ASSERT_TRUE(p.ok()) << p.error_text();
  // The branch holds the distance 0 in its own byte. An ext in the source stands as it is written,
  // and the assembler neither changes it nor adds another.
  EXPECT_EQ(words_of(p), (std::vector<uint16_t>{0xC001, 0x1E00}));
}

// ---------------------------------------------------------------------------
// Directives and syntax

TEST(AssemblerDirectives, DataSpaceAlignOrgAndEqu) {
  // COUNT is used before LAST is defined at the very end, so its value 7 can only be filled in
  // once the whole source has been read. The three bytes at the start leave one byte of padding
  // before data, which lands at 0x1004.
  const Program q = assemble(
      "        .equ  COUNT, LAST - 1     // forward reference\n"
      "        .byte 1, -1, 0x7F\n"
      "        .align 4\n"
      "data:   .word data, -2, COUNT\n"
      "        .half 0xBEEF\n"
      "        .space 3, 0xAA\n"
      "        .org 0x1030\n"
      "here:   .word .                   # the current address\n"
      "        .equ  LAST, 8\n",
      0x1000);
  ASSERT_TRUE(q.ok()) << q.error_text();
  const std::vector<uint8_t> expected_head = {1, 0xFF, 0x7F, 0,        // bytes, align pad 0
                                              0x04, 0x10, 0, 0,        // data
                                              0xFE, 0xFF, 0xFF, 0xFF,  // -2
                                              7, 0, 0, 0,              // COUNT
                                              0xEF, 0xBE,              // half
                                              0xAA, 0xAA, 0xAA};       // space
  ASSERT_EQ(q.image.size(), 0x34u);
  EXPECT_EQ(std::vector<uint8_t>(q.image.begin(), q.image.begin() + expected_head.size()), expected_head);
  // The data ends after 21 bytes and .org continues at offset 0x30. The gap is filled with 0xFF,
  // unlike the padding of .align, which is 0.
  for (size_t i = expected_head.size(); i < 0x30; ++i) EXPECT_EQ(q.image[i], 0xFF) << "gap left by .org";
  // The dot stands for the address of the .word itself, not for the one after it.
  EXPECT_EQ(le32(q.image, 0x30), 0x1030u);
  EXPECT_EQ(q.labels.at("here"), 0x1030u);
  EXPECT_EQ(q.labels.count("COUNT"), 0u) << "constants are not labels";
}

TEST(AssemblerDirectives, CommentsBlankLinesAndEmptyInput) {
  EXPECT_TRUE(assemble("").ok());
  EXPECT_TRUE(assemble("").image.empty());
  // The last line ends in a carriage return and a line feed, so sources with such line ends must
  // read the same.
  const Program p = assemble("\n  ; only comments\n# here\n// and here\n\tnop ; trailing\r\n");
  ASSERT_TRUE(p.ok()) << p.error_text();
  EXPECT_EQ(words_of(p), std::vector<uint16_t>{0x0000});
}

// ---------------------------------------------------------------------------
// Expressions, data and symbols

TEST(AssemblerExpressions, COperatorsPrecedenceAndLiterals) {
  struct Case {
    const char* expr;
    int64_t value;
  };
  // Two rows traced by the order of operators: 0xF0 & 0x3C is 0x30, and ^ 0x0F makes it 0x3F. In 1
  // | 2 ^ 3 & 4, the 3 & 4 gives 0, 2 ^ 0 gives 2, and 1 | 2 gives 3. Values are wider than 32
  // bits while they are computed, so 0x80000000 is positive and shifts down to 1, while -1 keeps
  // its sign when it is shifted.
  const Case cases[] = {
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"-7 / 2", -3},  // C: division truncates towards zero
      {"-7 % 3", -1},
      {"1 + 2 << 3", 24},  // + binds tighter than <<
      {"1 << 4 | 1", 17},
      {"0xF0 & 0x3C ^ 0x0F", 0x3F},  // & before ^
      {"1 | 2 ^ 3 & 4", 3},          // & before ^ before |
      {"~0", -1},
      {"!0 + !5", 1},
      {"-1 >> 1", -1},  // arithmetic
      {"0x80000000 >> 31", 1},
      {"3 < 4", 1},
      {"4 <= 3", 0},
      {"5 > 4 == 1", 1},  // comparison before equality
      {"2 != 2 || 3 >= 3", 1},
      {"1 && 0", 0},
      {"0b101 + 0x1f", 36},
      {"'A'", 65},
      {"'\\n' + '\\t'", 19},
      {"'\\x41' + '\\101'", 130},
      {"'\\''", 39},
      {"'\\\\'", 92},
      {"';' + ','", 103},  // neither a comment nor an operand separator
      {"'#'", 35},
      {". - 0xC00000", 0},
      {"K * 2", 42},  // K is defined below
  };
  for (const Case& c : cases) {
    // K is defined after the .word in each source, which makes the last row a forward reference
    // and does no harm to the others.
    const std::string source = std::string(".word ") + c.expr + "\nK = 21\n";
    const Program p = assemble(source);
    ASSERT_TRUE(p.ok()) << source << p.error_text();
    // Negative results are compared as the 32 bits that .word stores, so -3 is expected as
    // 0xFFFFFFFD.
    EXPECT_EQ(le32(p.image, 0), static_cast<uint32_t>(c.value)) << c.expr;
  }
}

TEST(AssemblerDirectives, StringsFillAndTheAlignFamily) {
  struct Case {
    const char* source;
    std::vector<uint8_t> bytes;
  };
  // .fill takes a count, a size and a value, and with the count alone it places single zero bytes.
  // .balign takes the alignment in bytes and .p2align as a power of two, so 4 and 2 both ask for
  // multiples of 4 and add three bytes after the first. Comment signs and commas inside a string
  // are plain text, and \177 and \x7f are the same byte in octal and hex.
  const Case cases[] = {
      {".ascii \"ab\\n\", \"c\"", {'a', 'b', '\n', 'c'}},
      {".asciz \"hi\"", {'h', 'i', 0}},
      {".string \"x;y#z//,\\\"\"  ; comment", {'x', ';', 'y', '#', 'z', '/', '/', ',', '"', 0}},
      {".byte \"AB\", 0, 'C', -1", {'A', 'B', 0, 'C', 0xFF}},
      {".ascii \"\\0\\177\\x7f\\e\"", {0, 0x7F, 0x7F, 0x1B}},
      {".fill 3, 2, 0x1234", {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
      {".fill 2", {0, 0}},
      {".byte 1\n.balign 4, 0xAA\n.byte 2", {1, 0xAA, 0xAA, 0xAA, 2}},
      {".byte 1\n.p2align 2\n.byte 2", {1, 0, 0, 0, 2}},
      {".skip 2, 7\n.short 0x102\n.long -2", {7, 7, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    const Program p = assemble(c.source);
    ASSERT_TRUE(p.ok()) << c.source << "\n" << p.error_text();
    EXPECT_EQ(p.image, c.bytes) << c.source;
  }
}

TEST(AssemblerSymbols, ConstantsTakeTheLatestDefinitionBeforeTheirUse) {
  // N holds 1, then 1 + 1 = 2, then 2 * 10 = 20, and each .word keeps the value in force on its
  // own line. E has no earlier LATER to use, so it takes the one below and becomes 6.
  const Program p = assemble(
      "N = 1\n"
      ".word N\n"
      "N = N + 1\n"
      ".word N\n"
      ".set N, N * 10\n"
      ".word N\n"
      ".equ E, LATER + 1   ; before LATER's only definition: that one\n"
      ".word E\n"
      "LATER = 5\n");
  ASSERT_TRUE(p.ok()) << p.error_text();
  EXPECT_EQ(le32(p.image, 0), 1u);
  EXPECT_EQ(le32(p.image, 4), 2u);
  EXPECT_EQ(le32(p.image, 8), 20u);
  EXPECT_EQ(le32(p.image, 12), 6u);
}

TEST(AssemblerLabels, NumericLocalLabelsAndScopedDotLabels) {
  const Program p = assemble(
      "1:      nop\n"         // 0xC00000
      "        jp 1f\n"       // -> 0xC00006
      "        jp 1b\n"       // -> 0xC00000
      "1:      jp 1b\n"       // -> itself
      "first:  nop\n"         // 0xC00008
      ".loop:  jp .loop\n"    // first.loop
      "second: jp .loop\n"    // second.loop, below
      ".loop:  jp first.loop\n");
  ASSERT_TRUE(p.ok()) << p.error_text();
  const auto w = words_of(p);
  EXPECT_EQ(branch_target(0xC00002, {}, w[1]), 0xC00006u);
  EXPECT_EQ(branch_target(0xC00004, {}, w[2]), 0xC00000u);
  EXPECT_EQ(branch_target(0xC00006, {}, w[3]), 0xC00006u);
  EXPECT_EQ(p.labels.at("first.loop"), 0xC0000Au);
  EXPECT_EQ(p.labels.at("second.loop"), 0xC0000Eu);
  // The same name .loop leads to two places: under first it means the jump itself at 0xC0000A, and
  // under second the one at 0xC0000E. The full name first.loop reaches back across the scope.
  EXPECT_EQ(branch_target(0xC0000A, {}, w[5]), 0xC0000Au);
  EXPECT_EQ(branch_target(0xC0000C, {}, w[6]), 0xC0000Eu);
  EXPECT_EQ(branch_target(0xC0000E, {}, w[7]), 0xC0000Au);
  // Numeric labels appear in the labels (and the map) under "NUMBER@LINE".
  EXPECT_EQ(p.labels.at("1@1"), 0xC00000u);
  EXPECT_EQ(p.labels.at("1@4"), 0xC00006u);
}

// ---------------------------------------------------------------------------
// Images: reset vector and .pfi wrapping

TEST(AssemblerImage, ResetVectorConvention) {
  struct Case {
    const char* source;
    uint32_t vector;
    size_t code_at;  // offset of the first source byte in the image
  };
  // If the source leaves the first four bytes free, the vector is put there. It points to start
  // when that label exists and otherwise to the first instruction, so nop at 0xC00004 or start two
  // bytes later. A source that writes those bytes itself keeps its own vector. With code placed by
  // .org at 0xC00100 the vector still stands at the front, far from the code.
  const Case cases[] = {
      {"nop\nhalt\n", 0xC00004, 4},
      {"nop\nstart: halt\n", 0xC00006, 4},
      {".org 0xC00000\n.word main\nmain: halt\n", 0xC00004, 0},
      {".org 0xC00100\nhalt\n", 0xC00100, 0x100},
      {".org 0xC00100\nhalt\nstart: nop\n", 0xC00102, 0x100},
  };
  for (const Case& c : cases) {
    const Program p = assemble_image(c.source);
    ASSERT_TRUE(p.ok()) << c.source << p.error_text();
    EXPECT_EQ(p.origin, 0xC00000u);
    // The size is checked before le32 reads the vector, since that helper does not test its
    // bounds.
    ASSERT_GE(p.image.size(), c.code_at + 2);
    EXPECT_EQ(le32(p.image, 0), c.vector) << c.source;
  }
  // .half covers two of the vector's four bytes, which leaves no room for a whole vector and no
  // complete one in the source, so it is an error.
  const Program partial = assemble_image(".org 0xC00000\n.half 5\n");
  EXPECT_EQ(partial.error_text("x.s"), "x.s: the reset vector at 0xC00000 is only partly written\n");
  EXPECT_EQ(assemble_image("; nothing\n").error_text("x.s"), "x.s: program is empty\n");
}

TEST(AssemblerImage, PfiHeaderFields) {
  const Program p = assemble_image("start: halt\n");
  ASSERT_TRUE(p.ok());
  const std::vector<uint8_t> pfi = tavik_as::make_pfi(p);
  // The header takes 40 bytes, and the six after it are the reset vector and the halt.
  ASSERT_EQ(pfi.size(), 40u + 6u);
  EXPECT_EQ(pfi[1], 'I');
  EXPECT_EQ(pfi[2], 'F');
  EXPECT_EQ(pfi[3], 'P');
  EXPECT_EQ(le32(pfi, 4), 40u);                    // offset_to_flash
  EXPECT_EQ(pfi[8] | pfi[9] << 8, 32);             // SYSTEMINFO size
  EXPECT_EQ(pfi[10] | pfi[11] << 8, 0x0100);       // hard_ver
  EXPECT_EQ(pfi[12] | pfi[13] << 8, 0x0100);       // bios_ver
  EXPECT_EQ(le32(pfi, 16), 24000000u);             // sys_clock
  EXPECT_EQ(le32(pfi, 24), 0x100000u);             // sram_base
  EXPECT_EQ(le32(pfi, 28), 0x140000u);             // sram_limit
  EXPECT_EQ(le32(pfi, 36), 0xC80000u);             // pffs_end: 512 KiB
  EXPECT_EQ(std::vector<uint8_t>(pfi.begin() + 40, pfi.end()), p.image);

  // Only the fields set here differ from the defaults checked above, and each must turn up in its
  // own place in the header.
  tavik_as::PfiOptions o;
  o.sram_limit = 0x180000;
  o.sys_clock = 48000000;
  o.hard_ver = 0x0203;
  o.pffs_end = 0xC40000;
  const std::vector<uint8_t> custom = tavik_as::make_pfi(p, o);
  EXPECT_EQ(le32(custom, 28), 0x180000u);
  EXPECT_EQ(le32(custom, 16), 48000000u);
  EXPECT_EQ(custom[10] | custom[11] << 8, 0x0203);
  EXPECT_EQ(le32(custom, 36), 0xC40000u);

  // Past 512 KiB the end rounds up to the next 512 KiB.
  const Program big = assemble_image("halt\n.space 0x80000\n");
  ASSERT_TRUE(big.ok());
  // Vector, halt and filler make 0x80006 bytes, six more than 512 KiB, so the end moves from
  // 0xC80000 to 0xD00000.
  EXPECT_EQ(le32(tavik_as::make_pfi(big), 36), 0xD00000u);
}

TEST(AssemblerImage, PfiRefusals) {
  // The first three have nothing to wrap: a source with an error, code outside flash, and no code.
  // A program too large has an exception type of its own, and the limit is exact: 2 MiB passes and
  // one byte more does not.
  EXPECT_THROW(tavik_as::make_pfi(assemble("foo")), std::invalid_argument);
  EXPECT_THROW(tavik_as::make_pfi(assemble("nop", 0x1000)), std::invalid_argument);
  EXPECT_THROW(tavik_as::make_pfi(assemble("")), std::invalid_argument);
  EXPECT_THROW(tavik_as::make_pfi(assemble(".space 0x200001")), std::out_of_range);
  EXPECT_NO_THROW(tavik_as::make_pfi(assemble(".space 0x200000")));
  // A program that starts above 0xC00000 keeps its place; the gap is erased flash.
  const std::vector<uint8_t> pfi = tavik_as::make_pfi(assemble("halt", 0xC00010));
  // After the header come 0x10 bytes of gap and the two bytes of halt.
  ASSERT_EQ(pfi.size(), 40u + 0x12);
  EXPECT_EQ(pfi[40], 0xFF);
  EXPECT_EQ(pfi[40 + 0x10] | pfi[40 + 0x11] << 8, 0x0080);
}

TEST(AssemblerImage, TheLoaderAcceptsTheImageAndTheProcessorStartsAtStart) {
  const Program p = assemble_image("nop\nstart: ld.w %r1, 42\nhalt\n");
  ASSERT_TRUE(p.ok());
  const std::vector<uint8_t> pfi = tavik_as::make_pfi(p);
  // The header is read back first, because the bus has to be built with the memory sizes it
  // declares before the image can be loaded.
  const PFIHEADER h = pfi_blob(pfi.data(), static_cast<uint32_t>(pfi.size()));
  Bus bus(pfi_sram_size(h.info), static_cast<int32_t>(pfi_flash_size(h.info)));
  const LoadedImage loaded = pfi_load_blob(bus, pfi.data(), static_cast<uint32_t>(pfi.size()));
  // The header is not counted: only the program itself goes to flash.
  EXPECT_EQ(loaded.flash_bytes, p.image.size());
  Cpu cpu(bus);
  // reset takes the program counter from the vector, so start and not the nop before it must be
  // the first instruction run.
  cpu.reset();
  EXPECT_EQ(cpu.pc, p.labels.at("start"));
  for (int i = 0; i < 10 && !cpu.halted; ++i) cpu.step();
  EXPECT_EQ(cpu.r[1], 42u);
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
  // The line counts from 1 within the source, and the message is the full text without file name
  // or line.
  const char* source;
  int line;
  const char* message;
};

TEST(AssemblerErrors, NameTheLineAndTheProblem) {
  const ErrorCase cases[] = {
      {"foo %r1", 1, "unknown mnemonic 'foo'"},
      {"jpr %r1", 1, "unknown mnemonic 'jpr' (did you mean 'jp'?)"},
      {"nop\nadd %r1, %r99", 2, "unknown register '%r99' (the registers are %r0-%r15, %psr, %sp, %alr, %ahr)"},
      {"ld.w %r1, [%r2", 1, "bad operand '[%r2'"},
      {"ld.w %r1, [%r2]+4", 1, "bad operand '[%r2]+4'"},
      {"ld.w %r1, [%r2+4]+", 1, "bad operand '[%r2+4]+'"},
      {"add %r1, [%sp+4]", 1, "bad operand '[%sp+4]' for 'add' (it is written add %rd, %rs | add %rd, N | add %sp, N)"},
      {"ld.w %sp, %sp", 1,
       "bad operand '%sp' for 'ld.w' (it is written ld.w %rd, [%rb+N] | ld.w [%rb+N], %rs | ld.w %rd, [%rb]+ | "
       "ld.w [%rb]+, %rs | ld.w %rd, %rs | ld.w %rd, [%sp+N] | ld.w [%sp+N], %rs | ld.w %rd, N | ld.w %sd, %rs | "
       "ld.w %rd, %ss)"},
      {"add %psr, 4", 1, "bad operand '%psr'"},
      {"add %r1", 1, "wrong number of operands for 'add' (it is written add %rd, %rs | add %rd, N | add %sp, N)"},
      {"add %r1,", 1, "missing operand"},
      // operands the chosen form cannot hold exactly: the instruction, the value, the range, a fix
      {"sub %r1, -5", 1, "'sub %r1, -5': immediate -5 not in 0..4294967295 (use add %r1, 5)"},
      {"add %r1, -1", 1, "'add %r1, -1': immediate -1 not in 0..4294967295 (use sub %r1, 1)"},
      {"add %r1, -0xFFFFFFFF-1", 1, "'add %r1, -0xFFFFFFFF-1': immediate -4294967296 not in 0..4294967295"},
      {"ld.w %r1, [%sp-4]", 1,
       "'ld.w %r1, [%sp-4]': offset -4 not in 0..4294967295 ([%sp+N] reaches upwards from %sp only)"},
      {"st.b [%sp+-1], %r2", 1,
       "'st.b [%sp+-1], %r2': offset -1 not in 0..4294967295 ([%sp+N] reaches upwards from %sp only)"},
      {"sll %r0, 13", 1,
       "'sll %r0, 13': shift 13 not in 0..8 (the processor shifts by 8 at most; use sll %r0, 8 then sll %r0, 5)"},
      {"rr %r3, 9", 1,
       "'rr %r3, 9': shift 9 not in 0..8 (the processor shifts by 8 at most; use rr %r3, 8 then rr %r3, 1)"},
      {"srl %r1, 17", 1, "'srl %r1, 17': shift 17 not in 0..8"},
      {"sra %r1, -1", 1, "'sra %r1, -1': shift -1 not in 0..8"},
      {"int 4", 1, "'int 4': trap number 4 not in 0..3"},
      {"ext 8192", 1, "'ext 8192': immediate 8192 not in 0..8191"},
      {"btst [%r1], 8", 1, "'btst [%r1], 8': bit number 8 not in 0..7"},
      {"ld.w %r1, [%r2-4]", 1, "'ld.w %r1, [%r2-4]': offset -4 not in 0..67108863"},
      {"add %sp, 6", 1, "'add %sp, 6': immediate 6 not in 0..4092 (a multiple of 4)"},
      {"add %sp, -8", 1, "'add %sp, -8': immediate -8 not in 0..4092 (a multiple of 4; use sub %sp, 8)"},
      {"ld.w %r1, -0x80000001", 1,
       "'ld.w %r1, -0x80000001': immediate -2147483649 not in -2147483648..4294967295"},
      {"ext 1\nadd %r1, -1", 2,
       "'add %r1, -1': immediate -1 not in 0..63 (after an explicit ext the field holds the low 6 bits)"},
      {"ext 1\nld.w %r1, [%sp+64]", 2,
       "'ld.w %r1, [%sp+64]': offset 64 not in 0..63 (after an explicit ext the field holds the low 6 bits)"},
      {".syntax disasm\nadd %r1, -1\n.syntax normal\nadd %r1, -1", 4,
       "'add %r1, -1': immediate -1 not in 0..4294967295 (use sub %r1, 1)"},
      {".syntax gnu", 1, "'.syntax' takes 'disasm' or 'normal', not 'gnu'"},
      // numbers as large as expressions hold (2^40): the field's range is what refuses them
      {"ld.w %r1, 0x100000000", 1,
       "'ld.w %r1, 0x100000000': immediate 4294967296 not in -2147483648..4294967295"},
      {"ld.w %r1, 99999999999999999999999", 1,
       "number too large '99999999999999999999999' ('ld.w' takes -2147483648..4294967295 there)"},
      {"ld.w %r1, 12x", 1, "bad number '12x'"},
      {"ld.w %r1, 1 +", 1, "bad expression '1 +'"},
      {"ld.w %r1, (((1", 1, "bad expression '(((1'"},
      {"jp nowhere", 1, "undefined label 'nowhere'"},
      {"jp 0xC00001", 1, "branch target 0xC00001 is odd"},
      {"ext 1\njp far\n.space 600\nfar: nop", 2, "branch target 0xC0025C out of reach from 0xC00002 (after an explicit ext one word reaches -256..+254 bytes)"},
      {"ext 1\nli %r1, 5", 2, "'li' cannot follow an ext"},
      {"ext 1\nld.w %r1, [%r2+4]", 2, "offset not allowed after an explicit ext"},
      {"a: nop\na: nop", 2, "label 'a' defined twice (first on line 1)"},
      {"a: nop\n.equ a, 1", 2, "label 'a' defined twice (first on line 1)"},
      {".org 0xC00010\n.org 0xC00000", 2, "'.org' moves backwards (0xC00000 < 0xC00010)"},
      {".org 0x100000000", 1, "'.org' 0x100000000 is past the 32-bit address space"},
      {".space 0xFFFFFFFF", 1, "'.space' size 4294967295 not in 0..16777216"},
      {".space -1", 1, "'.space' size -1 not in 0..16777216"},
      {".align 3", 1, "bad alignment 3 (a power of two up to 16 MiB)"},
      {".bogus 1", 1, "unknown directive '.bogus'"},
      {".word", 1, "wrong number of operands for '.word' (it is written .word VALUE, ...)"},
      {".equ 1x, 2", 1, "bad operand '1x'"},
      {".equ a, b\n.equ b, a\nld.w %r1, a", 3, "circular definition of 'a'"},
      // every data directive names the range it holds, whatever the value is too large for
      {".byte 256", 1, "'.byte' value 256 not in -128..255"},
      {".half -32769", 1, "'.half' value -32769 not in -32768..65535"},
      {".word 0x100000000", 1, "'.word' value 4294967296 not in -2147483648..4294967295"},
      {".long -0x80000001", 1, "'.long' value -2147483649 not in -2147483648..4294967295"},
      {".short 0x10000000000", 1, "'.short' value 1099511627776 not in -32768..65535"},
      {".word 0x20000000000", 1, "number too large '0x20000000000' ('.word' takes -2147483648..4294967295)"},
      {".byte 1, 99999999999999999999", 1,
       "number too large '99999999999999999999' ('.byte' takes -128..255)"},
      {".fill 2, 2, 0x10000", 1, "'.fill' value 65536 not in -32768..65535"},
      {".fill 1, 8, 0x100000000", 1, "'.fill' value 4294967296 not in -2147483648..4294967295"},
      {".space 2, 0x100", 1, "'.space' value 256 not in -128..255"},
      {".skip 2, 0x10000000000 * 2", 1, "value out of range in '0x10000000000 * 2' ('.skip' takes -128..255)"},
      {".byte 1\n.balign 4, -129", 2, "'.balign' value -129 not in -128..255"},
      // expressions, literals and constants
      {".byte 1, x\nx = 1/0", 1, "division by zero in '1/0' (the value of 'x')"},
      {".word 1 << 64", 1, "shift count 64 not in 0..63 in '1 << 64'"},
      {".word 0x10000 * 0x10000 * 0x10000", 1,
       "value out of range in '0x10000 * 0x10000 * 0x10000' ('.word' takes -2147483648..4294967295)"},
      {"ld.w %r1, 0x10000 * 0x10000 * 0x10000", 1,
       "value out of range in '0x10000 * 0x10000 * 0x10000' ('ld.w' takes -2147483648..4294967295 there)"},
      {".word 'ab'", 1, "more than one character in ''ab''"},
      {".word ''", 1, "empty character literal in ''''"},
      {".word 'a", 1, "unclosed character literal in ''a'"},
      {".byte '\\q'", 1, "unknown escape '\\q'"},
      {".ascii 5", 1, "bad string '5' (a string is written in double quotes)"},
      {".ascii \"ab", 1, "bad string '\"ab' (a string is written in double quotes)"},
      {".ascii \"\\x\"", 1, "'\\x' without hex digits"},
      {".word 1 +* 2", 1, "bad expression '1 +* 2'"},
      {".equiv K, 1\n.equ K, 2", 2, "constant 'K' defined twice (first on line 1)"},
      {"K = 1\nK: nop", 2, "label 'K' defined twice (first on line 1)"},
      {"jp 1b\n1: nop", 1, "no local label '1:' before '1b'"},
      {"1: nop\njp 1f", 2, "no local label '1:' after '1f'"},
      {".fill 2, 9, 0", 1, "'.fill' size 9 not in 1..8"},
      {".p2align 25", 1, "bad alignment 2^25 (a power of two up to 2^24)"},
      {"a: nop\nb: jp .next", 2, "undefined label '.next'"},
      {".byte 1\nnop", 2, "instruction at odd address 0xC00001"},
  };
  for (const ErrorCase& c : cases) {
    const Program p = assemble(c.source);
    // Exactly one error for each source, so a mistake must not set off further complaints.
    ASSERT_EQ(p.errors.size(), 1u) << c.source << "\n" << p.error_text();
    EXPECT_EQ(p.errors[0].line, c.line) << c.source;
    EXPECT_EQ(p.errors[0].message, c.message) << c.source;
    // A source with an error gives no bytes at all, so a caller cannot take a partial image for a
    // finished one.
    EXPECT_TRUE(p.image.empty()) << c.source;
  }
  // Depth is limited so that nested parentheses end in a message and not in an exhausted stack.
  // The long row of minus signs tests the same for unary operators, where it is enough that
  // assembly fails and returns.
  const Program deep = assemble("ld.w %r1, " + std::string(100, '(') + "1" + std::string(100, ')'));
  ASSERT_EQ(deep.errors.size(), 1u);
  EXPECT_EQ(deep.errors[0].message, "expression too deeply nested");
  EXPECT_FALSE(assemble("ld.w %r1, " + std::string(100000, '-') + "1").ok());
}

TEST(AssemblerErrors, AllErrorsAreReportedInLineOrder) {
  const Program p = assemble("jp later\nfoo\nnop\nadd %r1, 99999999999999\nlater:\nlater:\n");
  EXPECT_EQ(p.error_text("prog.s"),
            "prog.s:2: unknown mnemonic 'foo'\n"
            "prog.s:4: number too large '99999999999999' ('add' takes 0..4294967295 there)\n"
            "prog.s:6: label 'later' defined twice (first on line 5)\n");
}

TEST(AssemblerErrors, SizesAreBoundedAndNothingHugeIsAllocated) {
  const Program p = assemble(".org 0xFFFFFFF0\nnop\n");
  ASSERT_EQ(p.errors.size(), 1u);
  EXPECT_EQ(p.errors[0].line, 1);
  // rfind with position 0 can only match at the start, so this asks for a message that begins with
  // these words and leaves the rest open.
  EXPECT_EQ(p.errors[0].message.rfind("program too large", 0), 0u) << p.errors[0].message;
  // 16 MiB in total is the limit. One .space may use all of it, but a single byte more, even from
  // a second directive, is refused.
  EXPECT_FALSE(assemble(".space 0x1000000\n.space 1\n").ok());
  EXPECT_TRUE(assemble(".space 0x1000000\n").ok());
}

TEST(AssemblerErrors, WarnsAboutJpDelayedThroughARegister) {
  const Program p = assemble("nop\njp.d %r3\n");
  ASSERT_TRUE(p.ok());
  // The warning does not change the output: the instruction is encoded as it was written.
  EXPECT_EQ(words_of(p)[1], 0x0783);
  EXPECT_EQ(p.warning_text("w.s"), "w.s:2: warning: jp.d %r3 faults on this processor (use jp %r3)\n");
}

TEST(AssemblerErrors, WarnsAboutExtPrefixesInDelaySlots) {
  struct Case {
    const char* source;
    const char* warnings;
  };
  // 1000 does not fit the field of add, so the assembler's own prefix would land in the delay slot
  // and the instruction after it. 10 fits and the slot holds the whole instruction. li is affected
  // whatever its value, since it has prefixes even for 5. In the last row data separates the two,
  // so the slot is not judged and only the run into data is reported.
  const Case cases[] = {
      {"x: jrne.d x\nadd %r1, 1000\n", "w.s:2: warning: ext prefix in the delay slot of 'jrne.d' (the processor faults)\n"},
      {"retd\nli %r1, 5\n", "w.s:2: warning: ext prefix in the delay slot of 'retd' (the processor faults)\n"},
      {"call.d %r1\next 3\n", "w.s:2: warning: ext prefix in the delay slot of 'call.d' (the processor faults)\n"},
      {"x: jrne.d x\nadd %r1, 10\n", ""},           // one word: fine
      {"x: jrne x\nadd %r1, 1000\n", ""},           // not delayed
      {"x: jrne.d x\n.half 0\nadd %r1, 1000\n",  // not adjacent
       "w.s:1: warning: execution runs on into data ('.half' on line 2) (no jp, ret or halt ends the code)\n"},
  };
  for (const Case& c : cases) {
    const Program p = assemble(c.source);
    ASSERT_TRUE(p.ok()) << c.source << p.error_text();
    EXPECT_EQ(p.warning_text("w.s"), c.warnings) << c.source;
  }
}

// Legal but doubtful layouts: assembly succeeds with a warning.
TEST(AssemblerErrors, WarnsAboutMisalignedDataAndCodeThatRunsOn) {
  struct Case {
    // Chooses assemble_image over assemble. Running past the end is a matter for whole images: the
    // row with two nops ends without a halt too and draws nothing, because it goes through
    // assemble.
    bool image;
    const char* source;
    const char* warnings;
  };
  // Alignment is judged by address and not by order: two halves fill four bytes, so the word after
  // them is fine, while after one half it stands at 0xC00002. For code that runs on, the line
  // given is that of the last instruction, not of the data it runs into. A delay slot counts as
  // part of the return before it, so the nop after ret.d does not run on.
  const Case cases[] = {
      {false, ".byte 1\n.half 2\n", "w.s:2: warning: '.half' at 0xC00001, not a multiple of 2 (the processor reads 2-byte values at multiples of 2)\n"},
      {false, ".half 1\n.word 2\n", "w.s:2: warning: '.word' at 0xC00002, not a multiple of 4 (the processor reads 4-byte values at multiples of 4)\n"},
      {false, ".half 1\n.half 2\n.word 3\n.byte 4\n", ""},
      {false, "ld.w %r1, 1\ntable: .half 5\n",
       "w.s:1: warning: execution runs on into data ('.half' on line 2) (no jp, ret or halt ends the code)\n"},
      {false, "nop\n.org 0xC00010\nnop\n",
       "w.s:1: warning: execution runs on into the gap before '.org' (no jp, ret or halt ends the code)\n"},
      {true, "start: ld.w %r1, 1\n",
       "w.s:1: warning: execution runs on past the end of the program (no jp, ret or halt ends the code)\n"},
      // code that ends: no warning
      {false, "nop\n.org 0xC00002\nnop\n", ""},  // .org that leaves no gap
      {false, "x: jp x\n.half 1\n", ""},
      {false, "ret.d\nnop\n.word 1\n", ""},  // the delay slot is the last instruction
      {false, "halt\n.align 4\n.word 1\n", ""},
      {true, "start: reti\n", ""},
  };
  for (const Case& c : cases) {
    const Program p = c.image ? assemble_image(c.source) : assemble(c.source);
    ASSERT_TRUE(p.ok()) << c.source << p.error_text();
    EXPECT_EQ(p.warning_text("w.s"), c.warnings) << c.source;
  }
}

TEST(AssemblerErrors, MangledSourceNeverCrashes) {
  const std::string corpus =
      "start: li %r1, 0x12345678\nld.w %r2, [%sp+8]\nst.b [%r3]+, %r4\njrne.d start\n"
      ".word start, 5\n.space 4, 1\nbtst [%r1+3], 2\n.org 0xC00100\nadd %sp, 16\n.equ K, start+4\n";
  const std::string alphabet = "%[]+-,.:;#/()0x19ARrsp \t\nldw.ext";
  // The fixed seed makes each run try the same 3000 sources, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string s = corpus;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // The position may be just past the end, which insert accepts. The other two edits need an
      // existing character and do nothing there.
      const size_t at = rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (at < s.size()) s.erase(at, 1); break;
        // Any byte value may be written, including zero and line breaks, not only the characters
        // of the alphabet.
        default: if (at < s.size()) s[at] = static_cast<char>(rng() % 256); break;
      }
    }
    const Program p = assemble(s);
    for (const auto& e : p.errors) {
      EXPECT_GE(e.line, 0);
      // The source has ten lines and eight edits can add eight line breaks at most, so a number
      // above 20 would point outside the text.
      EXPECT_LE(e.line, 20);
      EXPECT_FALSE(e.message.empty());
    }
    if (p.ok()) {
      // Whatever the edits turn a size or an address into, a program that is accepted stays within
      // 16 MiB.
      EXPECT_LE(p.image.size(), 16u << 20);
    }
  }
}

// ---------------------------------------------------------------------------
// .include

// Files in a temporary directory; names may hold subdirectories.
struct SourceTree {
  TempDir dir;
  // Creates the folders on the way, replaces a file of the same name, and returns the full path,
  // which tests pass to assemble so that includes are looked for from there.
  std::string put(const std::string& name, const std::string& text) {
    const std::string path = dir.file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_text(path, text);
    return path;
  }
};

TEST(AssemblerInclude, SplicesFilesRelativeToTheIncludingFile) {
  SourceTree t;
  t.put("lib/regs.inc", ".equ REG, 0x401F5\n.include \"more/values.inc\"\n");
  t.put("lib/more/values.inc", ".equ VALUE, 7\nhelper: ld.w %r2, VALUE\n");
  const std::string main_source = "ld.w %r1, REG\n.include \"lib/regs.inc\"\nld.w %r3, 1\n";
  // The text comes from the string, and the path tells the assembler where includes start.
  // values.inc is then found in lib/more, beside the file that asks for it and not beside main.s.
  const Program p = assemble(main_source, 0x1000, t.put("main.s", main_source));
  ASSERT_TRUE(p.ok()) << p.error_text();
  // The same program written in one piece, with the constants replaced by their values. Equal
  // labels also show that REG and VALUE are not counted among them.
  const Program flat = assemble("ld.w %r1, 0x401F5\nhelper: ld.w %r2, 7\nld.w %r3, 1\n", 0x1000);
  EXPECT_EQ(p.image, flat.image);
  EXPECT_EQ(p.labels, flat.labels);
  // An image whose source opens with an include of definitions still gets its vector.
  const std::string image_source = ".include \"lib/regs.inc\"\nstart: nop\n";
  const Program image = assemble_image(image_source, t.put("image.s", image_source));
  ASSERT_TRUE(image.ok()) << image.error_text();
  EXPECT_EQ(le32(image.image, 0), image.labels.at("start"));
  EXPECT_EQ(image.labels.at("start"), 0xC00006u);  // after the vector and helper's one word
}

TEST(AssemblerInclude, TheMapNamesTheFileOfEveryInstruction) {
  SourceTree t;
  t.put("lib/helper.inc", "helper:\n    nop\n    ret\n");
  const std::string source = "start:\n    call helper\n.include \"lib/helper.inc\"\n";
  const Program p = assemble(source, 0x1000, t.put("main.s", source));
  ASSERT_TRUE(p.ok()) << p.error_text();
  const std::string map = map_text(p, "main.s");
  // The main source appears under the name passed to map_text, and included files under the path
  // by which they were found. The call takes one word, so helper's nop follows at 0x001002.
  EXPECT_NE(map.find("line 0x001000 main.s:2\n"), std::string::npos) << map;
  EXPECT_NE(map.find("line 0x001002 " + t.dir.path + "/lib/helper.inc:2\n"), std::string::npos) << map;
  EXPECT_NE(map.find("line 0x001004 " + t.dir.path + "/lib/helper.inc:3\n"), std::string::npos) << map;
}

TEST(AssemblerInclude, ErrorsNameTheFileThatHasThem) {
  SourceTree t;
  t.put("lib/a.inc", "nop\nfoo %r1\n");
  t.put("lib/loop.inc", "nop\n.include \"loop.inc\"\n");
  // b.inc and c.inc include each other, so the cycle closes only at the second step. The
  // self-including file above tests the shortest case.
  t.put("lib/b.inc", ".include \"c.inc\"\n");
  t.put("lib/c.inc", ".include \"b.inc\"\n");
  struct Case {
    std::string source;
    std::string text;  // error_text("main.s"), with DIR for the directory
  };
  const Case cases[] = {
      {"nop\n.include \"lib/a.inc\"\nbar\n",
       "main.s:3: unknown mnemonic 'bar'\nDIR/lib/a.inc:2: unknown mnemonic 'foo'\n  included from main.s:2\n"},
      {".include \"lib/none.inc\"\n", "main.s:1: 'lib/none.inc' not found (looked in 'DIR'; add folders with -I)\n"},
      {".include \"lib\"\n", "main.s:1: cannot read 'DIR/lib': is a directory, not a file\n"},
      {".include \"lib/loop.inc\"\n",
       "DIR/lib/loop.inc:2: include cycle: 'DIR/lib/loop.inc' is already being included\n"
       "  included from main.s:1\n"},
      {".include \"lib/b.inc\"\n",
       "DIR/lib/c.inc:1: include cycle: 'DIR/lib/b.inc' is already being included\n"
       "  included from DIR/lib/b.inc:1\n  included from main.s:1\n"},
      {".include lib/a.inc\n", "main.s:1: '.include' takes a file name in double quotes\n"},
      {".include \"main.s\"\n", "main.s:1: include cycle: 'DIR/main.s' is already being included\n"},
      {"x: nop\n.include \"lib/x.inc\"\n", "DIR/lib/x.inc:1: label 'x' defined twice (first on line 1 of the main source)\n"
       "  included from main.s:2\n"},
  };
  t.put("lib/x.inc", "x: nop\n");
  for (const Case& c : cases) {
    // main.s is written anew for each row, because the row that includes it needs a file that
    // matches the source being assembled.
    const std::string main_path = t.put("main.s", c.source);
    const Program p = assemble(c.source, 0x1000, main_path);
    std::string expected = c.text;
    // The directory has a new name in each run, so the table writes DIR and the real path is put
    // in here before the texts are compared.
    for (size_t at; (at = expected.find("DIR")) != std::string::npos;) expected.replace(at, 3, t.dir.path);
    EXPECT_EQ(p.error_text("main.s"), expected) << c.source;
  }
}

// Files that are no files, or never end: one error each, and no more read
// than the directive takes.
TEST(AssemblerInclude, DevicesFifosAndHugeFilesGiveOneErrorAndReadOnlyWhatIsTaken) {
  SourceTree t;
  // Nothing ever writes to this pipe, so an assembler that opened it for reading in the usual way
  // would wait for ever. It has to be refused by its kind.
  ASSERT_EQ(mkfifo(t.dir.file("fifo").c_str(), 0600), 0);
  // 1 GiB, all of it a hole but the last four bytes.
  {
    // Seeking far ahead before the only write gives the file its full size without filling the
    // disk. The block closes the stream, so the bytes have reached the file before the assembler
    // opens it.
    std::ofstream big(t.dir.file("big.bin"), std::ios::binary);
    big.seekp((int64_t{1} << 30) - 4);
    big.write("\x01\x02\x03\x04", 4);
  }
  struct Case {
    std::string source;
    std::string text;  // error_text("main.s"), DIR for the directory; "" for success
    std::vector<uint8_t> image;
  };
  // The last four bytes start at 0x3FFFFFFC. From 0x3FFFFFFD three remain, 2, 3 and 4, and from
  // 0x3FFFFFFE two, so a length of 3 there is one too many. A small part of a huge file is
  // accepted because the 16 MiB limit is on what is taken, not on the file's size. A device has no
  // size to check against: it may be read up to 16 MiB from its start, and an offset of 0x1000000
  // is already past that.
  const Case cases[] = {
      {".include \"fifo\"\n", "main.s:1: cannot read 'DIR/fifo': is a FIFO (named pipe), not a file\n", {}},
      {".incbin \"fifo\"\n", "main.s:1: cannot read 'DIR/fifo': is a FIFO (named pipe), not a file\n", {}},
      {".incbin \".\"\n", "main.s:1: cannot read 'DIR/.': is a directory, not a file\n", {}},
      {".include \"/dev/zero\"\n",
       "main.s:1: cannot read '/dev/zero': is larger than 16 MiB, more than this can be\n", {}},
      {".incbin \"/dev/zero\"\n",
       "main.s:1: cannot read '/dev/zero': is larger than 16 MiB, more than this can be\n", {}},
      // a device is read from its start, as far as the directive takes
      {".incbin \"/dev/zero\", 100, 3\n", "", {0, 0, 0}},
      {".incbin \"/dev/zero\", 0x1000000, 1\n",
       "main.s:1: '.incbin' of 1 bytes from offset 16777216 of '/dev/zero' reaches past the 16 MiB a device "
       "is read to\n",
       {}},
      {".incbin \"big.bin\"\n",
       "main.s:1: '.incbin' of 1073741824 bytes from offset 0 of 'DIR/big.bin': more than the 16 MiB a program "
       "can hold\n",
       {}},
      {".incbin \"big.bin\", 0x3FFFFFFD, 3\n", "", {2, 3, 4}},
      {".incbin \"big.bin\", 0x3FFFFFFE\n", "", {3, 4}},
      {".incbin \"big.bin\", 0x3FFFFFFE, 3\n",
       "main.s:1: '.incbin' of 3 bytes from offset 1073741822 of 'DIR/big.bin', which has 1073741824\n", {}},
  };
  for (const Case& c : cases) {
    const Program p = assemble(c.source, 0x1000, t.put("main.s", c.source));
    std::string expected = c.text;
    for (size_t at; (at = expected.find("DIR")) != std::string::npos;) expected.replace(at, 3, t.dir.path);
    EXPECT_EQ(p.error_text("main.s"), expected) << c.source;
    // The rows that fail give no image, so this also checks that nothing was kept from a partial
    // read.
    EXPECT_EQ(p.image, c.image) << c.source;
  }
}

// The command

std::string tavik_as_command() { return shell_quote(build_path("tavik-as")); }

TEST(TavikAsCommand, WritesAnImageAndRawBytes) {
  TempDir dir;
  const std::string source = "start: ld.w %r1, 1\nloop: jp loop\n";
  write_text(dir.file("prog.s"), source);
  CommandResult r = run_command(tavik_as_command() + " " + shell_quote(dir.file("prog.s")) + " -o " +
                                shell_quote(dir.file("prog.pfi")));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // A source without mistakes is assembled in silence.
  EXPECT_EQ(r.output, "");
  // The command has to write the same bytes as the library calls, so the tests of those cover its
  // output too.
  EXPECT_EQ(read_file(dir.file("prog.pfi")), tavik_as::make_pfi(assemble_image(source)));

  // Without -o the name is made from the source: --raw turns prog.s into prog.bin in the same
  // folder. The image is then plain code at the given origin, with neither vector nor header.
  r = run_command(tavik_as_command() + " --raw --origin 0x1000 " + shell_quote(dir.file("prog.s")));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(dir.file("prog.bin")), assemble(source, 0x1000).image);
}

TEST(TavikAsCommand, ReportsErrorsWithFileAndLine) {
  TempDir dir;
  const std::string path = dir.file("bad.s");
  write_text(path, "nop\nfoo %r1\njp.d %r2\n");
  CommandResult r = run_command(tavik_as_command() + " " + shell_quote(path) + " -o " +
                                shell_quote(dir.file("bad.pfi")));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, path + ":3: warning: jp.d %r2 faults on this processor (use jp %r2)\n" + path +
                          ":2: unknown mnemonic 'foo'\n");
  EXPECT_TRUE(read_file(dir.file("bad.pfi")).empty()) << "no output on errors";

  r = run_command(tavik_as_command() + " " + shell_quote(dir.file("missing.s")));
  // Exit code 1 stands for mistakes in the source, and 2 for a command that could not be carried
  // out: here an unreadable file, below a missing argument.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.output.find("cannot read"), std::string::npos) << r.output;
  r = run_command(tavik_as_command());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.output.find("usage: tavik-as"), std::string::npos) << r.output;
}

TEST(TavikAsCommand, TheImageListingAndMapAreWrittenAllOrNone) {
  TempDir dir;
  const std::string source = "start: ld.w %r1, 1\nloop: jp loop\n";
  write_text(dir.file("prog.s"), source);
  // Old contents in the output file make it visible whether a failed run has touched it.
  write_text(dir.file("prog.pfi"), "old");
  std::filesystem::create_directory(dir.file("folder"));
  const std::string as = tavik_as_command() + " " + shell_quote(dir.file("prog.s")) + " -o " +
                         shell_quote(dir.file("prog.pfi"));
  struct Case {
    std::string options;
    std::string message;
  };
  // Three ways for the second output to fail while the image itself could be written: a folder
  // that does not exist, a folder in place of a file, and one name for two outputs.
  const Case cases[] = {
      {" -l " + shell_quote(dir.file("none/prog.lst")),
       "tavik-as: cannot write '" + dir.file("none/prog.lst") + "': No such file or directory\n"},
      {" --map " + shell_quote(dir.file("folder")),
       "tavik-as: cannot write '" + dir.file("folder") + "': it is a directory\n"},
      {" -l " + shell_quote(dir.file("prog.pfi")), "tavik-as: -o and -l name the same file\n"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run_command(as + c.options);
    EXPECT_EQ(r.exit_code, 2) << c.options;
    EXPECT_EQ(r.output, c.message) << c.options;
    // The image that could have been written is not: the old one stays, and no temporary is left.
    EXPECT_EQ(read_file(dir.file("prog.pfi")), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.options;
    // Counting the directory's entries would reveal a temporary file left behind under any name.
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.path), {});
    EXPECT_EQ(entries, 3) << c.options;  // prog.s, prog.pfi, folder
  }
}

TEST(TavikAsCommand, OutputsFollowLinksAndWriteDevicesInPlace) {
  TempDir dir;
  const std::string source = "start: ld.w %r1, 1\nloop: jp loop\n";
  write_text(dir.file("prog.s"), source);
  std::filesystem::create_directory(dir.file("real"));
  write_text(dir.file("real/prog.pfi"), "old");
  // The link's target is relative to the folder that holds the link, so it leads to real/prog.pfi
  // wherever the temporary directory lies.
  std::filesystem::create_symlink("real/prog.pfi", dir.file("link.pfi"));
  const CommandResult r = run_command(tavik_as_command() + " " + shell_quote(dir.file("prog.s")) + " -o " +
                                      shell_quote(dir.file("link.pfi")) + " -l /dev/null --map /dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The link must survive and the file behind it must change. Replacing the output by name would
  // put a plain file where the link was and leave the old contents in real.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.pfi")));
  EXPECT_EQ(read_file(dir.file("real/prog.pfi")), tavik_as::make_pfi(assemble_image(source)));
  // The two outputs sent to /dev/null must be written into the device and must not put a file in
  // its place.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(TavikAsCommand, ASourceThatIsNoFileOrNeverEndsIsOneLine) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo.s").c_str(), 0600), 0);
  struct Case {
    std::string command;
    std::string message;
  };
  const std::string as = tavik_as_command();
  // 16777217 is one byte more than 16 MiB, the smallest standard input that is refused. In that
  // row the exit code is that of the assembler, since a shell pipeline returns the status of its
  // last command.
  const Case cases[] = {
      {as + " " + shell_quote(dir.path), "tavik-as: cannot read '" + dir.path + "': is a directory, not a file\n"},
      {as + " " + shell_quote(dir.file("fifo.s")),
       "tavik-as: cannot read '" + dir.file("fifo.s") + "': is a FIFO (named pipe), not a file\n"},
      {as + " /dev/zero -o " + shell_quote(dir.file("z.pfi")),
       "tavik-as: cannot read '/dev/zero': is larger than 16 MiB, more than this can be\n"},
      {"head -c 16777217 /dev/zero | " + as + " - -o " + shell_quote(dir.file("z.pfi")),
       "tavik-as: standard input is larger than 16 MiB, more than this can be\n"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run_command(c.command);
    EXPECT_EQ(r.exit_code, 2) << c.command;
    EXPECT_EQ(r.output, c.message) << c.command;
  }
  // The runs given an output name failed before writing, so not even an empty file may exist.
  EXPECT_FALSE(std::filesystem::exists(dir.file("z.pfi")));
}

}  // namespace

}  // namespace tavik
