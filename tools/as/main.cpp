// tavik-as: assembles a guest program into a .pfi image or raw bytes.
//
//   tavik-as prog.s [-o prog.pfi] [--map prog.map] [-l prog.lst] [-I DIR]... [--disasm-syntax]
//   tavik-as prog.s --raw [--origin 0xC00000] [-o prog.bin]
//
// Errors go to standard error as "prog.s:12: message"; the exit status is 1
// when the source has errors and 2 for usage or file problems.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/as/assembler.h"
#include "tools/common/cli.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"

using namespace tavik;

namespace {

// Turns one source into an image or raw bytes, plus a listing and a map on request, in one
// straight run. main settles the options, loads the text, assembles it, builds the output bytes
// and hands all the output files to a single write at the end. A stage that fails returns its exit
// status at once, so the write is reached only by a run with nothing left to refuse. The helpers
// before main cover the origin, the default output name, standard input and clashes between output
// paths.
const char kDescription[] =
    "tavik-as: assembles SOURCE (\"-\" reads standard input) into a .pfi image whose first word is the reset "
    "vector (label 'start', else the first instruction), or into raw bytes.";
const char kUsage[] =
    "usage: tavik-as SOURCE [-o OUTPUT] [--map FILE] [-l FILE] [-I DIR]... [--raw] [--origin ADDRESS]\n"
    "                [--disasm-syntax]";
const char kFooter[] =
    "Examples:\n"
    "  tavik-as prog.s                          writes prog.pfi\n"
    "  tavik-as prog.s -o prog.pfi --map prog.map -l prog.lst -I lib\n"
    "  tavik-as prog.s --raw --origin 0x1000   writes prog.bin\n"
    "Errors go to standard error as \"prog.s:12: message\"; the exit status is 1 when the\n"
    "source has errors and 2 for usage or file problems.";

// An address: decimal, 0x hex or 0 octal, up to 0xFFFFFFFF.
bool parse_address(const std::string& text, uint32_t& out) {
  uint64_t v = 0;
  // The upper limit makes the cast below lossless. On failure `out` keeps its old value.
  if (tavik::read_unsigned(text, 0, 0xFFFFFFFF, tavik::kCStyle, v) != tavik::NumberError::kNone) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

std::string default_output(const std::string& source, bool raw) {
  const std::string ext = raw ? ".bin" : ".pfi";
  if (source == "-") return std::string("out") + ext;
  const size_t slash = source.find_last_of('/');
  const size_t dot = source.find_last_of('.');
  // A dot counts as an extension only after the last slash: "lib/prog.s" gives "lib/prog.pfi", but
  // "v1.2/prog" gives "v1.2/prog.pfi" instead of being cut to "v1.pfi".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    return source.substr(0, dot) + ext;
  }
  return source + ext;
}

// Standard input whole, up to the largest source; false beyond it.
bool read_standard_input(std::string& text) {
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    text.append(buffer, n);
    // Tested after each append, so the text outgrows the limit by at most one buffer before the
    // read stops; a source of exactly the limit is accepted.
    if (text.size() > tavik_as::kMaxSourceBytes) return false;
  }
  return true;
}

// Whether two output paths land on one file (a device such as /dev/null
// takes any number of outputs).
bool same_file(const std::string& a, const std::string& b) {
  std::string error;
  const std::string ta = tavik::write_target(a, error), tb = tavik::write_target(b, error);
  // A path without a target counts as no clash, and its message is dropped. Testing the kind of
  // one side is enough, since two paths to one device have the same kind.
  if (ta.empty() || tb.empty() || tavik::path_kind(ta) == tavik::PathKind::kOther) return false;
  std::error_code ec;
  // weakly_canonical accepts paths whose last parts do not exist yet, as is usual for outputs; the
  // error_code overload keeps file system errors from throwing.
  return std::filesystem::weakly_canonical(ta, ec) == std::filesystem::weakly_canonical(tb, ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::string source_path, output_path, map_path, listing_path, origin_text;
  bool raw = false;
  uint32_t origin = 0xC00000;
  tavik_as::Options options;
  // A list, although one source is allowed, so that a second one can be named in the usage error
  // below.
  std::vector<std::string> sources;
  const auto app = tavik::cli::make_app("tavik-as", kDescription, kUsage, kFooter);
  app->add_option("SOURCE", sources, "the source (\"-\": standard input)");
  app->add_option("-o", output_path, "output file (default: SOURCE with .pfi, or .bin with --raw)")
      ->type_name("OUTPUT");
  app->add_option("--map", map_path,
                  "also write the labels and the source line of every instruction address, for tavik-dbg "
                  "(format in docs/assembly.md)")->type_name("FILE");
  app->add_option("-l", listing_path, "also write a listing: address, words and bytes, source line")
      ->type_name("FILE");
  tavik::cli::add_repeatable(*app, "-I", options.include_dirs,
                             "look for .include and .incbin files in DIR too (after the directory of the file "
                             "that names them; repeatable)")->type_name("DIR");
  app->add_flag("--raw", raw, "write the assembled bytes alone, from the origin on");
  app->add_option("--origin", origin_text, "where raw output is assembled (default 0xC00000)")
      ->type_name("ADDRESS");
  app->add_flag("--disasm-syntax", options.disasm_syntax,
                "read the disassembler's text (as after '.syntax disasm'): negative one-word add/sub "
                "immediates and [%sp+N] offsets name the upper half of the 6-bit field, shifts take 0..15");
  const tavik::cli::Parsed parsed = tavik::cli::parse(*app, argc, argv);
  if (!parsed.go_on) return parsed.status;
  if (const std::string extra = tavik::cli::first_extra(*app); !extra.empty())
    return tavik::cli::usage_error(*app, "unexpected argument '" + extra + "'");
  if (sources.size() > 1) return tavik::cli::usage_error(*app, "unexpected argument '" + sources[1] + "'");
  if (sources.empty()) return tavik::cli::usage_error(*app, "no source given");
  source_path = sources[0];
  // The count catches `--origin ""`: its text is empty, yet it has to be parsed and refused
  // instead of leaving the default in force.
  const bool origin_given = !origin_text.empty() || app->count("--origin") > 0;
  if (origin_given && !parse_address(origin_text, origin)) {
    std::fprintf(stderr, "tavik-as: bad origin '%s'\n", origin_text.c_str());
    return 2;
  }
  // Tested after parsing, so a malformed origin is reported as such even without --raw.
  if (origin_given && !raw) {
    std::fputs("tavik-as: --origin applies to --raw output only (images start at 0xC00000)\n",
               stderr);
    return 2;
  }

  std::string text;
  if (source_path == "-") {
    if (!read_standard_input(text)) {
      std::fprintf(stderr, "tavik-as: standard input is larger than %llu MiB, more than this can be\n",
                   static_cast<unsigned long long>(tavik_as::kMaxSourceBytes >> 20));
      return 2;
    }
  } else {
    std::string error;
    if (!tavik::read_text_file(source_path, tavik_as::kMaxSourceBytes, text, error)) {
      std::fprintf(stderr, "tavik-as: cannot read '%s': %s\n", source_path.c_str(), error.c_str());
      return 2;
    }
  }

  const std::string shown = source_path == "-" ? "<stdin>" : source_path;
  // Has to be set before assembling, because program.listing is written out further down.
  options.listing = !listing_path.empty();
  options.file_name = shown;
  const std::string path = source_path == "-" ? "" : source_path;  // .include is relative to it
  const tavik_as::Program program =
      raw ? tavik_as::assemble(text, origin, path, options) : tavik_as::assemble_image(text, path, options);
  // Printed lines and warnings come out before the error check, so a source that fails still shows
  // them.
  for (const std::string& line : program.printed) std::printf("%s\n", line.c_str());
  // Redirected stdout is buffered and stderr is not; without the flush, warnings could land ahead
  // of the printed lines when both go to one place.
  std::fflush(stdout);
  std::fputs(program.warning_text(shown).c_str(), stderr);
  if (!program.ok()) {
    std::fputs(program.error_text(shown).c_str(), stderr);
    return 1;
  }

  std::vector<uint8_t> bytes;
  if (raw) {
    bytes = program.image;
  } else {
    try {
      // make_pfi throws for an empty program or one that runs past the flash: 0x200001 bytes from
      // 0xC00000 is one too many. That counts as a source error, hence status 1. Raw output does
      // not pass through these checks.
      bytes = tavik_as::make_pfi(program);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", shown.c_str(), e.what());
      return 1;
    }
  }
  if (output_path.empty()) output_path = default_output(source_path, raw);
  // All of them or none: a listing or map that cannot be written leaves the
  // old image in place too.
  std::vector<tavik::OutputFile> files{{output_path, std::string(bytes.begin(), bytes.end())}};
  // Runs parallel to `files`: each push to one needs a push to the other, or the clash message
  // below names the wrong option.
  std::vector<const char*> named{"-o"};  // the option that names each file
  if (!listing_path.empty()) {
    files.push_back({listing_path, program.listing});
    named.push_back("-l");
  }
  if (!map_path.empty()) {
    files.push_back({map_path, tavik_as::map_text(program, shown)});
    named.push_back("--map");
  }
  // Compares each pair once, before anything is written, since one output would otherwise replace
  // another. The default name takes part too: `prog.s -l prog.pfi` is refused as a clash of -o and
  // -l although -o was not given.
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = i + 1; j < files.size(); ++j) {
      if (same_file(files[i].path, files[j].path)) {
        std::fprintf(stderr, "tavik-as: %s and %s name the same file\n", named[i], named[j]);
        return 2;
      }
    }
  }
  std::string error;
  if (!tavik::write_files(files, error)) {
    std::fprintf(stderr, "tavik-as: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
