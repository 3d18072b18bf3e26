// PFI images: a 40-byte header (PFIHEADER with its SYSTEMINFO record) followed,
// at offset_to_flash, by the contents of the flash at 0xC00000.
#pragma once

#include <cstdint>

namespace tavik {

class Bus;

constexpr uint32_t kPfiSignature = 0x50464900;  // "\0IFP" little-endian; byte 0 is free
constexpr uint32_t kPfiHeaderSize = 40;
constexpr uint16_t kSystemInfoSize = 32;
constexpr uint32_t kDefaultSramSize = 0x40000;
constexpr uint32_t kDefaultFlashSize = 0x80000;

struct SYSTEMINFO {
  uint16_t size = 0;
  uint16_t hard_ver = 0;
  uint16_t bios_ver = 0;
  uint16_t aux0 = 0;
  uint32_t sys_clock = 0;
  uint16_t aux1 = 0;
  uint16_t aux2 = 0;
  uint32_t sram_base = 0;
  uint32_t sram_limit = 0;
  uint32_t aux3 = 0;
  uint32_t pffs_end = 0;
};

struct PFIHEADER {
  uint32_t signature = 0;
  uint32_t offset_to_flash = 0;
  SYSTEMINFO info;
};

struct LoadedImage {
  SYSTEMINFO info;
  uint32_t flash_bytes = 0;
  uint32_t offset_to_flash = 0;
};

// Parses and validates the header; throws std::runtime_error with the reason.
PFIHEADER pfi_blob(const uint8_t* data, uint32_t length);

// Validates again and copies the flash contents into the bus's flash device;
// prints the "Loaded PFI blob" summary to standard error. Throws std::runtime_error.
LoadedImage pfi_load_blob(Bus& bus, const uint8_t* data, uint32_t length);

// Sizes the machine is built with, derived from the header.
uint32_t pfi_sram_size(const SYSTEMINFO& info);   // sram_limit - sram_base, else 0x40000
uint32_t pfi_flash_size(const SYSTEMINFO& info);  // pffs_end - 0xC00000, else 0x80000
uint32_t pfi_chip_size(uint32_t flash_size);      // 0x80000 up to 0x80000, else 0x200000

// Little-endian field access shared with the save-memory code.
inline uint16_t pfi_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t pfi_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace tavik
