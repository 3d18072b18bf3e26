#include "peripherals/interrupt_controller.h"

#include <cstring>

namespace tavik {

namespace {

// Sources sharing an enable/flag byte: the flag byte is always the enable byte
// plus 0x10 and uses the same bit.
constexpr IrqSource src(uint8_t vector, uint8_t pri_byte, uint8_t pri_shift, uint8_t en_byte,
                        uint8_t bit) {
  return IrqSource{vector, pri_byte, pri_shift, en_byte, bit, static_cast<uint8_t>(en_byte + 0x10),
                   bit};
}

}  // namespace

const std::array<IrqSource, kIrqSourceCount> irq_sources = {{
    src(16, 0x00, 0, 0x10, 0),  // 0  port input 0
    src(17, 0x00, 4, 0x10, 1),  // 1  port input 1
    src(18, 0x01, 0, 0x10, 2),  // 2  port input 2
    src(19, 0x01, 4, 0x10, 3),  // 3  port input 3
    src(20, 0x02, 0, 0x10, 4),  // 4  key input 0
    src(21, 0x02, 4, 0x10, 5),  // 5  key input 1
    src(22, 0x03, 0, 0x11, 0),  // 6  high-speed DMA 0
    src(23, 0x03, 4, 0x11, 1),  // 7  high-speed DMA 1
    src(24, 0x04, 0, 0x11, 2),  // 8  high-speed DMA 2
    src(25, 0x04, 4, 0x11, 3),  // 9  high-speed DMA 3
    src(26, 0x05, 0, 0x11, 4),  // 10 intelligent DMA
    src(30, 0x06, 0, 0x12, 2),  // 11 16-bit timer 0 compare B
    src(31, 0x06, 0, 0x12, 3),  // 12 16-bit timer 0 compare A
    src(34, 0x06, 4, 0x12, 6),  // 13 16-bit timer 1 compare B
    src(35, 0x06, 4, 0x12, 7),  // 14 16-bit timer 1 compare A
    src(38, 0x07, 0, 0x13, 2),  // 15 16-bit timer 2 compare B
    src(39, 0x07, 0, 0x13, 3),  // 16 16-bit timer 2 compare A
    src(42, 0x07, 4, 0x13, 6),  // 17 16-bit timer 3 compare B
    src(43, 0x07, 4, 0x13, 7),  // 18 16-bit timer 3 compare A
    src(46, 0x08, 0, 0x14, 2),  // 19 16-bit timer 4 compare B
    src(47, 0x08, 0, 0x14, 3),  // 20 16-bit timer 4 compare A
    src(50, 0x08, 4, 0x14, 6),  // 21 16-bit timer 5 compare B
    src(51, 0x08, 4, 0x14, 7),  // 22 16-bit timer 5 compare A
    src(52, 0x09, 0, 0x15, 0),  // 23 8-bit timer 0 underflow
    src(53, 0x09, 0, 0x15, 1),  // 24 8-bit timer 1 underflow
    src(54, 0x09, 0, 0x15, 2),  // 25 8-bit timer 2 underflow
    src(55, 0x09, 0, 0x15, 3),  // 26 8-bit timer 3 underflow
    src(56, 0x09, 4, 0x16, 0),  // 27 serial 0 receive error
    src(57, 0x09, 4, 0x16, 1),  // 28 serial 0 receive buffer full
    src(58, 0x09, 4, 0x16, 2),  // 29 serial 0 transmit buffer empty
    src(60, 0x0A, 0, 0x16, 3),  // 30 serial 1 receive error
    src(61, 0x0A, 0, 0x16, 4),  // 31 serial 1 receive buffer full
    src(62, 0x0A, 0, 0x16, 5),  // 32 serial 1 transmit buffer empty
    src(64, 0x0A, 4, 0x17, 0),  // 33 A/D converter
    src(65, 0x0B, 0, 0x17, 1),  // 34 clock timer
    src(68, 0x0C, 0, 0x17, 2),  // 35 port input 4
    src(69, 0x0C, 4, 0x17, 3),  // 36 port input 5
    src(70, 0x0D, 0, 0x17, 4),  // 37 port input 6
    src(71, 0x0D, 4, 0x17, 5),  // 38 port input 7
}};

void InterruptController::attach(Bus& bus, Request req) {
  request = req;
  level_override.fill(kNoOverride);
  for (unsigned a = 0; a < kRegCount; a += 2) {
    InterruptController* self = this;
    IoHandler h;
    h.read16 = [self, a](uint32_t) { return self->read_halfword(a); };
    h.write16 = [self, a](uint32_t address, uint16_t value) {
      if (address & 1) {
        // A byte written to the upper byte of this halfword.
        self->write_byte(a + 1, static_cast<uint8_t>(value));
      } else {
        self->write_byte(a, static_cast<uint8_t>(value));
        self->write_byte(a + 1, static_cast<uint8_t>(value >> 8));
      }
    };
    h.write8 = [self, a](uint32_t address, uint8_t value) {
      self->write_byte(a + (address & 1), value);
    };
    bus.map_io(kBase + a, h);
  }
}

void InterruptController::reset() {
  regs.fill(0);
  regs[kFlagMode] = 7;
  level_override.fill(kNoOverride);
  cpu_level = 0;
  cpu_ie = false;
  reevaluate = true;
}

unsigned InterruptController::effective_level(int source) const {
  const uint8_t o = level_override[source];
  return o != kNoOverride ? o : priority_field(source);
}

void InterruptController::raise(int source, int level) {
  if (source < 0 || source >= kIrqSourceCount) return;  // no such source
  const IrqSource& s = irq_sources[source];
  if (level >= 0) level_override[source] = static_cast<uint8_t>(level & 7);
  regs[s.flag_byte] |= static_cast<uint8_t>(1u << s.flag_bit);
  reevaluate = true;
  if (!enabled(source)) return;
  const unsigned offer = level >= 0 ? static_cast<unsigned>(level & 7) : priority_field(source);
  if (offer == 0) return;
  // Offered at once; the processor compares with its own level and may refuse.
  if (request) request(s.vector, static_cast<int>(offer));
}

void InterruptController::set_cpu_level(unsigned il) {
  if (il < cpu_level) reevaluate = true;
  cpu_level = il;
}

void InterruptController::set_cpu_enable(bool ie) {
  if (ie && !cpu_ie) reevaluate = true;
  cpu_ie = ie;
}

void InterruptController::dispatch_pending() {
  if (!reevaluate) return;
  // Nothing both flagged and enabled (every source's flag is in the flag
  // byte as far from kFlagBegin as its enable byte is from kEnableBegin, bit
  // for bit): nothing to offer.
  static_assert(kEnableEnd - kEnableBegin <= 8 && kFlagEnd - kFlagBegin == kEnableEnd - kEnableBegin);
  uint64_t enables = 0, flags = 0;
  std::memcpy(&enables, &regs[kEnableBegin], kEnableEnd - kEnableBegin);
  std::memcpy(&flags, &regs[kFlagBegin], kFlagEnd - kFlagBegin);
  if ((enables & flags) == 0) {
    reevaluate = false;
    return;
  }
  int best = -1;
  unsigned best_level = 0;
  for (int i = 0; i < kIrqSourceCount; ++i) {
    if (!flag_set(i) || !enabled(i)) continue;
    const unsigned level = effective_level(i);
    if (level == 0 || level <= cpu_level) continue;
    if (best < 0 || level > best_level) {
      best = i;
      best_level = level;
    }
  }
  reevaluate = false;
  if (best >= 0 && request) request(irq_sources[best].vector, static_cast<int>(best_level));
}

void InterruptController::write_byte(unsigned offset, uint8_t value) {
  if (offset >= kFlagBegin && offset < kFlagEnd) {
    const uint8_t old = regs[offset];
    const uint8_t now = (regs[kFlagMode] & 1) ? static_cast<uint8_t>(old & ~value) : value;
    regs[offset] = now;
    const uint8_t cleared = old & static_cast<uint8_t>(~now);
    if (cleared) {
      // A cleared flag ends the level its raiser gave.
      for (int i = 0; i < kIrqSourceCount; ++i) {
        const IrqSource& s = irq_sources[i];
        if (s.flag_byte == offset && ((cleared >> s.flag_bit) & 1)) level_override[i] = kNoOverride;
      }
    }
    reevaluate = true;
    return;
  }
  regs[offset] = value;
  if (offset < kPriorityEnd || (offset >= kEnableBegin && offset < kEnableEnd)) reevaluate = true;
}

}  // namespace tavik
