// One instruction statement -> machine words, with the ext prefixes the
// assembler adds for wide immediates, far branches and the li pseudo-instruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/as/expression.h"
#include "tools/as/source.h"

namespace tavik_as {

struct EncodeContext {
  uint32_t address = 0;            // address of the statement's first word
  unsigned min_words = 1;          // never emit fewer words than this (the layout's size)
  const SymbolResolver* resolve = nullptr;
  std::string error;               // set when encoding fails
  std::string warning;             // set for legal but doubtful instructions
};

// Appends the words of `s` to `out`. On failure returns false with c.error set;
// `out` may then hold a partial encoding.
bool encode_instruction(const Statement& s, EncodeContext& c, std::vector<uint16_t>& out);

}  // namespace tavik_as
