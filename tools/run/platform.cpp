/*
 * Wraps the system's library loader, executable lookup and standard error behind one interface,
 * with a Windows and a POSIX body for each. A library handle stays null until open() succeeds, and
 * the destructor releases only a non-null one. Capturing works on file descriptor 2 rather than on
 * the stream, so output from a loaded library is caught too. start() parks the real descriptor in
 * saved_fd_, and stop() puts it back and returns the text.
 */
#include "tools/run/platform.h"

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tavik {

namespace {

// "core.so" alone would make the loader search its library path.
std::string in_current_folder(const std::string& path) {
  // "core.so" becomes "./core.so", while "lib/core.so" and "/opt/core.so" pass unchanged.
  return path.find_first_of("/\\") == std::string::npos ? "./" + path : path;
}

}  // namespace

#ifdef _WIN32

const char kCoreFileName[] = "tavik_libretro.dll";

SharedLibrary::~SharedLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool SharedLibrary::open(const std::string& path, std::string& error) {
  const std::filesystem::path p(in_current_folder(path));
  handle_ = LoadLibraryW(p.c_str());
  if (handle_) return true;
  // Read at once, because later system calls may overwrite the thread's error code.
  const DWORD code = GetLastError();
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  error = text ? text : "LoadLibrary failed with error " + std::to_string(code);
  if (text) LocalFree(text);
  // System messages end in a line break, which would split the caller's one-line error.
  while (!error.empty() && (error.back() == '\n' || error.back() == '\r' || error.back() == ' '))
    error.pop_back();
  return false;
}

void* SharedLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string executable_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, from
    // 260 to 520 characters, and the call repeats.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path().string();
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

#else

const char kCoreFileName[] = "tavik_libretro.so";

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

bool SharedLibrary::open(const std::string& path, std::string& error) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
  handle_ = dlopen(in_current_folder(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_) return true;
  const char* e = dlerror();
  error = e ? e : "dlopen failed";
  return false;
}

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

std::string executable_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

#endif

#ifdef _WIN32
#define TAVIK_DUP _dup
#define TAVIK_DUP2 _dup2
#define TAVIK_CLOSE _close
#define TAVIK_FILENO _fileno
#else
#define TAVIK_DUP dup
#define TAVIK_DUP2 dup2
#define TAVIK_CLOSE close
#define TAVIK_FILENO fileno
#endif

StderrCapture::~StderrCapture() { stop(); }

bool StderrCapture::start() {
  std::FILE* f = std::tmpfile();
  if (!f) return false;
  // Text buffered before the capture must still reach the old destination.
  std::fflush(stderr);
  saved_fd_ = TAVIK_DUP(2);
  if (saved_fd_ < 0 || TAVIK_DUP2(TAVIK_FILENO(f), 2) < 0) {
    if (saved_fd_ >= 0) TAVIK_CLOSE(saved_fd_);
    saved_fd_ = -1;
    std::fclose(f);
    return false;
  }
  file_ = f;
  return true;
}

std::string StderrCapture::stop() {
  // Without a running capture this returns empty text, so the destructor can call it after an
  // explicit stop().
  if (saved_fd_ < 0) return {};
  // Pushes buffered text into the temporary file before descriptor 2 is switched back.
  std::fflush(stderr);
  TAVIK_DUP2(saved_fd_, 2);
  TAVIK_CLOSE(saved_fd_);
  saved_fd_ = -1;
  auto* f = static_cast<std::FILE*>(file_);
  file_ = nullptr;
  std::string text;
  // Descriptor 2 shared this file's offset, which now stands after the captured text.
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

}  // namespace tavik
