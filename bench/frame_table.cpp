// tavik-frames IMAGE [FRAMES]: runs an image for FRAMES frames (default 1800,
// 30 s of machine time) in-process and prints one line of figures for scripts/bench:
//   frames=1800 wall=0.123456 instructions=123456789 cycles=720000000
#include <chrono>
#include <cstdlib>

#include "bench/frame_runner.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavik-frames IMAGE [FRAMES]\n");
    return 2;
  }
  const unsigned long frames = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1800;
  const std::vector<uint8_t> image = frame_runner::read_image(argv[1]);
  if (image.empty() || !frame_runner::load(image)) {
    std::fprintf(stderr, "tavik-frames: cannot run '%s'\n", argv[1]);
    return 1;
  }
  Machine& f = frame_runner::machine();
  const uint64_t i0 = f.instructions;
  const auto start = std::chrono::steady_clock::now();
  for (unsigned long i = 0; i < frames; ++i) frame_runner::run_frame();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("frames=%lu wall=%.6f instructions=%llu cycles=%llu faulted=%d\n", frames, wall,
              static_cast<unsigned long long>(f.instructions - i0), static_cast<unsigned long long>(f.now),
              f.cpu && f.cpu->faulted ? 1 : 0);
  frame_runner::unload();
  return 0;
}
