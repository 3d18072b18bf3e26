#include "tools/dbg/symbol_map.h"

#include <fmt/format.h>

#include <iterator>
#include <vector>

#include "tools/common/numbers.h"

namespace tavik {

namespace {

std::vector<std::string_view> fields_of(std::string_view line, size_t max_fields) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size() && out.size() < max_fields) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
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

// `sp+N`, `sp-N`, `r6+N`, `r6-N` (N up to 0xFFFF) after `base`.
bool parse_offset(std::string_view text, std::string_view base, int32_t& out) {
  if (text.size() < base.size() + 2 || text.substr(0, base.size()) != base) return false;
  const char sign = text[base.size()];
  uint64_t n = 0;
  if ((sign != '+' && sign != '-') || !parse_number(text.substr(base.size() + 1), 0xFFFF, n)) return false;
  out = sign == '+' ? static_cast<int32_t>(n) : -static_cast<int32_t>(n);
  return true;
}

// frame START END CFA RA
bool parse_frame(const std::vector<std::string_view>& f, FrameShape& shape) {
  uint64_t start = 0, end = 0;
  if (!parse_number(f[1], UINT32_MAX, start) || !parse_number(f[2], UINT32_MAX, end)) return false;
  shape.start = static_cast<uint32_t>(start);
  shape.end = static_cast<uint32_t>(end);
  if (parse_offset(f[3], "sp", shape.cfa)) {
    shape.cfa_from_r6 = false;
  } else if (parse_offset(f[3], "r6", shape.cfa)) {
    shape.cfa_from_r6 = true;
  } else {
    return false;
  }
  if (f[4] == "r0") {
    shape.ra_in_r0 = true;
    return true;
  }
  shape.ra_in_r0 = false;
  int32_t offset = 0;  // cfa-K only: the address is below the caller's stack top
  if (!parse_offset(f[4], "cfa", offset) || offset >= 0) return false;
  shape.ra_at = -offset;
  return true;
}

}  // namespace

bool SymbolMap::parse(std::string_view text, std::string& error) {
  labels_.clear();
  by_address_.clear();
  lines_.clear();
  frames_.clear();
  int number = 0;
  auto fail = [&](const std::string& message) {
    error = fmt::format("line {}: {}", number, message);
    labels_.clear();
    by_address_.clear();
    lines_.clear();
    frames_.clear();
    return false;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (char c : line) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
        return fail("not a map (control characters)");
    }
    std::vector<std::string_view> f = fields_of(line, 3);
    if (f.empty() || f[0][0] == '#') continue;
    uint64_t address = 0;
    if (f[0] == "frame") {
      f = fields_of(line, 6);
      FrameShape shape;
      if (f.size() != 5 || !parse_frame(f, shape)) return fail("expected 'frame START END sp|r6+N r0|cfa-K'");
      if (shape.end <= shape.start) return fail("a frame's END must be above its START");
      auto next = frames_.lower_bound(shape.start);
      if ((next != frames_.end() && next->first < shape.end) ||
          (next != frames_.begin() && std::prev(next)->second.end > shape.start))
        return fail("a frame range overlaps another");
      frames_[shape.start] = shape;
      continue;
    }
    if (f[0] == "label") {
      if (f.size() != 3 || f[2].find_first_of(" \t") != std::string_view::npos)
        return fail("expected 'label NAME ADDRESS'");
      if (!parse_number(f[2], UINT32_MAX, address)) return fail(fmt::format("bad address '{}'", f[2]));
      labels_[std::string(f[1])] = static_cast<uint32_t>(address);
      by_address_.emplace(static_cast<uint32_t>(address), std::string(f[1]));
    } else if (f[0] == "line") {
      if (f.size() != 3) return fail("expected 'line ADDRESS FILE:LINE'");
      if (!parse_number(f[1], UINT32_MAX, address)) return fail(fmt::format("bad address '{}'", f[1]));
      const size_t colon = f[2].rfind(':');
      uint64_t n = 0;
      if (colon == std::string_view::npos || colon == 0 ||
          !parse_number(f[2].substr(colon + 1), INT32_MAX, n) || n == 0)
        return fail(fmt::format("expected FILE:LINE, not '{}'", f[2]));
      lines_[static_cast<uint32_t>(address)] = {std::string(f[2].substr(0, colon)), static_cast<int>(n)};
    } else {
      return fail(fmt::format("unknown entry '{}' (expected 'label', 'line' or 'frame')", f[0]));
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
  auto it = by_address_.upper_bound(address);
  if (it == by_address_.begin()) return "";
  --it;
  const uint32_t base = it->first;
  // The first name at that address.
  auto first = by_address_.lower_bound(base);
  const uint32_t offset = address - base;
  if (offset >= 0x10000) return "";
  return offset == 0 ? first->second : fmt::format("{}+0x{:X}", first->second, offset);
}

const FrameShape* SymbolMap::frame_at(uint32_t address) const {
  auto it = frames_.upper_bound(address);
  if (it == frames_.begin()) return nullptr;
  --it;
  return address < it->second.end ? &it->second : nullptr;
}

bool SymbolMap::local_label(std::string_view name) {
  if (name.find('.') != std::string_view::npos || name.find('@') != std::string_view::npos) return true;
  for (std::string_view prefix : {"L_END_", "L_"}) {
    if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) continue;
    if (name.substr(prefix.size()).find_first_not_of("0123456789ABCDEF") == std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::pair<uint32_t, std::string>> SymbolMap::function_at(uint32_t address) const {
  auto it = by_address_.upper_bound(address);
  while (it != by_address_.begin()) {
    --it;
    if (address - it->first >= 0x100000) return std::nullopt;
    if (local_label(it->second)) continue;
    // The first name the map lists at that address that is not local.
    auto first = by_address_.lower_bound(it->first);
    while (local_label(first->second)) ++first;
    return std::make_pair(first->first, first->second);
  }
  return std::nullopt;
}

}  // namespace tavik
