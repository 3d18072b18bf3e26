// A minimal in-process libretro frontend for the fuzz targets, driving an
// adapter of its own: callbacks that
// touch everything the core hands over (so the sanitizers see a bad pointer or
// size at once), a joypad the input chooses, and quiet diagnostics.
#pragma once

#include <libretro.h>

#include <cstddef>
#include <cstdint>

#include "core/libretro_core.h"
#include "memory/diagnostics.h"

namespace tavik {

namespace fuzz {

// Swallows the guest's diagnostics: a fuzzer meets faults on almost every run.
class NullDiagSink final : public DiagSink {
 public:
  void report(const Diagnostic&) override {}
};

inline NullDiagSink null_sink;
inline LibretroCore core;
inline uint16_t joypad = 0;
inline volatile uint32_t checksum = 0;  // keeps the callbacks' reads alive

inline bool environment(unsigned cmd, void* data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = 2;
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = false;
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      return true;
    default:
      return false;  // GET_VARIABLE: the defaults stay
  }
}

inline void video(const void* data, unsigned width, unsigned height, size_t pitch) {
  if (!data) return;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  for (unsigned y = 0; y < height; ++y) {
    for (size_t x = 0; x < width * sizeof(uint16_t); ++x) sum += p[y * pitch + x];
  }
  checksum = checksum + sum;
}

inline size_t audio(const int16_t* data, size_t frames) {
  uint32_t sum = 0;
  for (size_t i = 0; i < 2 * frames; ++i) sum += static_cast<uint16_t>(data[i]);
  checksum = checksum + sum;
  return frames;
}

inline void input_poll() {}

inline int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port != 0 || device != RETRO_DEVICE_JOYPAD || id >= 16) return 0;
  return static_cast<int16_t>((joypad >> id) & 1);
}

// Connects the callbacks once per process, like a frontend before its first load.
inline void connect() {
  static bool connected = false;
  if (connected) return;
  connected = true;
  core.set_environment(environment);
  core.video_cb = video;
  core.audio_batch_cb = audio;
  core.input_poll_cb = input_poll;
  core.input_state_cb = input_state;
  core.init();
}

// Points the machine's diagnostics at the null sink (after every load: each
// load builds a new bus and processor).
inline void silence() {
  Machine& m = core.machine;
  if (m.bus) m.bus->sink = &null_sink;
  if (m.cpu) m.cpu->sink = &null_sink;
}

// Touches the whole save memory the core exposes.
inline void touch_save_memory() {
  auto* p = static_cast<const uint8_t*>(core.memory_data(RETRO_MEMORY_SAVE_RAM));
  const size_t n = core.memory_size(RETRO_MEMORY_SAVE_RAM);
  if (!p) return;
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i += 509) sum += p[i];
  if (n) sum += p[n - 1];
  checksum = checksum + sum;
}

}  // namespace fuzz

}  // namespace tavik
