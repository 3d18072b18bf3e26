/*
 * Turns the bytes of a PFI image into header fields, flash contents and the memory sizes the
 * machine is built with. Machine::load parses the header first and sizes the bus from it, and
 * pfi_load_blob runs last because it copies into a flash device the bus must already have. A
 * refused image ends in a std::runtime_error, thrown before the flash is written.
 */
#include "machine/pfi_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "memory/bus.h"

namespace tavik {

PFIHEADER pfi_blob(const uint8_t* data, uint32_t length) {
  if (data == nullptr) throw std::runtime_error("pfi_blob: null data pointer");
  if (length < kPfiHeaderSize)
    throw std::runtime_error(
        fmt::format("pfi_blob: blob too short to read header ({} < {})", length, kPfiHeaderSize));
  PFIHEADER h;
  h.signature = pfi_le32(data);
  if ((h.signature & 0xFFFFFF00u) != kPfiSignature)
    throw std::runtime_error(
        fmt::format("pfi_blob: invalid PFI signature (got 0x{:08X})", h.signature));
  h.offset_to_flash = pfi_le32(data + 4);
  if (h.offset_to_flash < kPfiHeaderSize)
    throw std::runtime_error(fmt::format("pfi_blob: offset_to_flash ({}) < sizeof(PFIHEADER) ({})",
                                         h.offset_to_flash, kPfiHeaderSize));
  // The record follows two 32-bit words: 8 + 32 bytes is exactly the 40 checked above, so these
  // reads stay inside the blob whatever i.size says.
  const uint8_t* s = data + 8;
  SYSTEMINFO& i = h.info;
  i.size = pfi_le16(s + 0);
  i.hard_ver = pfi_le16(s + 2);
  i.bios_ver = pfi_le16(s + 4);
  i.aux0 = pfi_le16(s + 6);
  i.sys_clock = pfi_le32(s + 8);
  i.aux1 = pfi_le16(s + 12);
  i.aux2 = pfi_le16(s + 14);
  i.sram_base = pfi_le32(s + 16);
  i.sram_limit = pfi_le32(s + 20);
  i.aux3 = pfi_le32(s + 24);
  i.pffs_end = pfi_le32(s + 28);
  if (i.size != kSystemInfoSize)
    throw std::runtime_error(fmt::format("pfi_blob: SYSTEMINFO.size mismatch (expected {}, got {})",
                                         kSystemInfoSize, i.size));
  return h;
}

LoadedImage pfi_load_blob(Bus& bus, const uint8_t* data, uint32_t length) {
  const PFIHEADER h = pfi_blob(data, length);
  if (h.info.pffs_end <= kFlashBase)
    throw std::runtime_error(fmt::format("pfi_load_blob: SYSTEMINFO.pffs_end (0x{:X}) <= FLASH_BASE (0x{:X})",
                                         h.info.pffs_end, kFlashBase));
  if (length < h.offset_to_flash)
    throw std::runtime_error(fmt::format("pfi_load_blob: flash offset ({}) past blob end ({})",
                                         h.offset_to_flash, length));
  // The checks above keep both subtractions from wrapping. The smaller wins: with pffs_end
  // 0xC80000 and 0x1000 bytes after the offset, 0x1000 are copied; bytes past pffs_end are
  // ignored.
  const uint32_t n = std::min(length - h.offset_to_flash, h.info.pffs_end - kFlashBase);
  if (n == 0) throw std::runtime_error("pfi_load_blob: flash image is empty");
  // Compares the bytes to copy, not the size the header declares.
  if (!bus.flash || n > bus.flash->size())
    throw std::runtime_error("ELF segment exceeds flash capacity");
  bus.flash->load_image(0, data + h.offset_to_flash, n);
  std::fprintf(stderr,
               "Loaded PFI blob: flash=0x%X bytes, sys_clock=%u Hz, hard_ver=0x%04X, bios_ver=0x%04X\n",
               n, h.info.sys_clock, static_cast<unsigned>(h.info.hard_ver),
               static_cast<unsigned>(h.info.bios_ver));
  return LoadedImage{h.info, n, h.offset_to_flash};
}

uint32_t pfi_sram_size(const SYSTEMINFO& info) {
  // Equal or reversed bounds take the default, as the difference would be zero or wrap.
  return info.sram_limit > info.sram_base ? info.sram_limit - info.sram_base : kDefaultSramSize;
}

uint32_t pfi_flash_size(const SYSTEMINFO& info) {
  // The default covers sizing only: pfi_load_blob refuses such a header.
  return info.pffs_end > kFlashBase ? info.pffs_end - kFlashBase : kDefaultFlashSize;
}

uint32_t pfi_chip_size(uint32_t flash_size) {
  return flash_size > kDefaultFlashSize ? kMaxFlashSize : kDefaultFlashSize;
}

}  // namespace tavik
