// tavik-as: assembles a guest program into a .pfi image or raw bytes.
//
//   tavik-as prog.s [-o prog.pfi] [--map prog.map] [-l prog.lst] [-I DIR]... [--disasm-syntax]
//   tavik-as prog.s --raw [--origin 0xC00000] [-o prog.bin]
//
// Errors go to standard error as "prog.s:12: message"; the exit status is 1
// when the source has errors and 2 for usage or file problems.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/as/assembler.h"
#include "tools/common/files.h"

namespace {

void usage(std::FILE* to) {
  std::fputs(
      "usage: tavik-as SOURCE [-o OUTPUT] [--map FILE] [-l FILE] [-I DIR]... [--raw] [--origin ADDRESS]\n"
      "                [--disasm-syntax]\n"
      "  Assembles SOURCE (\"-\" reads standard input) into a .pfi image whose first\n"
      "  word is the reset vector (label 'start', else the first instruction).\n"
      "  -o OUTPUT         output file (default: SOURCE with .pfi, or .bin with --raw)\n"
      "  --map FILE        also write the labels and the source line of every\n"
      "                    instruction address, for tavik-dbg (format in the README)\n"
      "  -l FILE           also write a listing: address, words and bytes, source line\n"
      "  -I DIR            look for .include and .incbin files in DIR too (after the\n"
      "                    directory of the file that names them; repeatable)\n"
      "  --raw             write the assembled bytes alone, from the origin on\n"
      "  --origin ADDRESS  where raw output is assembled (default 0xC00000)\n"
      "  --disasm-syntax   read the disassembler's text (as after '.syntax disasm'):\n"
      "                    negative one-word add/sub immediates and [%sp+N] offsets\n"
      "                    name the upper half of the 6-bit field, shifts take 0..15\n",
      to);
}

bool parse_address(const char* text, uint32_t& out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-') return false;
  out = static_cast<uint32_t>(v);
  return true;
}

std::string default_output(const std::string& source, bool raw) {
  const std::string ext = raw ? ".bin" : ".pfi";
  if (source == "-") return std::string("out") + ext;
  const size_t slash = source.find_last_of('/');
  const size_t dot = source.find_last_of('.');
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
    if (text.size() > tavik_as::kMaxSourceBytes) return false;
  }
  return true;
}

// Whether two output paths land on one file (a device such as /dev/null
// takes any number of outputs).
bool same_file(const std::string& a, const std::string& b) {
  std::string error;
  const std::string ta = tavik::write_target(a, error), tb = tavik::write_target(b, error);
  if (ta.empty() || tb.empty() || tavik::path_kind(ta) == tavik::PathKind::kOther) return false;
  std::error_code ec;
  return std::filesystem::weakly_canonical(ta, ec) == std::filesystem::weakly_canonical(tb, ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::string source_path, output_path, map_path, listing_path;
  bool raw = false;
  uint32_t origin = 0xC00000;
  bool origin_given = false;
  tavik_as::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "-o" && i + 1 < argc) {
      output_path = argv[++i];
    } else if (arg == "--map" && i + 1 < argc) {
      map_path = argv[++i];
    } else if (arg == "-l" && i + 1 < argc) {
      listing_path = argv[++i];
    } else if (arg == "-I" && i + 1 < argc) {
      options.include_dirs.emplace_back(argv[++i]);
    } else if (arg.size() > 2 && arg.rfind("-I", 0) == 0) {
      options.include_dirs.push_back(arg.substr(2));
    } else if (arg == "--disasm-syntax") {
      options.disasm_syntax = true;
    } else if (arg == "--raw") {
      raw = true;
    } else if (arg == "--origin" && i + 1 < argc) {
      if (!parse_address(argv[++i], origin)) {
        std::fprintf(stderr, "tavik-as: bad origin '%s'\n", argv[i]);
        return 2;
      }
      origin_given = true;
    } else if ((arg.empty() || arg[0] != '-' || arg == "-") && source_path.empty()) {
      source_path = arg;
    } else {
      std::fprintf(stderr, "tavik-as: unexpected argument '%s'\n", arg.c_str());
      usage(stderr);
      return 2;
    }
  }
  if (source_path.empty()) {
    usage(stderr);
    return 2;
  }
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
  options.listing = !listing_path.empty();
  options.file_name = shown;
  const std::string path = source_path == "-" ? "" : source_path;  // .include is relative to it
  const tavik_as::Program program =
      raw ? tavik_as::assemble(text, origin, path, options) : tavik_as::assemble_image(text, path, options);
  for (const std::string& line : program.printed) std::printf("%s\n", line.c_str());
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
  std::vector<const char*> named{"-o"};  // the option that names each file
  if (!listing_path.empty()) {
    files.push_back({listing_path, program.listing});
    named.push_back("-l");
  }
  if (!map_path.empty()) {
    files.push_back({map_path, tavik_as::map_text(program, shown)});
    named.push_back("--map");
  }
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
