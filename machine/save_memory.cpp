// Save memory: the image header followed by the flash contents, restored into
// the flash chip at the first frame and refreshed from the sectors the guest
// changed after every frame.
#include <algorithm>
#include <cstring>

#include "machine/machine.h"
#include "machine/pfi_loader.h"
#include "memory/sst39vf.h"

namespace tavik {

void Machine::install_flash_chip(uint32_t flash_size) {
  bus->install_flash(std::make_unique<Sst39vf>(pfi_chip_size(flash_size)));
}

void Machine::prepare_save_memory(const uint8_t* image, uint32_t image_size, uint32_t flash_size) {
  const uint32_t offset_to_flash = pfi_le32(image + 4);
  save_header_len = std::min(std::max(offset_to_flash, kPfiHeaderSize), image_size);
  // A header may claim more flash than the chip holds; the saved copy never
  // reaches past the device.
  save_flash_len = std::min(flash_size, bus->flash->size());
  image_header.assign(image, image + save_header_len);
  save_ram.assign(static_cast<size_t>(save_header_len) + save_flash_len, 0);
  save_image_and_flash();
  restore_pending = true;
}

// The save memory as the load made it: the image's header, then the chip.
void Machine::save_image_and_flash() {
  const size_t header = std::min<size_t>(image_header.size(), save_ram.size());
  std::memcpy(save_ram.data(), image_header.data(), header);
  const size_t flash = std::min<size_t>({save_flash_len, bus->flash->size(), save_ram.size() - header});
  std::memcpy(save_ram.data() + header, bus->flash->data(), flash);
}

void Machine::restore_save_memory() {
  restore_pending = false;
  if (save_ram.size() < static_cast<size_t>(save_header_len) + save_flash_len) return;
  if ((pfi_le32(save_ram.data()) & 0xFFFFFF00u) != kPfiSignature ||
      pfi_le16(save_ram.data() + 8) != kSystemInfoSize) {
    // Refused: left as it is, the header would be refused at every later
    // start too, and nothing the program writes would ever come back.
    save_image_and_flash();
    return;
  }
  // The saved flash may hold another build of the program, whose entry is
  // elsewhere: a processor still waiting at the image's entry starts from the
  // saved flash's reset vector instead, as the machine would have.
  const bool at_entry = instructions == 0 && time() == 0 && cpu->pc == peek32(kResetVector);
  // The save memory can be an earlier image's: a load that fails in the loader
  // keeps it but builds a new, possibly smaller, chip. Never write past the chip.
  bus->flash->load_image(0, save_ram.data() + save_header_len,
                         std::min(save_flash_len, bus->flash->size()));
  if (at_entry) cpu->pc = peek32(kResetVector);
}

void Machine::copy_dirty_sectors() {
  if (save_ram.empty()) return;
  FlashDevice& flash = *bus->flash;
  const uint32_t s = flash.sector_size();
  if (s == 0 || !flash.has_dirty()) return;
  const uint8_t* src = flash.data();
  uint8_t* dst = save_ram.data() + save_header_len;
  const uint32_t limit = save_flash_len;
  flash.for_each_dirty([src, dst, s, limit](uint32_t i) {
    const uint64_t o = uint64_t{s} * i;
    if (o < limit) std::memcpy(dst + o, src + o, std::min<uint64_t>(limit - o, s));
  });
  flash.clear_dirty();
}

}  // namespace tavik
