// Video: the LCD's four grey levels as an RGB565 picture, made every frame.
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

}  // namespace

void Machine::present_picture() {
  if (frame_ready) {
    periph->lcd.decode_picture(lcd_picture);
    frame_ready = false;
  }
  for (unsigned y = 0; y < kScreenHeight; ++y) {
    const uint8_t* const row = lcd_picture[y].data();
    uint16_t* const out = &frame_rgb565[y * kScreenWidth];
    for (unsigned x = 0; x < kScreenWidth; ++x) out[x] = grey(row[x]);
  }
}

}  // namespace tavik
