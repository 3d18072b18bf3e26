// What a mac costs beyond its bus reads, for tests that rebuild its result
// from plain halfword reads: the mac unit takes one cycle for each read in
// internal RAM (with its mirror) and in the IO area, where the read by itself
// costs the bus nothing.
#pragma once

#include <cstdint>

namespace tavik {

inline unsigned mac_read_floor(uint32_t address) {
  const uint32_t a = address & 0x0FFFFFFF;
  return (a < 0x3000 || (a >= 0x30000 && a < 0x80000)) ? 1 : 0;
}

}  // namespace tavik
