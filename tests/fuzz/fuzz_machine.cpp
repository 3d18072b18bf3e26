// Fuzz target: the whole machine, without the libretro adapter in between, for
// many inputs a second. The input is the flash contents of an image (the reset
// vector at 0xC00000, then an arbitrary guest program); its last three bytes
// choose the machine time to run (a few thousand to a few hundred thousand
// cycles) and the buttons held. The program runs for that time, the save
// memory is brought up to date, the machine is reset and runs a little more.
// One Machine serves every input; each load rebuilds it from a small image.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "machine/machine.h"
#include "memory/pfi_loader.h"

namespace {

class NullDiagSink final : public DiagSink {
 public:
  void report(const Diagnostic&) override {}
};

NullDiagSink null_sink;
volatile uint32_t checksum = 0;  // keeps the reads alive

// A .pfi header for 64 KiB of SRAM and a 512 KiB flash, followed by `flash`.
std::vector<uint8_t> make_image(const uint8_t* flash, size_t size) {
  std::vector<uint8_t> image(kPfiHeaderSize, 0);
  auto le32 = [&image](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto le16 = [&image](size_t at, uint16_t v) {
    image[at] = static_cast<uint8_t>(v);
    image[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  le32(0, kPfiSignature);
  le32(4, kPfiHeaderSize);       // offset to the flash contents
  le16(8, kSystemInfoSize);
  le16(10, 0x0100);              // hardware version
  le16(12, 0x0100);              // BIOS version
  le32(16, 24000000);            // system clock
  le32(24, 0x100000);            // SRAM base
  le32(28, 0x110000);            // SRAM limit: 64 KiB
  le32(36, 0xC80000);            // end of the flash area: 512 KiB
  image.insert(image.end(), flash, flash + size);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine m;
  if (size < 4 + 3) return 0;
  const size_t program = size - 3;
  const uint8_t shift = data[program] & 7;
  const uint64_t budget = (2000 + uint64_t{data[program + 1]} * 8) << (shift > 6 ? 6 : shift);
  const uint8_t buttons = data[program + 2];

  const std::vector<uint8_t> image = make_image(data, program);
  if (!m.load(image.data(), image.size())) return 0;
  m.diagnostics.print = false;
  m.bus->sink = &null_sink;
  m.cpu->sink = &null_sink;
  m.periph->clock_timer.local_time = [](std::tm& out) {
    out = std::tm{};
    out.tm_year = 126;
    out.tm_mday = 1;
    return true;
  };
  m.held_buttons = buttons;

  RunLimit limit;
  limit.frame_end = false;
  limit.time = budget;
  m.run(limit);
  m.copy_dirty_sectors();
  uint32_t sum = m.take_frame_audio();
  for (const uint8_t b : m.save_ram) sum += b;

  m.reset();
  limit.time = 2000;
  m.run(limit);
  for (const uint16_t p : m.frame_rgb565) sum += p;
  checksum = checksum + sum;
  return 0;
}
