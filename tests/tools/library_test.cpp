// The routine library for guest programs (samples/lib/*.s): small programs
// built on it, run on the machine, and what they leave on the screen, in RAM
// and in flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/machine_fixture.h"
#include "peripherals/peripheral_set.h"
#if TAVIK_HAVE_CONV
#include "tests/tools/png_writer.h"
#endif

namespace tavik {

namespace {

// Assembles `body` behind the whole library, as a source in samples/ would
// include it, and loads it; `before` goes ahead of the library.
bool load_on_library(GuestMachine& g, const std::string& body, const std::string& before = "") {
  const std::string source =
      before + ".include \"lib/io_registers.inc\"\n.include \"lib/startup.s\"\n.include \"lib/timer.s\"\n"
      ".include \"lib/keys.s\"\n.include \"lib/lcd.s\"\n.include \"lib/sound.s\"\n.include \"lib/text.s\"\n"
      ".include \"lib/sprite.s\"\n.include \"lib/flash.s\"\n.include \"lib/font.s\"\n"
      "start:\n    li %r0, STACK_TOP\n    ld.w %sp, %r0\n" +
      body + "done:\n    jp done\n";
  g.program = tavik_as::assemble_image(source, std::string(TAVIK_SOURCE_DIR) + "/samples/library_test.s");
  if (!g.program.ok()) {
    ADD_FAILURE() << "assembly failed:\n" << g.program.error_text("library_test.s");
    return false;
  }
  g.frontend.connect();
  testing::internal::CaptureStderr();
  const bool ok = g.frontend.load(tavik_as::make_pfi(g.program));
  const std::string err = testing::internal::GetCapturedStderr();
  if (!ok) ADD_FAILURE() << err;
  return ok;
}

int level(const GuestMachine& g, int x, int y) {
  switch (g.frontend.pixel(static_cast<unsigned>(x), static_cast<unsigned>(y))) {
    case 0xFFFF: return 0;
    case 0xAD55: return 1;
    case 0x52AA: return 2;
    case 0x0000: return 3;
    default: return -1;
  }
}

std::string bytes(const std::vector<int>& v) {
  std::string s = "    .byte   ";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "\n";
}

// The sprite fixture: 10 x 3 (a row's second byte is half padding), every
// grey level, and a mask.
constexpr int kW = 10, kH = 3;
const char* const kArt[kH] = {"0123012301", "3333333333", "2103210321"};
const char* const kMask[kH] = {"##########", "#.#.#.#.#.", ".########."};

// The fixture as `sprite:` in draw_sprite's layout: per row [mask bytes],
// high plane bytes, low plane bytes, leftmost pixel in bit 0. Padding bits
// past the width are set (in the mask too), and the planes hold the art under
// the mask's holes as well: none of that may be drawn.
std::string sprite_source(bool masked) {
  std::string s = "sprite:\n";
  for (int y = 0; y < kH; ++y) {
    std::vector<int> low(2, 0), high(2, 0), mask(2, 0);
    for (int x = 0; x < 16; ++x) {
      const int bit = 1 << (x % 8);
      const int l = x < kW ? kArt[y][x] - '0' : 3;
      if (l & 1) low[x / 8] |= bit;
      if (l & 2) high[x / 8] |= bit;
      if (x >= kW || kMask[y][x] == '#') mask[x / 8] |= bit;
    }
    std::vector<int> row;
    if (masked) row = mask;
    row.insert(row.end(), high.begin(), high.end());
    row.insert(row.end(), low.begin(), low.end());
    s += bytes(row);
  }
  return s + "    .align  2\n";
}

// A program on the library: the frame buffer filled with `background`, the
// sprite at `sprite` drawn at (x, y) with draw_sprite (`size`: its %r15), the
// frame sent to the LCD; `data` holds the sprite.
std::string draw_sprite_program(int background, int x, int y, uint32_t size, const std::string& data) {
  return "    ld.w %r12, FB\n    ld.w %r13, " + std::to_string(background) +
         "\n    call fb_fill\n    ld.w %r12, sprite\n    ld.w %r13, " + std::to_string(x) + "\n    ld.w %r14, " +
         std::to_string(y) + "\n    li %r15, " + std::to_string(size) +
         "\n    call draw_sprite\n    ld.w %r12, FB\n    call lcd_send_frame\n    jp done\n" + data;
}

TEST(Library, DrawSpriteDrawsItsLayoutClippedAtEveryEdge) {
  struct Case {
    const char* what;
    int x, y;
    bool masked;
  };
  const Case cases[] = {
      {"on a strip's edge", 8, 10, false},
      {"across three strips", 13, 20, false},
      {"over the left edge", -3, 5, false},
      {"over the right edge", 123, 40, false},
      {"over the top", 50, -1, false},
      {"over the bottom", 60, 86, false},
      {"masked, on a strip's edge", 16, 60, true},
      {"masked, across three strips", 21, 30, true},
      {"masked, in the bottom left corner", -5, 86, true},
      {"masked, over the top right", 121, -2, true},
      {"masked, over the left edge", -7, 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestMachine g;
    const uint32_t size = kW + 256 * kH + (c.masked ? 0x10000 : 0);
    ASSERT_TRUE(load_on_library(g, draw_sprite_program(2, c.x, c.y, size, sprite_source(c.masked))));
    g.run(2);
    ASSERT_FALSE(g.cpu().faulted);
    int drawn = 0;
    for (int y = 0; y < 88; ++y)
      for (int x = 0; x < 128; ++x) {
        const int sx = x - c.x, sy = y - c.y;
        const bool inside = sx >= 0 && sx < kW && sy >= 0 && sy < kH && (!c.masked || kMask[sy][sx] == '#');
        const int want = inside ? kArt[sy][sx] - '0' : 2;  // fb_fill's dark grey around it
        drawn += inside;
        ASSERT_EQ(level(g, x, y), want) << "pixel " << x << "," << y;
      }
    EXPECT_GT(drawn, 0);
  }
}

#if TAVIK_HAVE_CONV
TEST(Library, DrawSpriteShowsAPictureAsTavikConvConvertedIt) {
  // 13 x 5 (two bytes a plane row, the second with 3 padding pixels) of the
  // LCD's four greys, greys between them, a half-transparent pixel and
  // transparent ones, mixed so that neighbouring pixels, rows and bytes differ.
  struct Pixel {
    Rgba png;
    int level;     // the nearest LCD grey, over white
    bool covered;  // with --mask: alpha 128 and up
  };
  const Pixel kinds[] = {
      {grey(255), 0, true}, {grey(170), 1, true}, {grey(85), 2, true}, {grey(0), 3, true},
      {grey(230), 0, true}, {grey(140), 1, true}, {grey(60), 2, true}, {grey(20), 3, true},
      // Transparent, half-transparent (over white: 155) and mostly opaque (69).
      {grey(0, 0), 0, false}, {grey(0, 100), 1, false}, {grey(40, 220), 2, true},
  };
  constexpr int kPw = 13, kPh = 5;
  auto kind = [&](int x, int y) -> const Pixel& { return kinds[(x + 3 * y + x / 8) % std::size(kinds)]; };
  std::vector<Rgba> pixels;
  for (int y = 0; y < kPh; ++y)
    for (int x = 0; x < kPw; ++x) pixels.push_back(kind(x, y).png);
  TempDir dir;
  write_grey_png(dir.file("pic.png"), kPw, kPh, pixels);

  struct Case {
    const char* what;
    bool masked;
    int x, y;
  };
  const Case cases[] = {
      {"without a mask, across three strips", false, 37, 11},
      {"masked, over the left edge and the bottom", true, -3, 85},
      {"masked, over the right edge and the top", true, 119, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult r =
        run_command(shell_quote(build_path("tavik-conv")) + " picture " + shell_quote(dir.file("pic.png")) + " -o " +
                    shell_quote(dir.file("pic.bin")) + " --layout sprite" + (c.masked ? " --mask" : ""));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::vector<uint8_t> bin = read_file(dir.file("pic.bin"));
    const size_t row = (c.masked ? 3 : 2) * 2;
    ASSERT_EQ(bin.size(), kPh * row);
    std::string data = "sprite:\n";
    for (size_t at = 0; at < bin.size(); at += row)
      data += bytes(std::vector<int>(bin.begin() + at, bin.begin() + at + row));

    GuestMachine g;
    const uint32_t size = kPw + 256 * kPh + (c.masked ? 0x10000 : 0);
    ASSERT_TRUE(load_on_library(g, draw_sprite_program(2, c.x, c.y, size, data + "    .align  2\n")));
    g.run(2);
    ASSERT_FALSE(g.cpu().faulted);
    for (int y = 0; y < 88; ++y)
      for (int x = 0; x < 128; ++x) {
        const int sx = x - c.x, sy = y - c.y;
        int want = 2;  // the dark grey background
        if (sx >= 0 && sx < kPw && sy >= 0 && sy < kPh && (!c.masked || kind(sx, sy).covered))
          want = kind(sx, sy).level;
        ASSERT_EQ(level(g, x, y), want) << "pixel " << x << "," << y;
      }
  }
}
#endif

TEST(Library, LcdSendFrameShowsAWholeScreenStoredInFlash) {
  // Strip s (x 8s..8s+7) of grey level s mod 4, and in its rows 0..3 the
  // level 3 - s mod 4: the strips' order, their planes and their rows.
  std::string frame = "    .align 2\npicture:\n";
  for (int strip = 0; strip < 16; ++strip) {
    const int g = strip % 4, top = 3 - g;
    const std::string high = (g & 2) ? "0xFF" : "0", low = (g & 1) ? "0xFF" : "0";
    const std::string top_high = (top & 2) ? "0xFF" : "0", top_low = (top & 1) ? "0xFF" : "0";
    for (int row = 0; row < 4; ++row) frame += "    .byte   " + top_high + ", " + top_low + "\n";
    for (int row = 4; row < 88; ++row) frame += "    .byte   " + high + ", " + low + "\n";
  }
  GuestMachine g;
  ASSERT_TRUE(load_on_library(g, "    ld.w %r12, picture\n    call lcd_send_frame\n    jp done\n" + frame));
  g.run(2);
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < 128; ++x) {
      const int want = y < 4 ? 3 - (x / 8) % 4 : (x / 8) % 4;
      ASSERT_EQ(level(g, x, y), want) << "pixel " << x << "," << y;
    }
}

TEST(Library, TheFontHasEveryLetterAndDigitEachItsOwnGlyph) {
  GuestMachine g;
  const char* const lines[] = {"ABCDEFGHIJKLMNOP", "QRSTUVWXYZ!-./:", "0123456789"};
  std::string body = "    ld.w %r12, FB\n    ld.w %r13, 0\n    call fb_fill\n";
  std::string data = "    .align 2\n";
  for (int i = 0; i < 3; ++i) {
    body += "    ld.w %r12, line" + std::to_string(i) + "\n    ld.w %r13, 0\n    ld.w %r14, " +
            std::to_string(10 * i) + "\n    ld.w %r15, 3\n    call draw_text\n";
    std::vector<int> codes(lines[i], lines[i] + std::char_traits<char>::length(lines[i]));
    codes.push_back(0);
    data += "line" + std::to_string(i) + ":\n" + bytes(codes);
  }
  ASSERT_TRUE(load_on_library(g, body + "    ld.w %r12, FB\n    call lcd_send_frame\n    jp done\n" + data));
  g.run(2);
  std::set<std::string> glyphs;
  for (int i = 0; i < 3; ++i)
    for (int c = 0; lines[i][c]; ++c) {
      std::string cell;
      for (int y = 10 * i; y < 10 * i + 7; ++y)
        for (int x = 8 * c; x < 8 * c + 8; ++x) cell += static_cast<char>('0' + level(g, x, y));
      EXPECT_NE(cell.find('3'), std::string::npos) << "'" << lines[i][c] << "' is blank";
      EXPECT_TRUE(glyphs.insert(cell).second) << "'" << lines[i][c] << "' looks like another character";
    }
}

TEST(Library, NumbersBecomeDecimalText) {
  struct Case {
    uint32_t value;
    const char* decimal;  // text_decimal
  };
  const Case cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {99, "99"}, {65535, "65535"}, {4294967295u, "4294967295"}};
  const uint32_t two[] = {0, 9, 42, 99};  // text_two_digits
  GuestMachine g;
  std::string body;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The text ends at 0x400 + 16 i + 11; the first digit's address goes to 0x600 + 4 i.
    body += "    ld.w %r12, " + std::to_string(0x400 + 16 * i + 11) + "\n    li %r13, " +
            std::to_string(cases[i].value) + "\n    call text_decimal\n    ld.w %r0, " +
            std::to_string(0x600 + 4 * i) + "\n    ld.w [%r0], %r12\n";
  }
  for (size_t i = 0; i < std::size(two); ++i) {
    body += "    ld.w %r12, " + std::to_string(0x700 + 4 * i) + "\n    ld.w %r13, " + std::to_string(two[i]) +
            "\n    call text_two_digits\n    ld.w %r0, " + std::to_string(0x780 + 4 * i) + "\n    ld.w [%r0], %r12\n";
  }
  ASSERT_TRUE(load_on_library(g, body));
  g.run(1);
  auto text_at = [&](uint32_t a) {
    std::string s;
    while (g.bus().iram[a]) s += static_cast<char>(g.bus().iram[a++]);
    return s;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const uint32_t end = 0x400 + 16 * i + 11, first = g.iram32(0x600 + 4 * i);
    EXPECT_EQ(first, end - std::char_traits<char>::length(cases[i].decimal)) << cases[i].value;
    EXPECT_EQ(text_at(first), cases[i].decimal);
  }
  for (size_t i = 0; i < std::size(two); ++i) {
    const uint32_t at = 0x700 + 4 * i;
    const std::string want = {static_cast<char>('0' + two[i] / 10), static_cast<char>('0' + two[i] % 10)};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g.bus().iram[at]), 2), want);
    EXPECT_EQ(g.iram32(0x780 + 4 * i), at + 2);
  }
}

TEST(Library, FlashErasesAndProgramsWhileTheFrameTickRuns) {
  // The last sector of the image's 512 KB flash; results of the calls from 0x600.
  const std::string body = R"(
    ld.w    %r12, trap_table
    call    machine_setup
    ld.w    %r12, IEN_T16_01
    ld.w    %r13, 0x04
    ld.w    %r14, PRI_T16_01
    ld.w    %r15, 0x02
    call    int_enable
    call    frame_timer_start
    call    interrupts_on
    li      %r12, 0xC7F010          ; program four halfwords
    ld.w    %r13, data
    ld.w    %r14, 8
    call    flash_write
    ld.w    %r0, 0x600
    ld.w    [%r0], %r10
    li      %r12, 0xC7F800          ; the sector, by an address inside it
    call    flash_erase_sector
    ld.w    %r0, 0x608
    ld.w    [%r0], %r10
    li      %r12, 0xC7F020
    ld.w    %r13, data
    ld.w    %r14, 8
    call    flash_write
    ld.w    %r0, 0x60C
    ld.w    [%r0], %r10
    li      %r12, 0xC7F040          ; a count of 0 writes nothing
    ld.w    %r13, data
    ld.w    %r14, 0
    ld.w    %r10, 7
    call    flash_write
    ld.w    %r0, 0x618
    ld.w    [%r0], %r10
    ld.w    %r0, %psr
    ld.w    %r1, 0x610
    ld.w    [%r1], %r0
    call    frame_wait              ; the tick still comes
    ld.w    %r0, 0x614
    ld.w    %r1, 1
    ld.w    [%r0], %r1
    jp      done
    .align  4
trap_table:
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, trap_ignore, frame_tick, trap_ignore
data:
    .half   0x1234, 0xABCD, 0x0000, 0x5AA5
)";
  GuestMachine g;
  ASSERT_TRUE(load_on_library(g, body));
  g.run(60);
  ASSERT_FALSE(g.cpu().faulted);
  ASSERT_EQ(g.iram32(0x614), 1u) << "the program did not get through";
  EXPECT_EQ(g.iram32(0x600), 0u) << "first write";
  EXPECT_EQ(g.iram32(0x608), 0u) << "erase";
  EXPECT_EQ(g.iram32(0x60C), 0u) << "write after the erase";
  EXPECT_EQ(g.iram32(0x610) & 0x10, 0x10u) << "interrupts are on again";
  Machine& m = g.machine();
  EXPECT_EQ(m.peek16(0xC7F010), 0xFFFF);  // programmed first, then erased with its sector
  const uint16_t want[] = {0x1234, 0xABCD, 0x0000, 0x5AA5};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.peek16(0xC7F020 + 2 * i), want[i]) << i;
  EXPECT_EQ(m.peek16(0xC7F028), 0xFFFF);  // nothing past the count
  EXPECT_EQ(g.iram32(0x618), 0u) << "a write of 0 bytes";
  EXPECT_EQ(m.peek16(0xC7F040), 0xFFFF) << "a write of 0 bytes programmed a halfword";
}

// ---------------------------------------------------------------------------
// Sound (lib/sound.s)
// ---------------------------------------------------------------------------

// What the frontend hears of a duty value, timer 1's compare A at SILENCE.
int16_t heard(uint32_t duty) { return Sound::convert(static_cast<int16_t>(duty), 750); }

// Sounds in SRAM:
//  kSquare: 440 Hz from sound_fill_square (SOUND_LOW/SOUND_HIGH, heard as -/+13107);
//  kShort: kShortLength duty values of 1050 (sound_fill_value, heard as 26214);
//  kRamp: duty values 376 + (i mod 749), written by the test before the first
//  frame; each position of the 749-step cycle tells the order.
constexpr uint32_t kSquare = 0x110000, kShort = 0x101000, kRamp = 0x110000;
constexpr uint32_t kShortLength = 3000;

uint32_t ramp(uint32_t i) { return 376 + i % 749; }
void write_ramp(GuestMachine& g, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    ASSERT_TRUE(g.machine().poke8(kRamp + 2 * i, static_cast<uint8_t>(ramp(i))));
    ASSERT_TRUE(g.machine().poke8(kRamp + 2 * i + 1, static_cast<uint8_t>(ramp(i) >> 8)));
  }
}

std::string fill_square(uint32_t length) {
  return "    li %r12, " + std::to_string(kSquare) + "\n    li %r13, " + std::to_string(length) +
         "\n    ld.w %r14, 901\n    ld.w %r15, 0\n    call sound_fill_square\n";
}
std::string fill_short() {
  return "    li %r12, " + std::to_string(kShort) + "\n    li %r13, " + std::to_string(kShortLength) +
         "\n    ld.w %r14, 1050\n    call sound_fill_value\n";
}
// Calls `routine` on a sound: %r12 = address, %r13 = length.
std::string call_on(const std::string& routine, uint32_t address, uint32_t length) {
  return "    li %r12, " + std::to_string(address) + "\n    li %r13, " + std::to_string(length) + "\n    call " +
         routine + "\n";
}
// sound_play on a sound; its %r10 goes to 0x604.
std::string play(uint32_t address, uint32_t length) {
  return call_on("sound_play", address, length) + "    ld.w %r0, 0x604\n    ld.w [%r0], %r10\n";
}
const std::string kCountRefills = "    li %r12, count_refill\n    call sound_set_refill\n";
// Ahead of the library: sounds played in pieces of `piece` duty values.
std::string piece(uint32_t length) { return ".equ SOUND_PIECE, " + std::to_string(length) + "\n"; }

// A program on the library paced by the frame tick. With `routed`, trap 23
// reaches sound_block_done and its source is enabled; without, trap 23 is
// trap_ignore and the source stays off. `setup` runs before interrupts go on,
// then each frame `on_a` when A was pressed, `on_b` when B was. The refill
// routine `count_refill` counts its calls at 0x600; 0x604 starts at 0x55.
std::string sound_program(bool routed, const std::string& setup, const std::string& on_a,
                          const std::string& on_b = "") {
  std::string s = R"(
    ld.w    %r12, trap_table
    call    machine_setup
    ld.w    %r12, IEN_T16_01
    ld.w    %r13, 0x04
    ld.w    %r14, PRI_T16_01
    ld.w    %r15, 0x02
    call    int_enable
)";
  if (routed)
    s += "    ld.w %r12, IEN_DMA\n    ld.w %r13, 0x02\n    ld.w %r14, PRI_HSD01\n    ld.w %r15, 0x10\n"
         "    call int_enable\n";
  s += R"(
    ld.w    %r0, 0x600
    ld.w    %r1, 0
    ld.w    [%r0], %r1
    ld.w    %r1, 0x55
    ld.w    [%r0+4], %r1
    call    keys_reset
    call    sound_init
)" + setup + R"(
    call    frame_timer_start
    call    interrupts_on
frame:
    call    frame_wait
    call    keys_read
    ld.w    %r4, %r13
    ld.w    %r0, %r4
    and     %r0, KEY_A
    jreq    no_a
)" + on_a + R"(
no_a:
    ld.w    %r0, %r4
    and     %r0, KEY_B
    jreq    no_b
)" + on_b + R"(
no_b:
    jp      frame
count_refill:
    ld.w    %r0, 0x600
    ld.w    %r1, [%r0]
    add     %r1, 1
    ld.w    [%r0], %r1
    ret
    .align  4
trap_table:
    .rept   23
    .word   trap_ignore
    .endr
)";
  s += routed ? "    .word   sound_block_done\n" : "    .word   trap_ignore\n";
  return s + "    .rept 6\n    .word trap_ignore\n    .endr\n    .word frame_tick, trap_ignore\n";
}

constexpr uint16_t kButtonA = 1u << RETRO_DEVICE_ID_JOYPAD_A;
constexpr uint16_t kButtonB = 1u << RETRO_DEVICE_ID_JOYPAD_B;

// A machine running a program, with every sample it played (left channel).
struct Listener {
  GuestMachine g;
  std::vector<int16_t> audio;

  void run(unsigned frames, uint16_t buttons = 0) {
    g.frontend.buttons = buttons;
    for (unsigned i = 0; i < frames; ++i) {
      g.run(1);
      for (size_t s = 0; s < g.frontend.audio.size(); s += 2) audio.push_back(g.frontend.audio[s]);
    }
  }
  // The samples the machine has read ahead: they play before a sound started now.
  uint32_t queued() {
    const Sound& s = g.periph().sound;
    return s.queued() + s.ended_rest.count;
  }
  // The index of the first sample from `from` on for which `pred` is false.
  template <typename Pred>
  size_t run_end(size_t from, Pred pred) const {
    while (from < audio.size() && pred(audio[from])) ++from;
    return from;
  }
  size_t silence_end(size_t from) const { return run_end(from, [](int16_t v) { return v == 0; }); }
};

bool is_square(int16_t v) { return v == heard(600) || v == heard(900); }
bool is_short(int16_t v) { return v == heard(1050); }

TEST(Library, SoundPlayCutsTheSoundPlayingShortAndPlaysTheNewOneWhole) {
  // Half a second of square wave, cut after 10 frames by the short sound:
  // what the machine had read of the square, then the short sound whole,
  // then silence; the square's rest never plays, nor does the rest of its
  // chain of pieces.
  constexpr uint32_t kSquareLength = 16000;
  struct Case {
    const char* what;
    bool routed;
    std::string before;
  };
  const Case cases[] = {
      {"one block, trap 23 routed", true, ""},
      {"one block, trap 23 not routed", false, ""},
      {"cut in the first of pieces of 8192", true, piece(8192)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Listener l;
    ASSERT_TRUE(load_on_library(
        l.g, sound_program(c.routed, fill_square(kSquareLength) + fill_short() + play(kSquare, kSquareLength),
                           play(kShort, kShortLength)),
        c.before));
    l.run(10);
    const size_t press = l.audio.size();
    const uint32_t queued = l.queued();
    l.run(1, kButtonA);
    l.run(40);
    ASSERT_FALSE(l.g.cpu().faulted);
    EXPECT_EQ(l.g.iram32(0x604), 0u);

    const size_t square_from = l.silence_end(0);
    const size_t onset = l.run_end(square_from, is_square);
    ASSERT_GE(onset, press) << "the square stopped before the press";
    EXPECT_LE(onset - press, queued + 534) << "more than a frame behind the machine's queue";
    EXPECT_LT(onset - square_from, kSquareLength) << "the square was not cut short";
    const size_t short_end = l.run_end(onset, is_short);
    EXPECT_EQ(short_end - onset, kShortLength) << "the new sound, whole";
    EXPECT_EQ(l.silence_end(short_end), l.audio.size()) << "after it: silence, nothing of the square";
  }
}

TEST(Library, ASoundLongerThanTheChannelsLowCountPlaysWhole) {
  // 80000 duty values (2.5 s): more than DMA channel 1's low count register
  // holds, one block of its 24-bit count, with or without trap 23. Routed,
  // the short sound queued behind it follows it at once, and the refill
  // routine runs as each sound ends. Without trap 23 a sound longer than a
  // block holds is refused and nothing plays.
  struct Case {
    const char* what;
    bool routed;
    uint32_t length;   // given to sound_play
    uint32_t refused;  // its %r10
  };
  constexpr uint32_t kLength = 80000;
  const Case cases[] = {
      {"routed, the short sound queued", true, kLength, 0},
      {"not routed", false, kLength, 0},
      {"not routed, longer than a block holds", false, 0x1000000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string setup = fill_short() + play(kRamp, c.length);
    if (c.routed) setup += call_on("sound_queue", kShort, kShortLength) + kCountRefills;
    Listener l;
    ASSERT_TRUE(load_on_library(l.g, sound_program(c.routed, setup, "")));
    write_ramp(l.g, kLength);
    l.run(kLength / 533 + 20);
    ASSERT_FALSE(l.g.cpu().faulted);
    EXPECT_EQ(l.g.iram32(0x604), c.refused);
    const size_t onset = l.silence_end(0);
    if (c.refused) {
      EXPECT_EQ(onset, l.audio.size()) << "something played";
      continue;
    }
    ASSERT_LT(onset + kLength, l.audio.size());
    for (uint32_t i = 0; i < kLength; ++i)
      ASSERT_EQ(l.audio[onset + i], heard(ramp(i))) << "duty value " << i << " of " << kLength;
    size_t end = onset + kLength;
    if (c.routed) {
      const size_t short_end = l.run_end(end, is_short);
      EXPECT_EQ(short_end - end, kShortLength) << "the queued sound, right after";
      end = short_end;
      EXPECT_EQ(l.g.iram32(0x600), 2u) << "refill calls";
    }
    EXPECT_EQ(l.silence_end(end), l.audio.size()) << "silence after it";
  }
}

TEST(Library, ASoundLongerThanAPieceIsChainedThroughTrap23) {
  // Pieces of 8192: the 80000 duty values as ten pieces, each started by the
  // end interrupt of the one before, then the queued short sound; the refill
  // routine runs as each sound ends, not between pieces. (The sound starts
  // at the first frame's start: the machine plays a sound from the start of
  // the frame in which it started, and a piece boundary leaves a gap of that
  // head start.) Without trap 23 the sound is one block all the same.
  constexpr uint32_t kLength = 80000;
  for (const bool routed : {true, false}) {
    SCOPED_TRACE(routed ? "trap 23 routed" : "trap 23 not routed");
    std::string setup = play(kRamp, kLength) + fill_short();
    if (routed) setup += call_on("sound_queue", kShort, kShortLength) + kCountRefills;
    Listener l;
    ASSERT_TRUE(load_on_library(l.g, sound_program(routed, setup, ""), piece(8192)));
    write_ramp(l.g, kLength);
    l.run(kLength / 533 + 20);
    ASSERT_FALSE(l.g.cpu().faulted);
    EXPECT_EQ(l.g.iram32(0x604), 0u);
    const size_t onset = l.silence_end(0);
    ASSERT_LT(onset + kLength, l.audio.size());
    for (uint32_t i = 0; i < kLength; ++i)
      ASSERT_EQ(l.audio[onset + i], heard(ramp(i))) << "duty value " << i << " of " << kLength;
    size_t end = onset + kLength;
    if (routed) {
      end = l.run_end(end, is_short);
      EXPECT_EQ(end - onset - kLength, kShortLength) << "the queued sound, right after the last piece";
      EXPECT_EQ(l.g.iram32(0x600), 2u) << "refill calls";
    }
    EXPECT_EQ(l.silence_end(end), l.audio.size()) << "silence after it";
  }
}

TEST(Library, SoundStopSilencesDropsTheQueueAndLetsTheNextSoundPlay) {
  // The square plays in pieces with the short sound queued and a refill
  // routine set; A stops it: silence once the machine's queue has played
  // out, no queued sound, no refill call, no further piece. B then plays the
  // short sound whole.
  constexpr uint32_t kSquareLength = 16000;
  const std::string setup = fill_square(kSquareLength) + fill_short() + play(kSquare, kSquareLength) +
                            call_on("sound_queue", kShort, kShortLength) + kCountRefills;
  Listener l;
  ASSERT_TRUE(load_on_library(l.g, sound_program(true, setup, "    call sound_stop\n", play(kShort, kShortLength)),
                              piece(8192)));
  l.run(10);
  const size_t press = l.audio.size();
  const uint32_t queued = l.queued();
  l.run(1, kButtonA);
  l.run(30);
  const size_t stop = l.run_end(l.silence_end(0), is_square);
  EXPECT_LE(stop - press, queued + 534) << "more than a frame behind the machine's queue";
  EXPECT_EQ(l.silence_end(stop), l.audio.size()) << "silence after the stop";
  EXPECT_EQ(l.g.iram32(0x600), 0u) << "the refill routine ran";

  const size_t again = l.audio.size();
  l.run(1, kButtonB);
  l.run(15);
  ASSERT_FALSE(l.g.cpu().faulted);
  const size_t onset = l.silence_end(again);
  EXPECT_LT(onset - again, 534u);
  EXPECT_EQ(l.run_end(onset, is_short) - onset, kShortLength);
  EXPECT_EQ(l.silence_end(l.run_end(onset, is_short)), l.audio.size());
}

TEST(Library, SoundFillRoutinesWriteExactlyTheirCount) {
  // Each call fills from its own address between guard halfwords; a count
  // of 0 writes nothing (and comes back).
  struct Case {
    const char* routine;
    uint32_t count;
  };
  const Case cases[] = {{"sound_fill_value", 0}, {"sound_fill_value", 1}, {"sound_fill_value", 7},
                        {"sound_fill_square", 0}, {"sound_fill_square", 1}, {"sound_fill_square", 300}};
  std::string body;
  for (size_t i = 0; i < std::size(cases); ++i) {
    body += "    li %r12, " + std::to_string(0x110000 + 0x1000 * i) + "\n    ld.w %r13, " +
            std::to_string(cases[i].count) + "\n    ld.w %r14, " +
            (cases[i].routine == std::string("sound_fill_value") ? "1050" : "901") +
            "\n    ld.w %r15, 0\n    call " + cases[i].routine + "\n";
  }
  GuestMachine g;
  ASSERT_TRUE(load_on_library(g, body + "    ld.w %r0, 0x600\n    ld.w %r1, 1\n    ld.w [%r0], %r1\n"));
  for (size_t i = 0; i < std::size(cases); ++i)
    for (uint32_t a = 0x110000 + 0x1000 * i - 2; a < 0x110000 + 0x1000 * i + 0x800; a += 2)
      ASSERT_TRUE(g.machine().poke8(a, 0xA5) && g.machine().poke8(a + 1, 0x5A));
  g.run(2);
  ASSERT_FALSE(g.cpu().faulted);
  ASSERT_EQ(g.iram32(0x600), 1u) << "the program did not get through";
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].routine) + " of " + std::to_string(cases[i].count));
    const uint32_t at = 0x110000 + 0x1000 * static_cast<uint32_t>(i);
    EXPECT_EQ(g.machine().peek16(at - 2), 0x5AA5);
    for (uint32_t k = 0; k < cases[i].count; ++k) {
      const uint16_t v = g.machine().peek16(at + 2 * k);
      if (cases[i].routine == std::string("sound_fill_value"))
        ASSERT_EQ(v, 1050) << k;
      else
        ASSERT_TRUE(v == 600 || v == 900) << k << ": " << v;
    }
    EXPECT_EQ(g.machine().peek16(at + 2 * cases[i].count), 0x5AA5);
  }
}

}  // namespace

}  // namespace tavik
