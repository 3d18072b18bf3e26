// Fuzz target: the whole machine, without the libretro adapter in between, for
// many inputs a second. The input is the flash contents of an image (the reset
// vector at 0xC00000, then an arbitrary guest program); its last three bytes
// choose the machine time to run (a few thousand to a few hundred thousand
// cycles) and the buttons held. The program runs for that time, the save
// memory is brought up to date, the machine is reset and runs a little more.
// One Machine serves every input: it is loaded once from a small image (64 KiB
// of SRAM, a 512 KiB flash chip), its saved form (Machine::save_state) keeps
// it as it was right after the load, and each input starts from that form,
// loaded back, with its own program in the flash chip (and in the save
// memory, which the first frame restores).
// Building images is fuzz_pfi's and fuzz_core's part. scripts/worst-frames
// replays this target's corpus frame by frame in a Release build.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/machine_input.h"

using namespace tavik;

namespace {
volatile uint32_t checksum = 0;  // keeps the reads alive
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static machine_input::Fresh fresh;
  const uint64_t budget = machine_input::budget(data, size);
  if (budget == 0) return 0;
  machine_input::start(fresh, data, size);
  Machine& m = fresh.m;

  RunLimit limit;
  limit.frame_end = false;
  limit.time = budget;
  m.run(limit);
  m.copy_dirty_sectors();
  uint32_t sum = m.take_frame_audio();
  for (size_t i = 0; i < m.save_ram.size(); i += 509) sum += m.save_ram[i];

  m.reset();
  limit.time = 2000;
  m.run(limit);
  for (const uint16_t p : m.frame_rgb565) sum += p;
  checksum = checksum + sum;
  return 0;
}
