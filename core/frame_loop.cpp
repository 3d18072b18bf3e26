// Machine assembly, reset and the per-frame loop that owns machine time.
#include <algorithm>

#include "core/core_front.h"

void CoreFront::assemble_machine() {
  cpu = std::make_unique<Cpu>(*bus);
  periph = std::make_unique<TavikPeripherals>();
  periph->attach(*bus, *cpu);
  CoreFront* self = this;
  periph->sound.attach(*bus, periph->hsdma, periph->itc, periph->clock,
                       [self]() -> uint64_t { return self->now; }, &periph->timer16[1]);
  periph->hsdma.on_ch0_done = [self]() { self->frame_ready = true; };
  periph->clock.on_cpu_clock_change = [self](unsigned hz) { self->cpu_hz = hz; };
}

void CoreFront::start_machine() {
  cpu->pc = bus->read32(kResetVector);
  cpu_hz = periph->clock.cpu_clock_hz();
  now = 0;
  next_service = 0;
  frame_ready = false;
}

void CoreFront::reset() {
  if (!periph || !cpu) return;
  periph->reset();
  cpu->reset();  // after the peripherals: its trap table base is the one that stays
  now = 0;
  next_service = 0;
  frame_ready = false;
}

void CoreFront::run_frame() {
  if (!has_machine()) return;
  if (restore_pending) restore_save_memory();
  if (input_poll_cb) input_poll_cb();
  if (environ_cb) {
    bool updated = false;
    if (environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) read_options();
  }
  sample_input();
  run_cycles();
  cpu_hz = periph->clock.cpu_clock_hz();
  present_video();
  copy_dirty_sectors();
  output_audio();
}

void CoreFront::run_cycles() {
  const uint64_t burst = tick_burst;
  const uint64_t end = now + static_cast<uint64_t>(static_cast<double>(cpu_hz) / kFramesPerSecond);
  Cpu& c = *cpu;
  TavikPeripherals& p = *periph;
  while (now < end) {
    if (c.faulted) break;
    const uint64_t limit = next_service < end ? next_service : end;
    bool ran = false;
    if (!c.halted) {
      // The hot loop lives in the processor: one comparison per instruction.
      const uint64_t before = instructions;
      const uint64_t budget = now < limit ? std::min<uint64_t>(limit - now, UINT32_MAX) : 0;
      now += c.run(static_cast<uint32_t>(budget), instructions);
      ran = instructions != before;
    }
    if (c.faulted) break;
    if (now >= next_service) {
      service(now);
    } else if (ran && c.halted) {
      // The program ran since the set's next event was cached and may have
      // started a timer or the watchdog just before halting: ask afresh, or a
      // halted processor would sleep past that event to a stale one.
      p.next_event_valid = false;
    }
    if (c.halted) {
      uint64_t t = c.halt_mode == kHaltedBySlp ? p.clock_timer.next_tick_at : p.next_event();
      if (t == no_event) t = end;
      const uint64_t soonest = now + burst;
      now = std::min(end, std::max(soonest, t));
      service(now);
    }
  }
}

void CoreFront::service(uint64_t t) {
  TavikPeripherals& p = *periph;
  p.tick(t);
  p.itc.set_cpu_level((cpu->psr >> kPsrILShift) & 0xF);
  p.itc.dispatch_pending();
  const uint64_t n = p.next_event();
  const uint64_t b = tick_burst;
  if (n == no_event) {
    next_service = t + 4 * b;
  } else if (n < t + b) {
    next_service = t + b;
  } else {
    next_service = std::min(n, t + 4 * b);
  }
}
