/*
 * Puts a pipe in place of standard error and has a thread copy all that arrives to the saved
 * descriptor while searching it for the fault mark. start() and stop() work as a pair around
 * saved_stderr_, which is negative while nothing is watched; the atomic flag carries the result
 * between threads.
 */
#include "tools/run/fault_watch.h"

#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tavik {

namespace {
constexpr char kFaultMark[] = "--- FAULT [";
constexpr size_t kMarkLength = sizeof kFaultMark - 1;
}  // namespace

// Destroying a std::thread that is still joinable would end the program.
FaultWatch::~FaultWatch() { stop(); }

#if defined(_WIN32)

bool FaultWatch::start() { return false; }
void FaultWatch::stop() {}
void FaultWatch::pump(int, int) {}

#else

bool FaultWatch::start() {
  if (saved_stderr_ >= 0) return true;
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Text buffered so far goes to the old standard error, not into the pipe.
  std::fflush(stderr);
  saved_stderr_ = dup(STDERR_FILENO);
  if (saved_stderr_ < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
    if (saved_stderr_ >= 0) close(saved_stderr_);
    saved_stderr_ = -1;
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  // Standard error is now the write end; with this copy left open the reader would never see the
  // pipe's end.
  close(fds[1]);
  reader_ = std::thread([this, from = fds[0], to = saved_stderr_]() { pump(from, to); });
  return true;
}

void FaultWatch::stop() {
  if (saved_stderr_ < 0) return;
  std::fflush(stderr);
  // The pipe's last writer goes: the reader sees its end after the rest.
  dup2(saved_stderr_, STDERR_FILENO);
  if (reader_.joinable()) reader_.join();
  close(saved_stderr_);
  saved_stderr_ = -1;
}

void FaultWatch::pump(int from, int to) {
  char buffer[4096 + kMarkLength];
  size_t kept = 0;  // the tail of the last read, for a mark split across reads
  for (;;) {
    const ssize_t n = read(from, buffer + kept, sizeof buffer - kept);
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + kept + done, static_cast<size_t>(n - done));
      if (w <= 0) break;
      done += w;
    }
    const size_t total = kept + static_cast<size_t>(n);
    if (!fault_seen_.load() && total >= kMarkLength) {
      for (size_t i = 0; i + kMarkLength <= total; ++i) {
        if (std::memcmp(buffer + i, kFaultMark, kMarkLength) == 0) {
          fault_seen_.store(true);
          break;
        }
      }
    }
    // One byte less than the mark is kept: enough to complete a split mark, too little to find the
    // same one twice.
    kept = total < kMarkLength - 1 ? total : kMarkLength - 1;
    std::memmove(buffer, buffer + total - kept, kept);
  }
  close(from);
}

#endif

}  // namespace tavik
