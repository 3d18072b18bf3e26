// Whole frames of benchmark images on the Machine:
// frames per second, the multiple of real time and emulated MIPS.
#include <benchmark/benchmark.h>

#include "bench/frame_runner.h"

namespace tavik {

namespace {

// Loads one image into the shared static machine, runs one emulated frame per benchmark iteration
// and turns the totals into rates. The machine outlives this call, so the image is unloaded at the
// end.
void run_frames(benchmark::State& state, const char* name) {
  const std::vector<uint8_t> image = frame_runner::read_image(std::string(TAVIK_BENCH_IMAGE_DIR) + "/" + name + ".pfi");
  // read_image gives an empty vector for a file it cannot open, so a missing image ends as a
  // benchmark error instead of being timed.
  if (image.empty() || !frame_runner::load(image)) {
    state.SkipWithError("cannot load the benchmark image");
    return;
  }
  Machine& f = frame_runner::machine();
  // Only the growth from here on is counted.
  const uint64_t i0 = f.instructions;
  for (auto _ : state) frame_runner::run_frame();
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // kIsRate divides by the measured time: 120 frames in one second give 120 fps and 2 here.
  state.counters["x_realtime"] = benchmark::Counter(frames / 60.0, benchmark::Counter::kIsRate);
  state.counters["emulated_MIPS"] =
      benchmark::Counter(static_cast<double>(f.instructions - i0) / 1e6, benchmark::Counter::kIsRate);
  frame_runner::unload();
}

void BM_Frame_LoopInInternalRam(benchmark::State& s) { run_frames(s, "loop_iram"); }
void BM_Frame_LoopInFlash(benchmark::State& s) { run_frames(s, "loop_flash"); }
void BM_Frame_Halting(benchmark::State& s) { run_frames(s, "halting"); }
void BM_Frame_DmaHeavy(benchmark::State& s) { run_frames(s, "dma_heavy"); }

BENCHMARK(BM_Frame_LoopInInternalRam)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_LoopInFlash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Halting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame_DmaHeavy)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace tavik
