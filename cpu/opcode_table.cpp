// Builds the opcode table from the instruction forms of isa.h: each row's
// handler goes to every word the row matches.
#include "cpu/opcode_table.h"

namespace tavik {

OpHandler opcode_table[kOpcodeCount];
uint8_t form_index[kOpcodeCount];

namespace {

void build() {
  for (size_t row = 0; row < kFormCount; ++row) {
    const Form& f = kForms[row];
    // Every word of the row: the match with each combination of the free bits.
    const auto free = static_cast<uint16_t>(~f.mask);
    uint16_t bits = free;
    for (;;) {
      const auto w = static_cast<uint16_t>(f.match | bits);
      opcode_table[w] = f.handler;
      form_index[w] = static_cast<uint8_t>(row);
      if (bits == 0) break;
      bits = static_cast<uint16_t>((bits - 1) & free);
    }
  }
}

// Built at start-up, before main.
[[maybe_unused]] const bool table_ready_at_startup = (init_opcode_table(), true);

}  // namespace

void init_opcode_table() {
  static const bool built = (build(), true);
  (void)built;
}

}  // namespace tavik
