// The libretro entry points: thin calls into the core front.
#include <cstring>

#include "core/core_front.h"

CoreFront& core_front() {
  static CoreFront front;
  return front;
}

const retro_input_descriptor kInputDescriptors[] = {
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "D-Pad Up"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "D-Pad Down"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "D-Pad Left"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "D-Pad Right"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "A Button"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "B Button"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Select"},
    {0, 0, 0, 0, nullptr},
};

extern "C" {

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) {
  CoreFront& f = core_front();
  f.environ_cb = cb;
  f.negotiate_options();
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { core_front().video_cb = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { core_front().audio_batch_cb = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { core_front().input_poll_cb = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { core_front().input_state_cb = cb; }

RETRO_API void retro_get_system_info(struct retro_system_info* info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->library_name = "tavik-emu";
  info->library_version = TAVIK_VERSION;
  info->valid_extensions = "pfi";
  info->need_fullpath = false;
  info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(struct retro_system_av_info* info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->geometry.base_width = kScreenWidth;
  info->geometry.base_height = kScreenHeight;
  info->geometry.max_width = kScreenWidth;
  info->geometry.max_height = kScreenHeight;
  info->geometry.aspect_ratio = static_cast<float>(kScreenWidth) / static_cast<float>(kScreenHeight);
  info->timing.fps = kFramesPerSecond;
  info->timing.sample_rate = kAudioRate;
}

RETRO_API void retro_init(void) {
  CoreFront& f = core_front();
  if (f.environ_cb) {
    unsigned format = RETRO_PIXEL_FORMAT_RGB565;
    f.environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
  }
}

RETRO_API void retro_deinit(void) { core_front().unload_game(); }

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API bool retro_load_game(const struct retro_game_info* game) { return core_front().load_game(game); }

RETRO_API bool retro_load_game_special(unsigned, const struct retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game(void) { core_front().unload_game(); }

RETRO_API void retro_reset(void) { core_front().reset(); }

RETRO_API void retro_run(void) { core_front().run_frame(); }

RETRO_API size_t retro_serialize_size(void) { return 0; }
RETRO_API bool retro_serialize(void*, size_t) { return false; }
RETRO_API bool retro_unserialize(const void*, size_t) { return false; }

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }

RETRO_API void* retro_get_memory_data(unsigned id) {
  CoreFront& f = core_front();
  if (id != RETRO_MEMORY_SAVE_RAM || f.save_ram.empty()) return nullptr;
  return f.save_ram.data();
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
  return id == RETRO_MEMORY_SAVE_RAM ? core_front().save_ram.size() : 0;
}

}  // extern "C"
