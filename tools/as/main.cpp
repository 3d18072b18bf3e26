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
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/as/assembler.h"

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
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(source_path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "tavik-as: cannot read '%s': %s\n", source_path.c_str(),
                   std::strerror(errno));
      return 2;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
  }

  const std::string shown = source_path == "-" ? "<stdin>" : source_path;
  options.listing = !listing_path.empty();
  options.file_name = shown;
  const std::string path = source_path == "-" ? "" : source_path;  // .include is relative to it
  const tavik_as::Program program =
      raw ? tavik_as::assemble(text, origin, path, options) : tavik_as::assemble_image(text, path, options);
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
  std::ofstream out(output_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "tavik-as: cannot write '%s'\n", output_path.c_str());
    return 2;
  }
  if (!listing_path.empty()) {
    std::ofstream listing(listing_path, std::ios::binary | std::ios::trunc);
    listing << program.listing;
    listing.close();
    if (!listing) {
      std::fprintf(stderr, "tavik-as: cannot write '%s'\n", listing_path.c_str());
      return 2;
    }
  }
  if (!map_path.empty()) {
    std::ofstream map(map_path, std::ios::binary | std::ios::trunc);
    map << tavik_as::map_text(program, shown);
    map.close();
    if (!map) {
      std::fprintf(stderr, "tavik-as: cannot write '%s'\n", map_path.c_str());
      return 2;
    }
  }
  return 0;
}
