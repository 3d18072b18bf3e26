// Source files -> statements, with the directives that work on lines rather
// than on the program: .include and .incbin, .macro/.endm, .rept/.irp/.endr,
// .if/.ifdef/.ifndef/.else/.endif. Lines come out tagged with where they were
// written and the include and macro chain that brought them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/as/assembler.h"
#include "tools/as/source.h"

namespace tavik {

namespace tavik_as {

// An include or a macro expansion that lines are read through.
struct Context {
  std::string what;  // "included from", "in expansion of macro NAME at"
  int file = 0;      // where: the including line, or the macro's invocation
  int line = 0;
  int parent = -1;   // the context of that line
};

// A line as written, for the listing: every line read, expanded ones included.
struct ListedLine {
  int file = 0;
  int line = 0;
  int depth = 0;  // 0 a line of a file; 1 and more: made by a macro, .rept or .irp
  std::string text;
};

struct Expansion {
  std::vector<Statement> statements;
  std::vector<std::string> files;  // [0] the main source's path, then every file read
  std::vector<Context> contexts;
  std::vector<ListedLine> listing;
  std::vector<Error> errors;  // file names and notes filled in
  std::vector<Error> warnings;  // .warning
  std::vector<std::string> printed;  // .print
  size_t dropped_errors = 0;  // beyond kKeptErrors, only counted
};

// Errors kept in full; the rest are counted (a few are shown in any case).
inline constexpr size_t kKeptErrors = 200;

// Reads the main source (whose path is `path`) and everything it includes.
Expansion expand(std::string_view source, std::string_view path, const Options& options);

// "file:line" notes of an error on a line read through `context`.
std::vector<Note> notes_for(const Expansion& e, int context);

}  // namespace tavik_as

}  // namespace tavik
