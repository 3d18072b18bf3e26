// The template (samples/template.s, built into samples/template.pfi) run
// through the core: the D-pad moves its box, A beeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/tools/sample_program.h"

namespace tavik {

namespace {

class Template : public SampleProgram {
 public:
  Template() : SampleProgram("template") {}
  // The box's top left: its inside is the only light grey on the screen.
  Box box() const {
    Box inside{128, 88, -1, -1};
    for (int y = 0; y < 88; ++y)
      for (int x = 0; x < 128; ++x)
        if (level(x, y) == 1) {
          inside.x0 = std::min(inside.x0, x), inside.x1 = std::max(inside.x1, x);
          inside.y0 = std::min(inside.y0, y), inside.y1 = std::max(inside.y1, y);
        }
    return {inside.x0 - 1, inside.y0 - 1, inside.x1 + 1, inside.y1 + 1};
  }
  bool silent_from(size_t from) const {
    return std::all_of(audio.begin() + static_cast<long>(from), audio.end(), [](int16_t v) { return v == 0; });
  }
};

TEST(Template, TheDpadMovesTheBoxAndTheScreenEdgesStopIt) {
  Template t;
  ASSERT_TRUE(t.loaded());
  t.run(5);
  const Box start = t.box();
  EXPECT_EQ(start.x0, 60);
  EXPECT_EQ(start.y0, 40);
  EXPECT_EQ(start.width(), 8);
  EXPECT_EQ(start.height(), 8);
  EXPECT_EQ(t.level(start.x0, start.y0), 3);  // the black edge
  struct Step {
    const char* what;
    uint16_t buttons;
    unsigned frames;
    int x0, y0;  // where the box ends
  };
  // A pixel a frame (the frame in which a key is first seen may fall on
  // either side), and no further than the screen's edges.
  const Step steps[] = {
      {"right", kRight, 10, 70, 40},       {"down", kDown, 10, 70, 50},
      {"up and left", kUp | kLeft, 20, 50, 30}, {"into the top left", kUp | kLeft, 100, 0, 0},
      {"into the bottom right", kDown | kRight, 200, 120, 80},
  };
  for (const Step& s : steps) {
    t.run(s.frames, s.buttons);
    const Box b = t.box();
    EXPECT_NEAR(b.x0, s.x0, 1) << s.what;
    EXPECT_NEAR(b.y0, s.y0, 1) << s.what;
    EXPECT_EQ(b.width(), 8) << s.what;
    EXPECT_EQ(b.height(), 8) << s.what;
  }
  EXPECT_EQ(t.box().x1, 127);
  EXPECT_EQ(t.box().y1, 87);
  // The text at the top stays.
  EXPECT_EQ(t.non_white(4, 10).x0, 9);
  EXPECT_EQ(t.stderr_text(), "");
}

TEST(Template, APressBeepsOnceAndTheOtherKeysStaySilent) {
  Template t;
  ASSERT_TRUE(t.loaded());
  t.run(20);
  t.run(10, kRight | kLeft | kUp | kDown | kB | kStart | kSelect);
  EXPECT_TRUE(t.silent_from(0));
  ASSERT_FALSE(t.audio.empty());
  // Held for half a second: one beep of 0.1 s (3200 samples) at 880 Hz.
  const size_t from = t.audio.size();
  t.run(30, kA);
  const auto first = std::find_if(t.audio.begin() + static_cast<long>(from), t.audio.end(), [](int16_t v) { return v != 0; });
  ASSERT_NE(first, t.audio.end());
  const size_t at = static_cast<size_t>(first - t.audio.begin());
  EXPECT_LT(at - from, 2 * 533u);  // within the frame after the press is seen
  EXPECT_NEAR(frequency(t.audio, at, at + 3200), 880.0, 15.0);
  EXPECT_EQ(*std::max_element(first, first + 3200), 13107);
  EXPECT_TRUE(t.silent_from(at + 3200));
  // Released and pressed again: another beep.
  t.run(5);
  const size_t again = t.audio.size();
  t.press(kA);
  t.run(5);
  EXPECT_FALSE(t.silent_from(again));
  EXPECT_EQ(t.stderr_text(), "");
}

}  // namespace

}  // namespace tavik
