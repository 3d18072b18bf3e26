// Source text -> statements: labels, instructions with classified operands,
// and directives with their argument texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/as/assembler.h"

namespace tavik {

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
  int context = -1;               // the include or macro expansion it was read through (expand.h)
  int map_file = 0;               // the line the map gives: its own, or a macro's invocation
  int map_line = 0;
  int listed = -1;                // its line in the listing
  std::string data;               // .incbin: the bytes
  std::string name;               // label, mnemonic or directive (the latter two in lower case)
  std::vector<Operand> operands;  // instructions
  std::vector<std::string> args;  // directives
  bool after_ext = false;         // the previous instruction is an ext written in the source
  bool disasm = false;            // read in the disassembler's syntax (.syntax disasm)

  std::string scope;              // the ordinary label before it (names starting with '.' belong to it)

  // Layout, recomputed on every pass.
  uint64_t address = 0;
  uint64_t bytes = 0;   // bytes this statement occupies
  unsigned words = 1;   // instruction size in halfwords; only grows between passes
  bool placed = false;  // a label or constant reached by a layout pass (has an address)
};

// Turns lines into statements, one line at a time; keeps what carries from
// line to line (the syntax mode, whether the last instruction was an ext).
struct LineParser {
  bool disasm = false;
  bool previous_is_ext = false;
  // Appends the statements of one line (its labels, then its instruction or
  // directive). Syntax errors go to `errors` and drop the statement.
  void parse(std::string_view line, int line_no, std::vector<Statement>& out, std::vector<Error>& errors);
};

// The special registers of ld.w %sd,%rs and ld.w %rd,%ss, by name and number.
struct SpecialRegister {
  const char* name;
  unsigned number;
};
std::span<const SpecialRegister> special_registers();
// "%psr, %sp, %alr, %ahr"
std::string special_register_list();
// Every register name: "%r0-%r15, %psr, %sp, %alr, %ahr"
std::string register_list();

// Splits operands at commas outside brackets, parentheses and quotes.
std::vector<std::string_view> split_operands(std::string_view text);

// Blanks (and a carriage return) off both ends; ASCII lower case.
std::string_view trim(std::string_view s);
std::string lower(std::string_view s);

// Splits the source into statements. Syntax errors go to `errors` and drop the
// statement (labels in front of it are kept). `disasm`: the source starts in
// the disassembler's syntax (as after `.syntax disasm`).
std::vector<Statement> parse_source(std::string_view source, std::vector<Error>& errors, bool disasm);

}  // namespace tavik_as

}  // namespace tavik
