// Fuzz target: the whole machine, without the libretro adapter in between, for
// many inputs a second. The input is the flash contents of an image (the reset
// vector at 0xC00000, then an arbitrary guest program); its last three bytes
// choose the machine time to run (a few thousand to a few hundred thousand
// cycles) and the buttons held. The program runs for that time, the save
// memory is brought up to date, the machine is reset and runs a little more.
// One Machine serves every input: it is loaded once from a small image (64 KiB
// of SRAM, a 512 KiB flash chip), a checkpoint keeps it as it was right after
// the load, and each input starts from that checkpoint with its own program in
// the flash chip (and in the save memory, which the first frame restores).
// Building images is fuzz_pfi's and fuzz_core's part.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// A .pfi image for 64 KiB of SRAM and a 512 KiB flash chip whose contents are
// one erased word.
std::vector<uint8_t> make_image() {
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
  image.resize(image.size() + 4, 0xFF);
  return image;
}

struct Fresh {
  Machine m;
  Checkpoint loaded;
  Fresh() {
    const std::vector<uint8_t> image = make_image();
    if (!m.load(image.data(), image.size())) std::abort();
    m.diagnostics.print = false;
    m.bus->sink = &null_sink;
    m.cpu->sink = &null_sink;
    std::tm at{};
    at.tm_year = 126;
    at.tm_mday = 1;
    m.pin_clock(at);
    loaded = m.checkpoint();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fresh fresh;
  Machine& m = fresh.m;
  if (size < 4 + 3) return 0;
  const size_t program = std::min<size_t>(size - 3, m.bus->flash->size());
  const uint8_t shift = data[size - 3] & 7;
  const uint64_t budget = (2000 + uint64_t{data[size - 2]} * 8) << (shift > 6 ? 6 : shift);

  if (!m.restore(fresh.loaded)) std::abort();
  m.bus->flash->load_image(0, data, static_cast<uint32_t>(program));
  std::memcpy(m.save_ram.data() + m.save_header_len, data, std::min<size_t>(program, m.save_flash_len));
  m.cpu->pc = m.peek32(kResetVector);
  m.held_buttons = data[size - 1];

  RunLimit limit;
  limit.frame_end = false;
  limit.time = budget;
  m.run(limit);
  m.copy_dirty_sectors();
  uint32_t sum = m.take_frame_audio();
  for (size_t i = 0; i < m.save_ram.size(); i += 509) sum += m.save_ram[i];

  m.reset();
  limit.time = 2000;
  m.run(limit);
  for (const uint16_t p : m.frame_rgb565) sum += p;
  checksum = checksum + sum;
  return 0;
}
