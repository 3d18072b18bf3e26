// The few things tavik-run needs from the operating system that differ between
// POSIX systems and Windows: loading the core, finding the program's own folder,
// and asking whether standard error is a terminal.
#pragma once

#include <string>

namespace tavik {

// The core's file name on this system: tavik_libretro.so, or .dll on Windows.
extern const char kCoreFileName[];

// A loaded shared library (dlopen / LoadLibrary), closed with the object.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // A path without a folder is taken in the current folder, never searched for.
  // On failure returns false with `error` set.
  bool open(const std::string& path, std::string& error);
  // The address of an exported symbol, or nullptr.
  void* symbol(const char* name) const;
  bool is_open() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// The folder holding the running program, or an empty string when unknown.
std::string executable_folder();

bool stderr_is_terminal();

// Holds back what is written to standard error (by this program or the core)
// between start() and stop(), which returns it. For the core's chatter while
// it loads an image: shown only when the load fails.
class StderrCapture {
 public:
  StderrCapture() = default;
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  bool start();
  std::string stop();

 private:
  int saved_fd_ = -1;
  void* file_ = nullptr;  // the std::FILE* holding the text
};

}  // namespace tavik
