// Every directive the assembler knows, once: the statement checks, the
// suggestions for a misspelt name, the instruction reference and the editor
// grammars are all read from this list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavik {

namespace tavik_as {

struct DirectiveInfo {
  enum Stage : uint8_t {
    kLines,    // read while lines are read (expand.cpp): includes, macros, conditionals, messages
    kParser,   // read by the line parser (.syntax)
    kProgram,  // a statement of the program (assembler.cpp), its operands counted here
  };
  const char* name;
  Stage stage;
  size_t min_args = 0;  // kProgram: how many operands it takes
  size_t max_args = 0;
  const char* operands = "";  // how its operands are written, for the reference
  const char* meaning = "";   // one line for the reference
};

std::span<const DirectiveInfo> directives();

// The directive of that name (lower case), nullptr when there is none.
const DirectiveInfo* find_directive(std::string_view name);

// For a name that is no mnemonic (directive, when it starts with '.'): " (use
// 'ld.w')" for a well-known name from other assemblers, " (did you mean
// 'jrne'?)" for a near miss of one of ours, else "".
std::string suggestion_for(std::string_view name);

}  // namespace tavik_as

}  // namespace tavik
