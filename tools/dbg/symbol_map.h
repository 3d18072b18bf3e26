// The program's map (tavik-as --map, tavik-cc --map): labels, the source line
// of every instruction address, the assembler's constants and the C program's
// variables, read for the debugger.
//
//   # tavik-as map 1
//   label NAME 0xADDRESS
//   line 0xADDRESS FILE:LINE
//   equ NAME VALUE                       a constant (.equ, .set, =): signed, decimal or 0x hex
//   frame 0xSTART 0xEND CFA RA           the shape of a translated C function's frame (below)
//   var NAME 0xADDRESS SIZE CLASS [FILE] a global or static variable; FILE (the rest of the
//                                        line) names the C file of a static one
//   field PATH OFFSET SIZE CLASS         a part of the variable on the var line above it:
//                                        PATH is .member or [] (an array's element), and
//                                        longer paths go deeper (.pos.x, [].x, [][]); OFFSET
//                                        counts from the start of the variable, or of the
//                                        element for a path holding []
//
// CLASS is one of signed, unsigned, float, bool, enum, pointer, struct, union,
// array, other (sizes in bytes, decimal). Maps without equ, var and field
// lines (older ones) read as before. Blank lines and lines starting with '#'
// are skipped.
//
// `frame` lines (tavik-cc writes them for the functions it translates; maps
// without them stay readable) give the shape of a function's frame over the
// instructions at [START, END): CFA is where the caller's stack pointer is
// (the value %sp has again once the function has returned), `sp+N` or `sp-N`
// (from %sp) or `r6+N` / `r6-N` (from %r6, the frame pointer, where the
// function moves %sp by amounts unknown beforehand); RA is where the return
// address is: `r0` (in %r0, where every translated function's `popn %r0` puts
// it, until the prologue saves it and again after the epilogue reloads it) or
// `cfa-K` (in the word at CFA - K). Ranges do not overlap; where a translated
// function has none its shape is unknown. Example (a function at 0xC00100 that
// makes a frame of 16 bytes and saves its return address at its top):
//
//   frame 0xC00100 0xC00102 sp+4 cfa-4      its popn %r0: the address is on the stack
//   frame 0xC00102 0xC00106 sp+0 r0
//   frame 0xC00106 0xC0010A sp+16 r0
//   frame 0xC0010A 0xC0013C sp+16 cfa-4
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik {

struct SourceLocation {
  std::string file;
  int line = 0;
};

// A `frame` line: the frame's shape over [start, end).
struct FrameShape {
  uint32_t start = 0, end = 0;
  bool cfa_from_r6 = false;  // CFA = %r6 + cfa, else %sp + cfa
  int32_t cfa = 0;
  bool ra_in_r0 = true;      // else in the word at CFA - ra_at
  int32_t ra_at = 0;
};

// What a variable or one of its parts holds, as the compiler's debug
// information classes it.
enum class ValueClass : uint8_t {
  kSigned, kUnsigned, kFloat, kBool, kEnum, kPointer, kStruct, kUnion, kArray, kOther
};
const char* value_class_name(ValueClass c);

struct VariableField {
  std::string path;  // ".x", "[]", ".pos.x", "[].hits"
  uint32_t offset = 0;
  uint32_t size = 0;
  ValueClass cls = ValueClass::kOther;
};

struct Variable {
  std::string name;
  uint32_t address = 0;
  uint32_t size = 0;
  ValueClass cls = ValueClass::kOther;
  std::string file;  // a static variable's C file; "" for a global
  std::vector<VariableField> fields;
  // The field with exactly this path, or nullptr.
  const VariableField* field(std::string_view path) const;
};

class SymbolMap {
 public:
  // Replaces the map with the text's. False with `error` ("line 3: ...") on a
  // bad line; the map is then left empty.
  bool parse(std::string_view text, std::string& error);
  bool empty() const { return labels_.empty() && lines_.empty() && constants_.empty() && variables_.empty(); }

  std::optional<uint32_t> label(const std::string& name) const;
  // The lowest instruction address of a source line; `file` may be the path
  // as written in the map or just its last component.
  std::optional<uint32_t> line_address(const std::string& file, int line) const;
  // The first line with code at or after `line` (at most 100 lines on) in
  // the file, with that code's lowest address: what `break FILE:LINE` stops at.
  std::optional<std::pair<int, uint32_t>> line_or_next(const std::string& file, int line) const;
  // The map's path of a file named as `line_address` takes it, or "".
  std::string file_path(const std::string& file) const;
  // The source line of an instruction address.
  const SourceLocation* location(uint32_t address) const;
  // The label at exactly this address (the first the map lists), or nullptr.
  const std::string* label_at(uint32_t address) const;
  // "name" or "name+0x12" for the nearest label at or below `address` (within
  // 64 KiB), or "".
  std::string describe(uint32_t address) const;
  // The frame shape that covers `address`, or nullptr.
  const FrameShape* frame_at(uint32_t address) const;
  bool has_frames() const { return !frames_.empty(); }
  // Whether a label is a local one, folded into the function above it: the
  // assembler's `scope.name` and `N@LINE` forms, and tavik-cc's labels inside
  // functions (`L_` and `L_END_` with a hexadecimal address).
  static bool local_label(std::string_view name);
  // The function that holds `address`: the nearest label at or below it that
  // is not a local one (within 1 MiB). Its address and name, or nullopt.
  std::optional<std::pair<uint32_t, std::string>> function_at(uint32_t address) const;

  // A constant of the assembler (equ).
  std::optional<int64_t> constant(const std::string& name) const;
  // The variables named `name`: a global one, else the static ones of
  // every file; "FILE::NAME" picks the static one of FILE (as
  // `line_address` matches files) or the global one.
  std::vector<const Variable*> variables(const std::string& name) const;

 private:
  std::map<std::string, int64_t> constants_;
  std::vector<Variable> variables_;
  std::map<std::string, uint32_t> labels_;
  std::multimap<uint32_t, std::string> by_address_;
  std::map<uint32_t, SourceLocation> lines_;
  std::map<uint32_t, FrameShape> frames_;  // by start
};

}  // namespace tavik
