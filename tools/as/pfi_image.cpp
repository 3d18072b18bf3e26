// A program for flash wrapped into a .pfi image: PFIHEADER (signature,
// offset_to_flash, SYSTEMINFO) followed by the flash contents from 0xC00000.
#include <fmt/format.h>

#include <stdexcept>

#include "tools/as/assembler.h"

namespace tavik {

namespace tavik_as {

namespace {

constexpr uint32_t kFlashBase = 0xC00000;
constexpr uint32_t kFlashCapacity = 0x200000;  // the largest chip fitted
constexpr uint32_t kPffsGranule = 0x80000;     // pffs_end rounds up to 512 KiB
constexpr uint32_t kHeaderBytes = 40;
constexpr uint16_t kSystemInfoBytes = 32;

void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> make_pfi(const Program& program, const PfiOptions& options) {
  if (!program.ok()) throw std::invalid_argument("make_pfi: the program has errors");
  if (program.origin < kFlashBase) {
    throw std::invalid_argument(
        fmt::format("make_pfi: program origin 0x{:06X} is below flash (0x{:06X})", program.origin,
                    kFlashBase));
  }
  if (program.image.empty()) throw std::invalid_argument("make_pfi: the program is empty");
  const uint64_t flash_bytes = uint64_t{program.origin - kFlashBase} + program.image.size();
  if (flash_bytes > kFlashCapacity) {
    throw std::out_of_range(fmt::format("make_pfi: program ends at 0x{:X}, past the {} KiB flash",
                                        kFlashBase + flash_bytes, kFlashCapacity / 1024));
  }
  const uint32_t pffs_end =
      options.pffs_end != 0
          ? options.pffs_end
          : kFlashBase + static_cast<uint32_t>((flash_bytes + kPffsGranule - 1) / kPffsGranule *
                                               kPffsGranule);

  std::vector<uint8_t> out(kHeaderBytes + flash_bytes, 0xFF);
  // PFIHEADER: the signature's bytes 1..3 are 'I' 'F' 'P'; byte 0 is free.
  put32(out, 0, 0x50464900);
  put32(out, 4, kHeaderBytes);  // offset_to_flash
  // SYSTEMINFO
  const size_t si = 8;
  put16(out, si + 0, kSystemInfoBytes);
  put16(out, si + 2, options.hard_ver);
  put16(out, si + 4, options.bios_ver);
  put16(out, si + 6, 0);  // aux0
  put32(out, si + 8, options.sys_clock);
  put16(out, si + 12, 0);  // aux1
  put16(out, si + 14, 0);  // aux2
  put32(out, si + 16, options.sram_base);
  put32(out, si + 20, options.sram_limit);
  put32(out, si + 24, 0);  // aux3
  put32(out, si + 28, pffs_end);
  // Flash contents; a gap below the origin stays erased (0xFF).
  std::copy(program.image.begin(), program.image.end(),
            out.begin() + kHeaderBytes + (program.origin - kFlashBase));
  return out;
}

}  // namespace tavik_as

}  // namespace tavik
