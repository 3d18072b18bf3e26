// The assembler's map (tavik-as --map): labels and the source line of every
// instruction address, read for the debugger.
//
//   # tavik-as map 1
//   label NAME 0xADDRESS
//   line 0xADDRESS FILE:LINE
//
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavik {

struct SourceLocation {
  std::string file;
  int line = 0;
};

class SymbolMap {
 public:
  // Replaces the map with the text's. False with `error` ("line 3: ...") on a
  // bad line; the map is then left empty.
  bool parse(std::string_view text, std::string& error);
  bool empty() const { return labels_.empty() && lines_.empty(); }

  std::optional<uint32_t> label(const std::string& name) const;
  // The lowest instruction address of a source line; `file` may be the path
  // as written in the map or just its last component.
  std::optional<uint32_t> line_address(const std::string& file, int line) const;
  // The source line of an instruction address.
  const SourceLocation* location(uint32_t address) const;
  // The label at exactly this address (the first the map lists), or nullptr.
  const std::string* label_at(uint32_t address) const;
  // "name" or "name+0x12" for the nearest label at or below `address` (within
  // 64 KiB), or "".
  std::string describe(uint32_t address) const;

 private:
  std::map<std::string, uint32_t> labels_;
  std::multimap<uint32_t, std::string> by_address_;
  std::map<uint32_t, SourceLocation> lines_;
};

}  // namespace tavik
