#include "peripherals/lcd_controller.h"

#include "peripherals/ports.h"

namespace {

constexpr std::array<uint8_t, 256> make_reverse_table() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int k = 0; k < 8; ++k) r |= ((i >> k) & 1) << (7 - k);
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReverse = make_reverse_table();

// Controller commands, by their high nibble (after bit reversal).
constexpr uint8_t kCmdColumnLow = 0x00;   // 0x00-0x0F: lower 4 bits of the column pair
constexpr uint8_t kCmdColumnHigh = 0x10;  // 0x10-0x1F: upper 3 bits of the column pair
constexpr uint8_t kCmdSetPage = 0xB0;     // 0xB0-0xBF: page

// The RAM row shown at the picture's left edge; rows run leftwards from it and wrap.
constexpr int kLeftEdgeRow = 79;

}  // namespace

uint8_t reverse_bits(uint8_t b) { return kReverse[b]; }

void LcdController::receive_byte(uint8_t b) {
  const uint8_t r = kReverse[b];
  if (ports && (ports->port_byte(kDataCommandPort) & kDataCommandBit)) {
    lcd_ram[page][column] = r;
    ++column;  // wraps inside the page
    return;
  }
  switch (r & 0xF0) {
    case kCmdSetPage:
      page = r & 0x0F;
      break;
    case kCmdColumnHigh:
      // Column commands address column pairs: byte position 2 x pair.
      column = static_cast<uint8_t>((r & 0x07) << 5 | (column & 0x1E));
      break;
    case kCmdColumnLow:
      column = static_cast<uint8_t>((column & 0xE0) | (r & 0x0F) << 1);
      break;
    default:
      break;  // other commands change nothing here
  }
}

void LcdController::decode_picture(LcdPicture& out) const {
  for (int y = 0; y < kLcdHeight; ++y) {
    // Column pair y: the even byte holds the high bit plane, the odd byte the low one.
    for (int x = 0; x < kLcdWidth; ++x) {
      const int d = (kLeftEdgeRow - x) & (kLcdWidth - 1);  // RAM row
      const int p = d >> 3, k = d & 7;
      const int hi = (lcd_ram[p][2 * y] >> k) & 1;
      const int lo = (lcd_ram[p][2 * y + 1] >> k) & 1;
      out[y][x] = static_cast<uint8_t>(2 * hi + lo);
    }
  }
}

void LcdController::reset() {
  for (auto& p : lcd_ram) p.fill(0);
  page = 0;
  column = 0;
}
