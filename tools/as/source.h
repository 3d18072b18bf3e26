// Source text -> statements: labels, instructions with classified operands,
// and directives with their argument texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/as/assembler.h"

namespace tavik_as {

struct Operand {
  enum Kind : char {
    kReg = 'R',      // %r0..%r15
    kSpecial = 'S',  // %psr %sp %alr %ahr (number 0..3)
    kMem = 'M',      // [%rb] or [%rb+offset]
    kMemInc = 'P',   // [%rb]+
    kMemSp = 'Q',    // [%sp+offset]
    kImm = 'I',      // an expression
  };
  Kind kind = kImm;
  int reg = 0;       // register, special-register number or base register
  std::string expr;  // immediate, or the offset of kMem / kMemSp ("" = none)
  std::string text;  // as written, for messages
};

struct Statement {
  enum Kind { kLabel, kInstruction, kDirective };
  Kind kind = kLabel;
  int line = 0;
  int file = 0;                   // the assembler's file index: 0 the main source, else an included one
  std::string name;               // label, mnemonic or directive (the latter two in lower case)
  std::vector<Operand> operands;  // instructions
  std::vector<std::string> args;  // directives
  bool after_ext = false;         // the previous instruction is an ext written in the source
  bool disasm = false;            // read in the disassembler's syntax (.syntax disasm)

  // Layout, recomputed on every pass.
  uint64_t address = 0;
  uint64_t bytes = 0;   // bytes this statement occupies
  unsigned words = 1;   // instruction size in halfwords; only grows between passes
};

// Splits the source into statements. Syntax errors go to `errors` and drop the
// statement (labels in front of it are kept). `disasm`: the source starts in
// the disassembler's syntax (as after `.syntax disasm`).
std::vector<Statement> parse_source(std::string_view source, std::vector<Error>& errors, bool disasm);

}  // namespace tavik_as
