// Machine time: frames, the cycle loop that runs the processor between
// peripheral services, and the service schedule.
//
// The processor runs in stretches up to the next service point or the frame's
// end. During a stretch `now` keeps the stretch's start (the sound generator
// reads it when a block starts) and the cycles spent so far are held in
// `stretch_spent`, so a run that stops inside a stretch and resumes later ends
// up exactly where an uninterrupted frame does.
#include <algorithm>

#include "machine/machine.h"

namespace tavik {

namespace {

// The service granularity the loop works with: tick_burst as any user may have
// set it, kept between 1 (0 would leave the next service where it is, for
// ever) and kMaxTickBurst.
uint64_t usable_burst(uint64_t tick_burst) { return std::clamp<uint64_t>(tick_burst, 1, kMaxTickBurst); }

// a + b, or UINT64_MAX where that would wrap.
uint64_t add_saturating(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

void Machine::run_frame(uint8_t buttons) {
  if (!loaded()) return;
  held_buttons = buttons;
  if (in_frame) {
    sample_buttons();
  } else {
    begin_frame();
  }
  bool first = true;
  run_cycles<false>(nullptr, cpu->faulted, first);
  end_frame();
}

Stop Machine::run(const RunLimit& limit) {
  if (!loaded()) return Stop::kNoMachine;
  const bool was_faulted = cpu->faulted;
  // Stops that look at every instruction step through the processor; a run
  // bounded only by time and frames takes the processor's fast loop.
  const bool stepping = limit.instructions != RunLimit::kNever || limit.addresses || limit.after_step;
  bool first = true;
  for (;;) {
    if (!in_frame) begin_frame();
    const Stop s = stepping ? run_cycles<true>(&limit, was_faulted, first)
                            : run_cycles<false>(&limit, was_faulted, first);
    if (s != Stop::kFrameEnd) return s;
    end_frame();
    if (limit.frame_end) return Stop::kFrameEnd;
    // A faulted processor no longer moves time on: nothing more can happen.
    if (was_faulted) return Stop::kFault;
    // A halted processor checks no limit: look again at every frame's end.
    if (time() >= limit.time) return Stop::kTime;
    if (instructions >= limit.instructions) return Stop::kInstructions;
  }
}

void Machine::begin_frame() {
  if (restore_pending) restore_save_memory();
  diagnostics.new_frame();
  if (cpu) cpu->described_warnings = 0;
  sample_buttons();
  frame_end = now + static_cast<uint64_t>(static_cast<double>(cpu_hz) / kFramesPerSecond);
  frame_start = now;
  frame_start_busy = busy_cycles;
  in_frame = true;
}

void Machine::end_frame() {
  in_frame = false;
  last_frame_cycles = now - frame_start;
  last_frame_busy = busy_cycles - frame_start_busy;
  cpu_hz = periph->clock.cpu_clock_hz();
  present_picture();
  copy_dirty_sectors();
}

void Machine::sample_buttons() {
  // The key lines are active low: K6 carries the direction keys and A/B in
  // the mask's own bit order, K5 SELECT on bit 3 and START on bit 4.
  constexpr uint8_t kK5Select = 1u << 3, kK5Start = 1u << 4;
  uint8_t k5 = 0xFF;
  if (held_buttons & kButtonSelect) k5 &= static_cast<uint8_t>(~kK5Select);
  if (held_buttons & kButtonStart) k5 &= static_cast<uint8_t>(~kK5Start);
  periph->ports.set_k5_input(k5);
  periph->ports.set_k6_input(static_cast<uint8_t>(~(held_buttons & 0x3Fu)));
}

template <bool kStepping>
Stop Machine::run_cycles(const RunLimit* stop, bool was_faulted, bool& first) {
  const uint64_t burst = usable_burst(tick_burst);
  const uint64_t end = frame_end;
  Cpu& c = *cpu;
  TavikPeripherals& p = *periph;
  while (now < end) {
    if (c.faulted) break;
    const uint64_t limit = next_service < end ? next_service : end;
    if (!c.halted) {
      const uint64_t budget = now < limit ? limit - now : 0;
      if constexpr (kStepping) {
        while (!c.halted && stretch_spent < budget) {
          if (instructions >= stop->instructions) return Stop::kInstructions;
          if (now + stretch_spent >= stop->time) return Stop::kTime;
          if (stop->addresses && !first && stop->addresses->count(c.pc) != 0) return Stop::kAddress;
          first = false;
          stretch_spent += c.step();
          ++instructions;
          if (stop->after_step && stop->after_step()) return Stop::kHook;
        }
      } else {
        // The hot loop lives in the processor: one comparison per instruction.
        uint64_t left = budget > stretch_spent ? budget - stretch_spent : 0;
        bool capped = false;
        if (stop && left != 0) {
          // A time limit ends the processor's run early, exactly where the
          // stepping loop would stop.
          const uint64_t t = now + stretch_spent;
          if (t >= stop->time) return Stop::kTime;
          if (stop->time - t < left) {
            left = stop->time - t;
            capped = true;
          }
        }
        stretch_spent += c.run(static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX)), instructions);
        if (capped && !c.halted && stretch_spent < budget) return Stop::kTime;
      }
    }
    // Every instruction takes at least a cycle: time spent means the program ran.
    const bool ran = stretch_spent != 0;
    now += stretch_spent;
    busy_cycles += stretch_spent;
    stretch_spent = 0;
    if (c.faulted) {
      if (stop && !was_faulted) return Stop::kFault;
      break;
    }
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
      const uint64_t soonest = add_saturating(now, burst);
      now = std::min(end, std::max(soonest, t));
      service(now);
    }
  }
  return Stop::kFrameEnd;
}

template Stop Machine::run_cycles<false>(const RunLimit*, bool, bool&);
template Stop Machine::run_cycles<true>(const RunLimit*, bool, bool&);

void Machine::service(uint64_t t) {
  TavikPeripherals& p = *periph;
  p.tick(t);
  p.itc.set_cpu_level((cpu->psr >> kPsrILShift) & 0xF);
  p.itc.set_cpu_enable((cpu->psr & kPsrIE) != 0);
  p.itc.dispatch_pending();
  const uint64_t n = p.next_event();
  const uint64_t b = usable_burst(tick_burst);
  const uint64_t soonest = add_saturating(t, b), latest = add_saturating(t, 4 * b);
  if (n == no_event) {
    next_service = latest;
  } else if (n < soonest) {
    next_service = soonest;
  } else {
    next_service = std::min(n, latest);
  }
}

}  // namespace tavik
