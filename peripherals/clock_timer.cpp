/*
 * Keeps a settable clock on top of the host's local time. While running, the time is the host's
 * seconds plus an offset; while frozen, it is a stored count. Software sets the clock by holding
 * it through write_control, editing the set registers, and restarting it, which turns them into a
 * new offset. Reads compute the time afresh and do not show the set registers. The divider is
 * separate: tick advances it from CPU cycles, not from host time.
 */
#include "peripherals/clock_timer.h"

#include "peripherals/calendar.h"

namespace tavik {

void ClockTimer::attach(Bus& bus, InterruptController&, const ClockControl& clock_control) {
  clock = &clock_control;
  // The first tick falls one period after cycle 0, at the CPU clock in force now; reset does the
  // same, so a clock change before either call affects it.
  next_tick_at = tick_period();
  ClockTimer* self = this;

  // CT_CTL: control in the high byte.
  IoHandler h50;
  h50.read16 = [self](uint32_t) { return self->read_halfword(0x0); };
  h50.write16 = [self](uint32_t, uint16_t v) { self->write_control(static_cast<uint8_t>(v >> 8)); };
  h50.write8 = [self](uint32_t address, uint8_t v) {
    if (address & 1) self->write_control(v);
  };
  bus.map_io(io::halfword(io::CT_CTL), h50);

  // CT_INT, a stored byte, below the read-only divider CT_DIV. No byte handler,
  // so a byte write to CT_DIV arrives here with an odd address and is dropped.
  IoHandler h52;
  h52.read16 = [self](uint32_t) { return self->read_halfword(0x2); };
  h52.write16 = [self](uint32_t address, uint16_t v) {
    if (!(address & 1)) self->reg_40152 = static_cast<uint8_t>(v);
  };
  bus.map_io(io::CT_INT, h52);

  // CT_SEC (read-only) and CT_MIN.
  IoHandler h54;
  h54.read16 = [self](uint32_t) { return self->read_halfword(0x4); };
  // The low byte belongs to the read-only seconds and is dropped. The minute is only stored; it
  // takes effect when the clock restarts.
  h54.write16 = [self](uint32_t, uint16_t v) { self->set_minute = static_cast<uint8_t>(v >> 8); };
  h54.write8 = [self](uint32_t address, uint8_t v) {
    if (address & 1) self->set_minute = v;
  };
  bus.map_io(io::CT_SEC, h54);

  // CT_HOUR and CT_DAYL (day bits 0-7).
  IoHandler h56;
  h56.read16 = [self](uint32_t) { return self->read_halfword(0x6); };
  h56.write16 = [self](uint32_t, uint16_t v) {
    self->set_hour = static_cast<uint8_t>(v);
    // Each day register replaces its own half of set_day and keeps the other, so the two can be
    // written in either order.
    self->set_day = static_cast<uint16_t>((self->set_day & 0xFF00) | (v >> 8));
  };
  h56.write8 = [self](uint32_t address, uint8_t v) {
    if (address & 1) {
      self->set_day = static_cast<uint16_t>((self->set_day & 0xFF00) | v);
    } else {
      self->set_hour = v;
    }
  };
  bus.map_io(io::CT_HOUR, h56);

  // CT_DAYH (day bits 8-15) and CT_CMP_MIN, stored only.
  IoHandler h58;
  h58.read16 = [self](uint32_t) { return self->read_halfword(0x8); };
  h58.write16 = [self](uint32_t, uint16_t v) {
    self->set_day = static_cast<uint16_t>((self->set_day & 0x00FF) | (v & 0xFF) << 8);
    self->reg_40159 = static_cast<uint8_t>(v >> 8);
  };
  h58.write8 = [self](uint32_t address, uint8_t v) {
    if (address & 1) {
      self->reg_40159 = v;
    } else {
      self->set_day = static_cast<uint16_t>((self->set_day & 0x00FF) | v << 8);
    }
  };
  bus.map_io(io::CT_DAYH, h58);

  // CT_CMP_HOUR and CT_CMP_DAY, stored only.
  IoHandler h5a;
  h5a.read16 = [self](uint32_t) { return self->read_halfword(0xA); };
  h5a.write16 = [self](uint32_t, uint16_t v) {
    self->reg_4015a = static_cast<uint8_t>(v);
    self->reg_4015b = static_cast<uint8_t>(v >> 8);
  };
  h5a.write8 = [self](uint32_t address, uint8_t v) {
    if (address & 1) {
      self->reg_4015b = v;
    } else {
      self->reg_4015a = v;
    }
  };
  bus.map_io(io::CT_CMP_HOUR, h5a);
}

void ClockTimer::reset() {
  control = kRun;
  reg_40152 = 0;
  divider = 0;
  reg_40159 = 0;
  reg_4015a = 0;
  reg_4015b = 0;
  set_minute = 0;
  set_hour = 0;
  set_day = 0;
  offset_seconds = 0;
  frozen = false;
  frozen_seconds = 0;
  next_tick_at = tick_period();
}

uint64_t ClockTimer::tick_period() const {
  // One 256th of a second in CPU cycles: 93750 at 24 MHz. The fallback of 1 keeps tick from
  // dividing by zero.
  const uint64_t p = clock ? clock->cpu_clock_hz() >> 8 : 0;
  return p != 0 ? p : 1;
}

uint64_t ClockTimer::host_seconds() const {
  std::tm tm{};
  // A local_time callback, when set, replaces the host's clock entirely.
  const bool ok = local_time ? local_time(tm) : calendar::host_local_time(tm);
  if (!ok) tm = std::tm{};  // no host time: 2000-01-01 00:00:00 (the year and day clamped)
  return calendar::seconds_since_2000(tm);
}

uint64_t ClockTimer::clock_seconds() const {
  if (frozen) return frozen_seconds;
  // The offset may be negative; the unsigned sum wraps to the right value: host 1000 with offset
  // -400 gives 600.
  return host_seconds() + static_cast<uint64_t>(offset_seconds);
}

uint16_t ClockTimer::read_halfword(unsigned offset) const {
  switch (offset) {
    case 0x0:
      return static_cast<uint16_t>(control << 8);
    case 0x2:
      return static_cast<uint16_t>(reg_40152 | divider << 8);
    case 0x4: {
      const uint64_t in_day = clock_seconds() % kSecondsPerDay;
      return static_cast<uint16_t>(in_day % 60 | (in_day / 60 % 60) << 8);
    }
    case 0x6: {
      // Hour and day come from one sample, so a single read cannot mix two sides of midnight. The
      // upper day bits are sampled by a separate read.
      const uint64_t cs = clock_seconds();
      const uint64_t day = cs / kSecondsPerDay;
      const uint64_t hour = (cs - day * kSecondsPerDay) / 3600;
      return static_cast<uint16_t>((hour & 0xFF) | (day & 0xFF) << 8);
    }
    case 0x8: {
      const uint64_t day = clock_seconds() / kSecondsPerDay;
      return static_cast<uint16_t>(((day >> 8) & 0xFF) | reg_40159 << 8);
    }
    case 0xA:
      return static_cast<uint16_t>(reg_4015a | reg_4015b << 8);
    default:
      return 0;
  }
}

void ClockTimer::write_control(uint8_t value) {
  const uint8_t old = control;
  control = value;
  if (value & kHold) {
    // Only the change into hold samples the time. Writing hold again keeps the frozen moment but
    // reloads the set registers below, discarding edits made since.
    if (!(old & kHold)) {
      frozen = true;
      frozen_seconds = host_seconds() + static_cast<uint64_t>(offset_seconds);
    }
    // The set registers show the held time, ready to be edited.
    const uint64_t t = frozen_seconds;
    const uint64_t day = t / kSecondsPerDay;
    const uint64_t in_day = t - day * kSecondsPerDay;
    // Example: 90061 held seconds give day 1, hour 1, minute 1; the odd second has no set
    // register, so a restart without edits resumes at 90060.
    set_day = static_cast<uint16_t>(day);
    set_hour = static_cast<uint8_t>(in_day / 3600);
    set_minute = static_cast<uint8_t>((in_day - uint64_t{set_hour} * 3600) / 60);
  }
  if ((value & kRun) && (old & kHold)) {
    // Restart at the set day, hour and minute, second 0.
    const uint64_t set = uint64_t{set_day} * kSecondsPerDay + uint64_t{set_hour} * 3600 +
                         uint64_t{set_minute} * 60;
    // Chosen so that host time plus offset equals the set time at this moment: set 1000 at host
    // 1400 stores -400.
    offset_seconds = static_cast<int64_t>(set - host_seconds());
    divider = 0;
    frozen = false;
  }
}

void ClockTimer::tick(uint64_t now) {
  if (now < next_tick_at) return;
  if (control & kHold) {
    // Held: the divider stands still; look again at the next service.
    next_tick_at = now + 1;
    return;
  }
  const uint64_t p = tick_period();
  // Counts the due tick and those missed since: with p 93750, a tick due at 93750 and now at
  // 300000, k is 206250 / 93750 + 1 = 3. A late call therefore loses no ticks.
  const uint64_t k = (now - next_tick_at) / p + 1;
  next_tick_at = event_time(next_tick_at, k, p);
  // Wraps at 256, about once a second: 250 plus 10 ticks gives 4.
  divider = static_cast<uint8_t>(divider + k);
}

}  // namespace tavik
