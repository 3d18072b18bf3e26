// fuzz_asm: arbitrary assembler sources, assembled in memory into an image,
// its map and its listing. .include and .incbin read a few fixed in-memory
// files through the assembler's file hook, never the file system.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/as/assembler.h"

using namespace tavik;

namespace {

bool ends_with(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool read_file(const std::string& path, std::string& bytes, std::string& error) {
  if (ends_with(path, "lib.inc")) {
    bytes = ".macro put v=1\n.byte \\v\n.endm\nK = 3\nlib: nop\n";
  } else if (ends_with(path, "self.inc")) {
    bytes = ".include \"self.inc\"\n";
  } else if (ends_with(path, "data.bin")) {
    bytes = std::string("\x01\x00\xFF\x7F", 4);
  } else {
    error = "No such file or directory";
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavik_as::Options options;
  options.read_file = read_file;
  options.include_dirs = {"inc"};
  options.listing = true;
  options.file_name = "fuzz.s";
  options.max_expanded_lines = 512;  // many inputs a second; the limit itself is tested
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const tavik_as::Program p = tavik_as::assemble_image(source, "fuzz.s", options);
  std::string text = p.error_text("fuzz.s") + p.warning_text("fuzz.s");
  if (p.ok()) {
    text += tavik_as::map_text(p, "fuzz.s");
    try {
      (void)tavik_as::make_pfi(p);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
