#include "peripherals/lcd_controller.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "peripherals/ports.h"

namespace tavik {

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

// n bytes with their bits reversed, as kReverse gives them: eight at a time
// by three swaps inside each byte (nibbles, bit pairs, single bits), the rest
// through the table.
void reverse_into(uint8_t* to, const uint8_t* from, uint32_t n) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, from + i, 8);
    v = (v >> 4 & 0x0F0F0F0F0F0F0F0Full) | (v & 0x0F0F0F0F0F0F0F0Full) << 4;
    v = (v >> 2 & 0x3333333333333333ull) | (v & 0x3333333333333333ull) << 2;
    v = (v >> 1 & 0x5555555555555555ull) | (v & 0x5555555555555555ull) << 1;
    std::memcpy(to + i, &v, 8);
  }
  for (; i < n; ++i) to[i] = kReverse[from[i]];
}

// Controller commands, by their high nibble (after bit reversal).
constexpr uint8_t kCmdColumnLow = 0x00;   // 0x00-0x0F: lower 4 bits of the column pair
constexpr uint8_t kCmdColumnHigh = 0x10;  // 0x10-0x1F: upper 3 bits of the column pair
constexpr uint8_t kCmdSetPage = 0xB0;     // 0xB0-0xBF: page

// Which command a byte from the line is (in the line's bit order): 0 page,
// 1 upper column bits, 2 lower column bits, -1 none that changes anything here.
constexpr std::array<int8_t, 256> make_command_kinds() {
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const int r = kReverse[i] & 0xF0;
    t[i] = static_cast<int8_t>(r == kCmdSetPage ? 0 : r == kCmdColumnHigh ? 1 : r == kCmdColumnLow ? 2 : -1);
  }
  return t;
}
constexpr std::array<int8_t, 256> kCommandKind = make_command_kinds();

}  // namespace

uint8_t reverse_bits(uint8_t b) { return kReverse[b]; }

bool LcdController::data_line() const {
  return ports && (ports->port_byte(kDataCommandPort) & kDataCommandBit);
}

void LcdController::receive_byte(uint8_t b) {
  const uint8_t r = kReverse[b];
  if (data_line()) {
    lcd_ram[page][column] = r;
    ++column;  // wraps inside the page
    return;
  }
  command(r);
}

void LcdController::receive_block(const uint8_t* bytes, uint32_t n) {
  if (n == 0) return;
  if (data_line()) {
    // The column wraps inside the page: of a longer run only the last page's
    // worth of bytes stays, from where the earlier ones left the column.
    if (n > kPageBytes) {
      column = static_cast<uint8_t>(column + (n - kPageBytes));
      bytes += n - kPageBytes;
      n = kPageBytes;
    }
    // Up to the page's end, then from its start.
    std::array<uint8_t, kPageBytes>& row = lcd_ram[page];
    const uint32_t first = std::min<uint32_t>(n, kPageBytes - column);
    reverse_into(row.data() + column, bytes, first);
    reverse_into(row.data(), bytes + first, n - first);
    column = static_cast<uint8_t>(column + n);
    return;
  }
  // Each command sets its own bits only and the last of its kind wins (a page
  // command the page; the column commands the upper and the lower bits, bit 0
  // cleared by both): the last page, high and low column commands of the run,
  // in any order, leave what the whole run leaves.
  int last[3] = {-1, -1, -1};
  int found = 0;
  for (uint32_t i = n; i-- > 0 && found < 3;) {
    const int kind = kCommandKind[bytes[i]];
    if (kind >= 0 && last[kind] < 0) {
      last[kind] = static_cast<int>(i);
      ++found;
    }
  }
  for (const int i : last) {
    if (i >= 0) command(kReverse[bytes[i]]);
  }
}

void LcdController::receive_repeated(uint8_t b, uint32_t n) {
  if (n == 0) return;
  const uint8_t r = kReverse[b];
  if (!data_line()) {
    command(r);  // again and again: the same as once
    return;
  }
  std::array<uint8_t, kPageBytes>& row = lcd_ram[page];
  if (n >= kPageBytes) {
    row.fill(r);
    column = static_cast<uint8_t>(column + n);
    return;
  }
  const uint32_t first = std::min<uint32_t>(n, kPageBytes - column);
  std::memset(row.data() + column, r, first);
  std::memset(row.data(), r, n - first);
  column = static_cast<uint8_t>(column + n);
}

void LcdController::command(uint8_t r) {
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

namespace {

}  // namespace

void LcdController::decode_picture(LcdPicture& out) const {
  for_each_eight([&out](int y, int x, uint8_t high, uint8_t low) {
    const uint64_t eight = levels_of(high, low);
    std::memcpy(&out[y][x], &eight, 8);
  });
}

void LcdController::reset() {
  for (auto& p : lcd_ram) p.fill(0);
  page = 0;
  column = 0;
}

}  // namespace tavik
