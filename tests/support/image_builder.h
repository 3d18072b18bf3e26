// Builds PFI images in memory for tests: a header with chosen SYSTEMINFO fields
// followed by flash contents.
#pragma once

#include <cstdint>
#include <vector>

namespace tavik {

struct ImageBuilder {
  uint32_t signature = 0x50464900;
  uint32_t offset_to_flash = 40;
  uint16_t info_size = 32;
  uint16_t hard_ver = 0x0100;
  uint16_t bios_ver = 0x0120;
  uint32_t sys_clock = 24000000;
  uint32_t sram_base = 0x100000;
  uint32_t sram_limit = 0x140000;
  uint32_t pffs_end = 0xC80000;
  std::vector<uint8_t> flash;  // placed at offset_to_flash

  std::vector<uint8_t> build() const;
  // A program at 0xC00004 that jumps to itself, with the reset vector before it.
  static ImageBuilder looping();
  std::vector<uint8_t> header() const;  // the first 40 bytes alone
};

}  // namespace tavik
