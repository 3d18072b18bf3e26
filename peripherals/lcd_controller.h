// The LCD controller of the 128 x 88 four-grey display: its display RAM, the
// page and column commands that address it, and the conversion of the RAM into
// a picture. Bytes arrive over serial interface 3 with their bits in reverse
// order; a port line says whether a byte is a command or display data.
#pragma once

#include <array>
#include <cstdint>

#include "peripherals/io_registers.h"

namespace tavik {

class PortCtrl;

constexpr int kLcdWidth = 128;
constexpr int kLcdHeight = 88;

// Grey levels 0 (blank) to 3 (darkest), one byte per pixel, row by row.
using LcdPicture = std::array<std::array<uint8_t, kLcdWidth>, kLcdHeight>;

// The controller's state: its display RAM and where the next data byte goes.
struct LcdState {
  std::array<std::array<uint8_t, 256>, 16> lcd_ram{};
  uint8_t page = 0;    // 0-15: the page data bytes go to
  uint8_t column = 0;  // 0-255: the byte position of the next data byte
};

class LcdController : public LcdState {
 public:
  static constexpr int kPages = 16;
  static constexpr int kPageBytes = 256;
  static_assert(sizeof(LcdState::lcd_ram) == kPages * kPageBytes);
  static constexpr uint32_t kDataCommandPort = io::P2_D;  // bit 1: 1 = display data
  static constexpr uint8_t kDataCommandBit = 0x02;

  // One byte from the serial line.
  void receive_byte(uint8_t b);
  // n bytes in a row from the serial line, as n calls of receive_byte would
  // leave the controller (the data/command line cannot change in between).
  void receive_block(const uint8_t* bytes, uint32_t n);
  // n copies of one byte.
  void receive_repeated(uint8_t b, uint32_t n);
  // Fills every pixel of out from the display RAM.
  void decode_picture(LcdPicture& out) const;
  // The picture eight pixels at a time: visit(y, x, high, low) for row y,
  // columns x to x + 7 (x a multiple of 8), with the bits of their levels as
  // two bytes, column x in bit 7 (a level is 2 * high bit + low bit): what
  // decode_picture writes out, for a caller that wants the pixels in another
  // form too.
  template <class Visit>
  void for_each_eight(Visit&& visit) const {
    for (int y = 0; y < kLcdHeight; ++y) {
      // Column pair y: the even byte holds the high bit plane, the odd byte the low one.
      // (Unrolled: each page's columns are then a constant.)
#pragma GCC unroll 16
      for (int p = 0; p < kPages; ++p) {
        // RAM rows 8p to 8p+7 (page p) are the columns kLeftEdgeRow - 8p down
        // to seven less (modulo the width): eight whole columns.
        const int x = ((kLeftEdgeRow - 8 * p) & (kLcdWidth - 1)) - 7;
        visit(y, x, lcd_ram[p][2 * y], lcd_ram[p][2 * y + 1]);
      }
    }
  }
  // Eight pixels' levels from their bit planes (for_each_eight's high and
  // low) as eight bytes, column x in the lowest (the picture's order on a
  // little-endian host).
  static uint64_t levels_of(uint8_t high, uint8_t low) {
    return 2 * kBitsToColumns[high] + kBitsToColumns[low];
  }
  // A byte's eight bits as eight bytes of 0 or 1, bit 7 in the lowest byte:
  // the order of the screen's columns, which run the other way to the RAM rows.
  static constexpr std::array<uint64_t, 256> kBitsToColumns = [] {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      for (int j = 0; j < 8; ++j) t[b] |= static_cast<uint64_t>((b >> (7 - j)) & 1) << (8 * j);
    }
    return t;
  }();
  // The RAM row shown at the picture's left edge; rows run leftwards from it and wrap.
  static constexpr int kLeftEdgeRow = 79;
  static_assert(kLeftEdgeRow % 8 == 7);
  void reset();

  PortCtrl* ports = nullptr;  // the data/command line

 private:
  bool data_line() const;
  void command(uint8_t r);  // r: the byte in the controller's bit order
};

// b with its bit order reversed (bit 0 <-> bit 7, ...).
uint8_t reverse_bits(uint8_t b);

}  // namespace tavik
