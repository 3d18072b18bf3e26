// Video: the LCD's four grey levels as an RGB565 picture, made every frame.
#include <array>
#include <cstring>

#include "machine/machine.h"

namespace tavik {

namespace {
constexpr uint16_t kGreyPalette[4] = {
    0xFFFF,  // white: pixel off
    0xAD55,  // light grey (21, 42, 21)
    0x52AA,  // dark grey (10, 21, 10)
    0x0000,  // black
};
// kGreyPalette[level & 3] without a table: the levels are complements in
// pairs, so each bit of the level clears one of two complementary masks. Plain
// arithmetic, which the compiler turns into vector code for a whole row.
constexpr uint16_t grey(uint8_t level) {
  const auto dark = static_cast<uint16_t>(static_cast<uint16_t>(level & 1u) * 0x52AAu);
  const auto light = static_cast<uint16_t>(static_cast<uint16_t>((level >> 1) & 1u) * 0xAD55u);
  return static_cast<uint16_t>(~(dark | light));
}
static_assert(grey(0) == kGreyPalette[0] && grey(1) == kGreyPalette[1] && grey(2) == kGreyPalette[2] &&
              grey(3) == kGreyPalette[3] && grey(7) == kGreyPalette[3]);

// A freshly decoded picture's colours come straight from the LCD's bit
// planes, eight pixels at a time: each colour is the XOR of one for its high
// bit and one for its low bit (which holds for this palette, whose four
// colours XOR to 0), so a table of eight colours for every byte of each
// plane gives a run of eight by one XOR.
static_assert((kGreyPalette[0] ^ kGreyPalette[1] ^ kGreyPalette[2] ^ kGreyPalette[3]) == 0);
struct PlaneColours {
  std::array<std::array<uint16_t, 8>, 256> high, low;  // by plane byte, then column (bit 7 first)
};
constexpr PlaneColours kPlaneColours = [] {
  PlaneColours t{};
  for (int b = 0; b < 256; ++b) {
    for (int j = 0; j < 8; ++j) {
      const bool bit = ((b >> (7 - j)) & 1) != 0;
      t.high[b][j] = static_cast<uint16_t>(kGreyPalette[0] ^ (bit ? kGreyPalette[0] ^ kGreyPalette[2] : 0));
      t.low[b][j] = static_cast<uint16_t>(bit ? kGreyPalette[0] ^ kGreyPalette[1] : 0);
    }
  }
  return t;
}();

}  // namespace

void Machine::present_picture() {
  if (frame_ready) {
    frame_ready = false;
    // The picture's levels and their colours in one pass.
    LcdPicture& picture = lcd_picture;
    uint16_t* const rgb = frame_rgb565.data();
    periph->lcd.for_each_eight([&picture, rgb](int y, int x, uint8_t high, uint8_t low) {
      const uint64_t eight = LcdController::levels_of(high, low);
      std::memcpy(&picture[y][x], &eight, 8);
      // Sixteen bytes of colours as two 64-bit words.
      uint64_t h[2], l[2];
      std::memcpy(h, kPlaneColours.high[high].data(), 16);
      std::memcpy(l, kPlaneColours.low[low].data(), 16);
      h[0] ^= l[0];
      h[1] ^= l[1];
      std::memcpy(rgb + y * kScreenWidth + x, h, 16);
    });
    picture_presented_ = true;
    return;
  }
  // No new picture: the colours of the last one, which are already there
  // unless the picture came from elsewhere (a loaded state, a checkpoint).
  if (picture_presented_) return;
  for (unsigned y = 0; y < kScreenHeight; ++y) {
    const uint8_t* const row = lcd_picture[y].data();
    uint16_t* const out = &frame_rgb565[y * kScreenWidth];
    for (unsigned x = 0; x < kScreenWidth; ++x) out[x] = grey(row[x]);
  }
  picture_presented_ = true;
}

}  // namespace tavik
