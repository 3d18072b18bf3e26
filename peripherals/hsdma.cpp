#include "peripherals/hsdma.h"

#include <algorithm>
#include <array>
#include <vector>

#include "memory/bus.h"

namespace tavik {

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
      end_ch0();
      completed = true;
    }
    if (byte_sink) byte_sink(byte);
  }
  if (completed && on_ch0_done) on_ch0_done();
}

void Hsdma::end_ch0() {
  ch[0].enabled = false;
  regs[0][kEnable] &= static_cast<uint16_t>(~1u);
}

void Hsdma::run_ch0(Bus& b, const BlockSink& sink) {
  HsdmaChannel& s = ch[0];
  if (!s.enabled || s.count == 0) return;
  std::array<uint8_t, 4096> buffer;
  while (s.count != 0) {
    const uint32_t a = s.source_address & kAddressMask;
    const BusRegion r = b.region(a);
    uint32_t n = std::min(s.count, r.end - a);
    if (r.kind == BusRegion::kIo) {
      // Only registers with a read handler show anything; the rest of the
      // area reads 0xFF. Those are read byte by byte with this channel's
      // registers up to date, as in the transfer to a byte sink; the stretches
      // between them move as runs.
      const uint32_t to_canonical = Bus::io_canonical(r.begin) - r.begin;
      const std::vector<uint32_t>& readable = b.io_readable;
      uint32_t held = 0;  // bytes read into the buffer, not yet handed over
      while (n != 0) {
        const uint32_t c = (s.source_address & kAddressMask) + to_canonical;
        const auto next = std::lower_bound(readable.begin(), readable.end(), c & ~1u);
        if (next != readable.end() && *next == (c & ~1u)) {
          const uint32_t before = b.cycles;
          buffer[held++] = b.read8(s.source_address);
          if (b.cycles == before) ++b.cycles;
          ++s.source_address;
          --s.count;
          --n;
          mirror_ch0();
          if (held == buffer.size()) {
            sink.bytes(buffer.data(), held);
            held = 0;
          }
          continue;
        }
        const uint32_t gap = next == readable.end() ? n : std::min(n, *next - c);
        b.cycles += gap;
        s.source_address += gap;
        s.count -= gap;
        n -= gap;
        mirror_ch0();
        if (held != 0) sink.bytes(buffer.data(), held);
        held = 0;
        sink.repeated(0xFF, gap);
      }
      if (s.count == 0) end_ch0();
      if (held != 0) sink.bytes(buffer.data(), held);
      continue;
    }
    // Every byte costs its read's cycles, and at least one (see above).
    b.cycles += n * std::max<uint32_t>(1, r.read_cycles);
    s.source_address += n;
    s.count -= n;
    mirror_ch0();
    if (s.count == 0) end_ch0();
    switch (r.kind) {
      case BusRegion::kIram:
        sink.bytes(&b.iram[a], n);
        break;
      case BusRegion::kIramMirror:
        sink.bytes(&b.iram[a - kIramSize], n);
        break;
      case BusRegion::kSram: {
        // Past the fitted SRAM the window reads 0xFF.
        const uint32_t o = a - kSramBase;
        const uint32_t fitted = o < b.sram_size() ? std::min(n, b.sram_size() - o) : 0;
        if (fitted != 0) sink.bytes(&b.sram[o], fitted);
        if (n > fitted) sink.repeated(0xFF, n - fitted);
        break;
      }
      case BusRegion::kFlash:
        // What the chip shows in its current mode (the array, or its codes).
        for (uint32_t done = 0; done < n;) {
          const uint32_t m = std::min<uint32_t>(n - done, buffer.size());
          b.flash->read_block(a - kFlashBase + done, buffer.data(), m);
          sink.bytes(buffer.data(), m);
          done += m;
        }
        break;
      default:
        sink.repeated(0xFF, n);  // nothing decoded
        break;
    }
  }
  if (on_ch0_done) on_ch0_done();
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

}  // namespace tavik
