// Fuzz target: the image parser and loader. Any byte string goes through
// pfi_blob; a header that passes builds a bus with the sizes it asks for, the
// flash chip, and the load of the flash contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

#include "memory/bus.h"
#include "machine/pfi_loader.h"
#include "memory/sst39vf.h"

using namespace tavik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t length = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  PFIHEADER header;
  try {
    header = pfi_blob(data, length);
  } catch (const std::exception&) {
    return 0;
  }
  const uint32_t sram = pfi_sram_size(header.info);
  const uint32_t flash = pfi_flash_size(header.info);
  Bus bus(sram, static_cast<int32_t>(flash > kMaxFlashSize ? kMaxFlashSize : flash));
  if (data[0] & 1) bus.install_flash(std::make_unique<Sst39vf>(pfi_chip_size(flash)));
  try {
    const LoadedImage loaded = pfi_load_blob(bus, data, length);
    // What was loaded is what the image holds, and nothing past the chip.
    if (loaded.flash_bytes > bus.flash->size()) std::abort();
    for (uint32_t i = 0; i < loaded.flash_bytes; i += 61) {
      if (bus.read8(kFlashBase + i) != data[loaded.offset_to_flash + i]) std::abort();
    }
  } catch (const std::exception&) {
  }
  // The bus decodes every range around the sizes the header chose.
  const uint32_t probes[] = {0, kSramBase + sram - 4, kSramBase + sram - 1, kSramBase + sram,
                             kFlashBase + bus.flash_size() - 2, kFlashBase + bus.flash_size() - 1,
                             kFlashBase + bus.flash_size(), 0x0FFFFFFF};
  for (const uint32_t a : probes) {
    bus.read8(a);
    bus.fetch16(a);
    bus.write8(a, 0);
  }
  return 0;
}
