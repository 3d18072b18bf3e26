// Disassembly fed back to the assembler (in its disassembler-syntax mode)
// gives back the instruction words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/disassembler.h"
#include "tools/as/assembler.h"

namespace tavik {

namespace {

constexpr uint32_t kAt = 0xC00100;
// The disassembler shows some fields sign-extended; the assembler reads that
// text in its disassembler-syntax mode.
const tavik_as::Options kDisasmSyntax = [] {
  tavik_as::Options o;
  o.disasm_syntax = true;
  return o;
}();

unsigned cls(uint16_t w) { return w >> 13; }
unsigned op1_0(uint16_t w) { return (w >> 9) & 0xF; }  // class 0
unsigned op1(uint16_t w) { return (w >> 10) & 7; }     // classes 1-5
unsigned op2_0(uint16_t w) { return (w >> 6) & 3; }    // class 0
unsigned op2(uint16_t w) { return (w >> 8) & 3; }      // classes 1, 4, 5

// Words the processor's opcode table gives a handler other than the
// undefined-instruction one.
bool is_defined(uint16_t w) {
  switch (cls(w)) {
    case 0:
      switch (op1_0(w)) {
        case 0: return op2_0(w) != 3;
        case 1: return op2_0(w) < 2;
        case 2: return true;
        case 3: return op2_0(w) != 3;
        default: return true;
      }
    case 1: return op2(w) != 3;
    case 2:
    case 3: return true;
    case 4:
      if (op1(w) < 2) return true;
      if (op2(w) < 2) return true;
      if (op2(w) == 2) return op1(w) <= 5;
      return op1(w) <= 6;
    case 5:
      switch (op2(w)) {
        case 0: return true;
        case 1: return op1(w) <= 3;
        case 2: return op1(w) <= 4;
        default: return false;
      }
    case 6: return true;
    default: return false;
  }
}

// Bits the text does not show; the assembler writes them as 0.
uint16_t hidden_bits(uint16_t w) {
  switch (cls(w)) {
    case 0:
      switch (op1_0(w)) {
        case 0: return 0x013F;                             // nop, slp, halt: d and bits 5-0
        case 1: return 0x0130;                             // pushn, popn: d and bits 5-4
        case 2: return op2_0(w) == 2 ? 0x013C : 0x013F;    // int shows bits 1-0 only
        case 3: return op2_0(w) == 1 ? 0x003F : 0x0030;    // ret; call/jp %rb show bits 3-0
        default: return 0;
      }
    case 4: return (op1(w) >= 2 && op2(w) == 3) ? 0x000F : 0;  // divisions show rs only
    case 5:
      if (op2(w) == 0) {
        if (op1(w) == 0) return 0x000C;  // ld.w %sd,%rs: sd is bits 1-0
        if (op1(w) == 1) return 0x00C0;  // ld.w %rd,%ss: ss is bits 5-4
        if (op1(w) <= 5) return 0x0008;  // bit operations: imm3 is bits 2-0
      }
      if (op2(w) == 2 && op1(w) == 4) return 0x000F;  // mac shows rs only
      return 0;
    default:
      return 0;
  }
}

TEST(RoundTrip, EveryDefinedWordReassemblesToItself) {
  int checked = 0;
  std::vector<std::string> failures;
  for (uint32_t i = 0; i <= 0xFFFF; ++i) {
    const auto w = static_cast<uint16_t>(i);
    if (!is_defined(w)) continue;
    ++checked;
    const std::string text = disassemble_word(w, kAt);
    const tavik_as::Program p = tavik_as::assemble(text, kAt, {}, kDisasmSyntax);
    const uint16_t mask = hidden_bits(w);
    std::string problem;
    if (!p.ok()) {
      problem = p.error_text();
    } else if (p.image.size() != 2) {
      problem = "assembled to " + std::to_string(p.image.size()) + " bytes";
    } else {
      const auto got = static_cast<uint16_t>(p.image[0] | p.image[1] << 8);
      if ((got & ~mask) != (w & ~mask) || (got & mask) != 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "got %04X", got);
        problem = buf;
      }
    }
    if (!problem.empty() && failures.size() < 20) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04X", w);
      failures.push_back(std::string(buf) + " '" + text + "': " + problem);
    }
  }
  EXPECT_GT(checked, 50000);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// Sequences with ext prefixes written out: each instruction after an ext keeps
// its one-word form, so the listing reassembles word for word.
TEST(RoundTrip, ListingsWithExtPrefixesReassembleWordForWord) {
  const std::vector<std::vector<uint16_t>> programs = {
      {0xC001, 0x1E00},          // ext 1; jp (to itself + 0x200 when run)
      {0xD000, 0x1A00},          // ext 0x1000; jrne
      {0xC005, 0x2221},          // ext 5; add %r1, %r2 (three-operand form)
      {0xC003, 0xC004, 0x6FF1},  // ext; ext; ld.w %r1, -1
      {0xC000, 0x4FF0},          // ext 0; ld.uh %r0, [%sp+-2]
      {0xC7FF, 0x63F1},          // ext; add %r1, -1
      {0xC002, 0xA8F5},          // ext 2; btst [%r15], 5
      {0xC001, 0xC002, 0xC003, 0x3012},  // three ext words in a row
  };
  for (const auto& words : programs) {
    std::string source;
    for (size_t i = 0; i < words.size(); ++i) {
      source += disassemble_word(words[i], kAt + 2 * static_cast<uint32_t>(i)) + "\n";
    }
    const tavik_as::Program p = tavik_as::assemble(source, kAt, {}, kDisasmSyntax);
    ASSERT_TRUE(p.ok()) << source << p.error_text();
    ASSERT_EQ(p.image.size(), 2 * words.size()) << source;
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(p.image[2 * i] | p.image[2 * i + 1] << 8, words[i]) << source;
    }
  }
}

}  // namespace

}  // namespace tavik
