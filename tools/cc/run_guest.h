// Runs a C program built by tavik-cc headless on the Machine: its standard
// output, its exit status, or the fault that stopped it.
//
// The channel: the image's descriptor at 0xC00004 ("TAVC", the console's
// address, the halt after exit; translate.h) names a console in SRAM
// (samples/c/tavik.h). Before the first instruction the runner marks it
// attached; the program's writes to stdout and stderr append to a ring each,
// and the runner drains them at each frame's end and at exit (stdout's first:
// within a frame the two streams' order is not kept). exit() stores the status and halts
// the processor for good. A program that does not print costs nothing; in a
// frontend (no runner) output is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

struct Machine;

namespace tavik_cc {

struct GuestRunOptions {
  uint64_t max_frames = 600;  // frames of 1/60 s before giving up
  // Output as it is drained (each frame's end, and at exit): stream 1 is
  // stdout, 2 stderr. It is also kept in GuestRun::output and error_output.
  std::function<void(int stream, std::string_view text)> on_output;
  // The machine's own reports (faults, warnings) also on standard error.
  bool print_diagnostics = false;
  // Stop at the very instruction where the program halts after exit, for an
  // exact cycle count (each step is checked: slower).
  bool exact_end = false;
};

struct GuestRun {
  enum class End {
    kExited,   // exit() or main returned: `status`
    kFrames,   // max_frames passed first
    kFault,    // the processor faulted: `fault`
    kRefused,  // the image could not be loaded or is not a C program's: `fault` says why
  };
  End end = End::kRefused;
  int status = 0;            // the exit status (kExited)
  std::string output;        // everything written to stdout
  std::string error_output;  // everything written to stderr
  std::string fault;         // the fault report (message and registers), or why it was refused
  std::vector<std::string> diagnostics;  // every warning or fault the machine reported (the last 64)
  uint64_t diagnostic_count = 0;
  uint64_t frames = 0;       // frames run (the last one perhaps in part)
  uint64_t cycles = 0;       // machine time at the end
  uint64_t instructions = 0;
  // The process exit status for a command line: the program's status (0-255)
  // when it exited, 124 when the frames ran out, 3 after a fault, 1 refused.
  int exit_code() const;
};

// Loads the image into a machine of its own and runs it.
GuestRun run_guest(const std::vector<uint8_t>& pfi, const GuestRunOptions& options = {});

// Runs a machine that has the image loaded and has not run yet (a debugger's
// own machine, with its clock pinned or its diagnostics set as it likes):
// attaches the console, runs, drains. `print_diagnostics` is left to the
// caller's machine here.
GuestRun run_guest(Machine& machine, const GuestRunOptions& options = {});

}  // namespace tavik_cc

}  // namespace tavik
