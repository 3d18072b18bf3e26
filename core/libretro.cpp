// The libretro entry points: thin calls into the adapter.
#include <cstring>

#include "core/libretro_core.h"

using namespace tavik;

namespace {
// The one core that frontends reach through the entry points.
LibretroCore core;
}  // namespace

extern "C" {

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

// Does more than store the pointer: the core options are declared during this call.
RETRO_API void retro_set_environment(retro_environment_t cb) { core.set_environment(cb); }

// The setters from here on store the pointer unchecked; run and poll_buttons test for null before
// each use.
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { core.video_cb = cb; }
// Dropped on purpose: sound leaves only through the batch callback, a whole frame's worth at a
// time.
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { core.audio_batch_cb = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { core.input_poll_cb = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { core.input_state_cb = cb; }

RETRO_API void retro_get_system_info(struct retro_system_info* info) {
  if (!info) return;
  // Zeroing first leaves any field not set below at zero or null instead of holding the caller's
  // old bytes.
  std::memset(info, 0, sizeof *info);
  info->library_name = "tavik-emu";
  info->library_version = TAVIK_VERSION;
  info->valid_extensions = "pfi";
  // Makes the frontend pass the image's bytes in memory, which load_game depends on: it refuses a
  // null data pointer.
  info->need_fullpath = false;
  info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(struct retro_system_av_info* info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->geometry.base_width = kScreenWidth;
  info->geometry.base_height = kScreenHeight;
  // Maximum equals base because run presents every picture at this one size.
  info->geometry.max_width = kScreenWidth;
  info->geometry.max_height = kScreenHeight;
  info->geometry.aspect_ratio = static_cast<float>(kScreenWidth) / static_cast<float>(kScreenHeight);
  info->timing.fps = kFramesPerSecond;
  info->timing.sample_rate = kAudioRate;
}

RETRO_API void retro_init(void) { core.init(); }

// The core is a static object and outlives this call: only the machine is unloaded, while
// callbacks and options stay as they were set.
RETRO_API void retro_deinit(void) { core.unload_game(); }

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API bool retro_load_game(const struct retro_game_info* game) { return core.load_game(game); }

RETRO_API bool retro_load_game_special(unsigned, const struct retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game(void) { core.unload_game(); }

RETRO_API void retro_reset(void) { core.reset(); }

RETRO_API void retro_run(void) { core.run(); }

// A size of 0 tells the frontend that save states are not supported, and the two calls below fail
// to match.
RETRO_API size_t retro_serialize_size(void) { return 0; }
RETRO_API bool retro_serialize(void*, size_t) { return false; }
RETRO_API bool retro_unserialize(const void*, size_t) { return false; }

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }

RETRO_API void* retro_get_memory_data(unsigned id) { return core.memory_data(id); }

RETRO_API size_t retro_get_memory_size(unsigned id) { return core.memory_size(id); }

}  // extern "C"
