// tavik-conv: pictures and sound for guest programs.
//
//   tavik-conv picture IN.png [-o OUT.bin] --layout screen|sprite [--mask]
//                     [--asm OUT.s] [--c OUT.h] [--label NAME]
//   tavik-conv sound IN.wav [-o OUT.bin] [--block SAMPLES] [--volume F]
//                   [--asm OUT.s] [--c OUT.h] [--label NAME]
//
// Problems with the input or the outputs: one line "tavik-conv: ..." on
// standard error and exit status 1, with no output file written. Usage
// mistakes: exit status 2.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/common/cli.h"
#include "tools/common/numbers.h"
#include "tools/conv/error.h"
#include "tools/conv/output.h"
#include "tools/conv/picture.h"
#include "tools/conv/sound.h"

using namespace tavik;

namespace {

using namespace tavik_conv;

// The help text of --block in parse spells this number out, so the two change together.
constexpr unsigned kDefaultBlock = 320;  // 10 ms

const char kDescription[] = "tavik-conv: pictures and sound for guest programs.";
// Given to make_app, which wants each line to start with "usage: " or, for a continuation, with
// blanks; the second synopsis is therefore indented to stand under the first.
const char kUsage[] =
    "usage: tavik-conv picture IN.png [-o OUT.bin] --layout screen|sprite [--mask]\n"
    "                  [--asm OUT.s] [--c OUT.h] [--label NAME]\n"
    "       tavik-conv sound IN.wav [-o OUT.bin] [--block SAMPLES] [--volume F]\n"
    "                  [--asm OUT.s] [--c OUT.h] [--label NAME]";
const char kFooter[] =
    "Examples:\n"
    "  tavik-conv picture title.png -o title.bin --layout screen --asm title.s --label title\n"
    "  tavik-conv sound jump.wav -o jump.bin --volume 0.5 --asm jump.s --label jump\n"
    "  tavik-conv picture ship.png --layout sprite --mask --c ship.h --label ship\n"
    "Problems with the input or the outputs: one line \"tavik-conv: ...\" on standard error and\n"
    "exit status 1, with no output file written. Usage mistakes: exit status 2.";

// A mistake on the command line, as opposed to a problem with the data. It does not derive from
// std::exception, so the handler in main would not take it: whatever throws it has to run inside
// the try block of parse, which turns it into the usage exit status.
struct UsageError {
  std::string what;
};

// The checked command line that parse hands to the converters. An empty string means that the
// option was not given; the converters test the paths this way to decide which outputs to make.
struct Options {
  std::string command, input, output, layout, asm_path, c_path, label;
  bool mask = false;
  // Never 0, as parse_block takes nothing below 1: the sound code divides by it.
  unsigned block = kDefaultBlock;
  float volume = 1.0f;
};

// Reads with kCStyle, so 320, 0x140 and 0500 (octal) all give 320.
unsigned parse_block(const std::string& text) {
  uint64_t v = 0;
  if (tavik::read_unsigned(text, 1, kMaxBlock, tavik::kCStyle, v) != tavik::NumberError::kNone)
    throw UsageError{fmt::format("bad block size '{}' (1 to {} samples)", text, kMaxBlock)};
  return static_cast<unsigned>(v);
}

// Both ends of the range are accepted, and read_real takes finite numbers only, so no infinity or
// NaN gets into the scaling.
float parse_volume(const std::string& text) {
  double v = 0;
  if (tavik::read_real(text, 0.0, 1000.0, v) != tavik::NumberError::kNone)
    throw UsageError{fmt::format("bad volume '{}' (a number from 0 to 1000)", text)};
  return static_cast<float>(v);
}

// What the options say together.
void check(const Options& o) {
  // The tests run in order and the first that fails is the one reported, so later ones may build
  // on earlier ones.
  const bool picture = o.command == "picture";
  if (o.input.empty()) throw UsageError{"no input file"};
  // A C header is enough by itself because it holds the bytes. An assembly source only names the
  // binary file, so --asm alone ends here, while --asm with --c but without -o gets as far as the
  // --asm test below.
  if (o.output.empty() && o.c_path.empty()) throw UsageError{"no output file (-o OUT.bin, or --c OUT.h)"};
  if (picture && o.layout.empty()) throw UsageError{"no layout (--layout screen or --layout sprite)"};
  if (o.mask && o.layout != "sprite") throw UsageError{"--mask applies to --layout sprite only"};
  // Compares two truths: "no source is asked for" and "no label is given". They must agree. With
  // --c ship.h and no label it is false against true, with a label alone true against false; both
  // are refused, each with its own message. From here on a label is present exactly when --asm or
  // --c is.
  if ((o.asm_path.empty() && o.c_path.empty()) != o.label.empty())
    throw UsageError{o.label.empty() ? "--asm and --c need a --label" : "--label goes with --asm or --c"};
  if (!o.asm_path.empty() && o.output.empty()) throw UsageError{"--asm needs -o OUT.bin (the file it .incbins)"};
  // The C rule comes before the assembler's because it is the narrower one: a '.' is allowed in an
  // assembly label but not in a C name, so "ship.mask" can pass with --asm alone and is refused
  // with --c.
  if (!o.c_path.empty() && !valid_c_identifier(o.label))
    throw UsageError{fmt::format("bad label '{}' for C (a letter or '_', then letters, digits or '_'; not a keyword)",
                                 o.label)};
  if (!o.label.empty() && !valid_label(o.label))
    throw UsageError{fmt::format("bad label '{}' (a letter, '_' or '.', then letters, digits, '_' or '.')", o.label)};
  // The test for an empty path matters: with only --c given, both names are empty and would
  // compare equal.
  if (!o.asm_path.empty() && o.asm_path == o.output) throw UsageError{"--asm and -o name the same file"};
  if (!o.c_path.empty() && (o.c_path == o.output || o.c_path == o.asm_path))
    throw UsageError{"--c names the same file as -o or --asm"};
}

// The options of each subcommand, as given (checked in `parse`).
struct Given {
  // A list although one file is converted, so that parse can name the second one as unexpected.
  std::vector<std::string> inputs;
  // Block and volume stay text here, so that parse_block and parse_volume decide what counts as a
  // number and word the refusal.
  std::string output, asm_path, c_path, label, layout, block, volume;
  bool mask = false;
};

// Binds the options both subcommands share to the fields of `g`. CLI11 keeps references to them
// and fills them during parsing, so `g` must live until the parse is over. `equs` only completes
// the help text of --label.
void add_outputs(CLI::App& sub, Given& g, const char* input, const char* equs) {
  sub.add_option(input, g.inputs, "the file to convert");
  sub.add_option("-o", g.output, "the converted bytes")->type_name("OUT.bin");
  sub.add_option("--asm", g.asm_path, "also write an assembly source: NAME: .incbin \"OUT.bin\"")
      ->type_name("OUT.s");
  sub.add_option("--c", g.c_path, "also write a C header: static const NAME[] with the bytes")->type_name("OUT.h");
  sub.add_option("--label", g.label, std::string("the name for --asm and --c, with ") + equs)->type_name("NAME");
}

// Reads the command line into `o`; false with the status to exit with (help
// printed, or a mistake reported).
bool parse(int argc, char** argv, Options& o, int& status) {
  const auto app = tavik::cli::make_app("tavik-conv", kDescription, kUsage, kFooter);
  // One set for each subcommand, so the options of one never land in the other's fields.
  Given pg, sg;
  CLI::App* picture = tavik::cli::add_subcommand(
      *app, "picture", "a PNG in the LCD's four greys (nearest grey; transparency over white)");
  add_outputs(*picture, pg, "IN.png", "NAME_width/NAME_height");
  picture->add_option("--layout", pg.layout,
                      "screen: a 128x88 picture as the 16 LCD page blocks of 176 bytes; sprite: row-planar bit "
                      "planes for drawing into the frame buffer")->type_name("screen|sprite");
  picture->add_flag("--mask", pg.mask, "sprite: a mask plane before each row (alpha < 128: not drawn)");
  CLI::App* sound = tavik::cli::add_subcommand(
      *app, "sound",
      "a WAV (1000 to 384000 Hz) as 16-bit PWM duty values at 32000 Hz (silence 750; at most 1048576 of them, "
      "the 2 MiB of the flash)");
  add_outputs(*sound, sg, "IN.wav", "NAME_samples/NAME_block/NAME_blocks");
  sound->add_option("--block", sg.block, "pad the end with silence to a multiple of SAMPLES (default 320)")
      ->type_name("SAMPLES");
  sound->add_option("--volume", sg.volume, "scale the samples by F (default 1)")->type_name("F");
  const tavik::cli::Parsed parsed = tavik::cli::parse(*app, argc, argv);
  if (!parsed.go_on) {
    status = parsed.status;
    return false;
  }
  try {
    const bool is_picture = picture->parsed();
    // With no subcommand recognized, a stray word is taken as a misspelt one and named:
    // "tavik-conv foo" reports 'foo'.
    if (!is_picture && !sound->parsed()) {
      const std::string extra = tavik::cli::first_extra(*app);
      if (extra.empty()) throw UsageError{"no subcommand (picture or sound)"};
      throw UsageError{fmt::format("unknown subcommand '{}' (picture or sound)", extra)};
    }
    // Before the subcommand, only --help.
    if (!app->remaining().empty()) throw UsageError{fmt::format("unexpected argument '{}'", app->remaining()[0])};
    const CLI::App& sub = is_picture ? *picture : *sound;
    Given& g = is_picture ? pg : sg;
    o.command = is_picture ? "picture" : "sound";
    // Options the subcommand does not know are no error to the parser; they are left over and
    // refused here.
    if (!sub.remaining().empty()) throw UsageError{fmt::format("unexpected argument '{}'", sub.remaining()[0])};
    if (g.inputs.size() > 1) throw UsageError{fmt::format("unexpected argument '{}'", g.inputs[1])};
    if (!g.inputs.empty()) o.input = g.inputs[0];
    o.output = g.output;
    o.asm_path = g.asm_path;
    o.c_path = g.c_path;
    o.label = g.label;
    o.mask = g.mask;
    // Asks whether the option was given, not whether its text is empty: an empty layout is then
    // named as unknown, and a missing one is left for `check` to report.
    if (is_picture && sub.count("--layout") > 0) {
      o.layout = g.layout;
      if (o.layout != "screen" && o.layout != "sprite")
        throw UsageError{fmt::format("unknown layout '{}' (screen or sprite)", o.layout)};
    }
    if (!is_picture && sub.count("--block") > 0) o.block = parse_block(g.block);
    if (!is_picture && sub.count("--volume") > 0) o.volume = parse_volume(g.volume);
    check(o);
  } catch (const UsageError& e) {
    status = tavik::cli::usage_error(*app, e.what);
    return false;
  }
  return true;
}

// Builds every output in memory and writes nothing; main writes the returned set. It relies on
// `check`: an assembly path comes with a binary path, and either source comes with a label.
std::vector<OutputFile> convert_picture(const Options& o) {
  const GreyPicture picture = read_png(o.input);
  const bool screen = o.layout == "screen";
  // draw_sprite takes width + 256 x height: a byte each.
  if (!screen && (picture.width > 255 || picture.height > 255))
    throw Error(fmt::format("'{}' is {}x{}; draw_sprite takes sprites up to 255x255", o.input, picture.width,
                            picture.height));
  // The screen's size fits two bits a pixel: 128 x 88 is 11264 pixels, so 2816 bytes, which is 16
  // blocks of 176.
  const std::vector<uint8_t> bytes = screen ? screen_layout(picture, o.input) : sprite_layout(picture, o.mask);
  std::vector<OutputFile> files;
  if (!o.output.empty()) files.push_back({o.output, as_bytes(bytes)});
  // A plane row is rounded up to whole bytes: a width of 20 takes (20 + 7) / 8 = 3.
  const std::string comment =
      screen ? fmt::format("{}: a 128x88 screen, 16 LCD page blocks of 176 bytes (tavik-conv)", o.input)
             : fmt::format("{}: a {}x{} sprite, {} bytes a plane row{} (tavik-conv)", o.input, picture.width,
                           picture.height, (picture.width + 7) / 8, o.mask ? ", mask plane first" : "");
  if (!o.asm_path.empty()) {
    files.push_back({o.asm_path, asm_source(comment, o.label, 4, o.output, o.asm_path,
                                            {{"width", picture.width}, {"height", picture.height}})});
  }
  if (!o.c_path.empty()) {
    const std::string use =
        screen ? fmt::format("to show it: memcpy(TAVIK_FB, {}, {}_bytes); tavik_present();", o.label, o.label)
               : fmt::format("to draw it: tavik_sprite({0}, x, y, {0}_width, {0}_height, {0}_masked);", o.label);
    // The usage line above spells out NAME_bytes for a screen and NAME_masked for a sprite, so
    // these names have to stay in step with it.
    std::vector<std::pair<std::string, uint64_t>> defines{
        {"width", picture.width}, {"height", picture.height}, {"bytes", bytes.size()}};
    if (!screen) defines.push_back({"masked", o.mask ? 1 : 0});
    // The bytes are widened one for one to the 16-bit values c_header takes; each stays within 0
    // to 255.
    files.push_back({o.c_path, c_header(comment + "\n" + use, o.label, defines,
                                        std::vector<uint16_t>(bytes.begin(), bytes.end()), false)});
  }
  return files;
}

// What a converted sound holds, in one line: the duty values, their time, the
// blocks; printed after the files are written and kept in the source.
std::string sound_summary(const Options& o, size_t samples, size_t padded) {
  // `padded` is a multiple of the block, so the division is exact. With 1000 samples and blocks of
  // 320 it is 1280: "1000 duty values (0.031 s) in 4 blocks of 320 (1280 with the padding)".
  // Without -o the header's path stands for the sound.
  return fmt::format("{}: {} duty values ({:.3f} s) in {} block{} of {} ({} with the padding)",
                     o.output.empty() ? o.c_path : o.output, samples,
                     static_cast<double>(samples) / 32000.0, padded / o.block, padded / o.block == 1 ? "" : "s",
                     o.block, padded);
}

std::vector<OutputFile> convert_sound(const Options& o, std::string& summary) {
  const MonoSound sound = read_wav(o.input);
  // The length follows from the sample count and rate alone, so it is checked before resample does
  // the work of making the samples.
  check_padded_length(o.input, resampled_length(sound.samples.size(), sound.rate), o.block);
  const std::vector<float> samples = resample(sound);
  const std::vector<uint16_t> duty = duty_blocks(samples, o.block, o.volume);
  std::vector<OutputFile> files;
  if (!o.output.empty()) files.push_back({o.output, as_halfwords_le(duty)});
  summary = sound_summary(o, samples.size(), duty.size());
  if (!o.asm_path.empty()) {
    // Lines after the first bring their own ';', the assembly's comment sign; the C text further
    // down has none.
    const std::string comment =
        fmt::format("{}: PWM duty values, 32000 a second, silence 750, halfwords (tavik-conv)\n; {}\n"
                    "; to play it whole: li %r12, {} / li %r13, {}_samples / call sound_play (lib/sound.s)",
                    o.input, summary, o.label, o.label);
    // NAME_samples counts the sound without its padding, while NAME_block times NAME_blocks
    // includes it: 1000 against 320 x 4 = 1280.
    files.push_back({o.asm_path, asm_source(comment, o.label, 4, o.output, o.asm_path,
                                            {{"samples", samples.size()},
                                             {"block", o.block},
                                             {"blocks", duty.size() / o.block}})});
  }
  if (!o.c_path.empty()) {
    const std::string comment = fmt::format(
        "{}: PWM duty values, 32000 a second, silence 750 (tavik-conv)\n{}\n"
        "to play it whole: tavik_sound_play({}, {}_samples, 1);",
        o.input, summary, o.label, o.label);
    files.push_back({o.c_path, c_header(comment, o.label,
                                        {{"samples", samples.size()},
                                         {"block", o.block},
                                         {"blocks", duty.size() / o.block}},
                                        duty, true)});
  }
  return files;
}

}  // namespace

// Leaves early with parse's status for help or a usage mistake; after that, a failure in
// converting or writing gives 1.
int main(int argc, char** argv) {
  Options options;
  int status = 0;
  if (!parse(argc, argv, options, status)) return status;
  try {
    std::string summary;
    // The conversion returns the complete set before write_all starts, so input that cannot be
    // converted leaves no output behind. Only convert_sound fills `summary`, which stays empty for
    // a picture.
    write_all(options.command == "picture" ? convert_picture(options) : convert_sound(options, summary));
    // A sound says what it became; a picture's size is the caller's own.
    if (!summary.empty()) std::printf("tavik-conv: wrote %s\n", summary.c_str());
  } catch (const std::exception& e) {  // Error, or running out of memory
    std::fprintf(stderr, "tavik-conv: %s\n", e.what());
    return 1;
  }
  return 0;
}
