// Raid (samples/c/raid/), the sample game in C, played on the machine by a
// script of held buttons, and judged by what a player gets: the LCD's picture
// (the title converted from its PNG, the ship where the keys took it, the
// words and numbers in the library's font), the audio of each frame, and the
// save memory carried from one machine to a fresh one.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace tavik {

namespace {

// The image and the headers tavik-conv --c made for it (samples/CMakeLists.txt).
const std::string kImage = TAVIK_RAID_IMAGE;
const std::string kHeaders = TAVIK_RAID_HEADERS;

std::vector<uint8_t> read_binary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The array of a header tavik-conv --c wrote: its numbers, in order.
std::vector<int> header_values(const std::string& label) {
  std::ifstream in(kHeaders + "/" + label + ".h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t open = s.find("= {");
  std::vector<int> v;
  if (open == std::string::npos) return v;
  const std::string body = s.substr(open + 3, s.find("};", open) - open - 3);
  const std::regex number(R"(0x[0-9A-F]+|[0-9]+)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), number); it != std::sregex_iterator(); ++it)
    v.push_back(std::stoi(it->str(), nullptr, 0));
  return v;
}

// The library's font as lib/font.s writes it: code, then seven rows, bits 6..2.
std::map<char, std::array<int, 7>> read_font() {
  std::ifstream in(TAVIK_SOURCE_DIR "/samples/lib/font.s");
  std::map<char, std::array<int, 7>> font;
  std::string line;
  const std::regex code(R"(^\s*\.byte\s+(\d+)\s*;\s*'(.)')"), bits(R"(^\s*\.byte\s+0b([01]+))");
  char current = 0;
  int row = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, code)) {
      current = static_cast<char>(std::stoi(m[1]));
      row = 0;
    } else if (current && row < 7 && std::regex_search(line, m, bits)) {
      font[current][row++] = std::stoi(m[1], nullptr, 2);
    }
  }
  return font;
}

class Raid {
 public:
  explicit Raid(const std::vector<uint8_t>* save = nullptr) {
    image_ = read_binary(kImage);
    EXPECT_TRUE(m.load(image_.data(), image_.size())) << kImage;
    if (save) m.save_ram = *save;
  }

  // Runs n frames with `buttons` held; keeps each frame's audio (left channel).
  void frames(int n, uint8_t buttons = 0) {
    for (int i = 0; i < n; ++i) {
      m.run_frame(buttons);
      const uint32_t got = m.take_frame_audio();
      std::vector<int16_t> f(got);
      for (uint32_t k = 0; k < got; ++k) f[k] = m.audio_stereo[2 * k];
      audio.push_back(std::move(f));
    }
  }
  // The loudest sample of the last n frames.
  int loudest(int n) const {
    int top = 0;
    for (size_t f = audio.size() - static_cast<size_t>(n); f < audio.size(); ++f)
      for (int16_t v : audio[f]) top = std::max(top, std::abs(static_cast<int>(v)));
    return top;
  }
  // The longest run of samples at exactly 0 in the last n frames: a sum of
  // the tune and an effect meets 0 for a few samples at most, a block that
  // never arrived is 256 of them.
  size_t longest_gap(int n) const {
    size_t run = 0, longest = 0;
    for (size_t f = audio.size() - static_cast<size_t>(n); f < audio.size(); ++f)
      for (int16_t v : audio[f]) longest = std::max(longest, run = v == 0 ? run + 1 : 0);
    return longest;
  }

  int at(int x, int y) const { return m.lcd_picture[y][x] & 3; }

  // Whether `text` is on the LCD at (x, y) in the font, in `grey`: its dots
  // that grey, and with `background`, the rest of each 6 x 8 cell that one.
  bool shows(int x, int y, const std::string& text, int grey, std::optional<int> background = {}) const {
    for (char c : text) {
      const auto& rows = font().at(c);
      for (int r = 0; r < 8; ++r)
        for (int col = 0; col < 6; ++col) {
          const bool dot = r < 7 && col < 5 && (rows[r] & (0x40 >> col));
          if (dot ? at(x + col, y + r) != grey : background && at(x + col, y + r) != *background) return false;
        }
      x += 6;
    }
    return true;
  }
  // The number of `digits` digits drawn at (x, y) in `grey`; -1 where a cell is no digit.
  long number(int x, int y, int digits, int grey) const {
    long n = 0;
    for (int i = 0; i < digits; ++i) {
      int found = -1;
      for (char d = '0'; d <= '9' && found < 0; ++d) {
        bool same = true;
        for (int r = 0; r < 7 && same; ++r)
          for (int col = 0; col < 5 && same; ++col)
            same = ((font().at(d)[r] & (0x40 >> col)) != 0) == (at(x + 6 * i + col, y + r) == grey);
        if (same) found = d - '0';
      }
      if (found < 0) return -1;
      n = n * 10 + found;
    }
    return n;
  }

  // Where the ship (ship.h, masked) is drawn whole, looked for over a few
  // frames with nothing held, as it blinks while it cannot be hit.
  std::optional<std::pair<int, int>> ship() {
    static const std::vector<int> bytes = header_values("ship");
    for (int tries = 0; tries < 8; ++tries) {
      for (int y = 9; y <= 80; ++y)
        for (int x = 0; x <= 112; ++x)
          if (ship_at(bytes, x, y)) return std::pair{x, y};
      frames(1);
    }
    return std::nullopt;
  }

  // The save block's contents (tavik_save_write's header, then the bytes).
  std::vector<uint8_t> saved() {
    m.copy_dirty_sectors();
    return m.save_ram;
  }

  Machine m;
  std::vector<std::vector<int16_t>> audio;

 private:
  static const std::map<char, std::array<int, 7>>& font() {
    static const std::map<char, std::array<int, 7>> f = read_font();
    return f;
  }
  bool ship_at(const std::vector<int>& s, int x, int y) const {
    // 16 x 8 with a mask: per row 2 mask bytes, 2 high-plane, 2 low-plane.
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 16; ++i) {
        const int* row = s.data() + j * 6;
        const int bit = 1 << (i % 8), byte = i / 8;
        if (!(row[byte] & bit)) continue;
        const int grey = 2 * !!(row[2 + byte] & bit) + !!(row[4 + byte] & bit);
        if (at(x + i, y + j) != grey) return false;
      }
    return true;
  }
  std::vector<uint8_t> image_;
};

// The LCD against title.png as converted (the frame buffer's layout: strips of
// 8 columns, two plane bytes a row), outside the words drawn over it.
int title_differences(const Raid& g) {
  const std::vector<int> t = header_values("title");
  EXPECT_EQ(t.size(), 2816u);
  if (t.size() != 2816u) return -1;
  int differ = 0;
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < 128; ++x) {
      if (x < 72 && y >= 62 && y < 84) continue;  // PRESS START, HI and the best score
      const int* row = &t[static_cast<size_t>((x / 8) * 176 + 2 * y)];
      const int grey = 2 * ((row[0] >> (x % 8)) & 1) + ((row[1] >> (x % 8)) & 1);
      differ += g.at(x, y) != grey;
    }
  return differ;
}

constexpr int kWhite = 0, kLight = 1, kBlack = 3;

TEST(CGame, TitleFromItsPngThenTheShipFliesWhereTheKeysSay) {
  Raid g;
  g.frames(20);
  EXPECT_EQ(title_differences(g), 0);
  EXPECT_TRUE(g.shows(4, 64, "PRESS START", kWhite));
  EXPECT_TRUE(g.shows(4, 76, "HI", kLight));
  EXPECT_EQ(g.number(20, 76, 6, kWhite), 0);  // no save yet
  EXPECT_EQ(g.loudest(20), 0) << "the title is silent";

  g.frames(1, kButtonStart);
  g.frames(5);
  EXPECT_GT(title_differences(g), 1000) << "still the title";
  EXPECT_TRUE(g.shows(1, 0, "000000", kBlack, kWhite));  // the score line
  const auto start = g.ship();
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, std::make_pair(8, 44));

  g.frames(20, kButtonRight | kButtonDown);
  const auto moved = g.ship();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->first - start->first, 20);
  EXPECT_EQ(moved->second - start->second, 20);
  g.frames(100, kButtonUp);  // stops below the score line
  const auto top = g.ship();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->second, 9);
  EXPECT_EQ(top->first, moved->first);
}

TEST(CGame, TheTunePlaysWithoutGapsAndEffectsSoundOverIt) {
  Raid g;
  g.frames(10);
  g.frames(1, kButtonStart);
  g.frames(60);  // the start jingle is over
  // The tune alone: a melody and a bass of at most 74 duty steps (6,466 in the
  // frontend's samples), never interrupted (the stream's blocks back to back:
  // no run of 64 zero samples, 2 ms).
  const int tune = g.loudest(30);
  EXPECT_GT(tune, 2000);
  EXPECT_LT(tune, 6500);
  EXPECT_LT(g.longest_gap(50), 64u);
  // A shot: its sound on top of the tune, louder than the tune can be.
  g.frames(1, kButtonA);
  g.frames(8);
  EXPECT_GT(g.loudest(9), 9000);
  EXPECT_LT(g.longest_gap(9), 64u);
  // Firing for a second: a shot every 8 frames, each heard, the tune between.
  int loud_frames = 0;
  for (int f = 0; f < 60; ++f) {
    g.frames(1, kButtonA);
    loud_frames += g.loudest(1) > 9000;
  }
  EXPECT_GE(loud_frames, 7);
  EXPECT_LT(g.longest_gap(60), 64u);
}

TEST(CGame, GameOverSavesTheBestScoreAndAFreshMachineShowsIt) {
  Raid g;
  g.frames(10);
  g.frames(1, kButtonStart);
  // Fire for a while to score, then sit still until the enemies win.
  bool over = false;
  long score = -1;
  for (int f = 0; f < 30000 && !over; ++f) {
    g.frames(1, f < 900 ? kButtonA : 0);
    if (g.shows(37, 30, "GAME OVER", kWhite, kBlack)) {
      over = true;
      score = g.number(1, 0, 6, kBlack);
    }
  }
  ASSERT_TRUE(over) << "no game over in 30000 frames";
  ASSERT_GT(score, 0);
  g.frames(3);
  EXPECT_TRUE(g.shows(19, 46, "NEW HIGH SCORE!", kLight, kBlack));
  EXPECT_EQ(g.number(91, 0, 6, 2), score);  // the best, in the score line

  // The save block: "SAVE", the length, and Raid's own "RAID" and score.
  const std::vector<uint8_t> save = g.saved();
  const size_t at = g.m.save_header_len + (0xC7F000 - 0xC00000);
  ASSERT_GE(save.size(), at + 24);
  auto word = [&](size_t o) {
    return save[at + o] | save[at + o + 1] << 8 | save[at + o + 2] << 16 | uint32_t(save[at + o + 3]) << 24;
  };
  EXPECT_EQ(word(0), 0x45564153u);
  EXPECT_EQ(word(4), 8u);
  EXPECT_EQ(word(16), 0x44494152u);
  EXPECT_EQ(word(20), static_cast<uint32_t>(score));

  // Back to the title after a while, then a new game: its score line shows
  // the best so far.
  g.frames(100);
  g.frames(1, kButtonStart);
  g.frames(10);
  EXPECT_EQ(title_differences(g), 0);
  EXPECT_EQ(g.number(20, 76, 6, kWhite), score);

  // A fresh machine with the saved flash: the title shows the best score.
  Raid again(&save);
  again.frames(20);
  EXPECT_EQ(title_differences(again), 0);
  EXPECT_EQ(again.number(20, 76, 6, kWhite), score);
  again.frames(1, kButtonStart);
  again.frames(5);
  EXPECT_TRUE(again.shows(74, 0, "HI", 2));
  EXPECT_EQ(again.number(91, 0, 6, 2), score);
}

}  // namespace

}  // namespace tavik
