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

inline void run_frame() {
  machine().run_frame(0);
  machine().take_frame_audio();
}

inline void unload() { machine().unload(); }

}  // namespace frame_runner

}  // namespace tavik
