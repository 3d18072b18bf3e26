// tavik-conv: PNG pictures into the LCD's greys and layouts, WAV sound into
// PWM duty values. Fixtures are written with libpng (png_writer.h) and libsndfile.
#include <gtest/gtest.h>

#if TAVIK_HAVE_CONV

#include <png.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/machine_fixture.h"
#include "tests/tools/png_writer.h"
#include "tools/conv/picture.h"
#include "tools/conv/sound.h"

namespace tavik {

namespace {

constexpr double kPi = std::numbers::pi;

std::string tavik_conv() { return shell_quote(build_path("tavik-conv")); }

CommandResult conv(const std::string& args) { return run_command(tavik_conv() + " " + args); }

// The files in a folder, to check that a failed conversion left nothing behind.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------

TEST(ConvPicture, NearestGreyAndTransparencyOverWhite) {
  struct Case {
    Rgba pixel;
    uint8_t level;
    bool opaque;
  };
  // The LCD's greys are 255, 170, 85 and 0; the halfway points are 212.5, 127.5, 42.5.
  const Case cases[] = {
      {grey(255), 0, true}, {grey(213), 0, true}, {grey(212), 1, true}, {grey(170), 1, true},
      {grey(128), 1, true}, {grey(127), 2, true}, {grey(85), 2, true},  {grey(43), 2, true},
      {grey(42), 3, true},  {grey(0), 3, true},
      // Colour by luminance, not by the average of the components.
      {{0, 255, 0}, 0, true}, {{0, 0, 255}, 2, true},
      // Transparency: composited over white; opaque from alpha 128 up.
      {grey(0, 0), 0, false}, {grey(0, 127), 1, false}, {grey(0, 128), 2, true}, {grey(0, 255), 3, true},
  };
  std::vector<Rgba> row;
  for (const Case& c : cases) row.push_back(c.pixel);
  TempDir dir;
  write_grey_png(dir.file("row.png"), static_cast<unsigned>(row.size()), 1, row);
  const tavik_conv::GreyPicture p = tavik_conv::read_png(dir.file("row.png"));
  ASSERT_EQ(p.width, row.size());
  ASSERT_EQ(p.height, 1u);
  for (size_t i = 0; i < row.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(p.at(static_cast<unsigned>(i), 0), c.level)
        << "pixel " << i << " (" << +c.pixel.r << "," << +c.pixel.g << "," << +c.pixel.b << " alpha " << +c.pixel.a
        << ")";
    EXPECT_EQ(p.opaque_at(static_cast<unsigned>(i), 0), c.opaque) << "pixel " << i;
  }
}

TEST(ConvPicture, EveryColourTypeAndBitDepthGivesTheSameGreys) {
  struct Case {
    const char* what;
    int color_type;
    int depth;
    bool alpha;  // the fifth pixel is transparent black
  };
  const Case cases[] = {
      {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, false},
      {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false},
      {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false},
      {"grey+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true},
      {"grey+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true},
      {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false},
      {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false},
      {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
      {"palette 4-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 4, true},
      {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::vector<Rgba> pixels = {grey(255), grey(170), grey(85), grey(0), grey(0, c.alpha ? 0 : 255)};
    const std::string path = dir.file("p.png");
    write_png(path, 5, 1, c.color_type, c.depth, pixels);
    const tavik_conv::GreyPicture p = tavik_conv::read_png(path);
    ASSERT_EQ(p.width, 5u) << c.what;
    const uint8_t expected[5] = {0, 1, 2, 3, static_cast<uint8_t>(c.alpha ? 0 : 3)};
    for (unsigned x = 0; x < 5; ++x) EXPECT_EQ(p.at(x, 0), expected[x]) << c.what << ", pixel " << x;
    EXPECT_EQ(p.opaque_at(4, 0), !c.alpha) << c.what;
  }
}

// A 128 x 88 pattern of all four levels that differs between neighbouring
// columns, rows and 8-pixel strips, so that any swapped plane, mirrored bit
// or misplaced block shows.
uint8_t pattern_level(unsigned x, unsigned y) { return static_cast<uint8_t>((x + 2 * y + x / 8 + (x * y) % 3) % 4); }

// Sends the 16 blocks of a screen layout at 0x100000 (SRAM) to the LCD, block
// s to page (9 - s) mod 16, each as one DMA channel 0 transfer: the first byte
// written by the processor, the other 175 by the DMA.
std::string screen_sender() {
  return ".include \"" + source_path("samples/lib/io_registers.inc") +
         "\"\n"
         "start:\n"
         "    li      %r1, TXD3\n"
         "    li      %r5, P2_D\n"
         "    li      %r7, HS0_TC_L\n"
         "    li      %r2, 0x100000           ; this block\n"
         "    ld.w    %r11, 0                 ; block number\n"
         "next_block:\n"
         "    bclr    [%r5], 1                ; commands\n"
         "    ld.w    %r4, 9\n"
         "    sub     %r4, %r11\n"
         "    and     %r4, 15\n"
         "    or      %r4, 0xB0               ; set page\n"
         "    mirror  %r4, %r4\n"
         "    ld.b    [%r1], %r4\n"
         "    ld.w    %r4, 0x10               ; column pair 0: upper part\n"
         "    mirror  %r4, %r4\n"
         "    ld.b    [%r1], %r4\n"
         "    ld.w    %r4, 0                  ; lower part\n"
         "    ld.b    [%r1], %r4\n"
         "    bset    [%r5], 1                ; data\n"
         "    ld.w    %r4, 175\n"
         "    ld.h    [%r7], %r4\n"
         "    ld.w    %r4, 0\n"
         "    ld.h    [%r7+HS0_TC_H-HS0_TC_L], %r4\n"
         "    ld.w    %r4, %r2\n"
         "    add     %r4, 1\n"
         "    ld.h    [%r7+HS0_S_ADRL-HS0_TC_L], %r4\n"
         "    srl     %r4, 8\n"
         "    srl     %r4, 8\n"
         "    ld.h    [%r7+HS0_S_ADRH-HS0_TC_L], %r4\n"
         "    ld.w    %r4, 1\n"
         "    ld.h    [%r7+HS0_EN-HS0_TC_L], %r4\n"
         "    ld.ub   %r4, [%r2]\n"
         "    ld.b    [%r1], %r4\n"
         "    add     %r2, 176\n"
         "    add     %r11, 1\n"
         "    cmp     %r11, 16\n"
         "    jrne    next_block\n"
         "idle:\n"
         "    halt\n"
         "    jp      idle\n";
}

TEST(ConvPicture, ScreenLayoutIsWhatTheLcdShowsWhenSentByDma) {
  constexpr uint16_t kShown[4] = {0xFFFF, 0xAD55, 0x52AA, 0x0000};  // what the frontend receives per level
  constexpr uint8_t kGrey[4] = {255, 170, 85, 0};
  std::vector<Rgba> pixels;
  for (unsigned y = 0; y < 88; ++y)
    for (unsigned x = 0; x < 128; ++x) pixels.push_back(grey(kGrey[pattern_level(x, y)]));
  TempDir dir;
  write_grey_png(dir.file("screen.png"), 128, 88, pixels);
  const CommandResult r =
      conv("picture " + shell_quote(dir.file("screen.png")) + " -o " + shell_quote(dir.file("screen.bin")) +
           " --layout screen");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "");
  const std::vector<uint8_t> bin = read_file(dir.file("screen.bin"));
  ASSERT_EQ(bin.size(), 16u * 176u);

  GuestMachine m;
  ASSERT_TRUE(m.load(screen_sender()));
  for (size_t i = 0; i < bin.size(); ++i) ASSERT_TRUE(m.machine().poke8(0x100000 + static_cast<uint32_t>(i), bin[i]));
  m.run();
  ASSERT_EQ(m.frontend.frame.size(), 128u * 88u);
  for (unsigned y = 0; y < 88; ++y)
    for (unsigned x = 0; x < 128; ++x)
      ASSERT_EQ(m.frontend.pixel(x, y), kShown[pattern_level(x, y)]) << "x " << x << " y " << y;
}

TEST(ConvPicture, SpriteLayoutBytes) {
  // Row 0: white, light, dark, black, transparent, then black to x = 9;
  // row 1: dark everywhere but a transparent last pixel.
  std::vector<Rgba> pixels = {grey(255), grey(170), grey(85), grey(0), grey(0, 0),
                              grey(0),   grey(0),   grey(0),   grey(0), grey(0)};
  for (int i = 0; i < 9; ++i) pixels.push_back(grey(85));
  pixels.push_back(grey(0, 0));
  TempDir dir;
  write_grey_png(dir.file("s.png"), 10, 2, pixels);
  struct Case {
    const char* flags;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      // Per row: high plane, low plane, 2 bytes each (10 pixels padded to 16);
      // bit b of byte j is pixel 8j + b. The transparent pixel is white.
      {"", {0xEC, 0x03, 0xEA, 0x03,    // row 0: high = x 2,3,5-9; low = x 1,3,5-9
            0xFF, 0x01, 0x00, 0x00}},  // row 1: dark (high only) but the last pixel
      // With a mask plane first in each row; transparent pixels draw nothing.
      {"--mask", {0xEF, 0x03, 0xEC, 0x03, 0xEA, 0x03,  // mask: all but x 4
                  0xFF, 0x01, 0xFF, 0x01, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    const CommandResult r = conv("picture " + shell_quote(dir.file("s.png")) + " -o " +
                                 shell_quote(dir.file("s.bin")) + " --layout sprite " + c.flags);
    ASSERT_EQ(r.exit_code, 0) << c.flags << ": " << r.output;
    EXPECT_EQ(read_file(dir.file("s.bin")), c.bytes) << "flags '" << c.flags << "'";
  }
}

TEST(ConvPicture, AssemblySourceNamesTheBinaryAndItsSize) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("gfx"));
  write_grey_png(dir.file("hero.png"), 12, 5, std::vector<Rgba>(60, grey(0)));
  const CommandResult r =
      conv("picture " + shell_quote(dir.file("hero.png")) + " -o " + shell_quote(dir.file("gfx/hero.bin")) +
           " --layout sprite --mask --asm " + shell_quote(dir.file("hero.s")) + " --label hero");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(dir.file("gfx/hero.bin")).size(), 5u * 3u * 2u);
  const std::vector<uint8_t> s = read_file(dir.file("hero.s"));
  const std::string text(s.begin(), s.end());
  // The binary is named relative to the source's folder.
  EXPECT_NE(text.find("\n    .align  4\nhero:\n    .incbin \"gfx/hero.bin\"\n"
                      "    .equ    hero_width, 12\n    .equ    hero_height, 5\n"),
            std::string::npos)
      << text;
}

TEST(ConvPicture, BadInputGivesOneLineAndNoOutput) {
  TempDir dir;
  write_grey_png(dir.file("small.png"), 127, 88, std::vector<Rgba>(127 * 88, grey(0)));
  write_text(dir.file("text.png"), "this is not a picture\n");
  write_grey_png(dir.file("cut.png"), 128, 88, std::vector<Rgba>(128 * 88, grey(0)));
  write_grey_png(dir.file("wide.png"), 256, 8, std::vector<Rgba>(256 * 8, grey(0)));
  std::vector<uint8_t> cut = read_file(dir.file("cut.png"));
  cut.resize(cut.size() / 2);
  write_file(dir.file("cut.png"), cut);
  struct Case {
    const char* input;
    const char* layout;
    std::string message;
  };
  const Case cases[] = {
      {"missing.png", "screen", "cannot read '" + dir.file("missing.png") + "': No such file or directory"},
      {"text.png", "sprite", "'" + dir.file("text.png") + "' is not a PNG file"},
      {"cut.png", "sprite", "'" + dir.file("cut.png") + "' is a damaged PNG file: "},
      {"small.png", "screen", "'" + dir.file("small.png") + "' is 127x88; a screen is 128x88"},
      // draw_sprite takes the width and height in one byte each.
      {"wide.png", "sprite", "'" + dir.file("wide.png") + "' is 256x8; draw_sprite takes sprites up to 255x255"},
  };
  const std::vector<std::string> before = files_in(dir.path);
  for (const Case& c : cases) {
    const CommandResult r = conv("picture " + shell_quote(dir.file(c.input)) + " -o " +
                                 shell_quote(dir.file("out.bin")) + " --layout " + c.layout + " --asm " +
                                 shell_quote(dir.file("out.s")) + " --label pic");
    EXPECT_EQ(r.exit_code, 1) << c.input << ": " << r.output;
    EXPECT_EQ(r.output.rfind("tavik-conv: " + c.message, 0), 0u) << c.input << ": " << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.input << ": " << r.output;
    EXPECT_EQ(files_in(dir.path), before) << c.input << ": an output was left behind";
  }

  // An output that cannot be written: neither file is left, not even the one
  // that could be.
  write_grey_png(dir.file("ok.png"), 8, 8, std::vector<Rgba>(64, grey(0)));
  const CommandResult r = conv("picture " + shell_quote(dir.file("ok.png")) + " -o " +
                               shell_quote(dir.file("out.bin")) + " --layout sprite --asm " +
                               shell_quote(dir.file("none/out.s")) + " --label pic");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(r.output, "tavik-conv: cannot write '" + dir.file("none/out.s") + "': No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
}

// ---------------------------------------------------------------------------
// Sound
// ---------------------------------------------------------------------------

// Writes interleaved samples (-1.0 .. 1.0) as a WAV of the given encoding.
void write_wav(const std::string& path, int encoding, int rate, int channels, const std::vector<double>& samples,
               int container = SF_FORMAT_WAV) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = container | encoding;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // PCM from 32-bit integers (0.5 is 0x40000000), float from doubles: every
  // encoding holds exactly the same values.
  std::vector<int> ints;
  for (double s : samples) ints.push_back(static_cast<int>(std::clamp(s * 2147483648.0, -2147483648.0, 2147483647.0)));
  const bool is_float = encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
  const sf_count_t written = is_float ? sf_write_double(f, samples.data(), static_cast<sf_count_t>(samples.size()))
                                      : sf_write_int(f, ints.data(), static_cast<sf_count_t>(ints.size()));
  EXPECT_EQ(written, static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

std::vector<uint16_t> halfwords(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> v;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) v.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
  return v;
}

CommandResult conv_sound(const TempDir& dir, const std::string& wav, const std::string& more = "") {
  return conv("sound " + shell_quote(dir.file(wav)) + " -o " + shell_quote(dir.file("out.bin")) + " " + more);
}

TEST(ConvSound, ToneAt44100StereoBecomes32000DutyValuesAroundTheMidpoint) {
  constexpr int kRate = 44100;
  constexpr size_t kFrames = 22050;  // half a second
  std::vector<double> samples;
  for (size_t i = 0; i < kFrames; ++i) {
    const double s = 0.5 * std::sin(2 * kPi * 1000.0 * static_cast<double>(i) / kRate);
    samples.push_back(s);
    samples.push_back(s);
  }
  TempDir dir;
  write_wav(dir.file("tone.wav"), SF_FORMAT_PCM_16, kRate, 2, samples);
  const CommandResult r = conv_sound(dir, "tone.wav", "--block 1");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::vector<uint16_t> duty = halfwords(read_file(dir.file("out.bin")));
  ASSERT_EQ(duty.size(), 16000u);  // 22050 x 32000 / 44100
  // Away from the ends (the resampler's filter starts and stops there): a
  // 1 kHz sine of amplitude 0.5 x 375 around 750, repeating every 32 samples.
  double sum = 0;
  unsigned low = 1125, high = 375, rises = 0;
  for (size_t i = 1000; i < 15000; ++i) {
    sum += duty[i];
    low = std::min<unsigned>(low, duty[i]);
    high = std::max<unsigned>(high, duty[i]);
    if (duty[i - 1] < 750 && duty[i] >= 750) ++rises;
    ASSERT_NEAR(duty[i], 750 + 187.5 * std::sin(2 * kPi * static_cast<double>(i) / 32), 3) << "sample " << i;
  }
  EXPECT_NEAR(sum / 14000, 750.0, 0.5);
  EXPECT_NEAR(low, 750 - 187.5, 2);
  EXPECT_NEAR(high, 750 + 187.5, 2);
  EXPECT_EQ(rises, 14000u / 32);
}

TEST(ConvSound, EncodingsAndVolumeQuantiseToTheSameDutyValues) {
  // At 32000 Hz nothing is resampled: each sample is 750 + s x 375, rounded.
  const std::vector<double> samples = {0.0, 0.5, -0.5, -1.0, 0.25, -0.25};
  struct Case {
    const char* what;
    int encoding;
    const char* volume;
    std::vector<uint16_t> duty;
  };
  const std::vector<uint16_t> plain = {750, 938, 563, 375, 844, 656};
  const Case cases[] = {
      {"16-bit PCM", SF_FORMAT_PCM_16, "1", plain},
      {"8-bit PCM", SF_FORMAT_PCM_U8, "1", plain},
      {"24-bit PCM", SF_FORMAT_PCM_24, "1", plain},
      {"32-bit PCM", SF_FORMAT_PCM_32, "1", plain},
      {"32-bit float", SF_FORMAT_FLOAT, "1", plain},
      {"64-bit float", SF_FORMAT_DOUBLE, "1", plain},
      {"twice as loud, clamped", SF_FORMAT_PCM_16, "2", {750, 1125, 375, 375, 938, 563}},
      {"silenced", SF_FORMAT_PCM_16, "0", {750, 750, 750, 750, 750, 750}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_wav(dir.file("in.wav"), c.encoding, 32000, 1, samples);
    const CommandResult r = conv_sound(dir, "in.wav", std::string("--block 1 --volume ") + c.volume);
    ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.output;
    EXPECT_EQ(halfwords(read_file(dir.file("out.bin"))), c.duty) << c.what;
  }
}

TEST(ConvSound, OppositeChannelsMixToSilence) {
  // Left and right cancel out: a converter that kept one channel would play a tone.
  std::vector<double> samples;
  for (int i = 0; i < 4410; ++i) {
    const double s = 0.8 * std::sin(2 * kPi * 440.0 * i / 44100);
    samples.push_back(s);
    samples.push_back(-s);
  }
  TempDir dir;
  write_wav(dir.file("in.wav"), SF_FORMAT_FLOAT, 44100, 2, samples);
  const CommandResult r = conv_sound(dir, "in.wav", "--block 1");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::vector<uint16_t> duty = halfwords(read_file(dir.file("out.bin")));
  ASSERT_EQ(duty.size(), 3200u);
  for (size_t i = 0; i < duty.size(); ++i) ASSERT_EQ(duty[i], 750) << "sample " << i;
}

TEST(ConvSound, LastBlockIsPaddedWithTheMidpointAndTheSourceCountsIt) {
  std::vector<double> samples(100, -0.5);
  TempDir dir;
  write_wav(dir.file("in.wav"), SF_FORMAT_PCM_16, 32000, 1, samples);
  const CommandResult r =
      conv_sound(dir, "in.wav", "--block 64 --asm " + shell_quote(dir.file("out.s")) + " --label beep");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // It says what it wrote, and the source says it too.
  EXPECT_EQ(r.output, "tavik-conv: wrote " + dir.file("out.bin") +
                          ": 100 duty values (0.003 s) in 2 blocks of 64 (128 with the padding)\n");
  const std::vector<uint16_t> duty = halfwords(read_file(dir.file("out.bin")));
  ASSERT_EQ(duty.size(), 128u);
  for (size_t i = 0; i < duty.size(); ++i) ASSERT_EQ(duty[i], i < 100 ? 563 : 750) << "sample " << i;
  const std::vector<uint8_t> s = read_file(dir.file("out.s"));
  EXPECT_NE(std::string(s.begin(), s.end())
                .find("beep:\n    .incbin \"out.bin\"\n    .equ    beep_samples, 100\n"
                      "    .equ    beep_block, 64\n    .equ    beep_blocks, 2\n"),
            std::string::npos)
      << std::string(s.begin(), s.end());
  EXPECT_NE(std::string(s.begin(), s.end()).find("; to play it whole: li %r12, beep / li %r13, beep_samples"),
            std::string::npos);

  // The default block is 320 samples (10 ms).
  ASSERT_EQ(conv_sound(dir, "in.wav").exit_code, 0);
  EXPECT_EQ(read_file(dir.file("out.bin")).size(), 2u * 320u);
}

// Plays `count` duty values from 0x100000 (SRAM) as one DMA channel 1 block,
// with 16-bit timer 1's compare A at the midpoint 750.
std::string sound_player(size_t count) {
  return ".include \"" + source_path("samples/lib/io_registers.inc") +
         "\"\n"
         "start:\n"
         "    li      %r1, T16_CR1A\n"
         "    li      %r2, 750\n"
         "    ld.h    [%r1], %r2\n"
         "    li      %r1, HS1_TC_L\n"
         "    li      %r2, " + std::to_string(count) + "\n"
         "    ld.h    [%r1], %r2\n"
         "    ld.w    %r2, 0\n"
         "    ld.h    [%r1+HS1_TC_H-HS1_TC_L], %r2\n"
         "    li      %r2, 0x100000\n"
         "    ld.h    [%r1+HS1_S_ADRL-HS1_TC_L], %r2\n"
         "    srl     %r2, 8\n"
         "    srl     %r2, 8\n"
         "    ld.h    [%r1+HS1_S_ADRH-HS1_TC_L], %r2\n"
         "    ld.w    %r2, 1\n"
         "    ld.h    [%r1+HS1_EN-HS1_TC_L], %r2\n"
         "idle:\n"
         "    halt\n"
         "    jp      idle\n";
}

TEST(ConvSound, TheMachinePlaysTheDutyValuesBackAsTheWavSamples) {
  // A sawtooth over the whole range at 32000 Hz, so that only quantisation
  // stands between the WAV and what the frontend hears.
  std::vector<double> samples;
  for (int i = 0; i < 640; ++i) samples.push_back(0.95 * ((i % 64) - 32) / 32.0);
  TempDir dir;
  write_wav(dir.file("saw.wav"), SF_FORMAT_PCM_16, 32000, 1, samples);
  const CommandResult r = conv_sound(dir, "saw.wav");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::vector<uint8_t> bin = read_file(dir.file("out.bin"));
  ASSERT_EQ(bin.size(), 2u * 640u);

  GuestMachine m;
  ASSERT_TRUE(m.load(sound_player(640)));
  for (size_t i = 0; i < bin.size(); ++i) ASSERT_TRUE(m.machine().poke8(0x100000 + static_cast<uint32_t>(i), bin[i]));
  m.run();
  const std::vector<int16_t>& heard = m.frontend.audio;  // this frame's 533 samples, stereo
  ASSERT_EQ(heard.size(), 2u * 533u);
  // One duty step is 65536 / 750 = 87.4 in the frontend's samples: half a step and the truncation.
  for (size_t i = 0; i < 533; ++i) ASSERT_NEAR(heard[2 * i], samples[i] * 32768, 45) << "sample " << i;
}

TEST(ConvSound, BadInputGivesOneLineAndNoOutput) {
  TempDir dir;
  write_wav(dir.file("ulaw.wav"), SF_FORMAT_ULAW, 8000, 1, std::vector<double>(800, 0.1));
  write_wav(dir.file("sound.aiff"), SF_FORMAT_PCM_16, 32000, 1, std::vector<double>(800, 0.1), SF_FORMAT_AIFF);
  write_text(dir.file("text.wav"), "RIFF but not really\n");
  write_wav(dir.file("empty.wav"), SF_FORMAT_PCM_16, 32000, 1, {});
  struct Case {
    const char* input;
    std::string message;
  };
  const Case cases[] = {
      {"missing.wav", "cannot read '" + dir.file("missing.wav") + "': No such file or directory"},
      {"text.wav", "'" + dir.file("text.wav") + "' is not a WAV file"},
      {"sound.aiff", "'" + dir.file("sound.aiff") + "' is not a WAV file"},
      {"ulaw.wav", "'" + dir.file("ulaw.wav") + "' holds U-Law samples; PCM of 8 to 32 bits and float are read"},
      {"empty.wav", "'" + dir.file("empty.wav") + "' holds no sound"},
  };
  const std::vector<std::string> before = files_in(dir.path);
  for (const Case& c : cases) {
    const CommandResult r =
        conv_sound(dir, c.input, "--asm " + shell_quote(dir.file("out.s")) + " --label snd");
    EXPECT_EQ(r.exit_code, 1) << c.input << ": " << r.output;
    EXPECT_EQ(r.output, "tavik-conv: " + c.message + "\n") << c.input;
    EXPECT_EQ(files_in(dir.path), before) << c.input << ": an output was left behind";
  }
}

// ---------------------------------------------------------------------------
// C headers (--c)
// ---------------------------------------------------------------------------

// A host C program that includes each header twice (the guard), writes every
// array's elements to a file as the .bin holds them (little-endian) and prints
// the header's sizes; built with the warnings that matter as errors.
struct HostProgram {
  std::string output;  // what it printed
  int status = -1;
};

HostProgram run_on_host(const TempDir& dir, const std::vector<std::string>& labels,
                        const std::vector<std::string>& macros) {
  std::string c = "#include <stdio.h>\n";
  for (const std::string& l : labels) c += "#include \"" + l + ".h\"\n#include \"" + l + ".h\"\n";
  c += "static void dump(const char* path, const void* a, size_t n, size_t size) {\n"
       "  FILE* f = fopen(path, \"wb\");\n"
       "  for (size_t i = 0; i < n; ++i) {\n"
       "    unsigned v = size == 1 ? ((const uint8_t*)a)[i] : ((const uint16_t*)a)[i];\n"
       "    fputc((int)(v & 0xFF), f);\n"
       "    if (size == 2) fputc((int)(v >> 8), f);\n"
       "  }\n"
       "  fclose(f);\n"
       "}\n"
       "int main(void) {\n";
  for (const std::string& l : labels)
    c += "  dump(\"" + dir.file(l + ".dump") + "\", " + l + ", sizeof " + l + " / sizeof " + l + "[0], sizeof " + l +
         "[0]);\n";
  for (const std::string& m : macros) c += "  printf(\"" + m + " %d\\n\", (int)(" + m + "));\n";
  c += "  return 0;\n}\n";
  write_text(dir.file("main.c"), c);
  const CommandResult built =
      run_command(shell_quote(TAVIK_HOST_CC) + " -std=c17 -Wall -Wextra -Wpedantic -Werror -I " +
                  shell_quote(dir.file("h")) + " " + shell_quote(dir.file("main.c")) + " -o " +
                  shell_quote(dir.file("main")));
  EXPECT_EQ(built.exit_code, 0) << built.output << c;
  if (built.exit_code != 0) return {};
  const CommandResult ran = run_command(shell_quote(dir.file("main")));
  return {ran.output, ran.exit_code};
}

TEST(ConvC, HeadersCompileOnTheHostAndHoldTheBinsBytes) {
  // The inputs sit in a folder whose name ends a C comment: the header's
  // comment names the input and must stay one comment.
  TempDir dir;
  const std::string in = dir.file("in*");
  std::filesystem::create_directory(in);
  std::filesystem::create_directory(dir.file("h"));
  std::vector<Rgba> screen;
  for (unsigned y = 0; y < 88; ++y)
    for (unsigned x = 0; x < 128; ++x) screen.push_back(grey(static_cast<uint8_t>(85 * pattern_level(x, y))));
  write_grey_png(in + "/screen.png", 128, 88, screen);
  std::vector<Rgba> sprite;
  for (unsigned i = 0; i < 10 * 3; ++i) sprite.push_back(i % 7 == 0 ? grey(0, 0) : grey(static_cast<uint8_t>(i * 8)));
  write_grey_png(in + "/hero.png", 10, 3, sprite);
  std::vector<double> samples;
  for (int i = 0; i < 100; ++i) samples.push_back(std::sin(i / 5.0) * 0.9);
  write_wav(in + "/zap.wav", SF_FORMAT_PCM_16, 32000, 1, samples);
  struct Case {
    std::string args, label;
  };
  const Case cases[] = {
      {"picture " + shell_quote(in + "/screen.png") + " --layout screen", "title"},
      {"picture " + shell_quote(in + "/hero.png") + " --layout sprite --mask", "hero"},
      {"picture " + shell_quote(in + "/hero.png") + " --layout sprite", "_plain2"},
      {"sound " + shell_quote(in + "/zap.wav") + " --block 64", "zap"},
  };
  std::vector<std::string> labels;
  for (const Case& c : cases) {
    const CommandResult r = conv(c.args + " -o " + shell_quote(dir.file(c.label + ".bin")) + " --c " +
                                 shell_quote(dir.file("h/" + c.label + ".h")) + " --label " + c.label);
    ASSERT_EQ(r.exit_code, 0) << c.args << ": " << r.output;
    labels.push_back(c.label);
  }
  const HostProgram p =
      run_on_host(dir, labels,
                  {"title_width", "title_height", "title_bytes", "hero_width", "hero_height", "hero_bytes",
                   "hero_masked", "_plain2_masked", "zap_samples", "zap_block", "zap_blocks"});
  ASSERT_EQ(p.status, 0) << p.output;
  EXPECT_EQ(p.output,
            "title_width 128\ntitle_height 88\ntitle_bytes 2816\nhero_width 10\nhero_height 3\nhero_bytes 18\n"
            "hero_masked 1\n_plain2_masked 0\nzap_samples 100\nzap_block 64\nzap_blocks 2\n");
  for (const std::string& l : labels)
    EXPECT_EQ(read_file(dir.file(l + ".dump")), read_file(dir.file(l + ".bin"))) << l;

  // Without -o only the header is written; it says how to use the data.
  const CommandResult r = conv("sound " + shell_quote(in + "/zap.wav") + " --c " + shell_quote(dir.file("h/z.h")) +
                               " --label zap");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "tavik-conv: wrote " + dir.file("h/z.h") +
                          ": 100 duty values (0.003 s) in 1 block of 320 (320 with the padding)\n");
  const std::vector<uint8_t> h = read_file(dir.file("h/z.h"));
  const std::string text(h.begin(), h.end());
  EXPECT_NE(text.find("tavik_sound_play(zap, zap_samples, 1);"), std::string::npos) << text;
  EXPECT_NE(text.find("static const uint16_t zap[320]"), std::string::npos) << text;
  EXPECT_EQ(files_in(dir.path), (std::vector<std::string>{"_plain2.bin", "_plain2.dump", "h", "hero.bin", "hero.dump",
                                                          "in*", "main", "main.c", "title.bin", "title.dump",
                                                          "zap.bin", "zap.dump"}));
}

// ---------------------------------------------------------------------------
// Inputs that are no files, never end or declare absurd sizes; outputs
// ---------------------------------------------------------------------------

// A PNG chunk: length, type, data, CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string body = type + data;
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
}

// A well-formed PNG header declaring an 8-bit grey picture of width x height,
// with a few bytes of picture data: libpng would allocate rows for the
// declared size before it found the data short.
void write_png_declaring(const std::string& path, uint32_t width, uint32_t height) {
  std::string ihdr;
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>(v >> shift);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // depth 8, grey, deflate, no filter, no interlace
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
                          png_chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) +
                          png_chunk("IEND", "");
  write_text(path, png);
}

TEST(ConvInputs, NoFilesEndlessFilesAndAbsurdSizesAreOneLineBeforeAnyWork) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder.png"));
  std::filesystem::create_directory(dir.file("folder.wav"));
  ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
  write_png_declaring(dir.file("huge.png"), 100000, 100000);
  write_png_declaring(dir.file("wide.png"), 4097, 1);
  write_wav(dir.file("slow.wav"), SF_FORMAT_PCM_16, 1, 1, std::vector<double>(10, 0.1));
  write_wav(dir.file("fast.wav"), SF_FORMAT_PCM_16, 400000, 1, std::vector<double>(10, 0.1));
  // 262145 frames at 8000 Hz: 1048580 duty values at 32000 Hz, four more than the flash holds.
  write_wav(dir.file("long.wav"), SF_FORMAT_PCM_16, 8000, 1, std::vector<double>(262145, 0.1));
  write_wav(dir.file("short.wav"), SF_FORMAT_PCM_16, 32000, 1, std::vector<double>(100, 0.1));
  const std::string d = dir.path + "/";
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"picture " + d + "folder.png", "cannot read '" + d + "folder.png': is a directory, not a file"},
      {"picture " + d + "fifo.png", "cannot read '" + d + "fifo.png': is a FIFO (named pipe), not a file"},
      {"picture /dev/zero", "cannot read '/dev/zero': is larger than 64 MiB, more than this can be"},
      {"picture " + d + "huge.png", "'" + d + "huge.png' is 100000x100000; pictures are at most 4096x4096"},
      {"picture " + d + "wide.png", "'" + d + "wide.png' is 4097x1; pictures are at most 4096x4096"},
      {"sound " + d + "folder.wav", "cannot read '" + d + "folder.wav': is a directory, not a file"},
      {"sound " + d + "fifo.wav", "cannot read '" + d + "fifo.wav': is a FIFO (named pipe), not a file"},
      {"sound " + d + "slow.wav", "'" + d + "slow.wav' is at 1 Hz; sound is taken at 1000 to 384000 Hz"},
      {"sound " + d + "fast.wav", "'" + d + "fast.wav' is at 400000 Hz; sound is taken at 1000 to 384000 Hz"},
      {"sound " + d + "long.wav",
       "'" + d + "long.wav' makes 1048580 duty values (32.8 s), more than the 1048576 (2 MiB) the flash holds"},
      {"sound " + d + "short.wav --block 2000000",
       "'" + d + "short.wav' padded to blocks of 2000000 makes 2000000 duty values (62.5 s), more than the "
       "1048576 (2 MiB) the flash holds"},
  };
  const std::vector<std::string> before = files_in(dir.path);
  for (const Case& c : cases) {
    const bool picture = c.args[0] == 'p';
    const CommandResult r = conv(c.args + " -o " + shell_quote(dir.file("out.bin")) +
                                 (picture ? " --layout sprite" : "") + " --asm " + shell_quote(dir.file("out.s")) +
                                 " --label x");
    EXPECT_EQ(r.exit_code, 1) << c.args << ": " << r.output;
    EXPECT_EQ(r.output, "tavik-conv: " + c.message + "\n") << c.args;
    EXPECT_EQ(files_in(dir.path), before) << c.args << ": an output was left behind";
  }
  // The bounds themselves are taken.
  write_wav(dir.file("edge.wav"), SF_FORMAT_PCM_16, 1000, 1, std::vector<double>(10, 0.1));
  const CommandResult edge = conv_sound(dir, "edge.wav", "--block 1");
  EXPECT_EQ(edge.exit_code, 0) << edge.output;
  EXPECT_EQ(read_file(dir.file("out.bin")).size(), 2u * 320u);
}

TEST(ConvOutputs, LinksAreFollowedDevicesWrittenInPlaceFoldersRefused) {
  TempDir dir;
  write_grey_png(dir.file("p.png"), 8, 1, std::vector<Rgba>(8, grey(0)));
  std::filesystem::create_directory(dir.file("real"));
  write_text(dir.file("real/out.bin"), "old");
  std::filesystem::create_symlink("real/out.bin", dir.file("link.bin"));
  const std::string picture = "picture " + shell_quote(dir.file("p.png")) + " --layout sprite -o ";
  CommandResult r = conv(picture + shell_quote(dir.file("link.bin")) + " --asm /dev/null --label p");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bin")));
  EXPECT_EQ(read_file(dir.file("real/out.bin")), (std::vector<uint8_t>{0xFF, 0xFF}));  // black: both planes
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

  std::filesystem::create_directory(dir.file("folder"));
  r = conv(picture + shell_quote(dir.file("folder")) + " --asm " + shell_quote(dir.file("p.s")) + " --label p");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(r.output, "tavik-conv: cannot write '" + dir.file("folder") + "': it is a directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("p.s")));
}

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

TEST(ConvCommandLine, UsageMistakesExitWithStatus2) {
  TempDir dir;
  write_grey_png(dir.file("p.png"), 8, 1, std::vector<Rgba>(8, grey(0)));
  const std::string png = shell_quote(dir.file("p.png"));
  const std::string out = " -o " + shell_quote(dir.file("o.bin"));
  struct Case {
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {"", "tavik-conv: no subcommand (picture or sound)"},
      {"movie " + png, "tavik-conv: unknown subcommand 'movie' (picture or sound)"},
      {"picture " + png + out, "tavik-conv: no layout (--layout screen or --layout sprite)"},
      {"picture " + png + " --layout sprite", "tavik-conv: no output file (-o OUT.bin, or --c OUT.h)"},
      {"picture " + png + out + " --layout tile", "tavik-conv: unknown layout 'tile' (screen or sprite)"},
      {"picture " + png + out + " --layout screen --mask", "tavik-conv: --mask applies to --layout sprite only"},
      {"picture " + png + out + " --layout sprite --asm x.s", "tavik-conv: --asm and --c need a --label"},
      {"picture " + png + " --layout sprite --c x.h", "tavik-conv: --asm and --c need a --label"},
      {"picture " + png + out + " --layout sprite --label x", "tavik-conv: --label goes with --asm or --c"},
      {"picture " + png + " --layout sprite --c x.h --asm x.s --label x",
       "tavik-conv: --asm needs -o OUT.bin (the file it .incbins)"},
      {"picture " + png + out + " --layout sprite --c x.h --asm x.h --label x",
       "tavik-conv: --c names the same file as -o or --asm"},
      {"picture " + png + out + " --layout sprite --asm x.s --label 1st",
       "tavik-conv: bad label '1st' (a letter, '_' or '.', then letters, digits, '_' or '.')"},
      // C takes fewer names than the assembler: no '.', no keyword.
      {"picture " + png + out + " --layout sprite --c x.h --label 1st",
       "tavik-conv: bad label '1st' for C (a letter or '_', then letters, digits or '_'; not a keyword)"},
      {"picture " + png + out + " --layout sprite --c x.h --asm x.s --label ship.hi",
       "tavik-conv: bad label 'ship.hi' for C (a letter or '_', then letters, digits or '_'; not a keyword)"},
      {"sound x.wav --c x.h --label static",
       "tavik-conv: bad label 'static' for C (a letter or '_', then letters, digits or '_'; not a keyword)"},
      {"sound x.wav --c x.h --label _Bool",
       "tavik-conv: bad label '_Bool' for C (a letter or '_', then letters, digits or '_'; not a keyword)"},
      {"sound x.wav --c x.h --label zap-2",
       "tavik-conv: bad label 'zap-2' for C (a letter or '_', then letters, digits or '_'; not a keyword)"},
      {"sound x.wav" + out + " --block 0", "tavik-conv: bad block size '0' (1 to 16777215 samples)"},
      {"sound x.wav" + out + " --volume loud", "tavik-conv: bad volume 'loud' (a number from 0 to 1000)"},
      {"sound x.wav" + out + " --layout screen", "tavik-conv: unexpected argument '--layout'"},
  };
  for (const Case& c : cases) {
    const CommandResult r = conv(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.args << ": " << r.output;
    EXPECT_EQ(r.output.rfind(std::string(c.message) + "\n", 0), 0u) << c.args << ":\n" << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.bin")));
}

}  // namespace

#else  // tavik-conv is not built here

namespace tavik {

TEST(TavikConv, NotBuilt) {
  GTEST_SKIP() << "tavik-conv is not built: libpng, libsndfile or libsamplerate is missing";
}

#endif

}  // namespace tavik
