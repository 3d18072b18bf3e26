// Loading an image into a freshly built machine, and unloading it.
#include <cstdio>
#include <exception>
#include <new>

#include "core/core_front.h"
#include "core/fixed_time.h"
#include "memory/pfi_loader.h"

bool CoreFront::load_game(const retro_game_info* game) {
  if (!game || !game->data || game->size == 0) return false;
  // Images past 4 GiB cannot be described by the header's 32-bit fields; only
  // the leading bytes the loader can address are looked at.
  const auto* data = static_cast<const uint8_t*>(game->data);
  const uint32_t size = game->size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(game->size);

  PFIHEADER header;
  try {
    header = pfi_blob(data, size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik_libretro: PFI header parse failed: %s\n", e.what());
    return false;
  }

  // No exception may reach the frontend: building the machine can still fail
  // (allocation), and then the image is refused with a line of its own.
  try {
    const uint32_t ram_size = pfi_sram_size(header.info);
    const uint32_t flash_size = pfi_flash_size(header.info);

    auto new_bus = std::make_unique<Bus>(ram_size, static_cast<int32_t>(flash_size > kMaxFlashSize ? kMaxFlashSize : flash_size));
    // The old machine goes as a whole: peripherals and processor point into the old bus.
    periph.reset();
    cpu.reset();
    bus = std::move(new_bus);
    assemble_machine();
    pin_clock_from_environment(periph->clock_timer);
    install_flash_chip(flash_size);

    try {
      pfi_load_blob(*bus, data, size);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tavik_libretro: PFI load failed: %s\n", e.what());
      return false;
    }

    start_machine();
    prepare_save_memory(data, size, flash_size);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tavik_libretro: not enough memory to build the machine for this image\n");
    unload_game();
    return false;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik_libretro: machine setup failed: %s\n", e.what());
    unload_game();
    return false;
  }

  if (environ_cb) {
    environ_cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(kInputDescriptors));
    read_options();
  }
  return true;
}

void CoreFront::unload_game() {
  // Peripherals and processor hold pointers into the bus: they go first.
  periph.reset();
  cpu.reset();
  bus.reset();
  now = 0;
  next_service = 0;
  frame_ready = false;
  save_ram.clear();
  save_ram.shrink_to_fit();
  save_header_len = 0;
  save_flash_len = 0;
  restore_pending = false;
}
