// Cpu::step and Cpu::run, kept in a header so the frame loop can inline fetch,
// dispatch and the bus access paths. The reports live out of line in checks.cpp.
#pragma once

#include "cpu/cpu.h"
#include "cpu/opcode_table.h"

namespace tavik {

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
  if (execute && ext_count > 0 && !form_of(w).takes_ext) [[unlikely]] {
    report_ext_incompat(w, a);
    execute = !halted;
  }

  if (execute) [[likely]] {
    opcode_table[w](*this, w);
    // One test for the three rare follow-ups.
    if (b.fault_pending | was_in_slot | trap_pending) [[unlikely]] finish_instruction(a, was_in_slot);
  }

  const uint32_t spent = b.cycles - start;
  return spent != 0 ? spent : 1;
}

// Always inlined into its caller (the frame loop), as when the fetch windows were
// decoded by hand: its loop around run_window is on every stretch's path.
[[gnu::always_inline]] inline uint32_t Cpu::run(uint32_t budget, uint64_t& executed) {
  Bus& b = *bus;
  const uint32_t start = b.cycles;
  uint64_t n = 0;
  if (!breakpoints.empty()) [[unlikely]] {
    uint32_t spent = 0;
    while (!halted && spent < budget) {
      spent += step();
      ++n;
    }
    executed += n;
    return spent;
  }
  // Every instruction fetches, so each one advances the bus counter by at least
  // a cycle and the counter alone measures the time spent.
  for (;;) {
    // A delay slot, an ext prefix before the next word or a held trap: step
    // with every check until the processor is back in plain sequence.
    while (!halted && (in_delay_slot | trap_pending | (ext_count != 0)) &&
           b.cycles - start < budget) {
      step();
      ++n;
    }
    if (halted) break;
    const uint32_t spent = b.cycles - start;
    if (spent >= budget) break;
    // From here on `needs_checks` is set by whatever leaves plain sequence
    // (ext, a delayed branch, halt, slp, a fault, a held trap).
    needs_checks = false;
    FetchWindow window;
    if (b.fetch_window(pc, window) && (psr & (kPsrN | kPsrZ)) != (kPsrN | kPsrZ)) [[likely]] {
      n += run_window(window, budget - spent);
      if (kHandlersInLoop || !handler_next) continue;
      // The loop left a word for its handler, at PC: on as outside a window.
      handler_next = false;
    }
    // Outside every fetch window: one instruction through the bus.
    ++n;
    const uint32_t a = pc;
    const uint16_t w = b.fetch16(a);
    pc = a + 2;
    opcode_table[w](*this, w);
    if ((needs_checks | b.fault_pending) && (b.fault_pending | trap_pending)) {
      finish_instruction(a, false);
    }
  }
  executed += n;
  return b.cycles - start;
}

}  // namespace tavik
