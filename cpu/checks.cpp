// Placeholder until the hardware-rule checks land.
#include "cpu/cpu.h"

void Cpu::fault(const char*, uint32_t, const std::string&) {
  faulted = true;
  halted = true;
}

void Cpu::warn(const char*, uint32_t, const std::string&) {}
