// A sample program (samples/NAME.s, built into samples/NAME.pfi) loaded into
// the core through the libretro entry points and run frame by frame, for the
// tests of the demo, the template and the walk-through.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/libretro_core.h"
#include "tests/support/command.h"
#include "tests/support/recording_frontend.h"

namespace tavik {

constexpr uint16_t kRight = 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT;
constexpr uint16_t kLeft = 1u << RETRO_DEVICE_ID_JOYPAD_LEFT;
constexpr uint16_t kDown = 1u << RETRO_DEVICE_ID_JOYPAD_DOWN;
constexpr uint16_t kUp = 1u << RETRO_DEVICE_ID_JOYPAD_UP;
constexpr uint16_t kA = 1u << RETRO_DEVICE_ID_JOYPAD_A;
constexpr uint16_t kB = 1u << RETRO_DEVICE_ID_JOYPAD_B;
constexpr uint16_t kStart = 1u << RETRO_DEVICE_ID_JOYPAD_START;
constexpr uint16_t kSelect = 1u << RETRO_DEVICE_ID_JOYPAD_SELECT;

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

inline std::vector<uint8_t> sample_image(const std::string& name) {
  std::vector<uint8_t> image = read_file(build_path("samples/" + name + ".pfi"));
  EXPECT_GT(image.size(), 40u) << "samples/" << name << ".pfi is missing; build the 'samples' target";
  return image;
}

// The sample loaded into the core, with everything it prints on standard
// error collected from the load on.
class SampleProgram {
 public:
  // `save`: a save-memory copy that the frontend hands over before the first frame.
  explicit SampleProgram(const std::string& name, const std::vector<uint8_t>& save = {}) {
    load(sample_image(name), save);
  }
  // An image built by the test (a sample assembled with files of its own).
  explicit SampleProgram(const std::vector<uint8_t>& image) { load(image, {}); }
  ~SampleProgram() {
    stderr_text();
    fe_.disconnect();
  }
  SampleProgram(const SampleProgram&) = delete;
  SampleProgram& operator=(const SampleProgram&) = delete;

  bool loaded() const { return loaded_; }

  // Runs `frames` frames with `buttons` held, keeping the sound (left channel).
  void run(unsigned frames, uint16_t buttons = 0) {
    fe_.buttons = buttons;
    for (unsigned i = 0; i < frames; ++i) {
      fe_.run(1);
      for (size_t s = 0; s < fe_.audio.size(); s += 2) audio.push_back(fe_.audio[s]);
    }
  }
  // One frame with the buttons pressed, then one with them released.
  void press(uint16_t buttons) {
    run(1, buttons);
    run(1);
  }

 private:
  void load(const std::vector<uint8_t>& image, const std::vector<uint8_t>& save) {
    fe_.connect();
    testing::internal::CaptureStderr();
    capturing_ = true;
    loaded_ = fe_.load(image);
    if (loaded_ && !save.empty()) {
      EXPECT_EQ(save.size(), fe_.core.memory_size(RETRO_MEMORY_SAVE_RAM));
      std::memcpy(fe_.core.memory_data(RETRO_MEMORY_SAVE_RAM), save.data(),
                  std::min(save.size(), fe_.core.memory_size(RETRO_MEMORY_SAVE_RAM)));
    }
  }

 public:

  // Grey level (0 white .. 3 black) of a pixel of the last picture.
  int level(int x, int y) const {
    switch (fe_.pixel(static_cast<unsigned>(x), static_cast<unsigned>(y))) {
      case 0xFFFF: return 0;
      case 0xAD55: return 1;
      case 0x52AA: return 2;
      case 0x0000: return 3;
      default: return -1;
    }
  }
  std::vector<int> picture() const {
    std::vector<int> p;
    for (int y = 0; y < 88; ++y)
      for (int x = 0; x < 128; ++x) p.push_back(level(x, y));
    return p;
  }
  // The box around every non-white pixel of the rows y0..y1.
  Box non_white(int y0, int y1) const {
    Box b{128, 88, -1, -1};
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < 128; ++x)
        if (level(x, y) != 0) {
          b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
          b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    return b;
  }

  LibretroCore& core() { return fe_.core; }

  std::vector<uint8_t> save_memory() {
    const auto* p = static_cast<const uint8_t*>(fe_.core.memory_data(RETRO_MEMORY_SAVE_RAM));
    return {p, p + fe_.core.memory_size(RETRO_MEMORY_SAVE_RAM)};
  }

  // What the core printed on standard error since the load, less the loader's
  // one-line summary. Ends the capture.
  std::string stderr_text() {
    if (capturing_) {
      captured_ = testing::internal::GetCapturedStderr();
      capturing_ = false;
      const size_t eol = captured_.find('\n');
      if (captured_.rfind("Loaded PFI blob: ", 0) == 0 && eol != std::string::npos) captured_.erase(0, eol + 1);
    }
    return captured_;
  }

  std::vector<int16_t> audio;

 private:
  RecordingFrontend fe_;
  bool loaded_ = false;
  bool capturing_ = false;
  std::string captured_;
};

// Rising zero crossings per second in samples [from, to).
inline double frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
  int rising = 0;
  for (size_t i = from + 1; i < to; ++i) rising += s[i - 1] < 0 && s[i] >= 0;
  return rising * 32000.0 / static_cast<double>(to - from);
}

}  // namespace tavik
