// Video: the LCD's four grey levels as an RGB565 picture, presented every frame.
#include "core/core_front.h"

namespace {
constexpr uint16_t kGreyPalette[4] = {
    0xFFFF,  // white: pixel off
    0xAD55,  // light grey (21, 42, 21)
    0x52AA,  // dark grey (10, 21, 10)
    0x0000,  // black
};
}  // namespace

void CoreFront::present_video() {
  if (frame_ready) {
    periph->lcd.decode_picture(lcd_picture);
    frame_ready = false;
  }
  for (unsigned y = 0; y < kScreenHeight; ++y)
    for (unsigned x = 0; x < kScreenWidth; ++x)
      frame_rgb565[y * kScreenWidth + x] = kGreyPalette[lcd_picture[y][x] & 3];
  if (video_cb) video_cb(frame_rgb565.data(), kScreenWidth, kScreenHeight, kScreenWidth * sizeof(uint16_t));
}
