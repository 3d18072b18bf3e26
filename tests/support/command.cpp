/*
 * Lets tests run shell commands, locate files in the build and source trees, and exchange data
 * through temporary directories and whole-file reads and writes.
 */
#include "tests/support/command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavik {

CommandResult run_command(const std::string& command_line) {
  CommandResult r;
  // The redirection sends standard error into the same pipe. If popen fails, the result keeps exit
  // code -1 and empty output.
  std::FILE* p = popen((command_line + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // The pipe is drained first, since a command blocked on a full pipe would not finish while
  // pclose waits for it.
  const int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string build_path(const std::string& relative) { return std::string(TAVIK_BUILD_DIR) + "/" + relative; }
std::string source_path(const std::string& relative) { return std::string(TAVIK_SOURCE_DIR) + "/" + relative; }

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavik-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A file that cannot be opened yields an empty vector, just like an empty file.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // A quote cannot be escaped inside single quotes, so the string is closed and reopened around
    // it: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace tavik
