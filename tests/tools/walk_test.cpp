// The walk-through's program (samples/walk/walk.s with ship.png and zap.wav,
// converted by tavik-conv and assembled into samples/walk.pfi at build time)
// run through the core: the ship shows as the PNG shows it, flies with the
// D-pad within the screen, and A plays the converted sound once.
#include <gtest/gtest.h>

#if TAVIK_HAVE_CONV

#include <algorithm>
#include <string>

#include "tests/tools/sample_program.h"
#include "tools/conv/picture.h"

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

GreyPicture ship_art() { return read_png(std::string(TAVIK_SOURCE_DIR) + "/samples/walk/ship.png"); }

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

}  // namespace

#else

TEST(Walk, NeedsTavikConv) { GTEST_SKIP() << "tavik-conv is not built here"; }

#endif
