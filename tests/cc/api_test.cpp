// tavik.h's API on the machine: the small programs of tests/cc/api/ (and the
// C template) built by tavik-cc's pipeline, run on a Machine with buttons
// held where the test says, and judged by what the machine shows: the LCD's
// picture pixel by pixel, the keys each frame saw, the audio, the save memory
// across runs, and what they print.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "peripherals/io_registers.h"
#include "tools/cc/build.h"
#include "tools/cc/run_guest.h"

namespace tavik {

namespace {

const std::string kApi = TAVIK_SOURCE_DIR "/tests/cc/api/";

std::vector<uint8_t> build(const std::string& source, const std::string& optimize = "-O2") {
  tavik_cc::Toolchain tc;
  std::string error;
  if (!tavik_cc::find_toolchain(tc, error)) {
    ADD_FAILURE() << error;
    return {};
  }
  tavik_cc::BuildOptions o;
  o.inputs = {source};
  o.optimize = optimize;
  const tavik_cc::BuildResult r = tavik_cc::build(tc, o);
  EXPECT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.messages.find("warning"), std::string::npos) << r.messages;
  return r.image;
}

// Runs to exit with the console attached; the machine is kept for a look.
tavik_cc::GuestRun run(Machine& m, const std::vector<uint8_t>& image, uint64_t frames = 600) {
  EXPECT_TRUE(m.load(image.data(), image.size()));
  tavik_cc::GuestRunOptions o;
  o.max_frames = frames;
  tavik_cc::GuestRun r = tavik_cc::run_guest(m, o);
  EXPECT_EQ(r.end, tavik_cc::GuestRun::End::kExited) << r.fault << r.output;
  EXPECT_EQ(r.diagnostic_count, 0u);
  return r;
}

// ---- The picture: the scene of api/draw.c drawn here by each call's rule.
using Picture = std::array<std::array<int, 128>, 88>;

struct Scene {
  Picture p{};
  void pixel(int x, int y, int g) {
    if (x >= 0 && x < 128 && y >= 0 && y < 88) p[y][x] = g;
  }
  void fill(int x, int y, int w, int h, int g) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) pixel(i, j, g);
  }
  void outline(int x, int y, int w, int h, int g) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i)
        if (i == x || i == x + w - 1 || j == y || j == y + h - 1) pixel(i, j, g);
  }
  // The nearest pixel to the ideal line at each step of the longer axis (the
  // lines used have no ties).
  void line(int x0, int y0, int x1, int y1, int g) {
    const int dx = x1 - x0, dy = y1 - y0;
    const int n = std::max(std::abs(dx), std::abs(dy));
    for (int k = 0; k <= n; ++k) {
      pixel(x0 + static_cast<int>(std::lround(double(dx) * k / n)),
            y0 + static_cast<int>(std::lround(double(dy) * k / n)), g);
    }
  }
  // A sprite in tavik-conv's layout, from its bytes.
  void sprite(const std::vector<uint8_t>& s, int x, int y, int w, int h, bool masked) {
    const int b = (w + 7) / 8, row = (masked ? 3 : 2) * b;
    for (int j = 0; j < h; ++j) {
      const uint8_t* r = s.data() + j * row;
      for (int i = 0; i < w; ++i) {
        const int bit = 1 << (i % 8), byte = i / 8;
        if (masked && !(r[byte] & bit)) continue;
        const uint8_t* planes = r + (masked ? b : 0);
        pixel(x + i, y + j, 2 * !!(planes[byte] & bit) + !!(planes[b + byte] & bit));
      }
    }
  }
};

// The library's font as lib/font.s writes it: code, then seven rows, bits 6..2.
std::map<char, std::array<int, 7>> read_font() {
  std::ifstream in(TAVIK_SOURCE_DIR "/samples/lib/font.s");
  std::map<char, std::array<int, 7>> font;
  std::string line;
  std::regex code(R"(^\s*\.byte\s+(\d+)\s*;\s*'(.)')"), bits(R"(^\s*\.byte\s+0b([01]+))");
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

void text(Scene& s, const std::map<char, std::array<int, 7>>& font, int x, int y, const std::string& t, int g) {
  for (char c : t) {
    const auto& rows = font.at(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if (rows[r] & (0x40 >> col)) s.pixel(x + col, y + r, g);
    x += 6;
  }
}

Picture lcd(const Machine& m) {
  Picture p{};
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < 128; ++x) p[y][x] = m.lcd_picture[y][x] & 3;
  return p;
}

std::string differences(const Picture& got, const Picture& want) {
  std::string out;
  int n = 0;
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < 128; ++x)
      if (got[y][x] != want[y][x] && n++ < 20)
        out += fmt::format("({},{}) is {}, not {}\n", x, y, got[y][x], want[y][x]);
  return n ? fmt::format("{} pixels differ:\n{}", n, out) : "";
}

TEST(CApi, DrawingReachesTheLcdClippedAtEveryEdge) {
  Machine m;
  run(m, build(kApi + "draw.c"));
  const auto font = read_font();
  ASSERT_TRUE(font.count('Z') && font.count('-') && font.count('9'));
  const std::vector<uint8_t> masked = {0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03, 0x01, 0x02, 0x00,
                                       0x00, 0x01, 0x02, 0xAA, 0x02, 0xAA, 0x02, 0x00, 0x00};
  const std::vector<uint8_t> plain = {0x04, 0x02, 0x05, 0x05};
  Scene s;
  s.fill(0, 0, 128, 88, 1);
  s.fill(-3, -2, 10, 6, 3);
  s.fill(120, 84, 20, 20, 2);
  s.outline(60, 10, 9, 5, 3);
  s.outline(-2, 70, 6, 30, 0);
  s.fill(10, 30, 3, 1, 2);
  s.fill(126, 20, 1, 200, 0);
  s.line(20, 40, 29, 44, 3);
  s.line(100, -5, 90, 60, 0);
  s.pixel(127, 0, 0);
  text(s, font, 3, 50, "Az-09", 3);
  text(s, font, 125, 60, "HI", 2);
  text(s, font, 40, 60, "-305", 0);
  s.sprite(masked, 122, 40, 10, 3, true);
  s.sprite(masked, -4, 20, 10, 3, true);
  s.sprite(plain, 50, 86, 3, 2, false);
  s.sprite(plain, 70, -1, 3, 2, false);
  EXPECT_EQ(differences(lcd(m), s.p), "");
}

// The interrupted code at -O0 and -O2 (the library is always built at -O2).
TEST(CApi, FramePacingAndACInterruptHandlerThatKeepsEveryRegister) {
  for (const char* opt : {"-O0", "-O2"}) {
    SCOPED_TRACE(opt);
    Machine m;
    const tavik_cc::GuestRun r = run(m, build(kApi + "frame.c", opt));
    EXPECT_EQ(r.output,
              "register 1 0 0\n"                           // 38 taken; 30 (the library's) and 72 refused
              "same 32 of 32, interrupts many, trap 38\n"  // results kept across ~1000 interrupts
              "5 frames: 5 ticks, 0 missed\n"
              "after 3 ticks of work: 2 missed\n");
  }
}

TEST(CApi, AnInterruptWhoseHandlerWasTakenAwayEndsTheProgram) {
  Machine m;
  const tavik_cc::GuestRun r = run(m, build(kApi + "unhandled.c"));
  EXPECT_EQ(r.output, "armed\n");
  EXPECT_EQ(r.status, 134);
}

TEST(CApi, KeysHeldPressedAndReleasedEachFrame) {
  Machine m;
  const std::vector<uint8_t> image = build(kApi + "keys.c");
  ASSERT_TRUE(m.load(image.data(), image.size()));
  // A held for machine frames 10..14, then LEFT + UP for 20..21 with A again from 21.
  for (int f = 0; f < 110; ++f) {
    uint8_t b = 0;
    if (f >= 10 && f < 15) b |= kButtonA;
    if (f >= 20 && f < 22) b |= kButtonLeft | kButtonUp;
    if (f >= 21 && f < 30) b |= kButtonA;
    m.run_frame(b);
  }
  std::vector<uint32_t> log;
  for (int f = 0; f < 100; ++f) log.push_back(m.peek32(0xE00 + 4 * f));
  // The program's frames follow the machine's at a fixed distance: find it.
  int first = -1;
  for (int f = 0; f < 100 && first < 0; ++f)
    if (log[f] & 0xFF) first = f;
  ASSERT_GE(first, 0) << "no key seen";
  auto at = [&](int machine_frame) { return log[first + machine_frame - 10]; };
  const uint32_t a = 0x20, lu = 0x02 | 0x08;
  EXPECT_EQ(at(9), 0u);
  EXPECT_EQ(at(10), a | a << 8);           // held and pressed
  for (int f = 11; f < 15; ++f) EXPECT_EQ(at(f), a) << f;  // held only
  EXPECT_EQ(at(15), a << 16);              // released
  EXPECT_EQ(at(16), 0u);
  EXPECT_EQ(at(20), lu | lu << 8);
  EXPECT_EQ(at(21), (lu | a) | a << 8);    // A pressed while LEFT + UP stay held
  EXPECT_EQ(at(22), a | lu << 16);
  EXPECT_EQ(at(30), a << 16);
  int changes = 0;
  for (uint32_t v : log) changes += (v & 0xFFFF00) != 0;
  EXPECT_EQ(changes, 6);  // no edge counted twice
}

// ---- Sound: the frames' audio, as loud (any sample far from 0) or quiet.
TEST(CApi, SoundPlaysRepeatsStopsAndBeeps) {
  Machine m;
  const std::vector<uint8_t> image = build(kApi + "sound.c");
  ASSERT_TRUE(m.load(image.data(), image.size()));
  std::vector<int16_t> audio;
  for (int f = 0; f < 160; ++f) {
    m.run_frame(0);
    const uint32_t n = m.take_frame_audio();
    for (uint32_t i = 0; i < n; ++i) audio.push_back(m.audio_stereo[2 * i]);
  }
  // Runs of sound: [start, end) in samples (32000 a second), gaps of silence
  // between them ignored when shorter than 2 ms.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < audio.size(); ++i) {
    if (std::abs(audio[i]) < 1000) continue;
    if (!runs.empty() && i - runs.back().second < 64) runs.back().second = i + 1;
    else runs.push_back({i, i + 1});
  }
  ASSERT_EQ(runs.size(), 3u);
  const double ms = 1000.0 / 32000;
  EXPECT_NEAR((runs[0].second - runs[0].first) * ms, 300, 6);    // 3 x 0.1 s, one piece after the other
  EXPECT_NEAR((runs[1].second - runs[1].first) * ms, 500, 140);  // looped until stopped 30 frames on
  EXPECT_NEAR((runs[2].second - runs[2].first) * ms, 250, 8);    // the beep
  // The beep is 1000 Hz: a sign change every 16 samples.
  int crossings = 0;
  for (size_t i = runs[2].first + 1; i < runs[2].second; ++i)
    crossings += (audio[i] > 0) != (audio[i - 1] > 0);
  EXPECT_NEAR(crossings, 2 * 250, 12);
  // The first sound's period: 200 Hz.
  crossings = 0;
  for (size_t i = runs[0].first + 1; i < runs[0].second; ++i)
    crossings += (audio[i] > 0) != (audio[i - 1] > 0);
  EXPECT_NEAR(crossings, 2 * 200 * 0.3, 4);
  // What the program saw: is-playing while it played, not after.
  Machine again;
  const tavik_cc::GuestRun r = run(again, image);
  EXPECT_EQ(r.output, "empty 0\nplaying 1 then 0\nstopped 0\nbeep done 1\n");
}

// ---- Saving: the save memory of one run given to the next.
TEST(CApi, SaveSurvivesARestartAndATornOrMissingOneIsNotTrusted) {
  const std::vector<uint8_t> image = build(kApi + "save.c");
  std::vector<uint8_t> saved;
  auto run_with = [&](const std::vector<uint8_t>* save) {
    Machine m;
    EXPECT_TRUE(m.load(image.data(), image.size()));
    if (save) m.save_ram = *save;
    tavik_cc::GuestRunOptions o;
    const tavik_cc::GuestRun r = tavik_cc::run_guest(m, o);
    EXPECT_EQ(r.end, tavik_cc::GuestRun::End::kExited) << r.fault;
    m.copy_dirty_sectors();
    saved = m.save_ram;
    return r.output;
  };
  EXPECT_EQ(run_with(nullptr), "found none (-1)\ntoo big 0\nwrite 1 at 0xC7F000\n");
  std::vector<uint8_t> first = saved;
  EXPECT_EQ(run_with(&first), "found runs 1: written by run 1\ntoo big 0\nwrite 1 at 0xC7F000\n");
  std::vector<uint8_t> second = saved;
  EXPECT_EQ(run_with(&second), "found runs 2: written by run 2\ntoo big 0\nwrite 1 at 0xC7F000\n");
  // The save memory: the image header, then the flash from 0xC00000.
  Machine probe;
  ASSERT_TRUE(probe.load(image.data(), image.size()));
  const size_t sector = probe.save_header_len + (0xC7F000 - 0xC00000);
  ASSERT_GT(second.size(), sector + 64);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  const Case cases[] = {
      {"a byte of the data changed (torn)", [&](auto& s) { s[sector + 16 + 5] ^= 0x10; }},
      {"the data's end never programmed", [&](auto& s) { std::memset(&s[sector + 16 + 20], 0xFF, 24); }},
      {"the header never programmed (cut before it)", [&](auto& s) { std::memset(&s[sector], 0xFF, 16); }},
      {"the length changed", [&](auto& s) { s[sector + 4] ^= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> spoilt = second;
    c.spoil(spoilt);
    EXPECT_EQ(run_with(&spoilt).substr(0, 15), "found none (-1)");
  }
}

// The same through tavik-run's save file, as a player keeps it: two runs,
// then the file holds the block the second wrote.
TEST(CApi, SaveFileOfTavikRunKeepsTheBlock) {
  const std::vector<uint8_t> image = build(kApi + "save.c");
  const std::string dir = TAVIK_TEST_TMP "/save_file";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/save.pfi", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const std::string cmd = std::string(TAVIK_RUN) + " " + dir + "/save.pfi --frames 30 --save " + dir +
                          "/save.srm > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir + "/save.srm", std::ios::binary);
  const std::vector<uint8_t> srm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Machine probe;
  ASSERT_TRUE(probe.load(image.data(), image.size()));
  const size_t at = probe.save_header_len + (0xC7F000 - 0xC00000);
  ASSERT_GE(srm.size(), at + 64);
  auto word = [&](size_t o) {
    return srm[at + o] | srm[at + o + 1] << 8 | srm[at + o + 2] << 16 | uint32_t(srm[at + o + 3]) << 24;
  };
  EXPECT_EQ(word(0), 0x45564153u);  // "SAVE"
  EXPECT_EQ(word(4), 44u);          // the length of save.c's block
  EXPECT_EQ(word(16), 2u);          // runs
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&srm[at + 20])), "written by run 2");
}

// ---- The on-screen console: the last 11 lines of output on the LCD.
TEST(CApi, ConsoleShowsPrintfOnTheLcd) {
  Machine m;
  const tavik_cc::GuestRun r = run(m, build(kApi + "console.c"));
  EXPECT_EQ(r.error_output, "err 7\n");  // still on the runner's streams too
  const auto font = read_font();
  Scene s;
  for (int row = 0; row < 7; ++row) text(s, font, 1, row * 8, "line " + std::to_string(row + 6), 3);
  text(s, font, 1, 56, "a long line that wrap", 3);  // 21 characters a row
  text(s, font, 1, 64, "s at 21", 3);
  text(s, font, 1, 72, "err 7", 3);
  EXPECT_EQ(differences(lcd(m), s.p), "");
}

// ---- The clock timer's time and the random numbers.
TEST(CApi, ClockTimeAndRandomNumbers) {
  Machine m;
  std::tm at{};
  at.tm_year = 2026 - 1900;
  at.tm_mon = 11;
  at.tm_mday = 17;
  at.tm_hour = 13;
  at.tm_min = 45;
  at.tm_sec = 30;
  m.pin_clock(at, Machine::ClockPin::kStill);
  const tavik_cc::GuestRun r = run(m, build(kApi + "clock.c"));
  const unsigned day = (m.read_io(io::halfword(io::CT_DAYL)) >> 8) | (m.read_io(io::CT_DAYH) & 0xFF) << 8;
  EXPECT_EQ(r.output, "day " + std::to_string(day) + " 13:45:30\nrepeat 1, differ 1\nbelow 6: out 0, even 1\n");
}

// ---- The C template: the D-pad moves its box.
TEST(CApi, TemplateMovesItsBox) {
  Machine m;
  const std::vector<uint8_t> image = build(TAVIK_SOURCE_DIR "/samples/c/template.c");
  ASSERT_TRUE(m.load(image.data(), image.size()));
  auto box_left = [&]() {
    for (int x = 0; x < 128; ++x)
      for (int y = 16; y < 88; ++y)
        if ((m.lcd_picture[y][x] & 3) == 3) return std::pair{x, y};
    return std::pair{-1, -1};
  };
  for (int f = 0; f < 5; ++f) m.run_frame(0);
  const auto start = box_left();
  EXPECT_EQ(start, std::make_pair(60, 40));
  for (int f = 0; f < 10; ++f) m.run_frame(kButtonRight | kButtonDown);
  for (int f = 0; f < 3; ++f) m.run_frame(0);
  EXPECT_EQ(box_left(), std::make_pair(70, 50));
  for (int f = 0; f < 100; ++f) m.run_frame(kButtonLeft);
  EXPECT_EQ(box_left().first, 0);  // stops at the edge
}

}  // namespace

}  // namespace tavik
