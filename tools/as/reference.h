// The files generated from the instruction forms (cpu/isa.h), the
// assembler's directive list and the machine's memory constants: the
// instruction reference and the editors' syntax definitions. tavik-isadoc
// writes them into the source tree; a test keeps the committed copies equal.
#pragma once

#include <string>
#include <vector>

namespace tavik {

namespace tavik_as {

struct GeneratedFile {
  std::string path;  // relative to the source tree: "docs/isa.md"
  std::string text;
};

// docs/isa.md, docs/editors/tavik-asm.tmLanguage.json, docs/editors/tavik-asm.vim
std::vector<GeneratedFile> generated_files();

// The command that writes them again, for messages.
inline constexpr const char* kRegenerateCommand = "cmake --build build --target isadoc";

// One pattern of the TextMate grammar, in the order the grammar tries them:
// an ECMAScript regular expression (no lookbehind, no inline flags), read
// without regard to case when `ignore_case`, whose capture `group` (0: the
// whole match) gets `scope`. A mnemonic or directive is found at the start of
// a statement, so its pattern takes the labels in front of it too (an
// engine goes on after a match, where `^` no longer holds).
struct GrammarRule {
  std::string key;    // its name in the grammar's repository
  std::string scope;  // "keyword.mnemonic.tavik-asm"
  std::string regex;
  bool ignore_case = false;
  int group = 0;
  int label_group = 0;  // a capture of the labels in front of it, 0 for none
};
std::vector<GrammarRule> grammar_rules();

}  // namespace tavik_as

}  // namespace tavik
