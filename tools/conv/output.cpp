#include "tools/conv/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "tools/conv/error.h"

namespace tavik_conv {

namespace {

// A temporary file in the same folder as `path` (so that rename stays on one
// file system) holding `contents`; returns its name.
std::string write_temporary(const OutputFile& file) {
  std::string name = file.path + ".tmp-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) throw Error(fmt::format("cannot write '{}': {}", file.path, std::strerror(errno)));
  size_t done = 0;
  while (done < file.contents.size()) {
    const ssize_t n = ::write(fd, file.contents.data() + done, file.contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      std::remove(name.c_str());
      throw Error(fmt::format("cannot write '{}': {}", file.path, std::strerror(err)));
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file private; outputs get the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  if (::close(fd) != 0) {
    const int err = errno;
    std::remove(name.c_str());
    throw Error(fmt::format("cannot write '{}': {}", file.path, std::strerror(err)));
  }
  return name;
}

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
  std::vector<std::string> temporaries;
  try {
    for (const OutputFile& f : files) temporaries.push_back(write_temporary(f));
    for (size_t i = 0; i < files.size(); ++i) {
      if (std::rename(temporaries[i].c_str(), files[i].path.c_str()) != 0)
        throw Error(fmt::format("cannot write '{}': {}", files[i].path, std::strerror(errno)));
      temporaries[i].clear();
    }
  } catch (...) {
    for (const std::string& t : temporaries)
      if (!t.empty()) std::remove(t.c_str());
    throw;
  }
}

std::string as_bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string as_halfwords_le(const std::vector<uint16_t>& values) {
  std::string s;
  s.reserve(2 * values.size());
  for (uint16_t v : values) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  return s;
}

bool valid_label(const std::string& name) {
  if (name.empty()) return false;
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
  fs::path bin = fs::absolute(fs::path(bin_path)).lexically_normal().lexically_relative(folder.lexically_normal());
  if (bin.empty()) bin = fs::absolute(fs::path(bin_path));
  std::string s = fmt::format("; {}\n", comment);
  s += fmt::format("    .align  {}\n", align);
  s += fmt::format("{}:\n", label);
  s += fmt::format("    .incbin {}\n", quoted(bin.generic_string()));
  for (const auto& [name, value] : equs) s += fmt::format("    .equ    {}_{}, {}\n", label, name, value);
  return s;
}

}  // namespace tavik_conv
