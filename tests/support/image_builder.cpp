/*
 * Serialises the chosen header fields in little-endian order and appends the flash contents.
 */
#include "tests/support/image_builder.h"

#include <cstddef>

namespace tavik {

namespace {
void put16(std::vector<uint8_t>& b, std::size_t o, uint16_t v) {
  b[o] = static_cast<uint8_t>(v);
  b[o + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, std::size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

std::vector<uint8_t> ImageBuilder::header() const {
  // Bytes that no field covers, such as 14 and 15 or 20 to 23, stay zero.
  std::vector<uint8_t> b(40, 0);
  put32(b, 0, signature);
  put32(b, 4, offset_to_flash);
  put16(b, 8, info_size);
  put16(b, 10, hard_ver);
  put16(b, 12, bios_ver);
  put32(b, 16, sys_clock);
  put32(b, 24, sram_base);
  put32(b, 28, sram_limit);
  put32(b, 36, pffs_end);
  return b;
}

std::vector<uint8_t> ImageBuilder::build() const {
  std::vector<uint8_t> b = header();
  // The gap up to the flash is zero-filled. The header is not shortened: with an offset below 40
  // the flash contents still start at byte 40.
  if (offset_to_flash > b.size()) b.resize(offset_to_flash, 0);
  b.insert(b.end(), flash.begin(), flash.end());
  return b;
}

ImageBuilder ImageBuilder::looping() {
  // The jump is the halfword 15 << 9 = 0x1E00, stored low byte first.
  ImageBuilder b;
  // Reset vector 0xC00004, then "jp 0xC00004" (class 0, op1 15, displacement 0).
  b.flash = {0x04, 0x00, 0xC0, 0x00, 0x00, 0x1E};
  return b;
}

}  // namespace tavik
