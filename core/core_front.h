// The core front: the state behind the libretro entry points and the few calls
// they make into the machine (load, run one frame, reset, save memory).
#pragma once

#include <libretro.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/cpu.h"
#include "memory/bus.h"
#include "peripherals/lcd_controller.h"
#include "peripherals/peripheral_set.h"

constexpr unsigned kScreenWidth = 128;
constexpr unsigned kScreenHeight = 88;
constexpr double kFramesPerSecond = 60.0;
constexpr double kAudioRate = 32000.0;
constexpr double kSamplesPerFrame = 533.3333333333334;  // 32000 / 60
constexpr unsigned kAudioCap = 4096;                    // stereo frames per retro_run at most
constexpr uint32_t kDefaultCpuHz = 24000000;
constexpr uint64_t kDefaultTickBurst = 4000;
constexpr uint64_t kMinTickBurst = 500;

struct CoreFront {
  // Frontend callbacks.
  retro_environment_t environ_cb = nullptr;
  retro_video_refresh_t video_cb = nullptr;
  retro_audio_sample_batch_t audio_batch_cb = nullptr;
  retro_input_poll_t input_poll_cb = nullptr;
  retro_input_state_t input_state_cb = nullptr;

  // The machine, each part with a single owner. Declared so that destruction
  // runs peripherals, processor, then bus: nothing outlives what it points to.
  std::unique_ptr<Bus> bus;
  std::unique_ptr<Cpu> cpu;
  std::unique_ptr<TavikPeripherals> periph;

  // Frame-loop timeline.
  uint64_t now = 0;
  uint64_t next_service = 0;
  bool frame_ready = false;
  uint32_t cpu_hz = kDefaultCpuHz;
  uint64_t tick_burst = kDefaultTickBurst;
  uint64_t instructions = 0;  // processor steps since library start (for benchmarks)

  // Options.
  bool swap_ab = false;

  // Save memory: the image header followed by the flash contents.
  std::vector<uint8_t> save_ram;
  uint32_t save_header_len = 0;
  uint32_t save_flash_len = 0;
  bool restore_pending = false;

  // Video and audio buffers.
  LcdPicture lcd_picture{};
  std::array<uint16_t, kScreenWidth * kScreenHeight> frame_rgb565{};
  double audio_carry = 0.0;
  std::array<int16_t, kAudioCap> audio_mono{};
  std::array<int16_t, 2 * kAudioCap> audio_stereo{};

  bool has_machine() const { return bus && cpu && periph; }

  // options.cpp
  void negotiate_options();
  void read_options();
  // load.cpp
  bool load_game(const retro_game_info* game);
  void unload_game();
  // frame_loop.cpp
  void assemble_machine();
  void start_machine();
  void reset();
  void run_frame();
  void run_cycles();
  void service(uint64_t t);
  // video.cpp
  void present_video();
  // audio.cpp
  void output_audio();
  // input.cpp
  void sample_input();
  // save_memory.cpp
  void install_flash_chip(uint32_t flash_size);
  void prepare_save_memory(const uint8_t* image, uint32_t image_size, uint32_t flash_size);
  void restore_save_memory();
  void copy_dirty_sectors();
};

// The one instance behind the entry points.
CoreFront& core_front();

// The option definitions the core declares (exposed for tests and tools).
extern const retro_core_options_v2 kOptionDefinitions;
extern const retro_input_descriptor kInputDescriptors[];
