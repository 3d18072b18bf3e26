// Construction, reset and trap entry. The step loop is inline in cpu/step.h.
#include "cpu/cpu.h"

namespace tavik {

Cpu::Cpu(Bus& b) : bus(&b) {
  init_opcode_table();
  // The fast loop builds its dispatch table on its first call: a call with no
  // budget, which runs nothing, has it built now rather than in the first frame.
  FetchWindow window;
  if (bus->fetch_window(pc, window)) run_window(window, 0);
}

void Cpu::reset() {
  for (auto& x : r) x = 0;
  pc = sp = alr = ahr = psr = 0;
  ext_imm[0] = ext_imm[1] = 0;
  ext_count = 0;
  trap_pending = false;
  needs_checks = false;
  pending_trap_no = pending_trap_level = 0;
  halted = false;
  halt_mode = kNotHalted;
  faulted = false;
  in_delay_slot = false;
  delay_target = 0;
  delay_kind = kDelayPlain;
  ttbr = kResetTtbr;
  pc = bus->read32(kResetVector);
}

void Cpu::raise_trap(int no, int level) {
  // A fault stops the processor for good: nothing wakes it but a reset.
  if (faulted) return;
  if (no >= kTrapFirstMaskable) {
    const auto il = (psr & kPsrIL) >> kPsrILShift;
    if (!(psr & kPsrIE) || static_cast<unsigned>(level) <= il) return;
  }
  // Not between an ext and the instruction it extends, nor between a delayed
  // branch and its slot: keep the request (only the latest) for step to deliver.
  if (ext_count > 0 || in_delay_slot) {
    trap_pending = true;
    needs_checks = true;
    pending_trap_no = no;
    pending_trap_level = level;
    return;
  }
  const uint32_t vector = bus->read32(ttbr + 4 * static_cast<uint32_t>(no));
  sp -= 4;
  bus->write32(sp, pc);
  sp -= 4;
  bus->write32(sp, psr);
  pc = vector;
  psr &= ~kPsrIE;
  if (no >= kTrapFirstMaskable) {
    psr = (psr & ~kPsrIL) | (static_cast<uint32_t>(level) & 0xF) << kPsrILShift;
  }
  halted = false;
  halt_mode = kNotHalted;
}

}  // namespace tavik
