// The machine state as bytes (Machine::save_state / load_state): a state
// loaded into a fresh machine with the same image runs on as the saved one,
// and every damaged, foreign or newer form is refused with its reason,
// leaving the machine as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace tavik {

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool load_sample(Machine& m, const char* name) {
  const std::vector<uint8_t> image = read_file(std::string(TAVIK_BUILD_DIR) + "/samples/" + name);
  testing::internal::CaptureStderr();
  const bool ok = !image.empty() && m.load(image.data(), image.size());
  testing::internal::GetCapturedStderr();
  std::tm at{};
  at.tm_year = 126;
  at.tm_mon = 11;
  at.tm_mday = 16;
  at.tm_hour = 13;
  m.pin_clock(at);
  return ok;
}

std::vector<uint8_t> state_of(const Machine& m) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(m.save_state(out));
  return out;
}

// The demo after some frames with buttons, stopped inside a frame between
// services (sound blocks and timers running, the flash written at boot).
void run_demo_part_way(Machine& m) {
  for (int f = 0; f < 25; ++f) {
    m.run_frame(f >= 10 ? kButtonA : 0);
    m.take_frame_audio();
  }
  RunLimit part;
  part.instructions = m.instructions + 12345;
  ASSERT_EQ(m.run(part), Stop::kInstructions);
}

// Runs `frames` frames from where the machine stands; returns the audio.
std::vector<int16_t> run_on(Machine& m, int frames, uint8_t buttons) {
  std::vector<int16_t> audio;
  m.held_buttons = buttons;
  for (int f = 0; f < frames; ++f) {
    if (m.run(RunLimit{}) != Stop::kFrameEnd) break;
    const uint32_t n = m.take_frame_audio();
    audio.insert(audio.end(), m.audio_stereo.begin(), m.audio_stereo.begin() + 2 * n);
  }
  return audio;
}

TEST(MachineStateFile, AStateLoadedIntoAFreshMachineRunsOnAsTheSavedOne) {
  Machine saved;
  ASSERT_TRUE(load_sample(saved, "demo.pfi"));
  run_demo_part_way(saved);
  const std::vector<uint8_t> bytes = state_of(saved);

  Machine fresh;
  ASSERT_TRUE(load_sample(fresh, "demo.pfi"));
  const uint8_t* save_memory = fresh.save_ram.data();  // a frontend holds this pointer
  std::string why;
  ASSERT_TRUE(fresh.load_state(bytes, why)) << why;
  EXPECT_EQ(fresh.save_ram.data(), save_memory);
  EXPECT_EQ(state_of(fresh), bytes);

  const std::vector<int16_t> a = run_on(saved, 30, kButtonRight);
  const std::vector<int16_t> b = run_on(fresh, 30, kButtonRight);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(saved.frame_rgb565, fresh.frame_rgb565);
  EXPECT_EQ(std::memcmp(saved.cpu->r, fresh.cpu->r, sizeof saved.cpu->r), 0);
  EXPECT_EQ(saved.cpu->pc, fresh.cpu->pc);
  EXPECT_EQ(saved.time(), fresh.time());
  EXPECT_EQ(saved.save_ram, fresh.save_ram);
  // And every other part: the two forms are the same bytes.
  EXPECT_EQ(state_of(saved), state_of(fresh));
}

TEST(MachineStateFile, LoadingIntoTheSameMachineGoesBack) {
  Machine m;
  ASSERT_TRUE(load_sample(m, "demo.pfi"));
  run_demo_part_way(m);
  const std::vector<uint8_t> bytes = state_of(m);
  run_on(m, 5, kButtonLeft);
  std::string why;
  ASSERT_TRUE(m.load_state(bytes, why)) << why;
  EXPECT_EQ(state_of(m), bytes);
}

// Where each section of a form starts (its tag), by tag.
struct Section {
  std::string tag;
  size_t at;      // the tag's offset
  uint32_t size;  // the payload's length
  size_t payload() const { return at + 8; }
};
std::vector<Section> sections_of(const std::vector<uint8_t>& b) {
  std::vector<Section> out;
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t n = 0;
    std::memcpy(&n, &b[at + 4], 4);
    out.push_back({std::string(reinterpret_cast<const char*>(&b[at]), 4), at, n});
    at += 8 + n;
  }
  return out;
}
const Section& find(const std::vector<Section>& s, const std::string& tag) {
  for (const Section& x : s)
    if (x.tag == tag) return x;
  ADD_FAILURE() << "no section " << tag;
  return s.front();
}

class MachineStateRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_sample(m, "demo.pfi"));
    run_demo_part_way(m);
    good = state_of(m);
    sections = sections_of(good);
    run_on(m, 2, 0);  // the machine now differs from the form
    before = state_of(m);
  }
  // Refused with a reason containing `reason`, the machine untouched.
  void expect_refused(std::span<const uint8_t> bytes, const std::string& reason, const std::string& what) {
    SCOPED_TRACE(what);
    std::string why;
    EXPECT_FALSE(m.load_state(bytes, why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_TRUE(state_of(m) == before) << "the machine changed";
  }
  Machine m;
  std::vector<uint8_t> good, before;
  std::vector<Section> sections;
};

TEST_F(MachineStateRefusal, DamagedForeignAndNewerFormsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    const char* tag;  // the section whose payload `offset` counts in; "" for the file
    size_t offset;
    std::vector<uint8_t> bytes;  // written there, little-endian
    const char* reason;
  };
  const Case cases[] = {
      {"bad magic", "", 0, {'X'}, "does not start with TVKSTATE"},
      {"newer version", "", 8, {2, 0, 0, 0}, "newer tavik-emu (format 2"},
      {"version 0", "", 8, {0, 0, 0, 0}, "version 0"},
      {"image hash", "IMAG", 8, {0x55}, "another image"},
      {"tag out of order", "CPU ", -size_t{8}, {'B', 'U', 'S', ' '}, "section 'BUS ' where 'CPU ' belongs"},
      {"length past the end", "CPU ", -size_t{4}, {0xFF, 0xFF, 0xFF, 0xFF}, "claims 4294967295 bytes"},
      {"length one short", "CPU ", -size_t{4}, {122}, "fields run past its end"},
      {"a flag of 2", "CPU ", 96, {2}, "a flag holds 2"},
      {"ext count", "CPU ", 92, {3}, "ext count 3 out of range"},
      {"halt mode", "CPU ", 107, {3}, "halt mode 3"},
      {"SRAM size", "BUS ", 8209, {0xF0, 0xFF, 0xFF, 0xFF}, "runs past the end of its section"},
      {"bus wait", "BUS ", 0, {9}, "wait cycles out of range"},
      {"flash command", "FLSH", 0, {9}, "command state out of range"},
      {"interrupt level", "ITC ", 64, {9}, "interrupt level 9"},
      {"LCD page", "LCD ", 4096, {16}, "LCD page 16"},
      {"sound ring", "SND ", 8192, {0x00, 0x10}, "sound ring position"},
      {"sound midpoint", "SND ", 8192 + 4 + 4 + 1 + 8 + 8 + 8, {0, 0, 0, 0}, "sound midpoint 0"},
      {"DMA count", "DMA ", 64 + 1 + 3, {0x01}, "DMA channel out of range"},
      {"running timers", "PSET", 9, {0, 0, 0, 0x80}, "running-timer bits"},
      {"end marker", "END ", -size_t{8}, {'E', 'N', 'D', '!'}, "where 'END ' belongs"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    const size_t base = std::string(c.tag).empty() ? 0 : find(sections, c.tag).payload();
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(base + c.offset));
    expect_refused(bad, c.reason, c.what);
  }

  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  expect_refused(longer, "1 bytes after its end", "a byte past the end");

  // The state of another image.
  Machine other;
  ASSERT_TRUE(load_sample(other, "template.pfi"));
  std::string why;
  EXPECT_FALSE(other.load_state(good, why));
  EXPECT_NE(why.find("another image"), std::string::npos) << why;
  EXPECT_FALSE(Machine().load_state(good, why));
}

TEST_F(MachineStateRefusal, AFormCutShortAnywhereIsRefused) {
  std::vector<size_t> cuts = {0, 4, 8, 11, good.size() - 1};
  for (const Section& s : sections) {
    for (const size_t at : {s.at, s.at + 3, s.at + 4, s.at + 7, s.payload() + s.size / 2}) cuts.push_back(at);
  }
  for (const size_t n : cuts) {
    if (n >= good.size()) continue;
    expect_refused(std::span(good).first(n), n < 12 ? "" : "truncated", "cut at " + std::to_string(n));
  }
}

}  // namespace

}  // namespace tavik
