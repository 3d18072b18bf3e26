// The symbol and line map a debugger reads: labels with their addresses and
// the source line of every instruction halfword, and the constants' values,
// one fact per line.
#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tools/as/assembler.h"

namespace tavik {

namespace tavik_as {

std::string map_text(const Program& program, std::string_view file_name) {
  std::string out = "# tavik-as map 1\n";
  std::vector<std::pair<uint32_t, std::string>> labels;
  for (const auto& [name, address] : program.labels) labels.emplace_back(address, name);
  std::stable_sort(labels.begin(), labels.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [address, name] : labels) out += fmt::format("label {} 0x{:06X}\n", name, address);
  for (const auto& [name, value] : program.constants) out += fmt::format("equ {} {}\n", name, value);
  for (const SourceLine& l : program.lines) {
    out += fmt::format("line 0x{:06X} {}:{}\n", l.address, l.file.empty() ? file_name : l.file, l.line);
  }
  return out;
}

}  // namespace tavik_as

}  // namespace tavik
