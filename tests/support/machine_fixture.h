// A whole machine for tests: a guest program assembled with tavik-as into a
// .pfi image, loaded through a libretro adapter of the test's own and run
// frame by frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/libretro_core.h"
#include "tests/support/recording_frontend.h"
#include "tools/as/assembler.h"

namespace tavik {

struct GuestMachine {
  RecordingFrontend frontend;

  GuestMachine() = default;
  ~GuestMachine();
  GuestMachine(const GuestMachine&) = delete;
  GuestMachine& operator=(const GuestMachine&) = delete;

  // Assembles `source` as an image program (see tavik-as: code from 0xC00004,
  // reset vector at 0xC00000 pointing at `start` or the first instruction) and
  // loads it. Fails the current test with the assembler's messages on error.
  bool load(std::string_view source, const tavik_as::PfiOptions& options = {});
  void run(unsigned frames = 1) { frontend.run(frames); }

  LibretroCore& core() { return frontend.core; }
  Machine& machine() { return frontend.core.machine; }
  Cpu& cpu() { return *machine().cpu; }
  Bus& bus() { return *machine().bus; }
  TavikPeripherals& periph() { return *machine().periph; }
  // Little-endian word of internal RAM at `address` (0 to 0x1FFC).
  uint32_t iram32(uint32_t address);
  // The address of a label of the loaded program.
  uint32_t label(const std::string& name) const;

  tavik_as::Program program;
};

}  // namespace tavik
