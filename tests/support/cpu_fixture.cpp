/*
 * Assembles guest code, places it in memory and steps the processor over it, while one sink
 * collects the diagnostics of processor and bus in order. A test loads a program, which also sets
 * PC, then runs it and inspects registers, memory or reports. Memory access by the test itself
 * leaves the cycle counter unchanged.
 */
#include "tests/support/cpu_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tavik {

CpuMachine::CpuMachine() {
  cpu.sink = &diags;
  bus.sink = &diags;
  cpu.sp = kStackTop;
  cpu.pc = kCodeBase;
}

const tavik_as::Program& CpuMachine::load(std::string_view source, uint32_t origin) {
  program = tavik_as::assemble(source, origin);
  // EXPECT does not stop the test, so the image is stored and PC is set even after an assembly
  // error.
  EXPECT_TRUE(program.ok()) << program.error_text() << "in:\n" << source;
  poke(origin, program.image);
  cpu.pc = origin;
  return program;
}

uint32_t CpuMachine::label(const std::string& name) const {
  const auto it = program.labels.find(name);
  EXPECT_NE(it, program.labels.end()) << "no label " << name;
  // The failed check above does not return, so the end iterator must not be dereferenced here.
  return it == program.labels.end() ? 0 : it->second;
}

void CpuMachine::poke(uint32_t address, const std::vector<uint8_t>& bytes) {
  const uint32_t a = address & kAddressMask;
  // The unsigned subtraction wraps for addresses below the flash, so one comparison checks both
  // ends of the range.
  if (a - kFlashBase < bus.flash_size()) {
    bus.flash->load_image(a - kFlashBase, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return;
  }
  const uint32_t saved = bus.cycles;
  for (std::size_t i = 0; i < bytes.size(); ++i) bus.write8(a + static_cast<uint32_t>(i), bytes[i]);
  bus.cycles = saved;
}

void CpuMachine::poke16(uint32_t address, std::initializer_list<uint16_t> halfwords) {
  std::vector<uint8_t> bytes;
  for (uint16_t h : halfwords) {
    // Low byte first: 0x1234 is stored as 34 12.
    bytes.push_back(static_cast<uint8_t>(h));
    bytes.push_back(static_cast<uint8_t>(h >> 8));
  }
  poke(address, bytes);
}

void CpuMachine::poke32(uint32_t address, uint32_t value) {
  poke(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                 static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

uint32_t CpuMachine::peek32(uint32_t address) {
  const uint32_t saved = bus.cycles;
  const uint32_t v = bus.read32(address);
  bus.cycles = saved;
  return v;
}

uint64_t CpuMachine::run(int max_steps) {
  uint64_t total = 0;
  for (int i = 0; i < max_steps && !cpu.halted; ++i) total += cpu.step();
  return total;
}

uint64_t CpuMachine::run_fast(int max_steps) {
  uint64_t total = 0;
  uint64_t instructions = 0;
  // The budget of one cycle ends each call after one instruction, so the step limit and the halt
  // check apply between instructions.
  for (int i = 0; i < max_steps && !cpu.halted; ++i) total += cpu.run(1, instructions);
  return total;
}

uint64_t CpuMachine::run_until_halt(int limit) {
  uint64_t total = 0;
  int steps = 0;
  while (!cpu.halted && steps < limit) {
    total += cpu.step();
    ++steps;
  }
  EXPECT_TRUE(cpu.halted) << "still running after " << limit << " steps, pc=" << fmt::format("{:06X}", cpu.pc);
  return total;
}

std::vector<std::string> CpuMachine::report_lines() const {
  std::vector<std::string> out;
  for (const Diagnostic& d : diags.reports) {
    // Any severity other than Fault prints as WARNING.
    out.push_back(fmt::format("{} {} @ 0x{:06X}: {}",
                              d.severity == Diagnostic::Fault ? "FAULT" : "WARNING", d.id, d.pc,
                              d.message));
  }
  return out;
}

}  // namespace tavik
