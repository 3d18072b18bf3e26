/*
 * Parses a 32-bit little-endian RISC-V ELF file held in memory into sections, symbols and
 * relocations. The steps follow their dependencies: header checks, section headers, section names,
 * the first symbol table, then the relocations, whose symbol indices are checked against that
 * table. A failure returns false at once with `error` set, leaving in `out` whatever was read so
 * far.
 */
#include "tools/cc/elf.h"

#include <cstring>

namespace tavik {

namespace tavik_cc {

namespace {

// Copies with memcpy because a field may lie at an unaligned address. Nothing is bounds-checked
// here: the caller must know that the bytes exist.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

}  // namespace

// Undefined entries are passed over, so a mere reference does not hide a definition. The pointer
// aims into `symbols` and is good only until that vector changes.
const ElfSymbol* Elf::find(const std::string& name) const {
  for (const ElfSymbol& s : symbols) {
    if (s.name == name && !s.undefined()) return &s;
  }
  return nullptr;
}

bool read_elf(std::vector<uint8_t> bytes, Elf& out, std::string& error) {
  out = Elf{};
  out.bytes = std::move(bytes);
  const auto& b = out.bytes;
  if (b.size() < 52 || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0 || b[4] != 1 || b[5] != 1) {
    error = "not a 32-bit little-endian ELF file";
    return false;
  }
  if (u16(b, 18) != 243) {
    error = "not a RISC-V program";
    return false;
  }
  out.entry = u32(b, 24);
  const uint32_t shoff = u32(b, 32);
  const uint16_t shentsize = u16(b, 46), shnum = u16(b, 48), shstrndx = u16(b, 50);
  // Added in 64 bits so that a large offset cannot wrap: 0xFFFFFFF0 plus two headers (80 bytes)
  // would come to 0x40 in 32 bits. The last test also rejects an empty table.
  if (shentsize != 40 || uint64_t{shoff} + uint64_t{shnum} * 40 > b.size() || shstrndx >= shnum) {
    error = "damaged section table";
    return false;
  }
  for (unsigned i = 0; i < shnum; ++i) {
    const size_t at = shoff + 40 * i;
    ElfSection s;
    s.type = u32(b, at + 4);
    s.flags = u32(b, at + 8);
    s.addr = u32(b, at + 12);
    s.offset = u32(b, at + 16);
    s.size = u32(b, at + 20);
    s.link = u32(b, at + 24);
    s.info = u32(b, at + 28);
    s.entsize = u32(b, at + 36);
    s.name = std::to_string(u32(b, at));  // resolved below
    // A NOBITS section (type 8) takes no space in the file, so its range is not held against the
    // file's size.
    if (s.type != 8 && uint64_t{s.offset} + s.size > b.size()) {
      error = "damaged section";
      return false;
    }
    out.sections.push_back(s);
  }
  auto str = [&](const ElfSection& tab, uint32_t off) -> std::string {
    if (off >= tab.size) return {};
    const char* p = reinterpret_cast<const char*>(b.data() + tab.offset + off);
    return std::string(p, strnlen(p, tab.size - off));
  };
  const ElfSection shstr = out.sections[shstrndx];
  for (ElfSection& s : out.sections) s.name = str(shstr, static_cast<uint32_t>(std::stoul(s.name)));
  for (const ElfSection& s : out.sections) {
    if (s.type != 2) continue;  // SHT_SYMTAB
    if (s.link >= out.sections.size()) break;
    const ElfSection& strtab = out.sections[s.link];
    for (uint32_t at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
      ElfSymbol sym;
      sym.name = str(strtab, u32(b, at));
      sym.value = u32(b, at + 4);
      sym.size = u32(b, at + 8);
      sym.type = b[at + 12] & 15;
      sym.bind = b[at + 12] >> 4;
      sym.shndx = u16(b, at + 14);
      out.symbols.push_back(sym);
    }
    break;
  }
  for (const ElfSection& s : out.sections) {
    if (s.type != 4) continue;  // SHT_RELA
    if (s.info >= out.sections.size() || !out.sections[s.info].alloc()) continue;
    auto& list = out.relocs[s.info];
    for (uint32_t at = s.offset; at + 12 <= s.offset + s.size; at += 12) {
      ElfReloc r;
      r.offset = u32(b, at);
      const uint32_t info = u32(b, at + 4);
      // An info word of 0x00000513 splits into type 0x13 (19, kCallPlt) and symbol 5.
      r.type = info & 0xFF;
      r.symbol = info >> 8;
      r.addend = static_cast<int32_t>(u32(b, at + 8));
      if (r.symbol >= out.symbols.size()) {
        error = "damaged relocation";
        return false;
      }
      list.push_back(r);
    }
  }
  return true;
}

}  // namespace tavik_cc

}  // namespace tavik
