#include "peripherals/sound.h"

#include <algorithm>

#include "memory/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/hsdma.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/timer16.h"

namespace tavik {

namespace {

// The cycles of n halfword reads from the even address a, area by area as the
// bus charges them: the SRAM window and the flash range cost their wait
// cycles; internal RAM, IO (no register has a read side effect) and unmapped
// space cost none. Addresses wrap at 28 bits.
uint32_t dropped_read_cycles(const Bus& bus, uint32_t a, uint32_t n) {
  uint64_t total = 0;
  a &= kAddressMask;
  while (n != 0) {
    const BusRegion r = bus.region(a);
    // A read that starts inside the area counts there, even one that runs past an odd end.
    const uint32_t k = std::min(n, (r.end - a + 1) >> 1);
    total += uint64_t{k} * r.read_cycles;
    n -= k;
    a = (a + 2 * k) & kAddressMask;
  }
  return static_cast<uint32_t>(total);
}

}  // namespace

void Sound::attach(Bus& b, Hsdma& dma, InterruptController& ic, ClockControl& cc, NowFn now,
                   const Timer16bit* timer) {
  bus = &b;
  hsdma = &dma;
  itc = &ic;
  clock = &cc;
  now_fn = now;
  pwm_timer = timer;
  // Sound reads through its own bus pointer; the one the DMA passes is the same.
  dma.on_ch1_start = [this](Bus&, uint32_t source, uint32_t count) { start_block(source, count); };
}

int32_t Sound::midpoint() const {
  if (pwm_timer && pwm_timer->compare_a != 0) return pwm_timer->compare_a;
  return kDefaultMidpoint;
}

void Sound::start_block(uint32_t source, uint32_t count) {
  if (count == 0 || bus == nullptr) return;
  const int32_t mid = midpoint();
  const uint64_t t0 = now_fn ? now_fn() : 0;

  if (block_active) {
    // The channel was switched off and on again: the rest of the playing block
    // is never read.
    playing_rest = {};
  } else if (playing_rest.count != 0) {
    // The previous block's time has passed but not all of it reached the ring
    // yet: it is played first (an older rest than that one is given up).
    ended_rest = playing_rest;
    playing_rest = {};
  }

  // Every duty value is read through the bus (its wait cycles count towards the
  // instruction that enabled the channel); those that find the ring full, or
  // earlier samples still waiting, wait to be read again as the ring drains.
  uint32_t i = 0;
  // Duty values in internal RAM or the fitted SRAM, while no observer watches
  // the bus, come straight from the host array: such reads do nothing but
  // cost their area's cycles, which are counted once for all of them.
  const uint32_t a = source & kAddressMask;
  const BusRegion area = bus->region(a);
  FetchWindow ram;
  if (bus->observer == nullptr && (a & 1) == 0 && area.kind != BusRegion::kFlash && bus->fetch_window(a, ram)) {
    const uint8_t* duty = ram.host + (a - ram.begin);
    // As many as the window holds and the ring has room for (none while an
    // ended block's rest still waits to be played first).
    const uint32_t room = ended_rest.count == 0 ? kRingSize - 1 - queued() : 0;
    const uint32_t n = std::min({count, (ram.end - a) / 2, room});
    // In two runs: up to the ring's end, then from its start.
    const auto convert_run = [mid](int16_t* to, const uint8_t* from, uint32_t count) {
      for (uint32_t k = 0; k < count; ++k) to[k] = convert(static_cast<int16_t>(bus_detail::le16(from + 2 * k)), mid);
    };
    const uint32_t first = std::min(n, kRingSize - ring_write);
    convert_run(sample_ring.data() + ring_write, duty, first);
    convert_run(sample_ring.data(), duty + 2 * first, n - first);
    i = n;
    ring_write = (ring_write + n) & (kRingSize - 1);
    bus->cycles += i * area.read_cycles;
  }
  for (; i < count && !ring_full() && ended_rest.count == 0; ++i) {
    const auto v = static_cast<int16_t>(bus->read16(source + 2 * i));
    sample_ring[ring_write] = convert(v, mid);
    ring_write = (ring_write + 1) & (kRingSize - 1);
  }
  // The reads of the waiting samples: the first few go through the bus (an odd
  // source's misalignment reports come from them); the rest change nothing but
  // the cycle count (no IO register has a read side effect), so their wait
  // cycles are counted by area instead of read by read. A block of millions of
  // samples from internal RAM or unmapped space would otherwise cost host time
  // at no machine time, again at every re-enable.
  if (i < count) playing_rest = {source + 2 * i, count - i, mid};
  const uint32_t through_bus = std::min(count - i, Bus::kMaxMisalignedReports);
  for (uint32_t k = 0; k < through_bus; ++k, ++i) bus->read16(source + 2 * i);
  if (i < count) bus->cycles += dropped_read_cycles(*bus, (source + 2 * i) & ~1u, count - i);

  const uint64_t hz = clock ? clock->cpu_clock_hz() : kDefaultClockHz;
  const uint64_t d = hz * count / kSampleRate;
  // A block that follows the previous one within its own duration continues
  // from the previous end, so back-to-back blocks leave no gap.
  uint64_t start = t0;
  if (last_block_end != 0 && t0 >= last_block_end && t0 - last_block_end < d) start = last_block_end;
  block_end = start + d;
  block_active = true;
}

void Sound::tick(uint64_t now) {
  if (!block_active || now < block_end) return;
  block_active = false;
  last_block_end = block_end;
  if (hsdma) hsdma->finish_ch1();
  if (itc) itc->raise(kCompletionSource, kCompletionLevel);
}

void Sound::refill() {
  if (bus == nullptr) return;
  for (Waiting* w : {&ended_rest, &playing_rest}) {
    while (w->count != 0 && !ring_full()) {
      // The even address the bus reads for an odd source too; no cycles (the
      // block's reads were charged when it started) and nothing reported.
      const uint32_t cycles = bus->cycles;
      const auto v = static_cast<int16_t>(bus->read16(w->source & ~1u));
      bus->cycles = cycles;
      sample_ring[ring_write] = convert(v, w->mid);
      ring_write = (ring_write + 1) & (kRingSize - 1);
      w->source += 2;
      --w->count;
    }
    if (w->count != 0) return;  // the older rest first
  }
}

void Sound::reset() {
  block_active = false;
  block_end = 0;
  last_block_end = 0;
  ring_read = ring_write;  // empty; the contents stay
  ended_rest = {};
  playing_rest = {};
}

}  // namespace tavik
