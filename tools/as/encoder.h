// One instruction statement -> machine words, with the ext prefixes the
// assembler adds for wide immediates, far branches and the li pseudo-instruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/isa.h"
#include "tools/as/expression.h"
#include "tools/as/source.h"

namespace tavik {

namespace tavik_as {

struct EncodeContext {
  uint32_t address = 0;            // address of the statement's first word
  unsigned min_words = 1;          // never emit fewer words than this (the layout's size)
  const SymbolResolver* resolve = nullptr;
  std::string error;               // set when encoding fails
  std::vector<std::string> warnings;  // legal but doubtful instructions
};

// Appends the words of `s` to `out`. On failure returns false with c.error set;
// `out` may then hold a partial encoding.
bool encode_instruction(const Statement& s, EncodeContext& c, std::vector<uint16_t>& out);

// Every mnemonic the assembler accepts (the forms' names and second
// spellings, and li), each once, in the order of the instruction forms.
std::vector<std::string> mnemonics();

// How the operands of a form are written and what values they take, for
// messages and the instruction reference.
struct OperandsInfo {
  std::string syntax;  // "%rd, [%rb+N]": what follows the mnemonic
  std::string values;  // "N: 0..67108863 ..." or "" when no value is written
  std::string ext;     // what ext prefixes before the form do, "" when it takes none
};
OperandsInfo describe_operands(const Form& form);

}  // namespace tavik_as

}  // namespace tavik
