/*
 * Answers two questions about names in the source: whether a directive exists and what it takes,
 * and what a writer probably meant by a name that does not. directives() and find_directive() hand
 * out views of the constant table kDirectives. suggestion_for() first looks for an exact match in
 * kAliases, then measures edit distance to kDirectives for a name with a leading dot, or to
 * mnemonics() otherwise. The encoder calls suggestion_for() in turn when a mnemonic is unknown, so
 * the two sources depend on each other. Nothing here changes between calls.
 */
#include "tools/as/directives.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tools/as/encoder.h"

namespace tavik {

namespace tavik_as {

namespace {

using S = DirectiveInfo;
// Stands for "no upper limit" in the max_args column, so a plain comparison with the operand count
// works without a special case.
constexpr size_t kMany = SIZE_MAX;

// clang-format off
const DirectiveInfo kDirectives[] = {
  // data
  {".byte",    S::kProgram, 1, kMany, "VALUE|\"TEXT\", ...", "bytes: values -128..255, strings"},
  {".half",    S::kProgram, 1, kMany, "VALUE, ...",          "halfwords, -32768..65535, little-endian"},
  {".short",   S::kProgram, 1, kMany, "VALUE, ...",          "the same as .half"},
  {".word",    S::kProgram, 1, kMany, "VALUE, ...",          "words, -2147483648..4294967295, little-endian"},
  {".long",    S::kProgram, 1, kMany, "VALUE, ...",          "the same as .word"},
  {".ascii",   S::kProgram, 1, kMany, "\"TEXT\", ...",       "the bytes of the strings (C's escapes)"},
  {".asciz",   S::kProgram, 1, kMany, "\"TEXT\", ...",       "each string followed by a 0 byte"},
  {".string",  S::kProgram, 1, kMany, "\"TEXT\", ...",       "the same as .asciz"},
  {".fill",    S::kProgram, 1, 3,     "COUNT[, SIZE[, VALUE]]", "COUNT values of SIZE bytes (1..8, default 1), little-endian"},
  // layout
  {".org",     S::kProgram, 1, 1,     "ADDRESS",             "go on at ADDRESS (never backwards; a gap reads 0xFF, erased flash)"},
  {".align",   S::kProgram, 1, 2,     "N[, FILL]",           "pad with FILL (default 0) to a multiple of N bytes (a power of two)"},
  {".balign",  S::kProgram, 1, 2,     "N[, FILL]",           "the same as .align"},
  {".p2align", S::kProgram, 1, 2,     "K[, FILL]",           "pad to a multiple of 2^K bytes"},
  {".space",   S::kProgram, 1, 2,     "N[, FILL]",           "N bytes of FILL (default 0)"},
  {".skip",    S::kProgram, 1, 2,     "N[, FILL]",           "the same as .space"},
  // constants
  {".equ",     S::kProgram, 2, 2,     "NAME, EXPR",          "define a constant (defining it again is allowed)"},
  {".set",     S::kProgram, 2, 2,     "NAME, EXPR",          "the same as .equ (also written NAME = EXPR)"},
  {".equiv",   S::kProgram, 2, 2,     "NAME, EXPR",          "define a constant that may not be defined again"},
  // checks and messages
  {".assert",  S::kProgram, 1, 2,     "EXPR[, \"MESSAGE\"]", "an error when EXPR is 0 (labels allowed: checked once the layout is known)"},
  {".error",   S::kLines,   0, 0,     "\"MESSAGE\"",         "an error with MESSAGE at this line (where lines are assembled)"},
  {".warning", S::kLines,   0, 0,     "\"MESSAGE\"",         "a warning with MESSAGE at this line"},
  {".print",   S::kLines,   0, 0,     "\"MESSAGE\"",         "MESSAGE on standard output while assembling"},
  // files
  {".include", S::kLines,   0, 0,     "\"FILE\"",            "the lines of FILE in this place"},
  {".incbin",  S::kLines,   0, 0,     "\"FILE\"[, OFFSET[, LENGTH]]", "the bytes of FILE"},
  // macros, repetition, conditionals
  {".macro",   S::kLines,   0, 0,     "NAME [PARAM[=DEFAULT], ...]", "define a macro, up to .endm"},
  {".endm",    S::kLines,   0, 0,     "",                    "end a macro definition"},
  {".exitm",   S::kLines,   0, 0,     "",                    "end a macro's expansion here"},
  {".rept",    S::kLines,   0, 0,     "COUNT",               "repeat the lines up to .endr COUNT times"},
  {".irp",     S::kLines,   0, 0,     "SYM, VALUE, ...",     "repeat the lines up to .endr with \\SYM replaced by each value"},
  {".endr",    S::kLines,   0, 0,     "",                    "end a .rept or .irp block"},
  {".if",      S::kLines,   0, 0,     "EXPR",                "assemble the lines up to .elseif/.else/.endif when EXPR is not 0"},
  {".ifdef",   S::kLines,   0, 0,     "NAME",                "... when NAME is defined above"},
  {".ifndef",  S::kLines,   0, 0,     "NAME",                "... when NAME is not defined above"},
  {".elseif",  S::kLines,   0, 0,     "EXPR",                "the next branch of an .if"},
  {".else",    S::kLines,   0, 0,     "",                    "the last branch of an .if"},
  {".endif",   S::kLines,   0, 0,     "",                    "end an .if"},
  // syntax
  {".syntax",  S::kParser,  0, 0,     "disasm|normal",       "read the disassembler's text (disasm) or ordinary source (normal) from here on"},
};
// clang-format on

// Names other assemblers use for what ours are called.
struct Alias {
  // Compared exactly, so the spelling here has to be the lower-case one, with the dot for a
  // directive. Nothing checks that the name in `ours` exists: it goes straight into the message,
  // so a renamed mnemonic or directive has to be changed here too.
  const char* theirs;
  const char* ours;
};
// clang-format off
const Alias kAliases[] = {
  {"mov", "ld.w"},   {"move", "ld.w"},  {"ld", "ld.w"},     {"ldr", "ld.w"},   {"lw", "ld.w"},
  {"st", "st.w"},    {"str", "st.w"},   {"sw", "st.w"},     {"lb", "ld.b"},    {"lbu", "ld.ub"},
  {"sb", "st.b"},    {"lh", "ld.h"},    {"lhu", "ld.uh"},   {"sh", "st.h"},    {"ldi", "li"},
  {"movi", "li"},    {"la", "li"},      {"jmp", "jp"},      {"b", "jp"},       {"bra", "jp"},
  {"br", "jp"},      {"j", "jp"},       {"beq", "jreq"},    {"bne", "jrne"},   {"jz", "jreq"},
  {"jnz", "jrne"},   {"je", "jreq"},    {"jne", "jrne"},    {"bgt", "jrgt"},   {"bge", "jrge"},
  {"blt", "jrlt"},   {"ble", "jrle"},   {"bhi", "jrugt"},   {"bhs", "jruge"},  {"blo", "jrult"},
  {"bls", "jrule"},  {"bl", "call"},    {"jsr", "call"},    {"jal", "call"},   {"bsr", "call"},
  {"rts", "ret"},    {"rti", "reti"},   {"iret", "reti"},   {"push", "pushn"}, {"pop", "popn"},
  {"lsl", "sll"},    {"shl", "sll"},    {"lsr", "srl"},     {"shr", "srl"},    {"asr", "sra"},
  {"asl", "sla"},    {"ror", "rr"},     {"rol", "rl"},      {"mul", "mlt.w"},  {"mulu", "mltu.w"},
  {"eor", "xor"},    {"orr", "or"},     {"inc", "add"},     {"dec", "sub"},    {"swi", "int"},
  {"trap", "int"},   {"syscall", "int"}, {"bkpt", "brk"},   {"wfi", "halt"},   {"sleep", "slp"},
  {".asciiz", ".asciz"}, {".db", ".byte"}, {".dw", ".half"}, {".dd", ".word"}, {".int", ".word"},
  {".hword", ".half"}, {".2byte", ".half"}, {".4byte", ".word"}, {".zero", ".space"}, {".ds", ".space"},
  {".endmacro", ".endm"}, {".elif", ".elseif"}, {".equate", ".equ"},
};
// clang-format on

// Edits (insertion, deletion, change, exchange of two neighbours) from a to b.
size_t distance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. The extra
  // row and column stand for the empty prefix.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  // Reaching an empty prefix takes i deletions, and starting from one takes j insertions; the
  // loops below build on these edges.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      // The cheapest of deleting a character of a, inserting one of b, or changing one into the
      // other, which is free when they are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbours in the wrong order count as one edit instead of two changes: "jnre" is 1
      // away from "jrne". The test i > 1 && j > 1 keeps the look back by two inside the table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// The span refers to the static table, so it stays valid for the whole run and callers need no
// copy.
std::span<const DirectiveInfo> directives() { return kDirectives; }

// The match is exact and case-sensitive, so callers pass the name already in lower case. The
// pointer refers to the static table and must not be freed.
const DirectiveInfo* find_directive(std::string_view name) {
  for (const DirectiveInfo& d : kDirectives) {
    if (name == d.name) return &d;
  }
  return nullptr;
}

// The result starts with a space and is meant to be appended to an error message as it stands; an
// empty string means there is nothing to suggest.
std::string suggestion_for(std::string_view name) {
  // Aliases come before the distance search because a foreign name may lie near an unrelated one
  // of ours: "mov" gives " (use 'ld.w')" whatever it resembles.
  for (const Alias& a : kAliases) {
    if (name == a.theirs) return fmt::format(" (use '{}')", a.ours);
  }
  // This bounds the table distance() allocates for every candidate when the source holds a very
  // long name.
  if (name.size() > 24) return "";
  std::vector<std::string> candidates;
  // The two kinds of name are kept apart, so a misspelt directive is not answered with a mnemonic.
  // The test for empty protects name[0].
  if (!name.empty() && name[0] == '.') {
    for (const DirectiveInfo& d : kDirectives) candidates.emplace_back(d.name);
  } else {
    candidates = mnemonics();
  }
  // A short name takes one edit, a longer one two; the nearest, the first of equals.
  const size_t most = name.size() <= 4 ? 1 : 2;
  // Starting one above the limit lets the single strict comparison below do two jobs: it refuses
  // candidates that are too far away, and it keeps the earlier of two equally near ones. ".wrod"
  // has five characters, so two edits are allowed, and ".word" is found at distance 1.
  size_t best = most + 1;
  std::string found;
  for (const std::string& c : candidates) {
    const size_t d = distance(name, c);
    if (d < best) {
      best = d;
      found = c;
    }
  }
  return found.empty() ? "" : fmt::format(" (did you mean '{}'?)", found);
}

}  // namespace tavik_as

}  // namespace tavik
