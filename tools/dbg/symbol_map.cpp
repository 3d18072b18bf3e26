/*
 * Reads a map text line by line into sorted tables and answers the debugger's lookups from them.
 * SymbolMap::parse splits a line into blank-separated views, checks them with the small parse_
 * helpers and copies what it keeps, so the text need not outlive the call. Lookups by nearest
 * address step back from upper_bound to an entry at or below the address; file lookups try the
 * exact path before the bare name. Pointers handed out lead into the tables, so they hold only
 * until the next parse, which clears them.
 */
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
  // Callers narrow the 64-bit result right afterwards, so `limit` has to fit the type they cast
  // to.
  return tavik::read_unsigned(text, 0, limit, tavik::kCStyle, out) == tavik::NumberError::kNone;
}

// Only '/' separates: `src/a.c` gives `a.c`, and a path without a slash comes back whole.
std::string_view base_name(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool parse_signed(std::string_view text, int64_t& out) {
  return tavik::read_signed(text, INT64_MIN, INT64_MAX, tavik::kCStyle, out) == tavik::NumberError::kNone;
}

// Indexed by ValueClass in both directions, by parse_class and value_class_name, so the order must
// stay that of the enum.
constexpr const char* kClassNames[] = {"signed", "unsigned", "float", "bool", "enum",
                                       "pointer", "struct", "union", "array", "other"};

bool parse_class(std::string_view text, ValueClass& out) {
  for (size_t i = 0; i < std::size(kClassNames); ++i) {
    if (text == kClassNames[i]) {
      out = static_cast<ValueClass>(i);
      return true;
    }
  }
  return false;
}

bool is_name(std::string_view s) {
  return !s.empty() && s.find_first_of(" \t") == std::string_view::npos;
}

// `sp+N`, `sp-N`, `r6+N`, `r6-N` (N up to 0xFFFF) after `base`.
bool parse_offset(std::string_view text, std::string_view base, int32_t& out) {
  // The two extra characters are the sign and at least one digit, which also keeps
  // text[base.size()] in range. `sp+16` gives 16 and `r6-8` gives -8. `out` is written only on
  // success, so parse_frame can try `sp` and then `r6` on the same field.
  if (text.size() < base.size() + 2 || text.substr(0, base.size()) != base) return false;
  const char sign = text[base.size()];
  uint64_t n = 0;
  if ((sign != '+' && sign != '-') || !parse_number(text.substr(base.size() + 1), 0xFFFF, n)) return false;
  out = sign == '+' ? static_cast<int32_t>(n) : -static_cast<int32_t>(n);
  return true;
}

// frame START END CFA RA
bool parse_frame(const std::vector<std::string_view>& f, FrameShape& shape) {
  // Reads f[1] to f[4] without looking at the size: the caller must have checked for five fields.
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
  // `cfa-4` parses as -4 and is stored as ra_at = 4, a distance down from the CFA. `cfa+4` and
  // `cfa-0` are refused.
  if (!parse_offset(f[4], "cfa", offset) || offset >= 0) return false;
  shape.ra_at = -offset;
  return true;
}

}  // namespace

const char* value_class_name(ValueClass c) { return kClassNames[static_cast<size_t>(c)]; }

// Compares whole paths, so `.pos` does not find `.pos.x`. If a path was listed twice, the first
// one is returned.
const VariableField* Variable::field(std::string_view path) const {
  for (const VariableField& f : fields) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

bool SymbolMap::parse(std::string_view text, std::string& error) {
  labels_.clear();
  by_address_.clear();
  lines_.clear();
  constants_.clear();
  variables_.clear();
  frames_.clear();
  int number = 0;
  // Takes `number` by reference, so the message names the line being read at the time of the call.
  // The tables may be half filled by then; clearing them means a caller never sees part of a map.
  auto fail = [&](const std::string& message) {
    error = fmt::format("line {}: {}", number, message);
    labels_.clear();
    by_address_.clear();
    lines_.clear();
    constants_.clear();
    variables_.clear();
    frames_.clear();
    return false;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline still counts. `at` then becomes text.size() + 1, which ends
    // the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    // Must come before the control character check, which would otherwise refuse maps with CR LF
    // line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 file names, would be
    // negative and look like control characters.
    for (char c : line) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
        return fail("not a map (control characters)");
    }
    // Three fields do for label, line and equ, whose last field takes the rest of the line. The
    // longer entries are split again below with their own limits.
    std::vector<std::string_view> f = fields_of(line, 3);
    if (f.empty() || f[0][0] == '#') continue;
    if (f[0] == "var" || f[0] == "field") f = fields_of(line, f[0] == "var" ? 6 : 5);
    uint64_t address = 0;
    if (f[0] == "frame") {
      // Six are asked for though five are wanted, so that surplus text shows up as a sixth field
      // and fails the count.
      f = fields_of(line, 6);
      FrameShape shape;
      if (f.size() != 5 || !parse_frame(f, shape)) return fail("expected 'frame START END sp|r6+N r0|cfa-K'");
      if (shape.end <= shape.start) return fail("a frame's END must be above its START");
      // The stored ranges are disjoint, so only the two neighbours can collide: the first frame
      // starting at or after START, and the one before it. Ranges are half open, so [0x100, 0x102)
      // and [0x102, 0x106) may touch. A repeated START is refused too.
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
      // A name listed twice keeps its last address here, while by_address_ keeps both entries.
      // Names sharing an address stay there in map order, which describe and function_at rely on
      // to find the first.
      labels_[std::string(f[1])] = static_cast<uint32_t>(address);
      by_address_.emplace(static_cast<uint32_t>(address), std::string(f[1]));
    } else if (f[0] == "line") {
      if (f.size() != 3) return fail("expected 'line ADDRESS FILE:LINE'");
      if (!parse_number(f[1], UINT32_MAX, address)) return fail(fmt::format("bad address '{}'", f[1]));
      // The last colon splits the field, so the file name may hold colons itself. A later entry
      // for the same address replaces the earlier one.
      const size_t colon = f[2].rfind(':');
      uint64_t n = 0;
      if (colon == std::string_view::npos || colon == 0 ||
          !parse_number(f[2].substr(colon + 1), INT32_MAX, n) || n == 0)
        return fail(fmt::format("expected FILE:LINE, not '{}'", f[2]));
      lines_[static_cast<uint32_t>(address)] = {std::string(f[2].substr(0, colon)), static_cast<int>(n)};
    } else if (f[0] == "equ") {
      int64_t value = 0;
      if (f.size() != 3 || !is_name(f[1])) return fail("expected 'equ NAME VALUE'");
      if (!parse_signed(f[2], value)) return fail(fmt::format("bad value '{}'", f[2]));
      constants_[std::string(f[1])] = value;
    } else if (f[0] == "var") {
      Variable v;
      uint64_t size = 0;
      // Five fields make a global and six a static variable, whose file name may hold blanks.
      if (f.size() < 5) return fail("expected 'var NAME ADDRESS SIZE CLASS [FILE]'");
      if (!parse_number(f[2], UINT32_MAX, address)) return fail(fmt::format("bad address '{}'", f[2]));
      if (!parse_number(f[3], UINT32_MAX, size)) return fail(fmt::format("bad size '{}'", f[3]));
      if (!parse_class(f[4], v.cls)) return fail(fmt::format("unknown class '{}'", f[4]));
      v.name = std::string(f[1]);
      v.address = static_cast<uint32_t>(address);
      v.size = static_cast<uint32_t>(size);
      if (f.size() == 6) v.file = std::string(f[5]);
      variables_.push_back(std::move(v));
    } else if (f[0] == "field") {
      VariableField field;
      uint64_t offset = 0, size = 0;
      if (f.size() != 5 || (f[1][0] != '.' && f[1][0] != '['))
        return fail("expected 'field PATH OFFSET SIZE CLASS'");
      if (variables_.empty()) return fail("a field before any var");
      if (!parse_number(f[2], UINT32_MAX, offset)) return fail(fmt::format("bad offset '{}'", f[2]));
      if (!parse_number(f[3], UINT32_MAX, size)) return fail(fmt::format("bad size '{}'", f[3]));
      if (!parse_class(f[4], field.cls)) return fail(fmt::format("unknown class '{}'", f[4]));
      field.path = std::string(f[1]);
      field.offset = static_cast<uint32_t>(offset);
      field.size = static_cast<uint32_t>(size);
      // A field belongs to the var read last, so the order of the lines in the map carries
      // meaning.
      variables_.back().fields.push_back(std::move(field));
    } else {
      return fail(fmt::format("unknown entry '{}' (expected label, line, equ, var, field or frame)", f[0]));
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
  // The bare name pass runs only if no exact path matched, so an exact match is not mixed with a
  // file of the same name elsewhere. Bare names can match several files; the lowest address among
  // them wins.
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

std::optional<std::pair<int, uint32_t>> SymbolMap::line_or_next(const std::string& file, int line) const {
  // Settles on one path first, so the search for a later line cannot drift into another file of
  // the same name.
  const std::string path = file_path(file);
  if (path.empty()) return std::nullopt;
  std::optional<std::pair<int, uint32_t>> best;
  for (const auto& [address, loc] : lines_) {
    if (loc.file != path || loc.line < line || loc.line > line + 100) continue;
    if (!best || std::pair{loc.line, address} < *best) best = std::pair{loc.line, address};
  }
  return best;
}

std::string SymbolMap::file_path(const std::string& file) const {
  for (const bool exact : {true, false}) {
    // lines_ is sorted by address, so if several paths share a bare name, the one with the lowest
    // address is taken.
    for (const auto& [address, loc] : lines_) {
      if (exact ? loc.file == file : base_name(loc.file) == base_name(file)) return loc.file;
    }
  }
  return "";
}

std::optional<int64_t> SymbolMap::constant(const std::string& name) const {
  const auto it = constants_.find(name);
  if (it == constants_.end()) return std::nullopt;
  return it->second;
}

std::vector<const Variable*> SymbolMap::variables(const std::string& name) const {
  std::vector<const Variable*> out;
  // `a.c::count` looks for `count` in a.c. `::count` leaves the file empty, which equals the empty
  // file of a global, so it picks the global one.
  const size_t colons = name.rfind("::");
  if (colons != std::string::npos) {
    const std::string file = name.substr(0, colons);
    const std::string bare = name.substr(colons + 2);
    // A bare file name can fit files in several directories, so more than one variable may come
    // back.
    for (const bool exact : {true, false}) {
      for (const Variable& v : variables_) {
        if (v.name != bare) continue;
        if (exact ? v.file == file : base_name(v.file) == base_name(file)) out.push_back(&v);
      }
      if (!out.empty()) return out;
    }
    return out;
  }
  // A global hides static variables of the same name: it is returned alone.
  for (const Variable& v : variables_) {
    if (v.name == name && v.file.empty()) return {&v};
  }
  for (const Variable& v : variables_) {
    if (v.name == name) out.push_back(&v);
  }
  return out;
}

// Matches the exact address only; one inside an instruction finds nothing.
const SourceLocation* SymbolMap::location(uint32_t address) const {
  const auto it = lines_.find(address);
  return it == lines_.end() ? nullptr : &it->second;
}

const std::string* SymbolMap::label_at(uint32_t address) const {
  const auto it = by_address_.find(address);
  return it == by_address_.end() ? nullptr : &it->second;
}

std::string SymbolMap::describe(uint32_t address) const {
  // The entry before upper_bound is the nearest label at or below the address; if there is none,
  // the result is empty.
  auto it = by_address_.upper_bound(address);
  if (it == by_address_.begin()) return "";
  --it;
  // tavik-cc's branch targets (L_ and eight hex digits, the C code's linked
  // address) name no function: the function's own label goes first.
  const auto internal = [](const std::string& name) {
    return name.size() == 10 && name.rfind("L_", 0) == 0 &&
           name.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos;
  };
  // Steps down past branch targets to a real name. With `main` at 0x1000 and `L_00001010` at
  // 0x1010, address 0x1014 becomes `main+0x14`. If only branch targets are met, `it` stays on the
  // nearest one.
  auto named = it;
  while (internal(named->second) && named != by_address_.begin() && address - named->first < 0x10000) --named;
  if (!internal(named->second)) it = named;
  const uint32_t base = it->first;
  // The first name at that address.
  auto first = by_address_.lower_bound(base);
  const uint32_t offset = address - base;
  if (offset >= 0x10000) return "";
  return offset == 0 ? first->second : fmt::format("{}+0x{:X}", first->second, offset);
}

const FrameShape* SymbolMap::frame_at(uint32_t address) const {
  // Since frames do not overlap, only the last one starting at or below the address can cover it.
  // The END test catches gaps between frames.
  auto it = frames_.upper_bound(address);
  if (it == frames_.begin()) return nullptr;
  --it;
  return address < it->second.end ? &it->second : nullptr;
}

bool SymbolMap::local_label(std::string_view name) {
  if (name.find('.') != std::string_view::npos || name.find('@') != std::string_view::npos) return true;
  // The rest after the prefix must be one or more digits or capitals A to F, of any length.
  // `L_END_1F` needs its own prefix, as the `N` and `_` in `END_1F` would fail the test after
  // `L_`.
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
    // Tested at each step down, so a long run of local labels ends the search once it is 1 MiB
    // away.
    if (address - it->first >= 0x100000) return std::nullopt;
    // The scan for the first name below cannot run past this address: it stops at this entry at
    // the latest, which is known not to be local.
    if (local_label(it->second)) continue;
    // The first name the map lists at that address that is not local.
    auto first = by_address_.lower_bound(it->first);
    while (local_label(first->second)) ++first;
    return std::make_pair(first->first, first->second);
  }
  return std::nullopt;
}

}  // namespace tavik
