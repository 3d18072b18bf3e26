// Picture and keys through the frame loop: a guest drawing through DMA and the
// serial transmitter, the presented RGB565 frame, the joypad in K5/K6 and the
// key interrupts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/machine_fixture.h"

namespace tavik {

namespace {

uint8_t reverse_bits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

std::string byte_table(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    s += (i % 16 == 0 ? "\n    .byte   " : ", ") + std::to_string(bytes[i]);
  }
  return s + "\n";
}

// A program that selects LCD page `page`, column pair 0, switches the port line
// to data and sends `data` (as the LCD should store it): the first byte written
// by the processor, the rest by DMA channel 0 from a table in flash.
std::string draw_page(int page, const std::vector<uint8_t>& data, bool use_dma) {
  std::vector<uint8_t> wire;  // the LCD reverses the bit order of every byte it receives
  for (uint8_t b : data) wire.push_back(reverse_bits(b));
  std::string s =
      "start:\n"
      "    li      %r1, 0x401F5\n"  // serial interface 3 transmit data
      "    li      %r2, " + std::to_string(reverse_bits(static_cast<uint8_t>(0xB0 | page))) + "\n"
      "    ld.b    [%r1], %r2\n"    // command: set page
      "    li      %r2, " + std::to_string(reverse_bits(0x10)) + "\n"
      "    ld.b    [%r1], %r2\n"    // command: column pair, upper bits 0
      "    li      %r2, 0\n"
      "    ld.b    [%r1], %r2\n"    // command: column pair, lower bits 0
      "    li      %r3, 0x402D9\n"
      "    li      %r4, 2\n"
      "    ld.b    [%r3], %r4\n";   // port line: data
  if (use_dma) {
    s += "    li      %r3, 0x48220\n"
         "    li      %r4, " + std::to_string(wire.size() - 1) + "\n"
         "    ld.h    [%r3], %r4\n"  // channel 0 count
         "    li      %r4, table + 1\n"
         "    li      %r3, 0x48224\n"
         "    ld.h    [%r3], %r4\n"  // source, low half
         "    srl     %r4, 8\n"
         "    srl     %r4, 8\n"
         "    li      %r3, 0x48226\n"
         "    ld.h    [%r3], %r4\n"  // source, high half
         "    li      %r3, 0x4822C\n"
         "    li      %r4, 1\n"
         "    ld.h    [%r3], %r4\n"  // enable channel 0
         "    li      %r2, table\n"
         "    ld.ub   %r2, [%r2]\n"
         "    ld.b    [%r1], %r2\n";  // the first byte; DMA sends the rest at once
  } else {
    s += "    li      %r5, table\n"
         "    li      %r6, " + std::to_string(wire.size()) + "\n"
         "send:\n"
         "    ld.ub   %r2, [%r5]+\n"
         "    ld.b    [%r1], %r2\n"
         "    sub     %r6, 1\n"
         "    jrne    send\n";
  }
  return s + "idle:\n    halt\n    jp      idle\ntable:" + byte_table(wire);
}

constexpr uint16_t kPalette[4] = {0xFFFF, 0xAD55, 0x52AA, 0x0000};

TEST(Video, PictureSentByDmaAppearsPixelByPixel) {
  // Page 9 holds RAM rows 72..79, which the LCD shows at x = 7..0; column pair y
  // is picture row y: even byte = high bit plane, odd byte = low bit plane.
  std::vector<uint8_t> data(176);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  GuestMachine m;
  ASSERT_TRUE(m.load(draw_page(9, data, true)));
  m.run();
  const RecordingFrontend& fe = m.frontend;
  ASSERT_EQ(fe.frame.size(), 128u * 88u);
  for (unsigned y = 0; y < 88; ++y) {
    for (unsigned x = 0; x < 128; ++x) {
      unsigned level = 0;
      if (x < 8) {
        const unsigned k = 7 - x;  // RAM row 72 + k
        level = 2 * ((data[2 * y] >> k) & 1) + ((data[2 * y + 1] >> k) & 1);
      }
      ASSERT_EQ(fe.pixel(x, y), kPalette[level]) << "x " << x << " y " << y;
    }
  }
}

TEST(Video, BytesWithoutADmaCompletionShowNothingNew) {
  std::vector<uint8_t> data(176, 0xFF);
  GuestMachine m;
  ASSERT_TRUE(m.load(draw_page(0, data, false)));
  m.run(2);
  for (uint16_t p : m.frontend.frame) ASSERT_EQ(p, 0xFFFF);
  // The LCD memory did change: the next completed transfer would show it.
  EXPECT_EQ(m.periph().lcd.lcd_ram[0][0], 0xFF);
}

TEST(Video, AllDarkPageShowsBlackOverItsRows) {
  std::vector<uint8_t> data(176, 0xFF);
  GuestMachine m;
  ASSERT_TRUE(m.load(draw_page(0, data, true)));  // RAM rows 0..7 show at x = 79..72
  m.run();
  for (unsigned y = 0; y < 88; ++y) {
    EXPECT_EQ(m.frontend.pixel(72, y), 0x0000);
    EXPECT_EQ(m.frontend.pixel(79, y), 0x0000);
    EXPECT_EQ(m.frontend.pixel(71, y), 0xFFFF);
    EXPECT_EQ(m.frontend.pixel(80, y), 0xFFFF);
  }
}

// Copies K6 and K5 into internal RAM on every pass.
const char* kKeyReader =
    "start:\n"
    "    li      %r1, 0x402C4\n"
    "    li      %r3, 0x402C1\n"
    "    li      %r5, 0x100\n"
    "loop:\n"
    "    ld.ub   %r2, [%r1]\n"
    "    ld.w    [%r5], %r2\n"
    "    ld.ub   %r4, [%r3]\n"
    "    ld.w    %r6, %r5\n"
    "    add     %r6, 4\n"
    "    ld.w    [%r6], %r4\n"
    "    jp      loop\n";

TEST(Input, JoypadReachesTheKeyPorts) {
  auto bit = [](unsigned id) { return static_cast<uint16_t>(1u << id); };
  struct Case {
    const char* what;
    uint16_t buttons;
    const char* swap;
    uint32_t k6, k5;
  };
  const Case cases[] = {
      {"nothing", 0, "off", 0xFF, 0xFF},
      {"right", bit(RETRO_DEVICE_ID_JOYPAD_RIGHT), "off", 0xFE, 0xFF},
      {"left", bit(RETRO_DEVICE_ID_JOYPAD_LEFT), "off", 0xFD, 0xFF},
      {"down", bit(RETRO_DEVICE_ID_JOYPAD_DOWN), "off", 0xFB, 0xFF},
      {"up", bit(RETRO_DEVICE_ID_JOYPAD_UP), "off", 0xF7, 0xFF},
      {"up and down together", static_cast<uint16_t>(bit(RETRO_DEVICE_ID_JOYPAD_UP) | bit(RETRO_DEVICE_ID_JOYPAD_DOWN)),
       "off", 0xF3, 0xFF},
      {"B", bit(RETRO_DEVICE_ID_JOYPAD_B), "off", 0xEF, 0xFF},
      {"A", bit(RETRO_DEVICE_ID_JOYPAD_A), "off", 0xDF, 0xFF},
      {"A swapped", bit(RETRO_DEVICE_ID_JOYPAD_A), "on", 0xEF, 0xFF},
      {"B swapped", bit(RETRO_DEVICE_ID_JOYPAD_B), "on", 0xDF, 0xFF},
      {"select", bit(RETRO_DEVICE_ID_JOYPAD_SELECT), "off", 0xFF, 0xF7},
      {"start", bit(RETRO_DEVICE_ID_JOYPAD_START), "off", 0xFF, 0xEF},
      {"start and select", static_cast<uint16_t>(bit(RETRO_DEVICE_ID_JOYPAD_START) | bit(RETRO_DEVICE_ID_JOYPAD_SELECT)),
       "off", 0xFF, 0xE7},
      {"X is not a P/ECE key", bit(RETRO_DEVICE_ID_JOYPAD_X), "off", 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    GuestMachine m;
    m.frontend.variables["tavik_swap_ab"] = c.swap;
    ASSERT_TRUE(m.load(kKeyReader));
    m.frontend.buttons = c.buttons;
    m.run();
    EXPECT_EQ(m.iram32(0x100), c.k6) << c.what;
    EXPECT_EQ(m.iram32(0x104), c.k5) << c.what;
  }
}

TEST(Input, KeyInterruptWithMaskAndCompare) {
  // Key interrupt 0 compares K6 (select 1) with 0x1F under mask 0xC0 (bits 6-7
  // ignored): it fires while A alone is held. Source 4, vector 20, level 1.
  const std::string src =
      "start:\n"
      "    li      %r0, 0x1800\n"
      "    ld.w    %sp, %r0\n"
      "    li      %r0, key\n"
      "    li      %r1, 0x450\n"
      "    ld.w    [%r1], %r0\n"
      "    li      %r1, 0x402CA\n    li      %r2, 1\n    ld.b    [%r1], %r2\n"
      "    li      %r1, 0x402CC\n    li      %r2, 0x1F\n    ld.b    [%r1], %r2\n"
      "    li      %r1, 0x402CE\n    li      %r2, 0xC0\n    ld.b    [%r1], %r2\n"
      "    li      %r1, 0x40262\n    li      %r2, 1\n    ld.b    [%r1], %r2\n"
      "    li      %r1, 0x40270\n    li      %r2, 0x10\n    ld.b    [%r1], %r2\n"
      "    li      %r1, 0x40280\n    li      %r2, 0\n    ld.b    [%r1], %r2\n"
      "    ld.w    %r3, 0x10\n"
      "    ld.w    %psr, %r3\n"
      "idle:\n    halt\n    jp      idle\n"
      "key:\n"
      "    li      %r1, 0x100\n    ld.w    %r2, [%r1]\n    add     %r2, 1\n    ld.w    [%r1], %r2\n"
      "    li      %r1, 0x40280\n    li      %r2, 0\n    ld.b    [%r1], %r2\n"
      "    reti\n";
  GuestMachine m;
  ASSERT_TRUE(m.load(src));
  m.run(3);
  EXPECT_EQ(m.iram32(0x100), 0u);
  m.frontend.buttons = 1u << RETRO_DEVICE_ID_JOYPAD_A;
  m.run(3);
  const uint32_t with_a = m.iram32(0x100);
  EXPECT_GE(with_a, 3u);  // at least once per frame while held
  m.frontend.buttons = (1u << RETRO_DEVICE_ID_JOYPAD_A) | (1u << RETRO_DEVICE_ID_JOYPAD_B);
  // K5 is stored first and the comparison then still sees last frame's K6 (A
  // alone), so the frame in which B joins may raise it once more; then no more.
  m.run();
  const uint32_t after_change = m.iram32(0x100);
  EXPECT_LE(after_change - with_a, 1u);
  m.run(3);
  EXPECT_EQ(m.iram32(0x100), after_change);  // A with B no longer matches
}

TEST(Input, BaseClockPortBitSwitchesTo48MHz) {
  GuestMachine m;
  ASSERT_TRUE(m.load("start:\n"
                     "    li      %r1, 0x402D1\n"
                     "    li      %r2, 0\n"
                     "    ld.b    [%r1], %r2\n"
                     "idle:\n    jp      idle\n"));
  m.run();
  EXPECT_EQ(m.machine().cpu_hz, 48000000u);
  const uint64_t t = m.machine().now;
  m.run();
  EXPECT_GE(m.machine().now - t, 799980u);  // the next frame is twice as many cycles
  EXPECT_LE(m.machine().now - t, 800020u);
}

}  // namespace

}  // namespace tavik
