// Runs an image in-process on a Machine for whole-frame measurements, taking
// each frame's sound as a frontend does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace tavik {

namespace frame_runner {

inline Machine& machine() {
  static Machine m;
  return m;
}

inline std::vector<uint8_t> read_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads the image with diagnostics and the loader's line going to stderr as
// usual. The clock timer's calendar is pinned (to 2026-01-01 00:00:00, running
// with machine time): a program that reads or waits on it would otherwise run
// differently from one run to the next, with the host's time of day.
inline bool load(const std::vector<uint8_t>& image) {
  std::tm at{};
  at.tm_year = 126;
  at.tm_mday = 1;
  machine().pin_clock(at);
  return machine().load(image.data(), image.size());
}

// One frame with `buttons` (the machine's button bits, machine/constants.h) held.
inline void run_frame(uint8_t buttons = 0) {
  machine().run_frame(buttons);
  machine().take_frame_audio();
}

inline void unload() { machine().unload(); }

}  // namespace frame_runner

}  // namespace tavik
