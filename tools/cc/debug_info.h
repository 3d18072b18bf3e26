// The C program's variables for the map: every global and static variable
// of the linked ELF (its symbol table: name, address, size) with its type
// class and its members and elements, read from the debug information as
// llvm-dwarfdump prints it. The lines' format is in tools/dbg/symbol_map.h.
#pragma once

#include <string>
#include <string_view>

#include "tools/cc/elf.h"

namespace tavik {

namespace tavik_cc {

// "var ..." and "field ..." lines for every object symbol of `elf` with a
// size; `dwarf_dump` is llvm-dwarfdump --debug-info's output for it ("" when
// the tool is missing: the variables come with class "other").
std::string variable_map_lines(const Elf& elf, std::string_view dwarf_dump);

}  // namespace tavik_cc

}  // namespace tavik
