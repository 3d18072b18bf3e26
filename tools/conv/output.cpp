/*
 * Packs converted data into file contents, builds the assembly source that includes a binary, and
 * writes the finished set. The packers and the source builder only return strings, which the
 * caller gathers into OutputFile entries. write_all() then passes the set on and turns a failure
 * into an Error.
 */
#include "tools/conv/output.h"

#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "tools/conv/error.h"

namespace tavik {

namespace tavik_conv {

namespace {

// Escapes quotes and backslashes so that a path cannot end the string literal early.
std::string quoted(const std::string& path) {
  std::string s = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

}  // namespace

void write_all(const std::vector<OutputFile>& files) {
  std::string error;
  if (!tavik::write_files(files, error)) throw Error(error);
}

std::string as_bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string as_halfwords_le(const std::vector<uint16_t>& values) {
  std::string s;
  s.reserve(2 * values.size());
  for (uint16_t v : values) {
    // Low byte first whatever the host's byte order: 750, or 0x02EE, becomes EE 02.
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  return s;
}

bool valid_label(const std::string& name) {
  if (name.empty()) return false;
  // The cast matters because isalnum is undefined for negative char values.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
  if (std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!word(c)) return false;
  return true;
}

std::string asm_source(const std::string& comment, const std::string& label, unsigned align,
                       const std::string& bin_path, const std::string& asm_path,
                       const std::vector<std::pair<std::string, uint64_t>>& equs) {
  namespace fs = std::filesystem;
  // .incbin names the binary relative to the source that holds it.
  const fs::path folder = fs::absolute(fs::path(asm_path)).parent_path();
  // A binary out/a.bin and a source src/a.s give "../out/a.bin".
  fs::path bin = fs::absolute(fs::path(bin_path)).lexically_normal().lexically_relative(folder.lexically_normal());
  // No relative path exists between two drives, for example; the absolute one serves instead.
  if (bin.empty()) bin = fs::absolute(fs::path(bin_path));
  std::string s = fmt::format("; {}\n", comment);
  s += fmt::format("    .align  {}\n", align);
  s += fmt::format("{}:\n", label);
  s += fmt::format("    .incbin {}\n", quoted(bin.generic_string()));
  for (const auto& [name, value] : equs) s += fmt::format("    .equ    {}_{}, {}\n", label, name, value);
  return s;
}

}  // namespace tavik_conv

}  // namespace tavik
