// tavik-frames IMAGE [FRAMES] [--input SCRIPT] [--from FRAME]: runs an image for
// FRAMES frames (default 1800, 30 s of machine time) in-process and prints one
// line of figures for scripts/bench:
//   frames=1800 wall=0.123456 instructions=123456789 cycles=720000000
// With --input the buttons of a tavik-run input script are held (frame 0 is
// the first frame after loading); with --from the first FRAME frames run
// before the measured ones and are not counted, so that a measurement can
// start deep inside a game that the script plays.
#include <chrono>
#include <libretro.h>

#include "bench/frame_runner.h"
#include "machine/constants.h"
#include "tools/common/cli.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"
#include "tools/run/input_script.h"

using namespace tavik;

namespace {

// An input script names libretro's joypad ids; the machine takes its own
// button bits (A and B not swapped, as the core's default).
uint8_t machine_buttons(uint16_t joypad) {
  struct Pair {
    unsigned id;
    uint8_t button;
  };
  constexpr Pair kPairs[] = {{RETRO_DEVICE_ID_JOYPAD_RIGHT, kButtonRight}, {RETRO_DEVICE_ID_JOYPAD_LEFT, kButtonLeft},
                             {RETRO_DEVICE_ID_JOYPAD_DOWN, kButtonDown},   {RETRO_DEVICE_ID_JOYPAD_UP, kButtonUp},
                             {RETRO_DEVICE_ID_JOYPAD_B, kButtonB},         {RETRO_DEVICE_ID_JOYPAD_A, kButtonA},
                             {RETRO_DEVICE_ID_JOYPAD_SELECT, kButtonSelect}, {RETRO_DEVICE_ID_JOYPAD_START, kButtonStart}};
  uint8_t b = 0;
  for (const Pair& p : kPairs)
    if (joypad >> p.id & 1) b |= p.button;
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image_path, frames_text = "1800", input_path, from_text = "0";
  const auto app = tavik::cli::make_app(
      "tavik-frames", "tavik-frames: runs an image for FRAMES frames in-process and prints one line of figures.",
      "usage: tavik-frames IMAGE [FRAMES] [--input SCRIPT] [--from FRAME]",
      "Prints, for scripts/bench:\n  frames=1800 wall=0.123456 instructions=123456789 cycles=720000000 faulted=0\n"
      "instructions and wall count the measured frames only (those after --from).");
  app->add_option("IMAGE", image_path, "the image to run");
  app->add_option("FRAMES", frames_text, "frames to measure (default 1800, 30 s of machine time)");
  app->add_option("--input", input_path, "buttons held from given frames on (tavik-run's input scripts)")
      ->type_name("SCRIPT");
  app->add_option("--from", from_text, "frames run first, unmeasured (default 0); the script counts from load")
      ->type_name("FRAME");
  const tavik::cli::Parsed parsed = tavik::cli::parse(*app, argc, argv);
  if (!parsed.go_on) return parsed.status;
  if (const std::string extra = tavik::cli::first_extra(*app); !extra.empty())
    return tavik::cli::usage_error(*app, (extra[0] == '-' ? "unknown option '" : "unexpected argument '") + extra + "'");
  if (image_path.empty()) return tavik::cli::usage_error(*app, "no image given");
  uint64_t frames = 0, from = 0;
  std::string why;
  if (!tavik::read_unsigned(frames_text, 0, UINT64_MAX, tavik::kDecimal, frames, why))
    return tavik::cli::usage_error(*app, "FRAMES: " + why);
  if (!tavik::read_unsigned(from_text, 0, UINT64_MAX, tavik::kDecimal, from, why))
    return tavik::cli::usage_error(*app, "--from: " + why);
  InputScript script;
  if (!input_path.empty()) {
    std::string text;
    if (!tavik::read_text_file(input_path, uint64_t{16} << 20, text, why)) {
      std::fprintf(stderr, "tavik-frames: cannot read input script '%s': %s\n", input_path.c_str(), why.c_str());
      return 1;
    }
    if (!parse_input_script(text, script, why)) {
      std::fprintf(stderr, "tavik-frames: input script '%s' %s\n", input_path.c_str(), why.c_str());
      return 1;
    }
  }
  std::vector<uint8_t> image;
  if (!tavik::read_file(image_path, uint64_t{64} << 20, image, why)) {
    std::fprintf(stderr, "tavik-frames: cannot read '%s': %s\n", image_path.c_str(), why.c_str());
    return 1;
  }
  if (image.empty() || !frame_runner::load(image)) {
    std::fprintf(stderr, "tavik-frames: cannot run '%s'\n", image_path.c_str());
    return 1;
  }
  Machine& f = frame_runner::machine();
  for (uint64_t i = 0; i < from; ++i) frame_runner::run_frame(machine_buttons(script.buttons_at(i)));
  const uint64_t i0 = f.instructions;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t i = from; i < from + frames; ++i) frame_runner::run_frame(machine_buttons(script.buttons_at(i)));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("frames=%llu wall=%.6f instructions=%llu cycles=%llu faulted=%d\n", static_cast<unsigned long long>(frames), wall,
              static_cast<unsigned long long>(f.instructions - i0), static_cast<unsigned long long>(f.now),
              f.cpu && f.cpu->faulted ? 1 : 0);
  frame_runner::unload();
  return 0;
}
