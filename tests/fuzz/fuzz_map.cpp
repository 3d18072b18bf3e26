// Fuzz target: the debugger's reader of tavik-as maps (--map FILE). Any text
// either parses or fails with "line N: ..." and leaves the map empty; after a
// parse, every source line found by line_address maps back to that line, and
// the lookups of labels and addresses taken from the input are safe.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/dbg/symbol_map.h"

using namespace tavik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SymbolMap map;
  std::string error;
  if (!map.parse(text, error)) {
    if (error.rfind("line ", 0) != 0 || !map.empty()) std::abort();
    return 0;
  }
  // Probe with every word of the input as an address and every blank-separated
  // word as a label or file name.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t address;
    std::memcpy(&address, data + i, 4);
    (void)map.describe(address);
    (void)map.label_at(address);
    if (const SourceLocation* loc = map.location(address)) {
      const auto first = map.line_address(loc->file, loc->line);
      if (!first || *first > address) std::abort();
      const SourceLocation* back = map.location(*first);
      if (!back || back->line != loc->line) std::abort();
    }
  }
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find_first_of(" \t\n", at), text.size());
    const std::string word(text.substr(at, end - at));
    if (const auto a = map.label(word)) (void)map.describe(*a);
    (void)map.line_address(word, 1);
    at = end + 1;
  }
  return 0;
}
