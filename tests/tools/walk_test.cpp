// The walk-through's program (samples/walk/walk.s with ship.png and zap.wav,
// converted by tavik-conv and assembled into samples/walk.pfi at build time)
// run through the core: the ship shows as the PNG shows it, flies with the
// D-pad within the screen, and A plays the converted sound once; a long
// jingle taken through the walk-through's steps plays whole.
#include <gtest/gtest.h>

#if TAVIK_HAVE_CONV

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "peripherals/peripheral_set.h"
#include "tests/support/command.h"
#include "tests/tools/sample_program.h"
#include "tools/conv/picture.h"

namespace tavik {

namespace {

using tavik_conv::GreyPicture;
using tavik_conv::read_png;

constexpr int kBackground = 1;  // the program's light grey sky

class Walk : public SampleProgram {
 public:
  Walk() : SampleProgram("walk") {}
  // Where the ship's picture shows exactly (its transparent pixels showing
  // the sky), or {-1, -1}.
  std::pair<int, int> ship(const GreyPicture& art) const {
    for (int y = 0; y + static_cast<int>(art.height) <= 88; ++y)
      for (int x = 0; x + static_cast<int>(art.width) <= 128; ++x)
        if (shows(art, x, y)) return {x, y};
    return {-1, -1};
  }
  bool shows(const GreyPicture& art, int x0, int y0) const {
    for (unsigned y = 0; y < art.height; ++y)
      for (unsigned x = 0; x < art.width; ++x) {
        const int want = art.opaque_at(x, y) ? art.at(x, y) : kBackground;
        if (level(x0 + static_cast<int>(x), y0 + static_cast<int>(y)) != want) return false;
      }
    return true;
  }
};

GreyPicture ship_art() { return read_png(source_path("samples/walk/ship.png")); }

TEST(Walk, TheShipShowsAsItsPictureAndFliesWithinTheScreen) {
  Walk w;
  ASSERT_TRUE(w.loaded());
  const GreyPicture art = ship_art();
  ASSERT_EQ(art.width, 16u);
  w.run(5);
  EXPECT_EQ(w.ship(art), std::make_pair(56, 60));
  w.run(10, kLeft | kUp);  // two pixels a frame
  const auto moved = w.ship(art);
  EXPECT_NEAR(moved.first, 36, 2);
  EXPECT_NEAR(moved.second, 40, 2);
  w.run(100, kRight | kDown);
  EXPECT_EQ(w.ship(art), std::make_pair(112, 72));
  w.run(100, kLeft);  // (the title is in the top left corner)
  EXPECT_EQ(w.ship(art), std::make_pair(0, 72));
}

TEST(Walk, APlaysTheConvertedSoundOnce) {
  Walk w;
  ASSERT_TRUE(w.loaded());
  w.run(10);
  const size_t pressed = w.audio.size();
  EXPECT_TRUE(std::all_of(w.audio.begin(), w.audio.end(), [](int16_t v) { return v == 0; }));
  w.press(kA);
  w.run(30);
  // 8000 samples of a falling sweep (a quarter of a second), then silence.
  const auto loud = [&](size_t from, size_t to) {
    const auto [lo, hi] = std::minmax_element(w.audio.begin() + static_cast<long>(from),
                                              w.audio.begin() + static_cast<long>(to));
    return *hi - *lo;
  };
  EXPECT_GT(loud(pressed, pressed + 4000), 10000);
  EXPECT_GT(frequency(w.audio, pressed, pressed + 8000), 300.0);
  EXPECT_EQ(loud(pressed + 10000, w.audio.size()), 0);
}

// A mono 16-bit PCM WAV.
void write_wav16(const std::string& path, unsigned rate, const std::vector<int16_t>& samples) {
  std::string h = "RIFF";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](uint16_t v) { h += static_cast<char>(v), h += static_cast<char>(v >> 8); };
  const auto bytes = static_cast<uint32_t>(2 * samples.size());
  u32(36 + bytes);
  h += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(rate), u32(2 * rate), u16(2), u16(16);
  h += "data";
  u32(bytes);
  std::ofstream f(path, std::ios::binary);
  f << h;
  f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
  ASSERT_TRUE(f.good()) << path;
}

// The walk-through's steps with a jingle of 2.5 s (80000 duty values, more
// than DMA channel 1's low count register holds) as zap.wav: converted with
// the same tavik-conv line, walk.s assembled with it. A plays it whole; A
// again while it plays starts it over, at most a frame behind what the
// machine had read of it.
TEST(Walk, ALongJingleConvertedAsTheWalkThroughShowsPlaysWholeAndStartsOver) {
  TempDir dir;
  std::vector<int16_t> wav;
  for (int i = 0; i < 80000; ++i) {  // two rising tones, loud from the first sample
    const double t = i / 32000.0;
    wav.push_back(static_cast<int16_t>(9000 * std::cos(2 * std::numbers::pi * (300 + 100 * t) * t) +
                                       9000 * std::cos(2 * std::numbers::pi * (450 + 150 * t) * t)));
  }
  write_wav16(dir.file("jingle.wav"), 32000, wav);
  const std::string conv = shell_quote(build_path("tavik-conv"));
  for (const std::string& line :
       {conv + " picture " + shell_quote(source_path("samples/walk/ship.png")) + " -o " +
            shell_quote(dir.file("ship.bin")) + " --layout sprite --mask --asm " + shell_quote(dir.file("ship.s")) +
            " --label ship",
        conv + " sound " + shell_quote(dir.file("jingle.wav")) + " -o " + shell_quote(dir.file("zap.bin")) +
            " --asm " + shell_quote(dir.file("zap.s")) + " --label zap",
        shell_quote(build_path("tavik-as")) + " " +
            shell_quote(source_path("samples/walk/walk.s")) + " -I " + shell_quote(dir.path) +
            " -I " + shell_quote(source_path("samples")) + " -o " +
            shell_quote(dir.file("walk.pfi"))}) {
    const CommandResult r = run_command(line);
    ASSERT_EQ(r.exit_code, 0) << line << "\n" << r.output;
  }
  const std::vector<uint8_t> text = read_file(dir.file("zap.s"));
  const std::string source(text.begin(), text.end());
  ASSERT_NE(source.find(".equ    zap_samples, 80000\n"), std::string::npos) << source;
  const std::vector<uint8_t> bin = read_file(dir.file("zap.bin"));
  std::vector<int16_t> jingle;  // what the frontend hears of it
  for (size_t i = 0; i < 2 * 80000; i += 2)
    jingle.push_back(Sound::convert(static_cast<int16_t>(bin.at(i) | bin.at(i + 1) << 8), 750));
  ASSERT_NE(jingle[0], 0);
  // Where the jingle starts in the sound from `from` on.
  auto start_after = [&](const std::vector<int16_t>& a, size_t from) {
    const auto at = std::search(a.begin() + static_cast<long>(from), a.end(), jingle.begin(), jingle.begin() + 200);
    return static_cast<size_t>(at - a.begin());
  };

  SampleProgram w(read_file(dir.file("walk.pfi")));
  ASSERT_TRUE(w.loaded());
  w.run(10);
  const size_t first_press = w.audio.size();
  w.press(kA);
  w.run(40);
  const size_t second_press = w.audio.size();
  const Sound& sound = w.core().machine.periph->sound;
  const uint32_t queued = sound.queued() + sound.ended_rest.count;
  w.press(kA);
  w.run(80000 / 533 + 20);
  EXPECT_EQ(w.stderr_text(), "");

  const size_t first = start_after(w.audio, first_press);
  ASSERT_LT(first, first_press + 534) << "A did not start the jingle";
  const size_t again = start_after(w.audio, first + 1);
  ASSERT_GE(again, second_press) << "started over before the second press";
  EXPECT_LE(again - second_press, queued + 534) << "more than a frame behind the machine's queue";
  EXPECT_TRUE(std::equal(w.audio.begin() + static_cast<long>(first), w.audio.begin() + static_cast<long>(again),
                         jingle.begin()))
      << "the first time, up to where it was cut";
  ASSERT_GT(w.audio.size() - again, jingle.size()) << "ran too short to hear the end";
  for (size_t i = 0; i < jingle.size(); ++i)
    ASSERT_EQ(w.audio[again + i], jingle[i]) << "duty value " << i << " of the second time";
  EXPECT_TRUE(std::all_of(w.audio.begin() + static_cast<long>(again + jingle.size()), w.audio.end(),
                          [](int16_t v) { return v == 0; }));
}

}  // namespace

#else

namespace tavik {

TEST(Walk, NeedsTavikConv) { GTEST_SKIP() << "tavik-conv is not built here"; }

#endif

}  // namespace tavik
