// The bundled demo (samples/demo.s, built into samples/demo.pfi) run through the
// core frame by frame: its picture, the keys, the melody and the boot counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/sample_program.h"

namespace tavik {

namespace {

// Where the demo keeps its boot counter: the last 4 KB sector of its 512 KB flash.
constexpr size_t kCounterOffset = 0x7F000;
// The melody: 32000 samples per second in blocks of 320; its notes last
// whole blocks and the last block of each note is silent.
constexpr size_t kBlock = 320;
constexpr size_t kTuneBlocks = 640;

class Demo : public SampleProgram {
 public:
  explicit Demo(const std::vector<uint8_t>& save = {}) : SampleProgram("demo", save) {}

  // The sprite on the white play field (rows 28..64, between the titles and the
  // status bar).
  Box sprite() const { return non_white(28, 64); }

  uint16_t saved_counter() {
    const std::vector<uint8_t> save = save_memory();
    const size_t o = core().machine.save_header_len + kCounterOffset;
    return static_cast<uint16_t>(save.at(o) | save.at(o + 1) << 8);
  }
};

TEST(Demo, RunsWithoutDiagnosticsThroughKeysAndAReset) {
  Demo d;
  ASSERT_TRUE(d.loaded());
  // Every key, alone and together, into the corners, and a restart.
  d.run(120, kLeft | kUp);
  d.run(130, kRight | kDown | kA);
  d.run(10, kB | kSelect);
  d.run(10, kStart);
  d.run(30, kA | kB | kStart | kSelect | kUp | kDown | kLeft | kRight);
  d.core().reset();
  d.run(60, kRight);
  EXPECT_FALSE(d.core().machine.cpu->faulted);
  EXPECT_EQ(d.stderr_text(), "");
}

TEST(Demo, ShowsTheTitleAtTheTopAndTheStatusBarBelow) {
  Demo d;
  ASSERT_TRUE(d.loaded());
  d.run(10);
  // "TAVIK" at twice the font size from (24, 3): every font pixel is a black
  // 2 x 2 block. The rows below give one character per 2 x 2 block.
  const char* title[7] = {
      ".#####....###....#...#....###....#...#..",
      "...#.....#...#...#...#.....#.....#..#...",
      "...#.....#...#...#...#.....#.....#.#....",
      "...#.....#####...#...#.....#.....##.....",
      "...#.....#...#...#...#.....#.....#.#....",
      "...#.....#...#....#.#......#.....#..#...",
      "...#.....#...#.....#......###....#...#..",
  };
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 40; ++c) {
      const int want = title[r][c] == '#' ? 3 : 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          ASSERT_EQ(d.level(24 + 2 * c + dx, 3 + 2 * r + dy), want) << "title block row " << r << ", column " << c;
    }
  // "P/ECE DEMO" in dark grey below it, between x 24 and 103.
  const Box sub = d.non_white(18, 27);
  EXPECT_GE(sub.x0, 24);
  EXPECT_LE(sub.x1, 103);
  EXPECT_GE(sub.y0, 20);
  EXPECT_EQ(d.level(26, 20), 2);  // the top left of the P
  // Black line at row 65, dark grey status bar below it.
  for (int x = 0; x < 128; x += 9) {
    EXPECT_EQ(d.level(x, 65), 3) << x;
    EXPECT_EQ(d.level(x, 66), 2) << x;
    EXPECT_EQ(d.level(x, 87), 2) << x;
  }
  // Four grey levels at once: white field, light grey sprite, dark grey bar, black title.
  const std::vector<int> p = d.picture();
  for (int level = 0; level < 4; ++level) EXPECT_NE(std::count(p.begin(), p.end(), level), 0) << level;
  EXPECT_EQ(std::count(p.begin(), p.end(), -1), 0);
}

TEST(Demo, TheDpadMovesTheSpriteAndStartBringsItHome) {
  Demo d;
  ASSERT_TRUE(d.loaded());
  d.run(5);
  const Box home = d.sprite();
  EXPECT_EQ(home.x0, 56);
  EXPECT_EQ(home.y0, 36);
  EXPECT_EQ(home.width(), 16);
  EXPECT_EQ(home.height(), 16);
  struct Step {
    const char* what;
    uint16_t buttons;
    int dx, dy;
  };
  const Step steps[] = {
      {"right", kRight, 1, 0}, {"left", kLeft, -1, 0},           {"down", kDown, 0, 1},
      {"up", kUp, 0, -1},      {"down and left", kDown | kLeft, -1, 1},
  };
  for (const Step& s : steps) {
    const Box before = d.sprite();
    d.run(10, s.buttons);
    const Box after = d.sprite();
    // One pixel per frame; the frame in which a key is first seen may fall on
    // either side of the ten.
    EXPECT_NEAR(after.x0 - before.x0, 10 * s.dx, 1) << s.what;
    EXPECT_NEAR(after.y0 - before.y0, 10 * s.dy, 1) << s.what;
    if (s.dx == 0) {
      EXPECT_EQ(after.x0, before.x0) << s.what;
    }
    if (s.dy == 0) {
      EXPECT_EQ(after.y0, before.y0) << s.what;
    }
    EXPECT_EQ(after.width(), 16) << s.what;
    EXPECT_EQ(after.height(), 16) << s.what;
  }
  d.press(kStart);
  EXPECT_EQ(d.sprite().x0, home.x0);
  EXPECT_EQ(d.sprite().y0, home.y0);
}

TEST(Demo, TheSpriteStopsAtTheScreenEdge) {
  Demo d;
  ASSERT_TRUE(d.loaded());
  d.run(100, kLeft);  // 56 pixels to go, then it stays
  const Box b = d.sprite();
  EXPECT_EQ(b.x0, 0);
  EXPECT_EQ(b.width(), 16);
  d.run(130, kRight);  // across the whole width: it stops at 112
  EXPECT_EQ(d.sprite().x0, 112);
  EXPECT_EQ(d.sprite().x1, 127);
}

TEST(Demo, AInvertsTheSpriteAndASecondPressRestoresIt) {
  Demo d;
  ASSERT_TRUE(d.loaded());
  d.run(5);
  const Box box = d.sprite();
  const std::vector<int> before = d.picture();
  d.press(kA);
  const std::vector<int> inverted = d.picture();
  int changed = 0;
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < 128; ++x) {
      const size_t i = static_cast<size_t>(y) * 128 + x;
      if (inverted[i] == before[i]) continue;
      ++changed;
      // Only inside the sprite, and every covered pixel becomes 3 - level.
      EXPECT_TRUE(x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1) << x << "," << y;
      EXPECT_EQ(inverted[i], 3 - before[i]) << x << "," << y;
    }
  EXPECT_GT(changed, 150);  // the round sprite covers about 200 of its 256 pixels
  d.press(kA);
  EXPECT_EQ(d.picture(), before);
}

TEST(Demo, BCyclesThroughThreeBackgrounds) {
  Demo d;
  ASSERT_TRUE(d.loaded());
  d.run(5);
  // A patch of the play field that the sprite does not cover.
  auto patch = [&] {
    std::vector<int> v;
    for (int y = 30; y < 46; ++y)
      for (int x = 0; x < 32; ++x) v.push_back(d.level(x, y));
    return v;
  };
  const std::vector<int> white = patch();
  EXPECT_EQ(std::count(white.begin(), white.end(), 0), static_cast<long>(white.size()));
  d.press(kB);
  const std::vector<int> checks = patch();
  // Light grey checks: half the pixels, and no two neighbours alike.
  EXPECT_EQ(std::count(checks.begin(), checks.end(), 1), static_cast<long>(checks.size() / 2));
  EXPECT_EQ(d.level(0, 30) + d.level(1, 30), 1);
  EXPECT_EQ(d.level(0, 30) + d.level(0, 31), 1);
  d.press(kB);
  const std::vector<int> stripes = patch();
  // Stripes: a quarter light grey, and they move from frame to frame.
  EXPECT_EQ(std::count(stripes.begin(), stripes.end(), 1), static_cast<long>(stripes.size() / 4));
  EXPECT_EQ(std::count(stripes.begin(), stripes.end(), 0), static_cast<long>(stripes.size() * 3 / 4));
  d.run(1);
  EXPECT_NE(patch(), stripes);
  d.press(kB);
  EXPECT_EQ(patch(), white);
}

TEST(Demo, PlaysItsMelodyNoteByNoteAndLoops) {
  Demo d;
  ASSERT_TRUE(d.loaded());
  // The tune is 640 blocks of 320 samples (6.4 s); play it once and a bit.
  d.run(450);
  const std::vector<int16_t>& s = d.audio;
  ASSERT_GE(s.size(), kTuneBlocks * kBlock + 32000);
  // A square wave of two levels, not silence.
  EXPECT_EQ(*std::max_element(s.begin(), s.end()), 13107);
  EXPECT_EQ(*std::min_element(s.begin(), s.end()), -13107);
  // The first notes, E E F G (20 blocks each, the last one silent), start with
  // the first sample.
  const double notes[] = {659.26, 659.26, 698.46, 783.99};
  for (size_t n = 0; n < 4; ++n) {
    const size_t from = n * 20 * kBlock, to = from + 19 * kBlock;
    EXPECT_NEAR(frequency(s, from, to), notes[n], 15.0) << "note " << n;
    EXPECT_TRUE(std::all_of(s.begin() + to, s.begin() + to + kBlock, [](int16_t v) { return v == 0; }))
        << "gap after note " << n;
  }
  // Then the whole melody again, sample for sample.
  const size_t loop = kTuneBlocks * kBlock;
  EXPECT_TRUE(std::equal(s.begin(), s.begin() + 32000, s.begin() + loop));
}

TEST(Demo, SelectMutesTheMelodyAndASecondPressBringsItBack) {
  Demo d;
  ASSERT_TRUE(d.loaded());
  d.run(30);
  d.press(kSelect);
  d.run(10);
  size_t from = d.audio.size();
  d.run(30);
  EXPECT_TRUE(std::all_of(d.audio.begin() + static_cast<long>(from), d.audio.end(), [](int16_t v) { return v == 0; }));
  d.press(kSelect);
  d.run(10);
  from = d.audio.size();
  d.run(30);
  EXPECT_EQ(*std::max_element(d.audio.begin() + static_cast<long>(from), d.audio.end()), 13107);
}

TEST(Demo, CountsItsStartsInFlashAcrossSaves) {
  // The "BOOT" line: the count's digits from strip 6 (x 48), rows 69..75,
  // white on the dark grey bar.
  auto digit_cell = [](const Demo& d) {
    std::vector<std::string> rows;
    for (int y = 69; y < 76; ++y) {
      std::string row;
      for (int x = 48; x < 56; ++x) row += d.level(x, y) == 0 ? '#' : d.level(x, y) == 2 ? '.' : '?';
      rows.push_back(row);
    }
    return rows;
  };
  const std::vector<std::string> one = {"...#....", "..##....", "...#....", "...#....",
                                        "...#....", "...#....", "..###..."};
  const std::vector<std::string> two = {"..###...", ".#...#..", ".....#..", "....#...",
                                        "...#....", "..#.....", ".#####.."};
  std::vector<uint8_t> saved;
  {
    Demo d;
    ASSERT_TRUE(d.loaded());
    d.run(10);
    EXPECT_EQ(d.saved_counter(), 1);
    EXPECT_EQ(digit_cell(d), one);
    saved = d.save_memory();
    EXPECT_EQ(d.stderr_text(), "");
  }
  {
    Demo d(saved);
    ASSERT_TRUE(d.loaded());
    d.run(10);
    EXPECT_EQ(d.saved_counter(), 2);
    EXPECT_EQ(digit_cell(d), two);
    // A reset is a start too.
    d.core().reset();
    d.run(10);
    EXPECT_EQ(d.saved_counter(), 3);
    EXPECT_EQ(d.stderr_text(), "");
  }
  {
    Demo fresh;  // without the saved copy the count starts over
    ASSERT_TRUE(fresh.loaded());
    fresh.run(10);
    EXPECT_EQ(fresh.saved_counter(), 1);
  }
}

TEST(Demo, TavikRunKeepsTheCountInItsSaveFile) {
  TempDir dir;
  const std::string save = dir.file("demo.srm");
  const std::string command = shell_quote(build_path("tavik-run")) + " --quiet --frames 60 --save " +
                              shell_quote(save) + " " + shell_quote(build_path("samples/demo.pfi"));
  for (int run = 1; run <= 2; ++run) {
    const CommandResult r = run_command(command);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Quiet: nothing at all, not even the core's line about loading the image.
    EXPECT_EQ(r.output, "");
    const std::vector<uint8_t> bytes = read_file(save);
    ASSERT_EQ(bytes.size(), 40u + 0x80000u);
    EXPECT_EQ(bytes[40 + kCounterOffset] | bytes[40 + kCounterOffset + 1] << 8, run);
  }
}

}  // namespace

}  // namespace tavik
