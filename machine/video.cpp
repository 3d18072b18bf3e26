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
}  // namespace

void Machine::present_picture() {
  if (frame_ready) {
    periph->lcd.decode_picture(lcd_picture);
    frame_ready = false;
  }
  for (unsigned y = 0; y < kScreenHeight; ++y)
    for (unsigned x = 0; x < kScreenWidth; ++x)
      frame_rgb565[y * kScreenWidth + x] = kGreyPalette[lcd_picture[y][x] & 3];
}

}  // namespace tavik
