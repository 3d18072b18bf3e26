// Cpu::step, kept in a header so the frame loop can inline fetch, dispatch and
// the bus access paths. The reports live out of line in checks.cpp.
#pragma once

#include "cpu/cpu.h"
#include "cpu/opcode_table.h"

inline unsigned Cpu::step() {
  if (halted) return 1;
  Bus& b = *bus;
  const uint32_t start = b.cycles;
  const uint32_t a = pc;

  if (!breakpoints.empty() && breakpoints.count(a) != 0) [[unlikely]] {
    report_breakpoint(a);
    halted = true;
    return 1;
  }

  const uint16_t w = b.fetch16(a);
  // Nothing that may execute in a delay slot changes delay_target, so the
  // branch target is read when the slot completes.
  const bool was_in_slot = in_delay_slot;
  pc = a + 2;

  bool execute = true;
  if (was_in_slot) [[unlikely]] {
    check_delay_slot(w, a);
    execute = !halted;
  }
  if (execute && ext_count > 0 && !insn::accepts_ext(w)) [[unlikely]] {
    report_ext_incompat(w, a);
    execute = !halted;
  }

  if (execute) [[likely]] {
    opcode_table[w](*this, w);

    // One test for the three rare follow-ups.
    if (b.fault_pending | was_in_slot | trap_pending) [[unlikely]] {
      if (b.fault_pending) {
        b.fault_pending = false;
        if (!faulted) report_bus_fault(a);
      }
      // The delayed branch completes after its slot. A halt or slp in the slot
      // completes it too, so that an interrupt can still wake the processor.
      if (was_in_slot && !faulted) {
        in_delay_slot = false;
        delay_kind = kDelayPlain;
        pc = delay_target;
      }
      if (trap_pending && ext_count == 0 && !in_delay_slot && !faulted) {
        trap_pending = false;
        raise_trap(pending_trap_no, pending_trap_level);
      }
    }
  }

  const uint32_t spent = b.cycles - start;
  return spent != 0 ? spent : 1;
}
