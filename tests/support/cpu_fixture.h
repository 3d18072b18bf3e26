// A machine on a bus for processor tests: a Bus and a Cpu, guest programs
// assembled into internal RAM, SRAM or flash, and a sink that captures every
// diagnostic of both.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/cpu.h"
#include "memory/bus.h"
#include "tests/support/capture_sink.h"
#include "tools/as/assembler.h"

namespace tavik {

struct CpuMachine {
  static constexpr uint32_t kSramSize = 0x40000;
  static constexpr int32_t kFlashSize = 0x80000;
  static constexpr uint32_t kCodeBase = 0x1000;  // default origin: internal RAM
  static constexpr uint32_t kStackTop = 0x2000;  // default SP: the top of internal RAM
  static constexpr uint32_t kDataBase = 0x0800;  // scratch data in internal RAM

  CpuMachine();
  CpuMachine(const CpuMachine&) = delete;
  CpuMachine& operator=(const CpuMachine&) = delete;

  Bus bus{kSramSize, kFlashSize};
  Cpu cpu{bus};
  CaptureSink diags;
  tavik_as::Program program;  // the last program loaded

  // Assembles `source` at `origin`, stores it wherever origin maps (internal
  // RAM, SRAM or flash) and points PC at it. An assembly error fails the test.
  const tavik_as::Program& load(std::string_view source, uint32_t origin = kCodeBase);
  // Address of a label of the last program.
  uint32_t label(const std::string& name) const;

  // Raw bytes / halfwords / words into memory without cycle cost (flash through
  // the device's image load).
  void poke(uint32_t address, const std::vector<uint8_t>& bytes);
  void poke16(uint32_t address, std::initializer_list<uint16_t> halfwords);
  void poke32(uint32_t address, uint32_t value);
  uint32_t peek32(uint32_t address);  // a bus read; its cycles are taken back

  // Runs at most `max_steps` instructions, stopping early when the processor
  // halts. Returns the cycles the steps reported.
  uint64_t run(int max_steps);
  // The same through Cpu::run, one instruction per call (a budget of one
  // cycle), so each goes through the processor's fast loop where it can.
  uint64_t run_fast(int max_steps);
  // Steps until halted; a run-away program fails the test after `limit` steps.
  uint64_t run_until_halt(int limit = 100000);

  // "[FAULT|WARNING] id @ 0xPC: message" of each captured report, in order.
  std::vector<std::string> report_lines() const;
};

}  // namespace tavik
