// The whole-machine fuzz target's input, shared with the frame-time scan that
// replays its corpus in a Release build: the flash contents of an image (the
// reset vector at 0xC00000, then an arbitrary guest program), whose last three
// bytes choose the machine time to run and the buttons held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/pfi_loader.h"

namespace tavik {

namespace machine_input {

class NullDiagSink final : public DiagSink {
 public:
  void report(const Diagnostic&) override {}
};

// A .pfi image for 64 KiB of SRAM and a 512 KiB flash chip whose contents are
// one erased word.
inline std::vector<uint8_t> make_image() {
  std::vector<uint8_t> image(kPfiHeaderSize + 4, 0xFF);
  std::fill(image.begin(), image.begin() + kPfiHeaderSize, uint8_t{0});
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
  return image;
}

// One machine for every input: loaded once, kept as it was right after the
// load in its saved form (Machine::save_state); each input starts from there,
// loaded back through that form, with its own program.
struct Fresh {
  Machine m;
  std::vector<uint8_t> loaded;
  NullDiagSink null_sink;
  explicit Fresh(bool quiet = true) {
    const std::vector<uint8_t> image = make_image();
    if (!m.load(image.data(), image.size())) std::abort();
    if (quiet) {
      m.diagnostics.print = false;
      m.bus->sink = &null_sink;
      m.cpu->sink = &null_sink;
    }
    std::tm at{};
    at.tm_year = 126;
    at.tm_mday = 1;
    m.pin_clock(at);
    if (!m.save_state(loaded)) std::abort();
  }
  // Puts the machine back as it was right after the load.
  void restore() {
    std::string why;
    if (!m.load_state(loaded, why)) std::abort();
  }
};

// The machine time the input asks for (a few thousand to a few hundred
// thousand cycles); 0 for inputs too short to use.
inline uint64_t budget(const uint8_t* data, size_t size) {
  if (size < 4 + 3) return 0;
  const uint8_t shift = data[size - 3] & 7;
  return (2000 + uint64_t{data[size - 2]} * 8) << (shift > 6 ? 6 : shift);
}

// Puts the input's program into the freshly restored machine (flash and save
// memory, which the first frame restores) and sets its buttons.
inline void start(Fresh& fresh, const uint8_t* data, size_t size) {
  Machine& m = fresh.m;
  fresh.restore();
  const size_t program = std::min<size_t>(size - 3, m.bus->flash->size());
  m.bus->flash->load_image(0, data, static_cast<uint32_t>(program));
  std::memcpy(m.save_ram.data() + m.save_header_len, data, std::min<size_t>(program, m.save_flash_len));
  m.cpu->pc = m.peek32(kResetVector);
  m.held_buttons = data[size - 1];
}

}  // namespace machine_input

}  // namespace tavik
