// Watches what the process writes to standard error, the core's reports
// included, passing every byte through unchanged, to tell whether the core
// reported a fault of the emulated processor ("--- FAULT [id] at ...").
//
// The core says so only on standard error (its exported entry points are the
// libretro ones and nothing else), so a frontend that wants to know reads
// what the user would read. POSIX only (a pipe and a thread); elsewhere
// start() returns false and nothing is watched.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tavik {

class FaultWatch {
 public:
  FaultWatch() = default;
  ~FaultWatch();
  FaultWatch(const FaultWatch&) = delete;
  FaultWatch& operator=(const FaultWatch&) = delete;

  // Puts a pipe in place of standard error. False (and nothing changed) when
  // that is not possible here.
  bool start();
  // Flushes, puts standard error back and waits for the pipe to drain.
  void stop();
  bool fault_seen() const { return fault_seen_.load(); }

 private:
  void pump(int from, int to);
  std::thread reader_;
  int saved_stderr_ = -1;
  std::atomic<bool> fault_seen_{false};
};

}  // namespace tavik
