/*
 * Callbacks handed to the core are plain functions without a context argument, so they find the
 * recorder to fill through the static active pointer. connect sets that pointer before it hands
 * over the callbacks and calls init; load and run then drive the core, whose calls land in the
 * functions below. disconnect unloads the game, takes the callbacks back and clears active, though
 * only if a later connect has not already claimed it.
 */
#include "tests/support/recording_frontend.h"

#include <cstring>


namespace tavik {

RecordingFrontend* RecordingFrontend::active = nullptr;

namespace {

bool environment(unsigned cmd, void* data) {
  RecordingFrontend* f = RecordingFrontend::active;
  if (!f) return false;
  // Recorded before the answer is chosen, so refused commands appear in the list too.
  f->commands.push_back(cmd);
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      if (f->options_version < 0) return false;
      *static_cast<unsigned*>(data) = static_cast<unsigned>(f->options_version);
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
      f->options_v2 = static_cast<const retro_core_options_v2*>(data);
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      f->pixel_format = *static_cast<const unsigned*>(data);
      return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      f->descriptors.clear();
      // The array has no count: an entry with a null description ends it.
      for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description; ++d)
        f->descriptors.push_back(*d);
      f->descriptors_set = true;
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* var = static_cast<retro_variable*>(data);
      f->variable_queries.push_back(var->key);
      auto it = f->variables.find(var->key);
      // The pointer leads into the map's own string and holds until that entry is changed or
      // erased.
      var->value = it == f->variables.end() ? nullptr : it->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = f->variables_updated;
      f->variables_updated = false;
      return true;
    default:
      return false;
  }
}

void video(const void* data, unsigned width, unsigned height, size_t pitch) {
  RecordingFrontend* f = RecordingFrontend::active;
  ++f->frames_presented;
  f->frame_width = width;
  f->frame_height = height;
  f->frame_pitch = pitch;
  f->frame.assign(static_cast<size_t>(width) * height, 0);
  // Rows are copied one by one to drop the padding of pitch: a 128-pixel row takes 256 bytes,
  // however far apart the rows lie.
  for (unsigned y = 0; y < height; ++y)
    std::memcpy(&f->frame[static_cast<size_t>(y) * width], static_cast<const uint8_t*>(data) + y * pitch,
                width * 2);
}

size_t audio_batch(const int16_t* data, size_t frames) {
  RecordingFrontend* f = RecordingFrontend::active;
  f->audio.assign(data, data + frames * 2);
  f->audio_batches.push_back(frames);
  return frames;
}

void input_poll() { ++RecordingFrontend::active->polls; }

int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
  RecordingFrontend* f = RecordingFrontend::active;
  f->input_queries.push_back(id);
  if (port != 0 || device != RETRO_DEVICE_JOYPAD) return 0;
  return (f->buttons >> id) & 1;
}

}  // namespace

void RecordingFrontend::connect() {
  // environment refuses all commands while active is null, so this comes before any call into the
  // core.
  active = this;
  core.set_environment(environment_present ? &environment : nullptr);
  core.init();
  core.video_cb = video_present ? &video : nullptr;
  core.audio_batch_cb = audio_present ? &audio_batch : nullptr;
  core.input_poll_cb = &input_poll;
  core.input_state_cb = &input_state;
}

bool RecordingFrontend::load(const std::vector<uint8_t>& image) {
  retro_game_info game{};
  game.path = "test.pfi";
  game.data = image.data();
  game.size = image.size();
  return core.load_game(&game);
}

void RecordingFrontend::run(unsigned frames) {
  for (unsigned i = 0; i < frames; ++i) core.run();
}

void RecordingFrontend::disconnect() {
  core.unload_game();
  core.set_environment(nullptr);
  core.video_cb = nullptr;
  core.audio_batch_cb = nullptr;
  core.input_poll_cb = nullptr;
  core.input_state_cb = nullptr;
  if (active == this) active = nullptr;
}

}  // namespace tavik
