// Runs an image in-process on a Machine for whole-frame measurements, taking
// each frame's sound as a frontend does.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Loads the image with diagnostics and the loader's line going to stderr as usual.
inline bool load(const std::vector<uint8_t>& image) { return machine().load(image.data(), image.size()); }

// One frame with `buttons` (the machine's button bits, machine/constants.h) held.
inline void run_frame(uint8_t buttons = 0) {
  machine().run_frame(buttons);
  machine().take_frame_audio();
}

inline void unload() { machine().unload(); }

}  // namespace frame_runner

}  // namespace tavik
