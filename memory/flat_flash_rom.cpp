#include <cstring>
#include <stdexcept>

#include "memory/flash_device.h"

namespace tavik {

uint16_t FlatFlashRom::read16(uint32_t offset) {
  if (bytes.empty()) return 0xFFFF;
  // An offset inside the array reads its own bytes. Offsets past the end wrap at
  // the size (exactly so for the power-of-two sizes of real chips); the modulo
  // keeps any other size inside the array.
  const uint32_t o = offset < size() ? offset : (offset & (size() - 1)) % size();
  const uint32_t lo = o & ~1u, hi = (o | 1u) < size() ? (o | 1u) : lo;
  return static_cast<uint16_t>(bytes[hi] << 8 | bytes[lo]);
}

uint8_t FlatFlashRom::read8(uint32_t offset) {
  return static_cast<uint8_t>(read16(offset & ~1u) >> (8 * (offset & 1)));
}

void FlatFlashRom::load_image(uint32_t offset, const uint8_t* src, uint32_t length) {
  if (uint64_t{offset} + length > bytes.size() || src == nullptr) return;
  if (length) std::memcpy(bytes.data() + offset, src, length);
}

}  // namespace tavik
