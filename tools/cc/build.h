// tavik-cc's pipeline: C files compiled by clang for rv32em/ilp32e, linked by
// ld.lld with picolibc and libgcc, translated (translate.h) and assembled with
// our assembly files by the tavik_as library into a .pfi image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

namespace tavik_cc {

struct Toolchain {
  std::string clang;     // clang-19 (or TAVIK_CLANG)
  std::string lld;       // ld.lld-19 (or TAVIK_LLD)
  std::string addr2line; // llvm-addr2line-19, optional: C lines in messages and -S -g
  std::string dwarfdump; // llvm-dwarfdump-19, optional: the variables' types in the map (-g)
  std::string picolibc;  // its rv32em/ilp32e libraries
  std::string picolibc_include;
  std::string libgcc;    // rv32em/ilp32e libgcc.a
  std::string runtime;   // samples/c: tavik.ld, tavik_crt.c, tavik.h
};

// Finds the tools and libraries; false with what is missing and how to install
// it in `error`.
bool find_toolchain(Toolchain& out, std::string& error);

struct BuildOptions {
  std::vector<std::string> inputs;  // .c, .s and .o (from -c) files
  std::string optimize = "-O2";
  bool debug = false;                // -g: C lines and variables in the map, C lines in -S
  std::vector<std::string> include_dirs;
  std::vector<std::string> defines;  // NAME or NAME=VALUE
  std::vector<std::string> cflags;   // passed to clang as they are (-W..., -std=..., -f...)
  uint32_t stack_size = 0x8000;
  std::string object_out;            // -c: compile the one C file to this object and stop
};

struct BuildResult {
  bool ok = false;
  std::string messages;           // clang's, the linker's and ours, as they should be shown
  std::string assembly;           // the translated program (-S)
  std::vector<uint8_t> image;     // the .pfi
  std::string map;                // tavik-as map of the image
};

// Runs the whole pipeline. `stop_at_assembly`: only as far as `assembly`.
BuildResult build(const Toolchain& tc, const BuildOptions& options, bool stop_at_assembly = false);

}  // namespace tavik_cc

}  // namespace tavik
