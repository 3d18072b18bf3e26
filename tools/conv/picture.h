// Pictures for guest programs: a PNG read into the LCD's four grey levels,
// and the two layouts programs use (the LCD's page blocks and sprites).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/constants.h"

namespace tavik {

namespace tavik_conv {

// A picture as grey levels 0 (white, pixel off) to 3 (black), row by row.
struct GreyPicture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> level;   // width x height
  std::vector<uint8_t> opaque;  // width x height: 1 where alpha >= 128
  uint8_t at(unsigned x, unsigned y) const { return level[static_cast<size_t>(y) * width + x]; }
  bool opaque_at(unsigned x, unsigned y) const { return opaque[static_cast<size_t>(y) * width + x] != 0; }
};

// The grey level nearest to an 8-bit grey value (255 white .. 0 black): the
// LCD's levels are 255, 170, 85 and 0.
uint8_t nearest_level(uint8_t grey);

// The largest picture taken (far beyond any screen or sprite: it bounds the
// memory a file can ask for) and the largest PNG file read (a 4096 x 4096
// picture comes to far less in any real file).
constexpr unsigned kMaxSide = 4096;
constexpr uint64_t kMaxPngBytes = uint64_t{64} << 20;

// Reads any PNG that libpng reads (every colour type and bit depth; 16-bit
// samples are taken as sRGB like 8-bit ones). Colours become grey by their
// luminance; `level` is the colour composited over white (so half-transparent
// pixels come out lighter), `opaque` tells where alpha is at least 128.
// Throws Error for a missing, unreadable or damaged file, one that is no file
// (a directory, a FIFO) or larger than kMaxPngBytes, and a picture wider or
// higher than kMaxSide (refused from its header, before its rows are read).
GreyPicture read_png(const std::string& path);

// The screen layout: 16 blocks of 176 bytes, block s for picture columns
// 8s..8s+7, each exactly what DMA channel 0 sends to LCD page (9 - s) mod 16.
// In a block, row y is two bytes: 2y the high bit plane, 2y + 1 the low bit
// plane; bit b of each byte is column 8s + b. Throws Error unless 128 x 88.
constexpr unsigned kBlockBytes = 2 * kScreenHeight;  // 176
std::vector<uint8_t> screen_layout(const GreyPicture& picture, const std::string& name);
// The LCD page that screen block `block` (0..15) is sent to.
constexpr unsigned screen_block_page(unsigned block) { return (9 - block) & 15; }

// The sprite layout: the width padded to a multiple of 8 (padding is white and,
// with a mask, transparent); B = padded width / 8 bytes per plane and row.
// Row by row from the top: [B mask bytes, 1 = drawn], B high-plane bytes, B
// low-plane bytes; bit b of plane byte j is pixel 8j + b of the row. With a
// mask, transparent pixels have mask 0 and both plane bits 0.
std::vector<uint8_t> sprite_layout(const GreyPicture& picture, bool with_mask);

}  // namespace tavik_conv

}  // namespace tavik
