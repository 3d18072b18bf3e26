/*
 * Holds the clock registers and turns them into CPU cycles per timer count. The bus handlers
 * funnel register writes into write_prescaler and write_power_control, which advance the
 * generation so that timers know their cached rates are stale. The rate functions compute from the
 * current registers at each call: a timer's nibble picks a ratio from the tables, and
 * timer_cycles_per_count relates it to the CPU clock. Changes of the CPU clock are announced
 * through a callback, after the new state is stored.
 */
#include "peripherals/clock_control.h"

namespace tavik {

namespace {

// Division ratios by ratio index.
constexpr unsigned kT8Ratios[4][8] = {
    {1, 2, 4, 8, 16, 64, 128, 256},                  // 8-bit timer 0
    {32, 64, 128, 256, 512, 1024, 2048, 4096},       // 8-bit timer 1
    {2, 4, 8, 16, 32, 64, 2048, 4096},               // 8-bit timer 2
    {1, 2, 4, 8, 16, 64, 128, 256},                  // 8-bit timer 3
};
constexpr unsigned kT16Ratios[8] = {1, 2, 4, 16, 64, 256, 1024, 4096};

// Bits 6 and 7 hold the clock divider. Bit 2 is announced as well, although the frequency passed
// on does not depend on it.
constexpr uint8_t kPowerAnnounced = 0xC4;  // bits whose change is announced

}  // namespace

void ClockControl::attach(Bus& bus) {
  ClockControl* self = this;

  // T8_CS45: one byte in the low half.
  IoHandler h40;
  h40.read16 = [self](uint32_t) -> uint16_t { return self->prescaler[0x0]; };
  h40.write16 = [self](uint32_t address, uint16_t value) {
    // With no write8 handler, a byte write to the odd address arrives here too; it must not reach
    // the byte held in the low half.
    if (!(address & 1)) self->write_prescaler(0x0, static_cast<uint8_t>(value));
  };
  bus.map_io(io::T8_CS45, h40);

  // T8_CC45: one byte in the high half (0x40145).
  IoHandler h44;
  h44.read16 = [self](uint32_t) { return static_cast<uint16_t>(self->prescaler[0x5] << 8); };
  h44.write16 = [self](uint32_t, uint16_t value) {
    self->write_prescaler(0x5, static_cast<uint8_t>(value >> 8));
  };
  h44.write8 = [self](uint32_t address, uint8_t value) {
    if (address & 1) self->write_prescaler(0x5, value);
  };
  bus.map_io(io::halfword(io::T8_CC45), h44);

  // Four full halfwords: T8_CS/T16_CC0, T16_CC1/T16_CC2, T16_CC3/T16_CC4, T16_CC5/T8_CC01.
  for (const uint32_t address : {io::T8_CS, io::T16_CC1, io::T16_CC3, io::T16_CC5}) {
    const unsigned a = address - kPrescalerBase;
    IoHandler h;
    h.read16 = [self, a](uint32_t) {
      return static_cast<uint16_t>(self->prescaler[a] | self->prescaler[a + 1] << 8);
    };
    h.write16 = [self, a](uint32_t, uint16_t value) {
      self->write_prescaler(a, static_cast<uint8_t>(value));
      self->write_prescaler(a + 1, static_cast<uint8_t>(value >> 8));
    };
    h.write8 = [self, a](uint32_t address, uint8_t value) {
      self->write_prescaler(a + (address & 1), value);
    };
    bus.map_io(address, h);
  }

  // T8_CC23: one byte in the low half.
  IoHandler h4e;
  h4e.read16 = [self](uint32_t) -> uint16_t { return self->prescaler[0xE]; };
  h4e.write16 = [self](uint32_t address, uint16_t value) {
    if (!(address & 1)) self->write_prescaler(0xE, static_cast<uint8_t>(value));
  };
  bus.map_io(io::T8_CC23, h4e);

  // PWR_CTL: power control in the low half.
  IoHandler h80;
  h80.read16 = [self](uint32_t) -> uint16_t { return self->power_control; };
  h80.write16 = [self](uint32_t address, uint16_t value) {
    if (!(address & 1)) self->write_power_control(static_cast<uint8_t>(value));
  };
  bus.map_io(io::PWR_CTL, h80);
}

void ClockControl::reset() {
  prescaler.fill(0);
  power_control = 0;
  base_clock_24mhz = true;
  // Counted on rather than zeroed: a return to an earlier number could match a timer's cached
  // generation and keep an old rate alive. The callback is not called here.
  ++generation_count;
}

void ClockControl::set_base_clock_24mhz(bool on) {
  if (on == base_clock_24mhz) return;
  base_clock_24mhz = on;
  ++generation_count;
  if (on_cpu_clock_change) on_cpu_clock_change(cpu_clock_hz());
}

void ClockControl::write_prescaler(unsigned offset, uint8_t value) {
  prescaler[offset] = value;
  ++generation_count;
}

void ClockControl::write_power_control(uint8_t value) {
  ++generation_count;
  const uint8_t old = power_control;
  power_control = value;
  if (((old ^ value) & kPowerAnnounced) && on_cpu_clock_change) {
    // The top two bits are a shift count: at a 24 MHz base, 0x80 gives 24 MHz >> 2 = 6 MHz.
    on_cpu_clock_change(base_clock_hz() >> (value >> 6));
  }
}

uint64_t ClockControl::timer_cycles_per_count(unsigned ratio) const {
  const uint64_t base = base_clock_hz();
  // A ratio above the base clock would make q 0 and the division below fail.
  if (ratio == 0 || ratio > base) return 0;
  const uint64_t q = base / ratio;  // counting frequency in Hz
  // q is already cut to whole hertz, so rounding up can add a cycle: at 24 MHz with ratio 4096, q
  // is 5859 and the result 4097. It also keeps a running counter from getting 0, which means
  // stopped.
  return (cpu_clock_hz() + q - 1) / q;
}

uint64_t ClockControl::t8_cycles_per_count(int n) const {
  if (n < 0 || n > 3) return 0;
  // The force bit is tested first, so it runs the timer even when its nibble has the clock off.
  // The CPU clock is never above the base clock, so the result is 1.
  if ((prescaler[kT8ForceFast] >> n) & 1) {
    const uint64_t base = base_clock_hz();
    return (base + cpu_clock_hz() - 1) / base;
  }
  const uint8_t byte = prescaler[n < 2 ? kT8Clock01 : kT8Clock23];
  // Even timers use the low nibble, odd ones the high. With 0x9C in the byte for timers 0 and 1,
  // timer 1 gets 9 (on, index 1, ratio 64) and timer 0 gets 0xC (on, index 4, ratio 16).
  const unsigned field = (n & 1) ? byte >> 4 : byte & 0xF;
  if (!(field & 0x8)) return 0;
  return timer_cycles_per_count(kT8Ratios[n][field & 7]);
}

uint64_t ClockControl::t16_cycles_per_count(int n, bool high_nibble) const {
  if (n < 0 || n > 5) return 0;
  const uint8_t byte = prescaler[kT16Clock0 + n];
  const unsigned field = high_nibble ? byte >> 4 : byte & 0xF;
  if (!(field & 0x8)) return 0;
  return timer_cycles_per_count(kT16Ratios[field & 7]);
}

}  // namespace tavik
