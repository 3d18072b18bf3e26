// The multiply-accumulate mac %rs (class 5 op2 2): R[rs] products of the
// signed halfwords at R[rs+1] and R[rs+2], summed into AHR:ALR inside the one
// instruction. It takes no prefix and changes no flag but the sticky MO.
//
// A loop can read millions of halfwords, so it is not run read by read where
// the result does not need it: stretches where the bus decodes nothing are
// counted, memory is read from the host arrays, and the loop stops after one
// trip round the address space. Where an area begins and ends and what a read
// there costs comes from the bus's region query, so the cycles are exactly
// those of the reads it stands for.
//
// The mac unit takes at least one cycle per halfword it reads: in internal RAM
// and the IO area, where a data read by itself costs nothing, each of its
// reads costs one cycle, as a fetch there does. Without that a mac of 65535
// products over internal RAM would take one cycle, and a loop of them would
// ask the host for billions of products per emulated frame. Reads that cost
// cycles already (SRAM, flash) and the undecoded space (nothing is read there)
// are unchanged.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/handlers.h"
#include "cpu/opcode_table.h"

namespace tavik {

namespace {

// acc += product with the sticky signed 64-bit overflow test.
inline void accumulate(uint64_t& acc, bool& overflow, int32_t product) {
  const auto p = static_cast<uint64_t>(static_cast<int64_t>(product));
  const uint64_t sum = acc + p;
  overflow |= ((~(acc ^ p) & (acc ^ sum)) >> 63) != 0;
  acc = sum;
}

inline int32_t sram_half(const Bus& bus, uint32_t address) {
  const uint8_t* b = &bus.sram[(address & kAddressMask) - kSramBase];
  return static_cast<int16_t>(b[0] | b[1] << 8);
}

// Whether [address, address + bytes) of the 28-bit bus space lies in one
// region of kind `kind`; the region is returned in r.
inline bool inside(const Bus& bus, uint32_t address, uint64_t bytes, BusRegion::Kind kind,
                   BusRegion& r) {
  const uint32_t a = address & kAddressMask;
  r = bus.region(a);
  return r.kind == kind && a + bytes <= r.end;
}

// Shortcuts for the two cases where the reads need no bus decode, taken only
// for even pointers so that they give exactly what the loop gives (registers,
// flags, cycles): both operand ranges each inside one unmapped area, where
// every halfword reads 0xFFFF at no cost, or both inside the SRAM array.
// Returns false when neither applies.
inline bool mac_shortcut(Cpu& c, uint32_t count, uint32_t p, uint32_t q, uint64_t& acc,
                         bool& overflow) {
  if ((p | q) & 1) return false;
  Bus& bus = *c.bus;
  const uint64_t bytes = 2 * uint64_t{count};
  BusRegion rp, rq;
  if (inside(bus, p, bytes, BusRegion::kUnmapped, rp) &&
      inside(bus, q, bytes, BusRegion::kUnmapped, rq)) {
    // count products of (-1) x (-1); overflow only when a non-negative
    // accumulator passes the largest value.
    const uint64_t sum = acc + count;
    overflow |= static_cast<int64_t>(acc) >= 0 && static_cast<int64_t>(sum) < 0;
    acc = sum;
    return true;
  }
  const uint64_t sram_end = uint64_t{kSramBase} + bus.sram_size();
  if (inside(bus, p, bytes, BusRegion::kSram, rp) && inside(bus, q, bytes, BusRegion::kSram, rq) &&
      (p & kAddressMask) + bytes <= sram_end && (q & kAddressMask) + bytes <= sram_end) {
    for (uint32_t i = 0; i < count; ++i) {
      accumulate(acc, overflow, sram_half(bus, p + 2 * i) * sram_half(bus, q + 2 * i));
    }
    bus.cycles += static_cast<uint32_t>(bytes) * rp.read_cycles;  // two reads per product
    return true;
  }
  return false;
}

// After kMacPeriod products both pointers have walked once round the 28-bit
// address space, so a longer loop only repeats the same products (reading
// memory changes nothing but the cycle count and the misalignment reports).
constexpr uint32_t kMacPeriod = 1u << 27;

// The running sum of the products of part of a loop, with its extremes.
struct MacRun {
  int64_t sum = 0, lo = 0, hi = 0;
  void add(int32_t product) {
    sum += product;
    lo = std::min(lo, sum);
    hi = std::max(hi, sum);
  }
  // n products of (-1) x (-1): the sum only climbs.
  void add_ones(uint32_t n) {
    sum += n;
    hi = std::max(hi, sum);
  }
  void append(const MacRun& next) {
    lo = std::min(lo, sum + next.lo);
    hi = std::max(hi, sum + next.hi);
    sum += next.sum;
  }
};

// The mac unit's own cycle for a read in an area where reads cost nothing.
inline uint32_t read_floor(BusRegion::Kind kind) {
  return kind == BusRegion::kIram || kind == BusRegion::kIramMirror || kind == BusRegion::kIo;
}

// Where the halfwords of one pointer's stretch come from when no device is
// involved: a host array (internal RAM and its mirror, the fitted SRAM, the
// flash array in read mode) or the constant 0xFFFF (undecoded space, SRAM past
// the fitted size). `bytes` is how far the array reaches from `base`.
struct Stream {
  const uint8_t* base = nullptr;  // nullptr: every halfword is 0xFFFF
  uint32_t bytes = 0;
};

// The stream of an even address a in region r, if it has one.
inline bool plain_stream(const Bus& bus, uint32_t a, const BusRegion& r, Stream& s) {
  switch (r.kind) {
    case BusRegion::kIram:
      s = {bus.iram.data() + a, kIramSize - a};
      return true;
    case BusRegion::kIramMirror:
      s = {bus.iram.data() + (a & (kIramSize - 1)), kIramMirrorEnd - a};
      return true;
    case BusRegion::kSram: {
      const uint32_t o = a - kSramBase;
      if (o < bus.sram_size()) {
        s = {bus.sram.data() + o, bus.sram_size() - o};
      } else {
        s = {nullptr, r.end - a};
      }
      return true;
    }
    case BusRegion::kFlash:
      if (!bus.flash->in_read_mode()) return false;  // status reads go to the chip
      s = {bus.flash->data() + (a - kFlashBase), bus.flash_size() - (a - kFlashBase)};
      return true;
    case BusRegion::kUnmapped:
      s = {nullptr, r.end - a};
      return true;
    case BusRegion::kIo:
      return false;
  }
  return false;
}

inline int32_t stream_half(const Stream& s, uint32_t i) {
  if (!s.base) return -1;
  const uint8_t* b = s.base + 2 * i;
  return static_cast<int16_t>(b[0] | b[1] << 8);
}

constexpr uint32_t kNoRegister = 0xFFFFFFFF;

// The address of the first IO register with a read handler at or after a, in
// the same image of the IO area as a (region r), else kNoRegister. Everything
// before it reads 0xFFFF at no cost.
uint32_t next_readable(const Bus& bus, uint32_t a, const BusRegion& r) {
  const uint32_t c = Bus::io_canonical(a);
  const auto it = std::lower_bound(bus.io_readable.begin(), bus.io_readable.end(), c);
  if (it == bus.io_readable.end() || *it - c >= r.end - a) return kNoRegister;
  return a + (*it - c);
}

// One product through the bus.
inline int32_t product(Bus& bus, uint32_t p, uint32_t q) {
  const int32_t x = static_cast<int16_t>(bus.read16(p));
  const int32_t y = static_cast<int16_t>(bus.read16(q));
  return x * y;
}

// Products before an even pointer at a leaves region r (a read that starts
// inside it counts, even one that runs past an odd end).
inline uint32_t reads_left(uint32_t a, const BusRegion& r) { return (r.end - a + 1) >> 1; }

// n products (at most one trip) from even pointers, in stretches where
// neither pointer changes region. Stretches where both read nothing
// (unmapped space, IO halfwords without a read handler) are counted, not read.
void mac_walk(Bus& bus, uint32_t p, uint32_t q, uint32_t n, MacRun& run) {
  uint32_t i = 0;
  while (i < n) {
    const uint32_t pa = (p + 2 * i) & kAddressMask, qa = (q + 2 * i) & kAddressMask;
    const BusRegion rp = bus.region(pa), rq = bus.region(qa);
    uint32_t end = i + std::min({n - i, reads_left(pa, rp), reads_left(qa, rq)});
    const bool p_quiet = rp.kind == BusRegion::kUnmapped, q_quiet = rq.kind == BusRegion::kUnmapped;
    const bool p_io = rp.kind == BusRegion::kIo, q_io = rq.kind == BusRegion::kIo;
    Stream sp, sq;
    const bool plain = !(p_quiet && q_quiet) && plain_stream(bus, pa, rp, sp) &&
                       plain_stream(bus, qa, rq, sq) && sp.bytes >= 2 && sq.bytes >= 2;
    if (plain) end = std::min({end, i + sp.bytes / 2, i + sq.bytes / 2});
    bus.cycles += (end - i) * (read_floor(rp.kind) + read_floor(rq.kind));
    if (p_quiet && q_quiet) {
      run.add_ones(end - i);
      i = end;
    } else if (plain) {
      // Both from host arrays (or constant): each read costs its area's cycles.
      const uint32_t k = end - i;
      for (uint32_t j = 0; j < k; ++j) run.add(stream_half(sp, j) * stream_half(sq, j));
      bus.cycles += k * (rp.read_cycles + rq.read_cycles);
      i = end;
    } else if ((p_quiet || p_io) && (q_quiet || q_io)) {
      // IO against IO or nothing: only the registers with a read handler are read.
      while (i < end) {
        const uint32_t a = (p + 2 * i) & kAddressMask, b = (q + 2 * i) & kAddressMask;
        const uint32_t np = p_io ? next_readable(bus, a, rp) : kNoRegister;
        const uint32_t nq = q_io ? next_readable(bus, b, rq) : kNoRegister;
        uint32_t skip = end - i;
        if (np != kNoRegister) skip = std::min(skip, (np - a) >> 1);
        if (nq != kNoRegister) skip = std::min(skip, (nq - b) >> 1);
        if (skip != 0) {
          run.add_ones(skip);
          i += skip;
        } else {
          run.add(product(bus, p + 2 * i, q + 2 * i));
          ++i;
        }
      }
    }
    for (; i < end; ++i) run.add(product(bus, p + 2 * i, q + 2 * i));
  }
}

// The loop through the bus, as fast as its results allow. Odd pointers: the
// bus reports the first misaligned reads and afterwards, with the fault
// pending, only reads the halfwords below, so the rest runs on even pointers.
// Past one trip round the address space the products repeat: one trip is
// read; the whole trips after it, and the partial last one, are arithmetic on
// its running sum, its extremes (for the overflow test) and its cycles. At
// most 2^27 products are taken instead of up to 2^32, and unmapped stretches
// are skipped.
void mac_loop(Cpu& c, uint32_t count, uint32_t p, uint32_t q, uint64_t& acc, bool& overflow) {
  Bus& bus = *c.bus;
  uint32_t head = 0;
  if ((p | q) & 1) {
    head = std::min(count, Bus::kMaxMisalignedReports);
    for (uint32_t i = 0; i < head; ++i) {
      const int32_t x = static_cast<int16_t>(bus.read16(p + 2 * i));
      const int32_t y = static_cast<int16_t>(bus.read16(q + 2 * i));
      bus.cycles += read_floor(bus.region(p + 2 * i).kind) + read_floor(bus.region(q + 2 * i).kind);
      accumulate(acc, overflow, x * y);
    }
  }
  const uint32_t n = count - head;
  if (n == 0) return;
  p = (p + 2 * head) & ~1u;
  q = (q + 2 * head) & ~1u;

  const uint32_t trips = n / kMacPeriod;  // 0 to 31 whole trips
  const uint32_t rest = n % kMacPeriod;   // products of the partial last trip
  const uint32_t cycles0 = bus.cycles;
  MacRun first;  // the rest's products, which open every trip
  mac_walk(bus, p, q, rest, first);
  const uint32_t rest_cycles = bus.cycles - cycles0;
  MacRun trip = first;
  if (trips != 0) {
    MacRun more;
    mac_walk(bus, p + 2 * rest, q + 2 * rest, kMacPeriod - rest, more);
    trip.append(more);
    bus.cycles = cycles0 + (bus.cycles - cycles0) * trips + rest_cycles;
  }

  // The accumulator overflows (MO) exactly when the exact running total leaves
  // the signed 64-bit range at some product: check its extremes over all trips.
  // A trip's sum and extremes stay below 2^57 (2^27 products of at most 2^30),
  // so whole trips (at most 31) plus an extreme stay below 2^63: only the
  // addition to the accumulator can leave the range, which the overflow
  // builtin tells without a 128-bit type (32-bit targets have none).
  const auto leaves_range = [](int64_t start, int64_t a, int64_t b) {
    int64_t total;
    return __builtin_add_overflow(start, a + b, &total);
  };
  const int64_t start = static_cast<int64_t>(acc);
  const int64_t whole = trip.sum * trips;  // the whole trips
  bool out = leaves_range(start, whole, first.hi) || leaves_range(start, whole, first.lo);
  if (trips != 0) {
    const int64_t drift = trip.sum * (trips - 1);  // the trips before the last one
    out = out || leaves_range(start, trip.sum > 0 ? drift : 0, trip.hi) ||
          leaves_range(start, trip.sum < 0 ? drift : 0, trip.lo);
  }
  if (out) overflow = true;
  acc += static_cast<uint64_t>(trip.sum) * trips + static_cast<uint64_t>(first.sum);
}

}  // namespace

namespace ops {

// The whole loop runs inside the one instruction: x = [p], y = [q] as signed
// halfwords, acc += x * y, p += 2, q += 2, until the count is 0. MO is sticky:
// set on the first signed 64-bit overflow of the accumulator, never cleared here.
void mac(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const unsigned rc = insn::rs(w);
  const unsigned rp = (rc + 1) & 15;
  const unsigned rq = (rc + 2) & 15;
  const uint32_t count = c.r[rc];
  if (count == 0) return;
  const uint32_t p = c.r[rp];
  const uint32_t q = c.r[rq];
  uint64_t acc = uint64_t{c.ahr} << 32 | c.alr;
  bool overflow = (c.psr & kPsrMO) != 0;
  if (!mac_shortcut(c, count, p, q, acc, overflow)) mac_loop(c, count, p, q, acc, overflow);
  c.r[rc] = 0;
  c.r[rp] = p + 2 * count;
  c.r[rq] = q + 2 * count;
  c.alr = static_cast<uint32_t>(acc);
  c.ahr = static_cast<uint32_t>(acc >> 32);
  if (overflow) c.psr |= kPsrMO;
}

}  // namespace ops

}  // namespace tavik
