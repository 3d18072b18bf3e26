// Placeholder until the processor lands: construction, reset and trap entry.
#include "cpu/cpu.h"

Cpu::Cpu(Bus& b) : bus(&b) {}

void Cpu::reset() {
  for (auto& x : r) x = 0;
  pc = sp = alr = ahr = psr = 0;
  ext_imm[0] = ext_imm[1] = 0;
  ext_count = 0;
  trap_pending = false;
  pending_trap_no = pending_trap_level = 0;
  halted = false;
  halt_mode = 0;
  faulted = false;
  in_delay_slot = false;
  delay_target = 0;
  delay_kind = 0;
  ttbr = kResetTtbr;
  pc = bus->read32(kResetVector);
}

unsigned Cpu::step() { return 1; }

void Cpu::raise_trap(int, int) {}

