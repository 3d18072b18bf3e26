/*
 * Writes the map's var and field lines by joining two sources: the ELF symbol table gives names,
 * addresses and sizes, and the text printed by llvm-dwarfdump gives types. DebugInfo parses that
 * text once into a flat list of entries that refer to each other by index, and Writer walks a type
 * from there, appending lines to the shared output string. variable_map_lines goes through the
 * symbols in table order, which matters because a file symbol applies to the local symbols after
 * it. With an empty dump the variables are still listed, with class "other" and no fields.
 */
#include "tools/cc/debug_info.h"

#include <fmt/format.h>

#include <map>
#include <vector>

namespace tavik {

namespace tavik_cc {

namespace {

// One entry of the debug information: its tag, attributes (the text between
// the parentheses llvm-dwarfdump prints) and children.
struct Die {
  std::string tag;
  std::map<std::string, std::string> attrs;
  // An index into the list of entries, -1 at the top level. Indices stay valid while the list
  // grows, where pointers would not.
  int parent = -1;
  std::vector<int> children;

  // Null when the attribute is absent; number(), string_of() and reference() accept that, so
  // lookups can be nested without a test. The pointer is good as long as the entry lives.
  const std::string* attr(const char* name) const {
    const auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
  }
};

class DebugInfo {
 public:
  // The names and values kept are copied, so `text` need only live through the constructor.
  explicit DebugInfo(std::string_view text) { read(text); }

  // A named variable with a static address: its entry, else -1. `function`
  // is "" for a variable of a file's scope, else the function it is declared in.
  int find(const std::string& name, const std::string& file, const std::string& function, bool external) const {
    for (int i = 0; i < static_cast<int>(dies_.size()); ++i) {
      const Die& d = dies_[static_cast<size_t>(i)];
      if (d.tag != "DW_TAG_variable" || string_of(d.attr("DW_AT_name")) != name) continue;
      const std::string* where = d.attr("DW_AT_location");
      // Variables on the stack and mere declarations have no DW_OP_addr location and are passed
      // over, as are entries without a type.
      if (!where || where->find("DW_OP_addr") == std::string::npos || !d.attr("DW_AT_type")) continue;
      if (external) {
        // An external name means one variable in the whole linked program, so the file and
        // function are not compared.
        if (d.attr("DW_AT_external")) return i;
        continue;
      }
      if (d.attr("DW_AT_external")) continue;
      // Statics of the same name in different files are told apart here. The unit's name may hold
      // a path, so only its last part is compared: "/a/x.c" matches "x.c".
      if (!file.empty() && base_name(string_of(dies_[static_cast<size_t>(unit_of(i))].attr("DW_AT_name"))) != file)
        continue;
      if (function_of(i) == function) return i;
    }
    return -1;
  }

  // The type of entry `i`, through typedefs and qualifiers; -1 when unknown.
  int type_of(int i) const {
    // Follows the type reference of a variable or member, or the element type of an array. For a
    // typedef of const int it goes from the typedef through the const entry to the base type. The
    // hop limit ends the walk even if the references form a circle.
    int t = reference(dies_[static_cast<size_t>(i)].attr("DW_AT_type"));
    for (int hops = 0; t >= 0 && hops < 32; ++hops) {
      const std::string& tag = dies_[static_cast<size_t>(t)].tag;
      if (tag != "DW_TAG_typedef" && tag != "DW_TAG_const_type" && tag != "DW_TAG_volatile_type" &&
          tag != "DW_TAG_restrict_type" && tag != "DW_TAG_atomic_type")
        return t;
      t = reference(dies_[static_cast<size_t>(t)].attr("DW_AT_type"));
    }
    return -1;
  }

  const Die& die(int i) const { return dies_[static_cast<size_t>(i)]; }

  static uint64_t number(const std::string* text) {
    if (!text) return 0;
    // Base 0 lets strtoull read both "0x10" and "16". A missing attribute counts as 0.
    return std::strtoull(text->c_str(), nullptr, 0);
  }
  static std::string string_of(const std::string* text) {
    if (!text || text->size() < 2 || text->front() != '"') return "";
    // Takes what stands between the first two quotes; text that does not begin with a quote gives
    // "".
    return text->substr(1, text->find('"', 1) - 1);
  }
  static std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

 private:
  void read(std::string_view text) {
    std::vector<std::pair<size_t, int>> open;  // (indentation, entry) of the enclosing entries
    int current = -1;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(at, end - at);
      at = end + 1;
      if (line.rfind("0x", 0) == 0) {
        // "0x0000002b:   DW_TAG_variable": the blanks after the colon nest it.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const size_t tag_at = line.find_first_not_of(' ', colon + 1);
        if (tag_at == std::string_view::npos) continue;
        // The column distance serves only for comparison: one blank after the colon gives 2, three
        // give 4. Entries with an equal or larger value are closed below, which leaves the parent
        // on top of the stack.
        const size_t indent = tag_at - colon;
        std::string_view tag = line.substr(tag_at);
        if (const size_t blank = tag.find(' '); blank != std::string_view::npos) tag = tag.substr(0, blank);
        while (!open.empty() && open.back().first >= indent) open.pop_back();
        // NULL ends a list of children. Clearing `current` keeps any lines that follow from being
        // added to the entry before it.
        if (tag == "NULL") {
          current = -1;
          continue;
        }
        Die d;
        d.tag = std::string(tag);
        d.parent = open.empty() ? -1 : open.back().second;
        // Taken before the push_back below, so it is the index the new entry will get.
        current = static_cast<int>(dies_.size());
        if (d.parent >= 0) dies_[static_cast<size_t>(d.parent)].children.push_back(current);
        by_offset_[std::strtoul(std::string(line.substr(0, colon)).c_str(), nullptr, 16)] = current;
        dies_.push_back(std::move(d));
        open.emplace_back(indent, current);
      } else if (current >= 0) {
        // "    DW_AT_name\t(\"ball\")"
        const size_t name_at = line.find("DW_AT_");
        const size_t paren = line.find('(');
        // Lines without an attribute name before the first parenthesis are skipped, which drops
        // continuation lines of longer values.
        if (name_at == std::string_view::npos || paren == std::string_view::npos || paren < name_at) continue;
        std::string_view name = line.substr(name_at, paren - name_at);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        // Only the outer parentheses go: ("ball") is stored with its quotes for string_of(), and
        // (DW_OP_addr 0x100) as DW_OP_addr 0x100.
        std::string_view value = line.substr(paren + 1);
        if (!value.empty() && value.back() == ')') value.remove_suffix(1);
        dies_[static_cast<size_t>(current)].attrs[std::string(name)] = std::string(value);
      }
    }
  }

  // "0x00002320 \"Ball\"": the entry at that offset.
  int reference(const std::string* text) const {
    if (!text) return -1;
    // strtoul stops at the blank before the quoted name. Offsets are resolved when asked, not
    // while reading, because a type may come later in the dump than its user.
    const auto it = by_offset_.find(static_cast<uint32_t>(std::strtoul(text->c_str(), nullptr, 16)));
    return it == by_offset_.end() ? -1 : it->second;
  }
  int unit_of(int i) const {
    while (dies_[static_cast<size_t>(i)].parent >= 0) i = dies_[static_cast<size_t>(i)].parent;
    return i;
  }
  std::string function_of(int i) const {
    // Climbs past lexical blocks, so a static variable inside a nested block still belongs to the
    // function around it.
    for (int p = dies_[static_cast<size_t>(i)].parent; p >= 0; p = dies_[static_cast<size_t>(p)].parent) {
      if (dies_[static_cast<size_t>(p)].tag == "DW_TAG_subprogram") return string_of(dies_[static_cast<size_t>(p)].attr("DW_AT_name"));
    }
    return "";
  }

  std::vector<Die> dies_;
  std::map<uint32_t, int> by_offset_;
};

// Bounds the recursion of fields(); each nested struct and each array dimension uses one level.
// Pointers are not followed.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxFields = 512;  // of one variable

// One object serves one variable, so `count` starts at 0 for each and the field limit applies per
// variable.
class Writer {
 public:
  Writer(const DebugInfo& info, std::string& out) : info_(info), out_(out) {}

  // The class and size of type entry `t` (-1: unknown); `dims` skips that many
  // of an array's dimensions (the element of int[2][3] is int[3]).
  std::pair<const char*, uint64_t> shape(int t, size_t dims = 0) const {
    if (t < 0) return {"other", 0};
    const Die& d = info_.die(t);
    const uint64_t size = DebugInfo::number(d.attr("DW_AT_byte_size"));
    if (d.tag == "DW_TAG_base_type") {
      const std::string e = d.attr("DW_AT_encoding") ? *d.attr("DW_AT_encoding") : "";
      if (e == "DW_ATE_float") return {"float", size};
      if (e == "DW_ATE_boolean") return {"bool", size};
      if (e == "DW_ATE_signed" || e == "DW_ATE_signed_char") return {"signed", size};
      if (e == "DW_ATE_unsigned" || e == "DW_ATE_unsigned_char") return {"unsigned", size};
      return {"other", size};
    }
    // The entry may lack a size; pointers of this 32-bit target take 4 bytes.
    if (d.tag == "DW_TAG_pointer_type") return {"pointer", size ? size : 4};
    if (d.tag == "DW_TAG_structure_type") return {"struct", size};
    if (d.tag == "DW_TAG_union_type") return {"union", size};
    if (d.tag == "DW_TAG_enumeration_type") return {"enum", size};
    if (d.tag == "DW_TAG_array_type") {
      // For int[2][3] the element has 4 bytes: dims 0 gives array of 24, dims 1 gives array of 12,
      // and dims 2 gives signed of 4. A flexible dimension counts as 0 and makes the size 0.
      uint64_t n = shape(info_.type_of(t)).second;
      for (size_t k = dims; k < dimensions(t).size(); ++k) n *= dimensions(t)[k];
      return {dims < dimensions(t).size() ? "array" : shape(info_.type_of(t)).first, n};
    }
    return {"other", size};
  }

  // The fields below type `t` (at `dims` of its array dimensions), under `path`.
  void fields(int t, const std::string& path, uint64_t offset, size_t dims, int depth) {
    if (t < 0 || depth >= kMaxDepth) return;
    const Die& d = info_.die(t);
    if (d.tag == "DW_TAG_structure_type" || d.tag == "DW_TAG_union_type") {
      for (int m : d.children) {
        const Die& member = info_.die(m);
        if (member.tag != "DW_TAG_member" || member.attr("DW_AT_bit_size")) continue;  // bit fields: not shown
        // Offsets add up through nested structs: a member at 4 inside a struct at 8 is written as
        // 12. A member without a location, as in a union, lies at 0.
        const uint64_t at = offset + DebugInfo::number(member.attr("DW_AT_data_member_location"));
        const std::string name = DebugInfo::string_of(member.attr("DW_AT_name"));
        const int mt = info_.type_of(m);
        if (name.empty()) {  // an anonymous struct or union: its members are the parent's
          fields(mt, path, at, 0, depth + 1);
          continue;
        }
        line(path + "." + name, at, shape(mt));
        fields(mt, path + "." + name, at, 0, depth + 1);
      }
    } else if (d.tag == "DW_TAG_array_type" && dims < dimensions(t).size()) {
      // One "[]" line stands for all elements, and offsets below it start again from 0, relative
      // to the element. int[2][3] gives "[]" as an array of 12 bytes, then "[][]" as signed of 4.
      const auto element = shape(t, dims + 1);
      line(path + "[]", 0, element);
      if (dims + 1 < dimensions(t).size()) fields(t, path + "[]", 0, dims + 1, depth + 1);
      else fields(info_.type_of(t), path + "[]", 0, 0, depth + 1);
    }
  }

  size_t count = 0;

 private:
  std::vector<uint64_t> dimensions(int t) const {
    std::vector<uint64_t> dims;
    for (int s : info_.die(t).children) {
      const Die& r = info_.die(s);
      if (r.tag != "DW_TAG_subrange_type") continue;
      // The dump gives either a count or the highest index, so an upper bound of 2 means 3
      // elements.
      if (r.attr("DW_AT_count")) dims.push_back(DebugInfo::number(r.attr("DW_AT_count")));
      else if (r.attr("DW_AT_upper_bound")) dims.push_back(DebugInfo::number(r.attr("DW_AT_upper_bound")) + 1);
      else dims.push_back(0);  // a flexible array
    }
    return dims;
  }
  void line(const std::string& path, uint64_t offset, std::pair<const char*, uint64_t> shape) {
    // After 512 lines the remaining fields of the variable are left out without a message; the var
    // line is not counted.
    if (++count > kMaxFields) return;
    out_ += fmt::format("field {} {} {} {}\n", path, offset, shape.second, shape.first);
  }

  const DebugInfo& info_;
  std::string& out_;
};

}  // namespace

std::string variable_map_lines(const Elf& elf, std::string_view dwarf_dump) {
  const DebugInfo info(dwarf_dump);
  std::string out;
  std::string file;  // the source file of the local symbols that follow (STT_FILE)
  for (const ElfSymbol& s : elf.symbols) {
    if (s.type == 4) file = s.name;
    // Only data objects (type 1) with a size and a definition are listed. Map lines are split by
    // blanks, so a name containing one cannot be written.
    if (s.type != 1 || s.size == 0 || s.undefined() || s.name.empty() || s.name.find(' ') != std::string::npos)
      continue;
    // Binding 0 is local in ELF; weak symbols therefore count as global.
    const bool global = s.bind != 0;
    // A function's static variable is "function.name" in the symbol table.
    std::string function, name = s.name;
    // The whole name is tried first as a variable of file scope. Only a local symbol not found
    // that way is split at its first dot: "step.count" becomes count in function step.
    int entry = info.find(name, file, "", global);
    if (entry < 0 && !global) {
      if (const size_t dot = s.name.find('.'); dot != std::string::npos) {
        function = s.name.substr(0, dot);
        name = s.name.substr(dot + 1);
        entry = info.find(name, file, function, false);
      }
    }
    Writer writer(info, out);
    const int type = entry >= 0 ? info.type_of(entry) : -1;
    const char* cls = type >= 0 ? writer.shape(type).first : "other";
    // Local variables also get their file's name, since the same name may occur in several files.
    // The address has at least six hex digits, as in 0x000100.
    out += fmt::format("var {} 0x{:06X} {} {}{}\n", s.name, s.value, s.size, cls,
                       global || file.empty() ? "" : " " + file);
    // An unknown type is passed as -1, for which fields() writes nothing.
    writer.fields(type, "", 0, 0, 0);
  }
  return out;
}

}  // namespace tavik_cc

}  // namespace tavik
