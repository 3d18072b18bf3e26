/*
 * Turns converter results into file contents held in memory, then hands finished files over to be
 * written. The formatting functions only build and return strings, so nothing reaches the disk
 * until write_all is called. Labels go into the generated C and assembly text exactly as given:
 * the two name checks are separate predicates that no generator here calls, so a caller has to run
 * them first.
 */
#include "tools/conv/output.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>

#include <fmt/format.h>

#include "tools/conv/error.h"

namespace tavik {

namespace tavik_conv {

namespace {

// Puts a backslash before each quote or backslash, so a"b comes out as "a\"b".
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
  // A false return becomes an exception carrying the text that write_files left in `error`.
  if (!tavik::write_files(files, error)) throw Error(error);
}

std::string as_bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string as_halfwords_le(const std::vector<uint16_t>& values) {
  std::string s;
  s.reserve(2 * values.size());
  for (uint16_t v : values) {
    // Shifting and masking fix the order whatever the host's endianness: 0x1234 gives the bytes 34
    // 12.
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  return s;
}

bool valid_label(const std::string& name) {
  if (name.empty()) return false;
  // The cast matters: the <cctype> functions are undefined for negative values, which a plain char
  // above 0x7F may have.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
  if (std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!word(c)) return false;
  return true;
}

bool valid_c_identifier(const std::string& name) {
  // The keywords of C17 and C23 (C23's spellings of bool, true, ... are keywords there).
  static const char* const kKeywords[] = {
      "alignas",   "alignof",       "auto",          "bool",     "break",        "case",
      "char",      "const",         "constexpr",     "continue", "default",      "do",
      "double",    "else",          "enum",          "extern",   "false",        "float",
      "for",       "goto",          "if",            "inline",   "int",          "long",
      "nullptr",   "register",      "restrict",      "return",   "short",        "signed",
      "sizeof",    "static",        "static_assert", "struct",   "switch",       "thread_local",
      "true",      "typedef",       "typeof",        "typeof_unqual", "union",   "unsigned",
      "void",      "volatile",      "while",         "_Alignas", "_Alignof",     "_Atomic",
      "_BitInt",   "_Bool",         "_Complex",      "_Decimal128", "_Decimal32", "_Decimal64",
      "_Generic",  "_Imaginary",    "_Noreturn",     "_Static_assert", "_Thread_local"};
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  // The comparison is exact and case-sensitive: "int" is refused, "Int" passes.
  return std::none_of(std::begin(kKeywords), std::end(kKeywords), [&](const char* k) { return name == k; });
}

std::string c_header(const std::string& comment, const std::string& label,
                     const std::vector<std::pair<std::string, uint64_t>>& defines,
                     const std::vector<uint16_t>& values, bool halfwords) {
  // A "*/" in a file name would end the comment early.
  std::string text;
  for (size_t i = 0; i < comment.size(); ++i) {
    text += comment[i];
    if (comment[i] == '*' && i + 1 < comment.size() && comment[i + 1] == '/') text += ' ';
  }
  std::string lines;
  // `<=` lets an empty comment, or an empty line after a final newline, still produce the line
  // that carries the closing mark. On the last line `end` is text.size(), so `start` moves past it
  // and the loop stops.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines += (start == 0 ? "/* " : "   ") + text.substr(start, end - start) + (end == text.size() ? " */\n" : "\n");
    start = end + 1;
  }
  const std::string guard = "TAVIK_CONV_" + label + "_H";
  std::string s = lines;
  s += fmt::format("#ifndef {}\n#define {}\n\n#include <stdint.h>\n\n", guard, guard);
  for (const auto& [name, value] : defines) s += fmt::format("#define {}_{} {}\n", label, name, value);
  s += fmt::format("\nstatic const {} {}[{}] __attribute__((aligned(4), unused)) = {{\n",
                   halfwords ? "uint16_t" : "uint8_t", label, values.size());
  const size_t per_line = halfwords ? 12 : 16;
  for (size_t i = 0; i < values.size(); ++i) {
    s += i % per_line == 0 ? "    " : " ";
    // 02X is a minimum width and nothing is masked, so without `halfwords` the values must already
    // be at most 0xFF.
    s += halfwords ? fmt::format("{},", values[i]) : fmt::format("0x{:02X},", values[i]);
    // Ends a full row or the last value, with one newline even when both hold: 17 bytes make rows
    // of 16 and 1.
    if (i % per_line == per_line - 1 || i + 1 == values.size()) s += '\n';
  }
  s += fmt::format("}};\n\n#endif /* {} */\n", guard);
  return s;
}

std::string asm_source(const std::string& comment, const std::string& label, unsigned align,
                       const std::string& bin_path, const std::string& asm_path,
                       const std::vector<std::pair<std::string, uint64_t>>& equs) {
  namespace fs = std::filesystem;
  // .incbin names the binary relative to the source that holds it.
  const fs::path folder = fs::absolute(fs::path(asm_path)).parent_path();
  // Works on the path text alone, without resolving links: /p/out/a.bin seen from /p/src gives
  // ../out/a.bin. Both sides are made absolute and normalized first so that their common prefix
  // can match.
  fs::path bin = fs::absolute(fs::path(bin_path)).lexically_normal().lexically_relative(folder.lexically_normal());
  // The relative path is empty when none can be formed, as with different root names; the absolute
  // path then stands in.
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
