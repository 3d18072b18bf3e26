// The guest assembler: assembly text in the disassembler's syntax -> machine code.
//
// Syntax, one statement per line (docs/assembly.md has the whole of it):
//   labels        name:  .local:  1:  (several may precede a statement on the same line;
//                 ".x" belongs to the ordinary label above, "1b"/"1f" find the nearest "1:")
//   instructions  the disassembler's text, e.g. "ld.w %r1, [%sp+8]", "jrne.d loop",
//                 "ld.b [%r2]+, %r3", "add %sp, 16"; mnemonics and registers in any case.
//                 Branch and call operands are target addresses (labels or numbers).
//   pseudo        li %rd, imm32    always ext, ext, ld.w (three words)
//   constants     NAME = expr  .set/.equ NAME, expr (redefinable)  .equiv NAME, expr
//   data/layout   .byte .half .word .ascii .asciz .fill .org .align .space and kin
//   lines         .include .incbin .macro/.endm .rept/.irp/.endr .if/.else/.endif
//                 .error .warning .print (expand.h)
//   checks        .assert EXPR[, "message"], once the layout is known
//   (every directive, with its operands: directives.h)
//   comments      ; or # or // to the end of the line, outside quotes
//   expressions   C's operators and precedence (expression.h)
//
// Wide values: the assembler adds the ext prefixes itself where the processor
// takes them. Immediates of add/sub/cmp/ld.w/and/or/xor/not, [%sp+N] offsets
// that do not fit the 6-bit field, offsets written as [%rb+N], and branch
// targets beyond the 8-bit displacement get one or two ext words. An ext
// written in the source is kept as written, and the instruction after it is
// encoded in its plain one-word form, its 6-bit field holding the low bits the
// processor joins to the prefix (out-of-range values are then errors).
// Any value a form cannot hold exactly is an error naming the instruction, the
// value and the range: add/sub %rd,imm and [%sp+N] are unsigned, shifts take 0..8.
// Warnings name what the processor will report when the code runs, read from
// the same columns of the instruction forms as its checks: a misaligned
// [%sp+N], what may not stand in a delay slot, an ext before a form that takes
// none, %sp changed in the slot of call.d or ret.d, jp.d %rb.
// `.syntax disasm` (or Options::disasm_syntax) reads the disassembler's text
// instead, where a negative one-word add/sub immediate or [%sp+N] names the
// upper half of the field ("add %r1, -1" adds 63) and shifts take 0..15.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik {

namespace tavik_as {

// A place that led to an error's line: "included from" main.s:3, "in
// expansion of macro NAME at" main.s:7.
struct Note {
  std::string text;
  std::string file;  // "" for the main source
  int line = 0;
};

struct Error {
  Error(int l = 0, std::string m = {}, std::string f = {})
      : line(l), message(std::move(m)), file(std::move(f)) {}
  int line = 0;          // 1-based source line; 0 for the program as a whole
  std::string message;   // "unknown mnemonic 'foo'", "'int 4': trap number 4 not in 0..3", ...
  std::string file;      // the included file the line is in; "" for the main source
  std::vector<Note> notes;  // the include and macro chain, innermost first
};

// The source line an instruction word came from (the map's line table).
struct SourceLine {
  uint32_t address = 0;  // every halfword of an instruction, its ext prefixes included
  int line = 0;          // 1-based; a macro's lines: the line that invoked it
  std::string file;      // empty: the file being assembled
};

struct Program {
  uint32_t origin = 0;                      // address of image[0]
  std::vector<uint8_t> image;               // bytes from origin to the highest byte emitted
  std::map<std::string, uint32_t> labels;   // label -> address (".x" labels as "scope.x",
                                            // numeric ones as "1@LINE" or "1@file.inc:LINE")
  std::map<std::string, int64_t> constants; // .equ/.set/= NAME -> the value of its last definition
  std::vector<Error> errors;                // empty when assembly succeeded
  std::vector<Error> warnings;              // legal but doubtful code (jp.d %rb), and .warning
  std::vector<std::string> printed;         // the messages of .print, in the order read
  std::vector<SourceLine> lines;            // in address order
  std::string listing;                      // the listing (with Options::listing), "" without
  bool ok() const { return errors.empty(); }
  // "prog.s:12: message" lines, one per error (an error in an included file
  // names that file instead), each followed by its notes indented:
  // "  included from prog.s:3".
  std::string error_text(std::string_view file_name = "<input>") const;
  // "prog.s:12: warning: message" lines, one per warning.
  std::string warning_text(std::string_view file_name = "<input>") const;
};

// The largest files the assembler reads: a source or an included file (text
// far beyond any program the flash holds), and what one .incbin takes (no
// program holds more).
inline constexpr uint64_t kMaxSourceBytes = uint64_t{16} << 20;
inline constexpr uint64_t kMaxIncbinBytes = uint64_t{16} << 20;

struct Options {
  // Read every file as if it opened with `.syntax disasm`: the disassembler's
  // text, whose one-word add/sub immediates and [%sp+N] offsets may be
  // negative (the upper half of the 6-bit field) and whose shifts take 0..15.
  bool disasm_syntax = false;
  // Directories searched for .include and .incbin files after the directory
  // of the file that names them (-I).
  std::vector<std::string> include_dirs;
  // Reads the files .include and .incbin name: true with the bytes, false with
  // the reason. Empty: the file system, where a source is read up to
  // kMaxSourceBytes and .incbin reads only the part it takes (a device from
  // its start, up to kMaxIncbinBytes). (The fuzz target reads nothing.)
  std::function<bool(const std::string& path, std::string& bytes, std::string& error)> read_file;
  // Fill Program::listing; `file_name` stands for the main source in it.
  bool listing = false;
  std::string file_name = "<input>";
  // Lines that macros, .rept and .irp may make in all.
  size_t max_expanded_lines = size_t{1} << 18;
};

// Assembles `source` with the location counter starting at `origin`. Gaps left
// by .org read as 0xFF (erased flash); .align and .space fill with 0 by default.
// `path` is the file the source came from: .include names are relative to its
// directory (to the current directory when it is empty).
Program assemble(std::string_view source, uint32_t origin = 0xC00000, std::string_view path = {},
                 const Options& options = {});

// Assembles a program for a flash image at 0xC00000, whose first word is the
// reset vector. Unless the source opens with .org, the location counter starts
// at 0xC00004 and 0xC00000..0xC00003 hold the vector: the address of label
// `start` if defined, else 0xC00004. A source that opens with .org lays out the
// flash itself; if it writes nothing at 0xC00000..0xC00003 the vector is still
// filled in (label `start`, else the lowest address the source wrote).
Program assemble_image(std::string_view source, std::string_view path = {}, const Options& options = {});

struct PfiOptions {
  uint32_t sram_base = 0x100000;
  uint32_t sram_limit = 0x140000;  // 256 KiB of SRAM
  uint32_t pffs_end = 0;           // 0: 0xC00000 + the flash bytes, rounded up to 512 KiB
  uint32_t sys_clock = 24000000;
  uint16_t hard_ver = 0x0100;
  uint16_t bios_ver = 0x0100;
};

// map.cpp: the symbol and line map for debuggers (format in docs/assembly.md, The map format):
//   # tavik-as map 1
//   label NAME 0xADDRESS        every label, by address
//   line 0xADDRESS FILE:LINE    every instruction halfword, by address
//   equ NAME VALUE              every constant (.equ, .set, =), its last value in decimal
// `file_name` stands for the file being assembled.
std::string map_text(const Program& program, std::string_view file_name);

// Wraps a program assembled at 0xC00000 into a .pfi image. The word at
// 0xC00000 is the reset vector (assemble_image puts it there). Throws
// std::invalid_argument for a program with errors, one that starts below
// 0xC00000 or an empty one, and std::out_of_range when it does not fit the
// 2 MiB flash.
std::vector<uint8_t> make_pfi(const Program& program, const PfiOptions& options = {});

}  // namespace tavik_as

}  // namespace tavik
