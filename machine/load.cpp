// Building the machine for an image, starting it, resetting it and taking it down.
#include <cstdio>
#include <exception>
#include <new>

#include "machine/machine.h"
#include "machine/pfi_loader.h"

namespace tavik {

bool Machine::load(const uint8_t* image, size_t image_size) {
  if (!image || image_size == 0) return false;
  // Images past 4 GiB cannot be described by the header's 32-bit fields; only
  // the leading bytes the loader can address are looked at.
  const uint32_t size = image_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(image_size);

  PFIHEADER header;
  try {
    header = pfi_blob(image, size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik_libretro: PFI header parse failed: %s\n", e.what());
    return false;
  }

  // Building the machine can still fail (allocation), and then the image is
  // refused with a line of its own; no exception leaves this function.
  try {
    const uint32_t ram_size = pfi_sram_size(header.info);
    const uint32_t flash_size = pfi_flash_size(header.info);

    ++load_count_;
    auto new_bus = std::make_unique<Bus>(
        ram_size, static_cast<int32_t>(flash_size > kMaxFlashSize ? kMaxFlashSize : flash_size));
    // The old machine goes as a whole: peripherals and processor point into the old bus.
    periph.reset();
    cpu.reset();
    bus = std::move(new_bus);
    assemble();
    install_flash_chip(flash_size);

    try {
      pfi_load_blob(*bus, image, size);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tavik_libretro: PFI load failed: %s\n", e.what());
      return false;
    }

    start();
    prepare_save_memory(image, size, flash_size);
    image_size_ = image_size;
    image_hash_ = state_image_hash(image, image_size);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tavik_libretro: not enough memory to build the machine for this image\n");
    unload();
    return false;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik_libretro: machine setup failed: %s\n", e.what());
    unload();
    return false;
  }
  return true;
}

void Machine::assemble() {
  stretch_spent = 0;
  in_frame = false;
  cpu = std::make_unique<Cpu>(*bus);
  diagnostics.clear();
  cpu->sink = &diagnostics;
  bus->sink = &diagnostics;
  periph = std::make_unique<TavikPeripherals>();
  periph->attach(*bus, *cpu);
  Machine* self = this;
  periph->sound.attach(*bus, periph->hsdma, periph->itc, periph->clock,
                       [self]() -> uint64_t { return self->now; }, &periph->timer16[1]);
  periph->hsdma.on_ch0_done = [self]() { self->frame_ready = true; };
  periph->clock.on_cpu_clock_change = [self](unsigned hz) { self->cpu_hz = hz; };
  install_clock();
}

void Machine::start() {
  cpu->pc = bus->read32(kResetVector);
  cpu_hz = periph->clock.cpu_clock_hz();
  restart_time();
  picture_presented_ = false;
  present_picture();  // the picture before the first frame ends: the LCD as it is (blank)
}

void Machine::reset() {
  if (!periph || !cpu) return;
  periph->reset();
  cpu->reset();  // after the peripherals: its trap table base is the one that stays
  restart_time();
}

void Machine::restart_time() {
  now = 0;
  stretch_spent = 0;
  busy_cycles = frame_start = frame_start_busy = last_frame_cycles = last_frame_busy = 0;
  next_service = 0;
  in_frame = false;
  frame_ready = false;
  instructions = 0;
}

void Machine::unload() {
  // Peripherals and processor hold pointers into the bus: they go first.
  periph.reset();
  cpu.reset();
  bus.reset();
  restart_time();
  save_ram.clear();
  save_ram.shrink_to_fit();
  image_header.clear();
  image_header.shrink_to_fit();
  save_header_len = 0;
  save_flash_len = 0;
  restore_pending = false;
  image_size_ = 0;
  image_hash_ = 0;
  decoded_.reset();
}

}  // namespace tavik
