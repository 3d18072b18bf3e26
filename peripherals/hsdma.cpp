#include "peripherals/hsdma.h"

#include "memory/bus.h"

void Hsdma::register_channel(Bus& b, int n) {
  bus = &b;
  for (int i = 0; i < 8; ++i) {
    IoHandler h;
    h.read16 = [this, n, i](uint32_t) { return read(n, i); };
    h.write16 = [this, n, i](uint32_t, uint16_t v) { write(n, i, v); };
    b.map_io(io::kHsdma[n][i], h);
  }
}

void Hsdma::latch(int c) {
  HsdmaChannel& s = ch[c];
  s.count = (regs[c][kCountLow] | static_cast<uint32_t>(regs[c][kCountHigh]) << 16) & kCountMask;
  s.source_address =
      (regs[c][kSourceLow] | static_cast<uint32_t>(regs[c][kSourceHigh]) << 16) & kSourceMask;
}

void Hsdma::write(int c, int i, uint16_t value) {
  uint16_t& reg = regs[c][i];
  if (i == kTrigger) {
    reg &= static_cast<uint16_t>(~value);  // write 1 to clear
    return;
  }
  const uint16_t old = reg;
  reg = value;
  if (c > 1) return;  // channels 2 and 3 only store

  HsdmaChannel& s = ch[c];
  switch (i) {
    case kCountLow:
    case kCountHigh:
      s.count = (regs[c][kCountLow] | static_cast<uint32_t>(regs[c][kCountHigh]) << 16) & kCountMask;
      break;
    case kSourceLow:
    case kSourceHigh:
      s.source_address =
          (regs[c][kSourceLow] | static_cast<uint32_t>(regs[c][kSourceHigh]) << 16) & kSourceMask;
      break;
    case kEnable:
      s.enabled = value & 1;
      latch(c);
      // Channel 1 starts a block on the rising edge of its enable bit only.
      if (c == 1 && (value & 1) && !(old & 1) && on_ch1_start && bus) {
        on_ch1_start(*bus, s.source_address, s.count);
      }
      break;
    default:
      break;  // destination: stored only
  }
}

void Hsdma::mirror_ch0() {
  const HsdmaChannel& s = ch[0];
  regs[0][kCountLow] = static_cast<uint16_t>(s.count);
  regs[0][kCountHigh] = static_cast<uint16_t>(s.count >> 16);
  regs[0][kSourceLow] = static_cast<uint16_t>(s.source_address);
  regs[0][kSourceHigh] = static_cast<uint16_t>(s.source_address >> 16);
}

void Hsdma::run_ch0(Bus& b, const ByteSink& byte_sink) {
  HsdmaChannel& s = ch[0];
  bool completed = false;
  while (s.enabled && s.count != 0) {
    const uint32_t before = b.cycles;
    const uint8_t byte = b.read8(s.source_address);
    // Every transfer takes a bus cycle of its own, also where the read costs
    // none (internal RAM, IO, unmapped space): otherwise a program could move
    // megabytes in no machine time at all, over and over within one frame.
    if (b.cycles == before) ++b.cycles;
    ++s.source_address;
    --s.count;
    mirror_ch0();
    if (s.count == 0) {
      s.enabled = false;
      regs[0][kEnable] &= static_cast<uint16_t>(~1u);
      completed = true;
    }
    if (byte_sink) byte_sink(byte);
  }
  if (completed && on_ch0_done) on_ch0_done();
}

void Hsdma::finish_ch1() {
  HsdmaChannel& s = ch[1];
  s.enabled = false;
  s.count = 0;
  regs[1][kEnable] &= static_cast<uint16_t>(~1u);
  regs[1][kCountLow] = 0;
  regs[1][kCountHigh] = 0;
}

void Hsdma::reset() {
  ch = {};
  for (auto& channel : regs) channel.fill(0);
}
