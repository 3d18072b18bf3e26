// tavik-frame-scan: replays inputs of the whole-machine fuzz target (their
// programs, buttons and all) frame by frame, as a frontend runs them, and
// lists the slowest frames: how scripts/worst-frames finds the programs that
// cost the most host time per frame. A frame's time is the processor time this
// thread spent in it, so other work on the machine does not inflate it. Diagnostics print as in any run (send
// standard error to /dev/null for the table alone).
// Usage: tavik-frame-scan [--frames N] [--top K] FILE|DIR...
#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/machine_input.h"

namespace {

struct Result {
  double worst_ms;
  std::string file;
};

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Processor time of this thread, in milliseconds.
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned frames = 3;
  size_t top = 10;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--frames" || arg == "--top") && i + 1 < argc) {
      const unsigned long v = std::strtoul(argv[++i], nullptr, 10);
      if (arg == "--frames") frames = static_cast<unsigned>(std::max(1ul, v));
      else top = v;
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& e : std::filesystem::directory_iterator(arg))
        if (e.is_regular_file()) files.push_back(e.path().string());
    } else if (std::filesystem::is_regular_file(arg)) {
      files.push_back(arg);
    } else {
      std::fprintf(stderr, "usage: tavik-frame-scan [--frames N] [--top K] FILE|DIR...\n");
      return 2;
    }
  }
  std::sort(files.begin(), files.end());

  machine_input::Fresh fresh(false);
  std::vector<Result> results;
  double total_ms = 0;
  uint64_t total_frames = 0;
  for (const std::string& f : files) {
    const std::vector<uint8_t> data = read_file(f);
    if (machine_input::budget(data.data(), data.size()) == 0) continue;
    machine_input::start(fresh, data.data(), data.size());
    Machine& m = fresh.m;
    double worst = 0;
    for (unsigned i = 0; i < frames; ++i) {
      const double t0 = thread_ms();
      m.run_frame(m.held_buttons);
      m.take_frame_audio();
      const double ms = thread_ms() - t0;
      worst = std::max(worst, ms);
      total_ms += ms;
      ++total_frames;
    }
    results.push_back({worst, f});
  }
  std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) { return a.worst_ms > b.worst_ms; });
  std::printf("%zu inputs, %llu frames, %.3f ms a frame on average\n", results.size(),
              static_cast<unsigned long long>(total_frames), total_frames ? total_ms / total_frames : 0.0);
  std::printf("%12s  %s\n", "worst frame", "input");
  for (size_t i = 0; i < std::min(top, results.size()); ++i)
    std::printf("%9.3f ms  %s\n", results[i].worst_ms, results[i].file.c_str());
  return 0;
}
