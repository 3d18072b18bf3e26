// Fuzz target: the whole core through its libretro entry points. The input is
// an image; its flash contents are an arbitrary guest program, run for one to
// three frames. The last byte chooses the frame count and a reset between
// frames, the byte before it the joypad, so valid images need no wrapping.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_frontend.h"

using namespace tavik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::connect();
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  fuzz::joypad = size > 1 ? data[size - 2] : 0;
  retro_game_info game{nullptr, data, size, nullptr};
  if (fuzz::core.load_game(&game)) {
    fuzz::silence();
    const unsigned frames = 1 + control % 3;
    for (unsigned i = 0; i < frames; ++i) {
      fuzz::core.run();
      fuzz::touch_save_memory();
      if (i == 0 && (control & 0x80)) fuzz::core.reset();
    }
  }
  fuzz::core.unload_game();
  return 0;
}
