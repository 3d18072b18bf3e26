// Fuzz target: save memory. A valid image is loaded, the input is written over
// the start of the save memory the core exposes (as a frontend does with a
// save file), and a few frames run: a save whose header is valid replaces the
// flash contents, so the input is also the program that runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_frontend.h"
#include "tools/as/assembler.h"

using namespace tavik;

namespace {

// Copies flash halfwords to SRAM and programs them back through the chip's
// command cycles, so the save memory is both read and written, then waits.
constexpr const char* kProgram = R"(
start:
    li      %r4, 0xC0AAAA           ; unlock address 0x5555 (words)
    li      %r5, 0xC05554           ; unlock address 0x2AAA (words)
    li      %r6, 0xC10000
    li      %r7, 0x100000
    ld.w    %r0, 0xAA
    ld.w    %r1, 0x55
    ld.w    %r2, 0xA0
    ld.w    %r8, 32
loop:
    ld.h    %r3, [%r6]
    ld.h    [%r7], %r3
    ld.h    [%r4], %r0
    ld.h    [%r5], %r1
    ld.h    [%r4], %r2
    ld.h    [%r6], %r3
    add     %r6, 2
    add     %r7, 2
    sub     %r8, 1
    jrne    loop
idle:
    halt
    jp      idle
)";

const std::vector<uint8_t>& image() {
  static const std::vector<uint8_t> bytes = [] {
    const tavik_as::Program p = tavik_as::assemble_image(kProgram);
    if (!p.ok()) std::abort();
    tavik_as::PfiOptions options;
    options.pffs_end = 0xC20000;  // a small flash keeps each run quick
    return tavik_as::make_pfi(p, options);
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::connect();
  const std::vector<uint8_t>& img = image();
  retro_game_info game{nullptr, img.data(), img.size(), nullptr};
  if (!fuzz::core.load_game(&game)) std::abort();
  fuzz::silence();
  auto* save = static_cast<uint8_t*>(fuzz::core.memory_data(RETRO_MEMORY_SAVE_RAM));
  const size_t save_size = fuzz::core.memory_size(RETRO_MEMORY_SAVE_RAM);
  if (!save || save_size == 0) std::abort();
  std::memcpy(save, data, std::min(size, save_size));
  fuzz::joypad = size > 0 ? data[size - 1] : 0;
  for (int i = 0; i < 2; ++i) {
    fuzz::core.run();
    fuzz::touch_save_memory();
  }
  fuzz::core.unload_game();
  return 0;
}
