// The slowest guest programs found so far (bench/worst/, inputs of the
// whole-machine fuzz target, found by scripts/worst-frames or written to
// stress one part), one frame each: a frame must stay far below the 16.7 ms a
// frontend has, so these show where the emulator's worst case goes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/machine_input.h"

namespace tavik {

namespace {

void run_worst(benchmark::State& state, const std::vector<uint8_t>& data) {
  // The machine's own diagnostic log, as in a frontend, only not printing.
  static machine_input::Fresh& fresh = *[] {
    auto* f = new machine_input::Fresh(false);  // lives as long as the program
    f->m.diagnostics.print = false;
    return f;
  }();
  machine_input::start(fresh, data.data(), data.size());
  for (auto _ : state) {
    fresh.m.run_frame(fresh.m.held_buttons);
    benchmark::DoNotOptimize(fresh.m.take_frame_audio());
  }
  state.SetLabel("one frame");
}

// Registered at start-up, one benchmark per file.
const bool registered = [] {
  const std::filesystem::path dir(TAVIK_BENCH_WORST_DIR);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (!e.is_regular_file() || e.path().extension() != ".bin") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (machine_input::budget(data.data(), data.size()) == 0) continue;
    benchmark::RegisterBenchmark(("WorstFrame/" + e.path().stem().string()).c_str(),
                                 [data](benchmark::State& s) { run_worst(s, data); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

}  // namespace tavik
