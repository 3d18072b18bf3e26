// Placeholder until the disassembler lands.
#include "cpu/cpu.h"

std::string Cpu::disassemble(uint32_t) { return {}; }
