// tavik-frames IMAGE [FRAMES]: runs an image for FRAMES frames (default 1800,
// 30 s of machine time) in-process and prints one line of figures for scripts/bench:
//   frames=1800 wall=0.123456 instructions=123456789 cycles=720000000
#include <chrono>

#include "bench/frame_runner.h"
#include "tools/common/cli.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"

using namespace tavik;

int main(int argc, char** argv) {
  std::string image_path, frames_text = "1800";
  const auto app = tavik::cli::make_app(
      "tavik-frames", "tavik-frames: runs an image for FRAMES frames in-process and prints one line of figures.",
      "usage: tavik-frames IMAGE [FRAMES]",
      "Prints, for scripts/bench:\n  frames=1800 wall=0.123456 instructions=123456789 cycles=720000000 faulted=0");
  app->add_option("IMAGE", image_path, "the image to run");
  app->add_option("FRAMES", frames_text, "frames to run (default 1800, 30 s of machine time)");
  const tavik::cli::Parsed parsed = tavik::cli::parse(*app, argc, argv);
  if (!parsed.go_on) return parsed.status;
  // The first character picks the wording: a leftover --x is an unknown option, a third plain word
  // an unexpected argument.
  if (const std::string extra = tavik::cli::first_extra(*app); !extra.empty())
    return tavik::cli::usage_error(*app, (extra[0] == '-' ? "unknown option '" : "unexpected argument '") + extra + "'");
  if (image_path.empty()) return tavik::cli::usage_error(*app, "no image given");
  uint64_t frames = 0;
  std::string why;
  // Zero is accepted: the loop below is then skipped and the line shows instructions=0.
  if (!tavik::read_unsigned(frames_text, 0, UINT64_MAX, tavik::kDecimal, frames, why))
    return tavik::cli::usage_error(*app, "FRAMES: " + why);
  std::vector<uint8_t> image;
  if (!tavik::read_file(image_path, uint64_t{64} << 20, image, why)) {
    std::fprintf(stderr, "tavik-frames: cannot read '%s': %s\n", image_path.c_str(), why.c_str());
    return 1;
  }
  // The empty check comes first, so load is not handed an image of no bytes.
  if (image.empty() || !frame_runner::load(image)) {
    std::fprintf(stderr, "tavik-frames: cannot run '%s'\n", image_path.c_str());
    return 1;
  }
  Machine& f = frame_runner::machine();
  const uint64_t i0 = f.instructions;
  // Started after reading and loading, so wall covers the frames alone; a steady clock is not
  // moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  // A fault does not end the loop, so frames= in the output is the number asked for.
  for (uint64_t i = 0; i < frames; ++i) frame_runner::run_frame();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // instructions is the growth since i0, while cycles is the machine's time as it stands. Without
  // a processor, faulted prints 0.
  std::printf("frames=%llu wall=%.6f instructions=%llu cycles=%llu faulted=%d\n", static_cast<unsigned long long>(frames), wall,
              static_cast<unsigned long long>(f.instructions - i0), static_cast<unsigned long long>(f.now),
              f.cpu && f.cpu->faulted ? 1 : 0);
  // Comes after the printing, which still reads the machine's counters and processor.
  frame_runner::unload();
  return 0;
}
