// The instruction forms and what is derived from them: the 65536-entry tables
// and the assembler's spellings.
#include "cpu/isa.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu/disassembler.h"
#include "cpu/opcode_table.h"
#include "tools/as/assembler.h"

namespace tavik {

namespace {

constexpr uint32_t kAt = 0xC00100;

std::string hex(uint16_t w) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", w);
  return buf;
}

TEST(InstructionForms, EveryWordBelongsToExactlyOneForm) {
  for (const Form& f : kForms) {
    EXPECT_EQ(f.match & ~f.mask, 0) << f.mnemonic << " " << hex(f.match) << ": match outside mask";
  }
  int faults = 0;
  for (uint32_t i = 0; i <= 0xFFFF && faults < 10; ++i) {
    const auto w = static_cast<uint16_t>(i);
    int rows = 0;
    for (const Form& f : kForms) rows += f.matches(w) ? 1 : 0;
    if (rows != 1) {
      ++faults;
      ADD_FAILURE() << hex(w) << " matches " << rows << " forms";
    }
  }
}

TEST(InstructionForms, TablesHoldEachWordsForm) {
  init_opcode_table();
  for (uint32_t i = 0; i <= 0xFFFF; ++i) {
    const auto w = static_cast<uint16_t>(i);
    const Form& f = form_of(w);
    ASSERT_TRUE(f.matches(w)) << hex(w) << " indexed to " << f.mnemonic << " " << hex(f.match);
    ASSERT_EQ(opcode_table[w], f.handler) << hex(w);
  }
}

// What the hand-written decoders accepted before the forms replaced them:
// defined words per class, words that take an ext prefix, words that change
// SP, and the delay-slot classes.
TEST(InstructionForms, CoverTheWordsTheDecodersCovered) {
  init_opcode_table();
  std::array<int, 8> defined{};
  int takes_ext = 0;
  int sp_writers = 0;
  std::array<int, 3> slots{};
  for (uint32_t i = 0; i <= 0xFFFF; ++i) {
    const auto w = static_cast<uint16_t>(i);
    const Form& f = form_of(w);
    if (f.handler != ops::undefined) ++defined[w >> 13];
    takes_ext += f.takes_ext ? 1 : 0;
    sp_writers += writes_sp(f, w) ? 1 : 0;
    ++slots[static_cast<int>(f.slot)];
  }
  EXPECT_EQ(defined, (std::array<int, 8>{7680, 6144, 8192, 8192, 7424, 4352, 8192, 0}));
  EXPECT_EQ(takes_ext, 35328);
  EXPECT_EQ(sp_writers, 2 * 1024 + 16);  // add/sub %sp,imm10; ld.w %sp,%rs
  EXPECT_EQ(slots, (std::array<int, 3>{18560, 3840, 43136}));  // safe, soft, hard
}

// The assembler reads back what the disassembler writes for each defined
// form, under each of its spellings, to that form's word.
TEST(InstructionForms, EachAssemblerFormRoundTripsThroughTheDisassembler) {
  for (const Form& f : kForms) {
    if (f.handler == ops::undefined) continue;
    const std::string text = disassemble_word(f.match, kAt);
    const std::string operands = text.size() > std::string(f.mnemonic).size()
                                     ? text.substr(std::string(f.mnemonic).size())
                                     : "";
    std::vector<std::string> spellings = {text};
    if (f.alias != nullptr) spellings.push_back(f.alias + operands);
    if (f.operands == Ops::RsOptional) spellings.push_back(f.mnemonic);
    for (const std::string& source : spellings) {
      const tavik_as::Program p = tavik_as::assemble(source, kAt);
      ASSERT_TRUE(p.ok()) << source << ": " << p.error_text();
      ASSERT_EQ(p.image.size(), 2u) << source;
      EXPECT_EQ(p.image[0] | p.image[1] << 8, f.match) << source;
    }
  }
}

TEST(InstructionForms, UndefinedFormsAreNotAssembled) {
  for (const Form& f : kForms) {
    if (f.handler != ops::undefined) continue;
    const std::string text = disassemble_word(f.match, kAt);
    const tavik_as::Program p = tavik_as::assemble(text, kAt);
    if (!p.ok()) continue;
    // Some undefined words show the text of a defined form (class 1 op2 3 as
    // op2 0): that text must assemble to the defined word instead.
    ASSERT_EQ(p.image.size(), 2u) << text;
    const auto got = static_cast<uint16_t>(p.image[0] | p.image[1] << 8);
    EXPECT_NE(got, f.match) << text;
  }
}

}  // namespace

}  // namespace tavik
