// One-line disassembly of a single instruction word. Each word is decoded on
// its own: a pending ext prefix is not folded into the next instruction, and an
// ext word is shown as its own line.
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

// The instruction text of word `w` fetched from `address` (the address only
// matters for PC-relative branches, whose target is shown). Mnemonic and
// operands are separated by a tab, operands by ", ".
std::string disassemble_word(uint16_t w, uint32_t address);

}  // namespace tavik
