// tavik-conv: pictures and sound for guest programs.
//
//   tavik-conv picture IN.png -o OUT.bin --layout screen|sprite [--mask] [--asm OUT.s --label NAME]
//   tavik-conv sound IN.wav -o OUT.bin [--block SAMPLES] [--volume F] [--asm OUT.s --label NAME]
//
// Problems with the input or the outputs: one line "tavik-conv: ..." on
// standard error and exit status 1, with no output file written. Usage
// mistakes: exit status 2.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/conv/error.h"
#include "tools/conv/output.h"
#include "tools/conv/picture.h"
#include "tools/conv/sound.h"

namespace {

using namespace tavik_conv;

constexpr unsigned kDefaultBlock = 320;  // 10 ms

void usage(std::FILE* to) {
  std::fputs(
      "usage: tavik-conv picture IN.png -o OUT.bin --layout screen|sprite [--mask]\n"
      "                  [--asm OUT.s --label NAME]\n"
      "       tavik-conv sound IN.wav -o OUT.bin [--block SAMPLES] [--volume F]\n"
      "                  [--asm OUT.s --label NAME]\n"
      "  picture: a PNG in the LCD's four greys (nearest grey; transparency over white)\n"
      "    --layout screen  a 128x88 picture as the 16 LCD page blocks of 176 bytes\n"
      "    --layout sprite  row-planar bit planes for drawing into the frame buffer\n"
      "    --mask           sprite: a mask plane before each row (alpha < 128: not drawn)\n"
      "  sound: a WAV (1000 to 384000 Hz) as 16-bit PWM duty values at 32000 Hz\n"
      "         (silence 750; at most 1048576 of them, the 2 MiB of the flash)\n"
      "    --block SAMPLES  pad the end with silence to a multiple of SAMPLES (default 320)\n"
      "    --volume F       scale the samples by F (default 1)\n"
      "  --asm OUT.s        also write an assembly source: NAME: .incbin \"OUT.bin\"\n"
      "  --label NAME       and .equ NAME_width/NAME_height (picture) or\n"
      "                     NAME_samples/NAME_block/NAME_blocks (sound)\n",
      to);
}

struct UsageError {
  std::string what;
};

struct Options {
  std::string command, input, output, layout, asm_path, label;
  bool mask = false;
  unsigned block = kDefaultBlock;
  float volume = 1.0f;
};

unsigned parse_block(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-' || v < 1 || v > kMaxBlock)
    throw UsageError{fmt::format("bad block size '{}' (1 to {} samples)", text, kMaxBlock)};
  return static_cast<unsigned>(v);
}

float parse_volume(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < 0.0 || v > 1000.0)
    throw UsageError{fmt::format("bad volume '{}' (a number from 0 to 1000)", text)};
  return static_cast<float>(v);
}

Options parse(int argc, char** argv) {
  Options o;
  if (argc < 2) throw UsageError{"no subcommand (picture or sound)"};
  o.command = argv[1];
  if (o.command != "picture" && o.command != "sound")
    throw UsageError{fmt::format("unknown subcommand '{}' (picture or sound)", o.command)};
  const bool picture = o.command == "picture";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{fmt::format("{} needs a value", arg)};
      return argv[++i];
    };
    if (arg == "-o") {
      o.output = value();
    } else if (arg == "--asm") {
      o.asm_path = value();
    } else if (arg == "--label") {
      o.label = value();
    } else if (picture && arg == "--layout") {
      o.layout = value();
      if (o.layout != "screen" && o.layout != "sprite")
        throw UsageError{fmt::format("unknown layout '{}' (screen or sprite)", o.layout)};
    } else if (picture && arg == "--mask") {
      o.mask = true;
    } else if (!picture && arg == "--block") {
      o.block = parse_block(value());
    } else if (!picture && arg == "--volume") {
      o.volume = parse_volume(value());
    } else if ((arg.empty() || arg[0] != '-') && o.input.empty()) {
      o.input = arg;
    } else {
      throw UsageError{fmt::format("unexpected argument '{}'", arg)};
    }
  }
  if (o.input.empty()) throw UsageError{"no input file"};
  if (o.output.empty()) throw UsageError{"no output file (-o OUT.bin)"};
  if (picture && o.layout.empty()) throw UsageError{"no layout (--layout screen or --layout sprite)"};
  if (o.mask && o.layout != "sprite") throw UsageError{"--mask applies to --layout sprite only"};
  if (o.asm_path.empty() != o.label.empty()) throw UsageError{"--asm and --label go together"};
  if (!o.label.empty() && !valid_label(o.label))
    throw UsageError{fmt::format("bad label '{}' (a letter, '_' or '.', then letters, digits, '_' or '.')", o.label)};
  if (!o.asm_path.empty() && o.asm_path == o.output) throw UsageError{"--asm and -o name the same file"};
  return o;
}

std::vector<OutputFile> convert_picture(const Options& o) {
  const GreyPicture picture = read_png(o.input);
  const bool screen = o.layout == "screen";
  // draw_sprite takes width + 256 x height: a byte each.
  if (!screen && (picture.width > 255 || picture.height > 255))
    throw Error(fmt::format("'{}' is {}x{}; draw_sprite takes sprites up to 255x255", o.input, picture.width,
                            picture.height));
  const std::vector<uint8_t> bytes = screen ? screen_layout(picture, o.input) : sprite_layout(picture, o.mask);
  std::vector<OutputFile> files{{o.output, as_bytes(bytes)}};
  if (!o.asm_path.empty()) {
    const std::string comment =
        screen ? fmt::format("{}: a 128x88 screen, 16 LCD page blocks of 176 bytes (tavik-conv)", o.input)
               : fmt::format("{}: a {}x{} sprite, {} bytes a plane row{} (tavik-conv)", o.input, picture.width,
                             picture.height, (picture.width + 7) / 8, o.mask ? ", mask plane first" : "");
    files.push_back({o.asm_path, asm_source(comment, o.label, 4, o.output, o.asm_path,
                                            {{"width", picture.width}, {"height", picture.height}})});
  }
  return files;
}

// What a converted sound holds, in one line: the duty values, their time, the
// blocks; printed after the files are written and kept in the source.
std::string sound_summary(const Options& o, size_t samples, size_t padded) {
  return fmt::format("{}: {} duty values ({:.3f} s) in {} block{} of {} ({} with the padding)", o.output, samples,
                     static_cast<double>(samples) / 32000.0, padded / o.block, padded / o.block == 1 ? "" : "s",
                     o.block, padded);
}

std::vector<OutputFile> convert_sound(const Options& o, std::string& summary) {
  const MonoSound sound = read_wav(o.input);
  check_padded_length(o.input, resampled_length(sound.samples.size(), sound.rate), o.block);
  const std::vector<float> samples = resample(sound);
  const std::vector<uint16_t> duty = duty_blocks(samples, o.block, o.volume);
  std::vector<OutputFile> files{{o.output, as_halfwords_le(duty)}};
  summary = sound_summary(o, samples.size(), duty.size());
  if (!o.asm_path.empty()) {
    const std::string comment =
        fmt::format("{}: PWM duty values, 32000 a second, silence 750, halfwords (tavik-conv)\n; {}\n"
                    "; to play it whole: li %r12, {} / li %r13, {}_samples / call sound_play (lib/sound.s)",
                    o.input, summary, o.label, o.label);
    files.push_back({o.asm_path, asm_source(comment, o.label, 4, o.output, o.asm_path,
                                            {{"samples", samples.size()},
                                             {"block", o.block},
                                             {"blocks", duty.size() / o.block}})});
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    usage(stdout);
    return 0;
  }
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tavik-conv: %s\n", e.what.c_str());
    usage(stderr);
    return 2;
  }
  try {
    std::string summary;
    write_all(options.command == "picture" ? convert_picture(options) : convert_sound(options, summary));
    // A sound says what it became; a picture's size is the caller's own.
    if (!summary.empty()) std::printf("tavik-conv: wrote %s\n", summary.c_str());
  } catch (const std::exception& e) {  // Error, or running out of memory
    std::fprintf(stderr, "tavik-conv: %s\n", e.what());
    return 1;
  }
  return 0;
}
