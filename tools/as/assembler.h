// The guest assembler: assembly text in the disassembler's syntax -> machine code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavik_as {

struct Error {
  int line = 0;          // 1-based source line
  std::string message;   // "unknown mnemonic 'foo'", "immediate out of range", ...
};

struct Program {
  uint32_t origin = 0;                      // address of image[0]
  std::vector<uint8_t> image;               // bytes from origin to the highest byte emitted
  std::map<std::string, uint32_t> labels;   // label -> address
  std::vector<Error> errors;                // empty when assembly succeeded
  bool ok() const { return errors.empty(); }
  // "prog.s:12: message" lines, one per error.
  std::string error_text(std::string_view file_name = "<input>") const;
};

// Assembles `source` with the location counter starting at `origin`.
Program assemble(std::string_view source, uint32_t origin = 0xC00000);

struct PfiOptions {
  uint32_t sram_base = 0x100000;
  uint32_t sram_limit = 0x140000;  // 256 KiB of SRAM
  uint32_t pffs_end = 0;           // 0: 0xC00000 + the flash bytes, rounded up to 512 KiB
  uint32_t sys_clock = 24000000;
  uint16_t hard_ver = 0x0100;
  uint16_t bios_ver = 0x0100;
};

// Wraps a program assembled at 0xC00000 into a .pfi image. The word at
// 0xC00000 is the reset vector.
std::vector<uint8_t> make_pfi(const Program& program, const PfiOptions& options = {});

}  // namespace tavik_as
