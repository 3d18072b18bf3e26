/*
 * Turns the assembler's text map into ordered containers and answers the debugger's questions from
 * them. parse() takes the text one line at a time, splits each line with fields_of() and files the
 * entry under its address, a label also under its name. It starts from empty containers and
 * empties them again on the first bad line, so the lookups see a whole map or nothing. The lookups
 * only search and change nothing; the pointers that some return point into the containers and end
 * with the next parse().
 */
#include "tools/dbg/symbol_map.h"

#include <fmt/format.h>

#include <vector>

#include "tools/common/numbers.h"

namespace tavik {

namespace {

std::vector<std::string_view> fields_of(std::string_view line, size_t max_fields) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size() && out.size() < max_fields) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Stopping at trailing blanks keeps empty fields out, so parse() may look at f[0][0] once it
    // knows f is not empty.
    if (i == line.size()) break;
    size_t j = i;
    if (out.size() + 1 == max_fields) {
      j = line.size();  // the last field takes the rest (file names may hold blanks)
      while (j > i && (line[j - 1] == ' ' || line[j - 1] == '\t')) --j;
    } else {
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    }
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// Addresses and line numbers as tavik-as writes them (0x hex), or decimal.
bool parse_number(std::string_view text, uint64_t limit, uint64_t& out) {
  return tavik::read_unsigned(text, 0, limit, tavik::kCStyle, out) == tavik::NumberError::kNone;
}

std::string_view base_name(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool SymbolMap::parse(std::string_view text, std::string& error) {
  labels_.clear();
  by_address_.clear();
  lines_.clear();
  int number = 0;
  auto fail = [&](const std::string& message) {
    error = fmt::format("line {}: {}", number, message);
    labels_.clear();
    by_address_.clear();
    lines_.clear();
    return false;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // For a last line without a newline this goes one past the text's size, which ends the loop.
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Without the cast, bytes from 0x80 up could be negative as char, and UTF-8 file names would
    // be refused.
    for (char c : line) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
        return fail("not a map (control characters)");
    }
    const std::vector<std::string_view> f = fields_of(line, 3);
    if (f.empty() || f[0][0] == '#') continue;
    uint64_t address = 0;
    if (f[0] == "label") {
      // The third field takes the rest of the line, so a blank inside it means there was a fourth
      // word.
      if (f.size() != 3 || f[2].find_first_of(" \t") != std::string_view::npos)
        return fail("expected 'label NAME ADDRESS'");
      if (!parse_number(f[2], UINT32_MAX, address)) return fail(fmt::format("bad address '{}'", f[2]));
      labels_[std::string(f[1])] = static_cast<uint32_t>(address);
      by_address_.emplace(static_cast<uint32_t>(address), std::string(f[1]));
    } else if (f[0] == "line") {
      if (f.size() != 3) return fail("expected 'line ADDRESS FILE:LINE'");
      if (!parse_number(f[1], UINT32_MAX, address)) return fail(fmt::format("bad address '{}'", f[1]));
      // The last colon divides file and number, so a path may hold colons itself: "C:/a.s:12"
      // gives "C:/a.s" and 12.
      const size_t colon = f[2].rfind(':');
      uint64_t n = 0;
      if (colon == std::string_view::npos || colon == 0 ||
          !parse_number(f[2].substr(colon + 1), INT32_MAX, n) || n == 0)
        return fail(fmt::format("expected FILE:LINE, not '{}'", f[2]));
      lines_[static_cast<uint32_t>(address)] = {std::string(f[2].substr(0, colon)), static_cast<int>(n)};
    } else {
      return fail(fmt::format("unknown entry '{}' (expected 'label' or 'line')", f[0]));
    }
  }
  return true;
}

std::optional<uint32_t> SymbolMap::label(const std::string& name) const {
  const auto it = labels_.find(name);
  if (it == labels_.end()) return std::nullopt;
  return it->second;
}

std::optional<uint32_t> SymbolMap::line_address(const std::string& file, int line) const {
  // An exact path first; a bare file name matches any path ending in it.
  std::optional<uint32_t> best;
  // The second pass runs only if no path matched exactly. It compares last components on both
  // sides, so "src/a.s" can also find "lib/a.s".
  for (const bool exact : {true, false}) {
    for (const auto& [address, loc] : lines_) {
      if (loc.line != line) continue;
      const bool match = exact ? loc.file == file : base_name(loc.file) == base_name(file);
      if (match && (!best || address < *best)) best = address;
    }
    if (best) return best;
  }
  return std::nullopt;
}

const SourceLocation* SymbolMap::location(uint32_t address) const {
  const auto it = lines_.find(address);
  return it == lines_.end() ? nullptr : &it->second;
}

const std::string* SymbolMap::label_at(uint32_t address) const {
  const auto it = by_address_.find(address);
  return it == by_address_.end() ? nullptr : &it->second;
}

std::string SymbolMap::describe(uint32_t address) const {
  // upper_bound() gives the first label beyond the address, so the entry before it is the nearest
  // at or below. With labels at 0x100 and 0x200, 0x212 steps back to 0x200 and gives that name
  // with "+0x12".
  auto it = by_address_.upper_bound(address);
  // Nothing lies at or below the address, or there are no labels; stepping back from begin() would
  // be undefined.
  if (it == by_address_.begin()) return "";
  --it;
  const uint32_t base = it->first;
  // The first name at that address.
  auto first = by_address_.lower_bound(base);
  const uint32_t offset = address - base;
  if (offset >= 0x10000) return "";
  return offset == 0 ? first->second : fmt::format("{}+0x{:X}", first->second, offset);
}

}  // namespace tavik
