// The 65536-entry opcode table and, for the cold paths, the row of kForms
// (isa.h) each instruction word belongs to. Both are built once from kForms.
#pragma once

#include <cstdint>

#include "cpu/isa.h"

namespace tavik {

constexpr uint32_t kOpcodeCount = 0x10000;

// Indexed by the whole instruction word; filled once at start-up.
extern OpHandler opcode_table[kOpcodeCount];

// The index into kForms of each instruction word.
static_assert(kFormCount <= 256, "form_index holds one byte per word");
extern uint8_t form_index[kOpcodeCount];

// Fills the tables the first time it is called (also done by a start-up
// initializer, and by every Cpu constructor in case a Cpu is built before it).
void init_opcode_table();

// The form of an instruction word.
inline const Form& form_of(uint16_t w) { return kForms[form_index[w]]; }

}  // namespace tavik
