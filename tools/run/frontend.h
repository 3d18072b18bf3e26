// A minimal libretro frontend: loads a core as a shared library (dlopen, or
// LoadLibrary on Windows) and drives it through its exported entry points,
// recording what the core hands back.
#pragma once

#include <libretro.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/run/platform.h"

namespace tavik {

struct CoreOption {
  std::string key;
  std::string description;
  std::string default_value;
  std::vector<std::string> values;
};

class Frontend {
 public:
  Frontend();
  ~Frontend();
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;

  // Loads the shared library and resolves the entry points. On failure returns
  // false with `error` set.
  bool open_core(const std::string& path, std::string& error);
  // retro_set_environment, retro_init and the callback setters.
  void init();
  // retro_load_game with the image in memory.
  bool load_game(const std::string& path, const std::vector<uint8_t>& data);
  void run_frame();
  void unload();

  // Save memory (RETRO_MEMORY_SAVE_RAM) as the core exposes it.
  uint8_t* save_data();
  size_t save_size();

  retro_system_info system_info{};
  retro_system_av_info av_info{};

  // Options the core declared (version 2 definitions) and the values given on the command line.
  std::vector<CoreOption> declared_options;
  std::map<std::string, std::string> option_values;
  bool options_changed = false;

  // Input: the buttons held this frame (bit i = RETRO_DEVICE_ID_JOYPAD i).
  uint16_t buttons = 0;

  // What the core presented.
  std::vector<uint16_t> last_frame;  // width * height RGB565, tightly packed
  unsigned frame_width = 0, frame_height = 0;
  unsigned pixel_format = RETRO_PIXEL_FORMAT_0RGB1555;
  uint64_t video_frames = 0;
  std::vector<int16_t> audio;  // this frame's interleaved stereo samples
  uint64_t audio_frames_total = 0;
  std::vector<retro_input_descriptor> input_descriptors;

 private:
  static bool env_cb(unsigned cmd, void* data);
  static void video_cb(const void* data, unsigned width, unsigned height, size_t pitch);
  static void audio_sample_cb(int16_t left, int16_t right);
  static size_t audio_batch_cb(const int16_t* data, size_t frames);
  static void input_poll_cb();
  static int16_t input_state_cb(unsigned port, unsigned device, unsigned index, unsigned id);
  bool environment(unsigned cmd, void* data);

  SharedLibrary library_;
  bool initialised_ = false;
  bool loaded_ = false;
  std::string current_variable_;

#define TAVIK_CORE_FN(name) decltype(&::name) name = nullptr;
  TAVIK_CORE_FN(retro_api_version)
  TAVIK_CORE_FN(retro_init)
  TAVIK_CORE_FN(retro_deinit)
  TAVIK_CORE_FN(retro_set_environment)
  TAVIK_CORE_FN(retro_set_video_refresh)
  TAVIK_CORE_FN(retro_set_audio_sample)
  TAVIK_CORE_FN(retro_set_audio_sample_batch)
  TAVIK_CORE_FN(retro_set_input_poll)
  TAVIK_CORE_FN(retro_set_input_state)
  TAVIK_CORE_FN(retro_get_system_info)
  TAVIK_CORE_FN(retro_get_system_av_info)
  TAVIK_CORE_FN(retro_load_game)
  TAVIK_CORE_FN(retro_unload_game)
  TAVIK_CORE_FN(retro_run)
  TAVIK_CORE_FN(retro_get_memory_data)
  TAVIK_CORE_FN(retro_get_memory_size)
#undef TAVIK_CORE_FN
};

}  // namespace tavik
