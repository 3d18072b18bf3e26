// Runs an image in-process through the libretro entry points for whole-frame
// measurements: video and audio callbacks that take the data and do nothing.
#pragma once

#include <libretro.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/core_front.h"

namespace frame_runner {

inline bool env(unsigned, void*) { return false; }
inline void video(const void*, unsigned, unsigned, size_t) {}
inline size_t audio(const int16_t*, size_t frames) { return frames; }
inline void poll() {}
inline int16_t input(unsigned, unsigned, unsigned, unsigned) { return 0; }

inline std::vector<uint8_t> read_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads the image with diagnostics and the loader's line going to stderr as usual.
inline bool load(const std::vector<uint8_t>& image) {
  retro_set_environment(&env);
  retro_init();
  retro_set_video_refresh(&video);
  retro_set_audio_sample_batch(&audio);
  retro_set_input_poll(&poll);
  retro_set_input_state(&input);
  retro_game_info game{};
  game.data = image.data();
  game.size = image.size();
  return retro_load_game(&game);
}

inline void unload() {
  retro_unload_game();
  retro_deinit();
}

}  // namespace frame_runner
