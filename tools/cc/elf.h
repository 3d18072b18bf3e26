// A reader of the linked 32-bit little-endian RISC-V executables tavik-cc
// translates: sections, symbols and the relocations ld.lld keeps with
// --emit-relocs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavik {

namespace tavik_cc {

struct ElfSection {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t addr = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t entsize = 0;
  bool alloc() const { return (flags & 2u) != 0; }
  bool exec() const { return (flags & 4u) != 0; }
  bool nobits() const { return type == 8; }
};

struct ElfSymbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t type = 0;   // 0 none, 1 object, 2 func, 3 section, 4 file, 6 TLS
  uint8_t bind = 0;   // 0 local, 1 global, 2 weak
  uint16_t shndx = 0; // 0: undefined
  bool undefined() const { return shndx == 0; }
};

struct ElfReloc {
  uint32_t offset = 0;  // the address it applies to
  uint32_t type = 0;
  uint32_t symbol = 0;  // index into symbols
  int32_t addend = 0;
};

// R_RISCV_* numbers the translator meets.
enum RelocType : uint32_t {
  kR32 = 1,
  kBranch = 16,
  kJal = 17,
  kCall = 18,
  kCallPlt = 19,
  kPcrelHi20 = 23,
  kPcrelLo12I = 24,
  kPcrelLo12S = 25,
  kHi20 = 26,
  kLo12I = 27,
  kLo12S = 28,
  kTprelHi20 = 29,
  kTprelLo12I = 30,
  kTprelLo12S = 31,
  kTprelAdd = 32,
  kAdd32 = 35,
  kSub32 = 39,
  kAlign = 43,
  kRelax = 51,
};

struct Elf {
  std::vector<uint8_t> bytes;
  std::vector<ElfSection> sections;
  std::vector<ElfSymbol> symbols;
  // Relocations of each allocated section, by section index.
  std::map<uint32_t, std::vector<ElfReloc>> relocs;
  uint32_t entry = 0;

  // The section's bytes (nothing for NOBITS).
  const uint8_t* data(const ElfSection& s) const { return bytes.data() + s.offset; }
  const ElfSymbol* find(const std::string& name) const;
};

// Reads an executable; false with the reason in `error`.
bool read_elf(std::vector<uint8_t> bytes, Elf& out, std::string& error);

}  // namespace tavik_cc

}  // namespace tavik
