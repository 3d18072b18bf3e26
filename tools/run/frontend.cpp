/*
 * Hosts a libretro core: loads its library, hands it static callbacks and keeps what it sends back
 * in members for the caller to read. The order is open_core(), init(), load_game(), then
 * run_frame() for each frame. During these calls the core calls back into the static functions,
 * which reach the object through g_active. Options and buttons go the other way: the core asks for
 * them and is answered from members.
 */
#include "tools/run/frontend.h"

#include <cstring>

namespace tavik {

namespace {
Frontend* g_active = nullptr;  // libretro callbacks carry no user pointer
}

// The newest Frontend receives all callbacks, so only one can be in use at a time.
Frontend::Frontend() { g_active = this; }

// The game goes before the core is shut down, and both happen while library_ is still open, since
// members are destroyed after this body.
Frontend::~Frontend() {
  unload();
  if (initialised_ && retro_deinit) retro_deinit();
  if (g_active == this) g_active = nullptr;
}

bool Frontend::open_core(const std::string& path, std::string& error) {
  if (!library_.open(path, error)) return false;
// Each member has the name of the symbol it holds, so one argument gives the member, its type and
// the string to look up. The first missing symbol makes open_core() fail.
#define TAVIK_RESOLVE(name)                                                      \
  name = reinterpret_cast<decltype(name)>(library_.symbol(#name));               \
  if (!name) {                                                                   \
    error = "not a libretro core: missing " #name;                               \
    return false;                                                                \
  }
  TAVIK_RESOLVE(retro_api_version)
  TAVIK_RESOLVE(retro_init)
  TAVIK_RESOLVE(retro_deinit)
  TAVIK_RESOLVE(retro_set_environment)
  TAVIK_RESOLVE(retro_set_video_refresh)
  TAVIK_RESOLVE(retro_set_audio_sample)
  TAVIK_RESOLVE(retro_set_audio_sample_batch)
  TAVIK_RESOLVE(retro_set_input_poll)
  TAVIK_RESOLVE(retro_set_input_state)
  TAVIK_RESOLVE(retro_get_system_info)
  TAVIK_RESOLVE(retro_get_system_av_info)
  TAVIK_RESOLVE(retro_load_game)
  TAVIK_RESOLVE(retro_unload_game)
  TAVIK_RESOLVE(retro_run)
  TAVIK_RESOLVE(retro_get_memory_data)
  TAVIK_RESOLVE(retro_get_memory_size)
#undef TAVIK_RESOLVE
  if (retro_api_version() != RETRO_API_VERSION) {
    error = "unsupported libretro API version " + std::to_string(retro_api_version());
    return false;
  }
  return true;
}

void Frontend::init() {
  // libretro wants the environment callback set before retro_init(), as the core may already use
  // it there.
  retro_set_environment(&Frontend::env_cb);
  retro_init();
  initialised_ = true;
  retro_set_video_refresh(&Frontend::video_cb);
  retro_set_audio_sample(&Frontend::audio_sample_cb);
  retro_set_audio_sample_batch(&Frontend::audio_batch_cb);
  retro_set_input_poll(&Frontend::input_poll_cb);
  retro_set_input_state(&Frontend::input_state_cb);
  retro_get_system_info(&system_info);
}

bool Frontend::load_game(const std::string& path, const std::vector<uint8_t>& data) {
  retro_game_info game{};
  game.path = path.c_str();
  // The core gets pointers to the caller's path and bytes, not copies; empty data is passed as
  // null with size 0.
  game.data = data.empty() ? nullptr : data.data();
  game.size = data.size();
  if (!retro_load_game(&game)) return false;
  loaded_ = true;
  // libretro defines these values only once a game is loaded.
  retro_get_system_av_info(&av_info);
  return true;
}

void Frontend::run_frame() {
  // After each call `audio` holds just that frame's samples; audio_frames_total keeps the running
  // count.
  audio.clear();
  retro_run();
}

void Frontend::unload() {
  if (loaded_) retro_unload_game();
  loaded_ = false;
}

uint8_t* Frontend::save_data() {
  return static_cast<uint8_t*>(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
}

size_t Frontend::save_size() { return retro_get_memory_size(RETRO_MEMORY_SAVE_RAM); }

bool Frontend::env_cb(unsigned cmd, void* data) { return g_active && g_active->environment(cmd, data); }

bool Frontend::environment(unsigned cmd, void* data) {
  switch (cmd) {
    // Answering 2 tells the core that it may declare its options with SET_CORE_OPTIONS_V2, handled
    // next.
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = 2;
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
      declared_options.clear();
      const auto* opts = static_cast<const retro_core_options_v2*>(data);
      // The array ends at an entry with a null key and each value list at a null value. The
      // strings are copied, so they do not depend on the core's memory.
      for (const retro_core_option_v2_definition* d = opts ? opts->definitions : nullptr;
           d && d->key; ++d) {
        CoreOption o;
        o.key = d->key;
        o.description = d->desc ? d->desc : "";
        o.default_value = d->default_value ? d->default_value : "";
        for (const retro_core_option_value* v = d->values; v->value; ++v) o.values.push_back(v->value);
        declared_options.push_back(std::move(o));
      }
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* var = static_cast<retro_variable*>(data);
      if (!var || !var->key) return false;
      // A value set in option_values wins over the declared default. An unknown key gets a null
      // value, though the call itself still succeeds.
      if (auto it = option_values.find(var->key); it != option_values.end()) {
        // The core receives a pointer, so the text is held in a member; it stays valid until the
        // next variable is asked for.
        current_variable_ = it->second;
        var->value = current_variable_.c_str();
        return true;
      }
      for (const CoreOption& o : declared_options) {
        if (o.key == var->key) {
          current_variable_ = o.default_value;
          var->value = current_variable_.c_str();
          return true;
        }
      }
      var->value = nullptr;
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = options_changed;
      // A change is reported once; the next query says false unless the flag has been set again.
      options_changed = false;
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      pixel_format = *static_cast<const unsigned*>(data);
      // Only RGB565 is accepted, because video_cb() copies two bytes a pixel.
      return pixel_format == RETRO_PIXEL_FORMAT_RGB565;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
      input_descriptors.clear();
      for (const auto* d = static_cast<const retro_input_descriptor*>(data); d && d->description; ++d)
        input_descriptors.push_back(*d);
      return true;
    }
    default:
      return false;
  }
}

void Frontend::video_cb(const void* data, unsigned width, unsigned height, size_t pitch) {
  Frontend* f = g_active;
  if (!f) return;
  // Duplicate frames count as well, so this can run ahead of the number of pictures stored.
  ++f->video_frames;
  if (!data) return;  // duplicate frame: keep the last one
  f->frame_width = width;
  f->frame_height = height;
  f->last_frame.resize(static_cast<size_t>(width) * height);
  // `pitch` is in bytes and may be wider than the picture, so rows are copied one by one and
  // stored without gaps. With width 320 and pitch 1024, row 1 is read from byte 1024 and stored at
  // pixel 320.
  for (unsigned y = 0; y < height; ++y)
    std::memcpy(&f->last_frame[static_cast<size_t>(y) * width],
                static_cast<const uint8_t*>(data) + y * pitch, width * sizeof(uint16_t));
}

void Frontend::audio_sample_cb(int16_t left, int16_t right) {
  if (!g_active) return;
  g_active->audio.push_back(left);
  g_active->audio.push_back(right);
  ++g_active->audio_frames_total;
}

size_t Frontend::audio_batch_cb(const int16_t* data, size_t frames) {
  if (!g_active) return 0;
  // A frame is a left and a right sample, so 3 frames add 6 values.
  g_active->audio.insert(g_active->audio.end(), data, data + frames * 2);
  g_active->audio_frames_total += frames;
  return frames;
}

// Nothing to do: input_state_cb() reads `buttons` directly.
void Frontend::input_poll_cb() {}

int16_t Frontend::input_state_cb(unsigned port, unsigned device, unsigned, unsigned id) {
  // `buttons` has one bit for each joypad id: 0x0008 answers 1 for id 3 and 0 for the rest. Other
  // ports, devices and ids from 16 up read as not pressed.
  if (!g_active || port != 0 || device != RETRO_DEVICE_JOYPAD || id >= 16) return 0;
  return (g_active->buttons >> id) & 1;
}

}  // namespace tavik
