// Running the project's programs from tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

struct CommandResult {
  int exit_code = -1;  // -1 when the command did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

// Runs a shell command line and collects its output.
CommandResult run_command(const std::string& command_line);

// Paths into the build and source trees.
std::string build_path(const std::string& relative);
std::string source_path(const std::string& relative);

// A fresh temporary directory for one test, removed with the object.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
std::vector<uint8_t> read_file(const std::string& path);

// Single-quotes a string for the shell.
std::string shell_quote(const std::string& s);

}  // namespace tavik
