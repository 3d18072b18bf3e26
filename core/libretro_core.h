// The libretro adapter: the frontend's callbacks and the core options on one
// side, the Machine on the other. Each method is the body of the entry point
// of the same name; core/libretro.cpp holds the one instance frontends reach.
#pragma once

#include <libretro.h>

#include <cstddef>

#include "machine/machine.h"

namespace tavik {

struct LibretroCore {
  // Frontend callbacks.
  retro_environment_t environ_cb = nullptr;
  retro_video_refresh_t video_cb = nullptr;
  retro_audio_sample_batch_t audio_batch_cb = nullptr;
  retro_input_poll_t input_poll_cb = nullptr;
  retro_input_state_t input_state_cb = nullptr;

  // Options that belong to the frontend side (the tick burst is the machine's).
  bool swap_ab = false;

  Machine machine;

  // libretro_core.cpp: the entry points with state
  void set_environment(retro_environment_t cb);
  void init();
  bool load_game(const retro_game_info* game);
  void unload_game();
  void reset() { machine.reset(); }
  void run();
  void* memory_data(unsigned id);
  size_t memory_size(unsigned id) const;
  // The joypad as the handheld's buttons (see Button).
  uint8_t poll_buttons() const;

  // options.cpp
  void negotiate_options();
  void read_options();
};

// The option definitions the core declares (exposed for tests and tools).
extern const retro_core_options_v2 kOptionDefinitions;
extern const retro_input_descriptor kInputDescriptors[];

}  // namespace tavik
