// tavik-frame-scan: replays inputs of the whole-machine fuzz target (their
// programs, buttons and all) frame by frame, as a frontend runs them, and
// lists the slowest frames: how scripts/worst-frames finds the programs that
// cost the most host time per frame. A frame's time is the processor time this
// thread spent in it, so other work on the machine does not inflate it. Diagnostics print as in any run (send
// standard error to /dev/null for the table alone).
#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/machine_input.h"
#include "tools/common/cli.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"

using namespace tavik;

namespace {

struct Result {
  double worst_ms;
  std::string file;
};

// Processor time of this thread, in milliseconds.
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::string frames_text = "3", top_text = "10";
  std::vector<std::string> paths, files;
  const auto app = tavik::cli::make_app(
      "tavik-frame-scan",
      "tavik-frame-scan: replays inputs of the whole-machine fuzz target frame by frame and lists the slowest "
      "frames.",
      "usage: tavik-frame-scan [--frames N] [--top K] FILE|DIR...",
      "A frame's time is the processor time this thread spent in it. Diagnostics print as in any run\n"
      "(send standard error to /dev/null for the table alone). scripts/worst-frames runs it.");
  app->add_option("FILE|DIR", paths, "inputs, or folders of them");
  app->add_option("--frames", frames_text, "frames to run of each input (default 3)")->type_name("N");
  app->add_option("--top", top_text, "how many of the slowest to list (default 10)")->type_name("K");
  const tavik::cli::Parsed parsed = tavik::cli::parse(*app, argc, argv);
  if (!parsed.go_on) return parsed.status;
  if (const std::string extra = tavik::cli::first_extra(*app); !extra.empty())
    return tavik::cli::usage_error(*app, "unknown option '" + extra + "'");
  uint64_t frames = 0, top = 0;
  std::string why;
  if (!tavik::read_unsigned(frames_text, 1, 1000000, tavik::kDecimal, frames, why))
    return tavik::cli::usage_error(*app, "--frames: " + why);
  if (!tavik::read_unsigned(top_text, 0, UINT32_MAX, tavik::kDecimal, top, why))
    return tavik::cli::usage_error(*app, "--top: " + why);
  for (const std::string& arg : paths) {
    std::error_code ec;
    if (tavik::path_kind(arg) == tavik::PathKind::kDirectory) {
      for (const auto& e : std::filesystem::directory_iterator(arg, ec))
        if (e.is_regular_file()) files.push_back(e.path().string());
    } else if (const std::string reason = tavik::why_not_readable(arg); reason.empty()) {
      files.push_back(arg);
    } else {
      return tavik::cli::usage_error(*app, "cannot read '" + arg + "': " + reason);
    }
  }
  std::sort(files.begin(), files.end());

  machine_input::Fresh fresh(false);
  std::vector<Result> results;
  double total_ms = 0;
  uint64_t total_frames = 0;
  for (const std::string& f : files) {
    std::vector<uint8_t> data;
    std::string error;
    if (!tavik::read_file(f, uint64_t{16} << 20, data, error)) {
      std::fprintf(stderr, "tavik-frame-scan: cannot read '%s': %s\n", f.c_str(), error.c_str());
      return 1;
    }
    if (machine_input::budget(data.data(), data.size()) == 0) continue;
    machine_input::start(fresh, data.data(), data.size());
    Machine& m = fresh.m;
    double worst = 0;
    for (uint64_t i = 0; i < frames; ++i) {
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
  for (size_t i = 0; i < std::min(static_cast<size_t>(top), results.size()); ++i)
    std::printf("%9.3f ms  %s\n", results[i].worst_ms, results[i].file.c_str());
  return 0;
}
