// Placeholder until the assembler lands.
#include "tools/as/assembler.h"

namespace tavik_as {
std::string Program::error_text(std::string_view) const { return {}; }
Program assemble(std::string_view, uint32_t origin) {
  Program p;
  p.origin = origin;
  p.errors.push_back({0, "assembler not built yet"});
  return p;
}
std::vector<uint8_t> make_pfi(const Program&, const PfiOptions&) { return {}; }
}  // namespace tavik_as
