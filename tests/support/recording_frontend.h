// A libretro frontend for tests: it drives a libretro adapter of its own
// in-process, call for call as a frontend drives the entry points, and records
// everything the core hands back through its callbacks.
#pragma once

#include <libretro.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/libretro_core.h"

namespace tavik {

struct RecordingFrontend {
  // The core this frontend drives (the entry points' own instance stays untouched).
  LibretroCore core;

  // How the environment answers.
  int options_version = 2;          // reported by GET_CORE_OPTIONS_VERSION; -1: command fails
  bool environment_present = true;  // false: no environment callback at all
  std::map<std::string, std::string> variables;  // GET_VARIABLE answers; missing key -> null value
  bool variables_updated = false;   // next GET_VARIABLE_UPDATE answer (then cleared)
  uint16_t buttons = 0;             // bit i = RETRO_DEVICE_ID_JOYPAD i
  bool audio_present = true;        // false: no audio batch callback
  bool video_present = true;

  // What was recorded.
  std::vector<unsigned> commands;   // environment commands in order
  const retro_core_options_v2* options_v2 = nullptr;
  std::vector<retro_input_descriptor> descriptors;
  bool descriptors_set = false;
  unsigned pixel_format = ~0u;
  std::vector<std::string> variable_queries;
  std::vector<uint16_t> frame;      // last presented picture, 128 x 88
  unsigned frame_width = 0, frame_height = 0;
  size_t frame_pitch = 0;
  uint64_t frames_presented = 0;
  std::vector<int16_t> audio;       // last batch, interleaved stereo
  std::vector<size_t> audio_batches;  // frames per batch
  uint64_t polls = 0;
  std::vector<unsigned> input_queries;

  // Sets up the core like a frontend does: environment, init, the callbacks.
  void connect();
  // load_game on an image in memory.
  bool load(const std::vector<uint8_t>& image);
  void run(unsigned frames = 1);
  // Unloads and deinitialises, so that the next test starts from a clean core.
  void disconnect();

  // Pixel of the last frame.
  uint16_t pixel(unsigned x, unsigned y) const { return frame.at(static_cast<size_t>(y) * frame_width + x); }

  static RecordingFrontend* active;
};

}  // namespace tavik
