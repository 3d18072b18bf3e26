// Division steps (class 4 op2 3), multiplications and the multiply-accumulate
// mac (class 5 op2 2). None of them takes a prefix; none changes N, Z, V or C
// except div0s and div0u, which set N for the following steps.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/handlers.h"
#include "cpu/opcode_table.h"

namespace {

inline void set_psr_bit(uint32_t& psr, uint32_t bit, bool on) { psr = on ? (psr | bit) : (psr & ~bit); }

inline void set_acc(Cpu& c, uint64_t acc) {
  c.alr = static_cast<uint32_t>(acc);
  c.ahr = static_cast<uint32_t>(acc >> 32);
}

}  // namespace

namespace ops {

// --- division: div0s/div0u, 32 div1, and for signed division div2s, div3s ---

// Signed set-up: AHR takes the dividend's sign, DS the dividend's sign, N the
// divisor's. A zero divisor enters trap 4 instead.
void div0s(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const uint32_t divisor = c.r[insn::rs(w)];
  if (divisor == 0) {
    c.raise_trap(kTrapZeroDivide, 0);
    return;
  }
  const bool dividend_negative = (c.alr >> 31) != 0;
  c.ahr = dividend_negative ? 0xFFFFFFFFu : 0u;
  set_psr_bit(c.psr, kPsrDS, dividend_negative);
  set_psr_bit(c.psr, kPsrN, (divisor >> 31) != 0);
}

void div0u(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  if (c.r[insn::rs(w)] == 0) {
    c.raise_trap(kTrapZeroDivide, 0);
    return;
  }
  c.ahr = 0;
  c.psr &= ~(kPsrDS | kPsrN);
}

// One step: shift AHR:ALR left, try the divisor against AHR, and on success
// keep the trial remainder and set the quotient bit.
void div1(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const uint64_t pair = (uint64_t{c.ahr} << 32 | c.alr) << 1;
  c.ahr = static_cast<uint32_t>(pair >> 32);
  c.alr = static_cast<uint32_t>(pair);
  const uint32_t t = c.ahr;
  const uint32_t d = c.r[insn::rs(w)];
  const bool ds = (c.psr & kPsrDS) != 0;
  const bool n = (c.psr & kPsrN) != 0;
  uint32_t trial;
  bool commit;
  if (ds == n) {
    trial = t - d;
    const bool borrow = t < d;
    commit = ds ? borrow : !borrow;
  } else {
    trial = t + d;
    const bool carry = trial < t;
    commit = ds ? !carry : carry;
  }
  if (commit) {
    c.ahr = trial;
    c.alr |= 1;
  }
}

// Corrects a remainder that came out equal to minus the divisor.
void div2s(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  if (!(c.psr & kPsrDS)) return;
  const uint32_t d = c.r[insn::rs(w)];
  const uint32_t t = (c.psr & kPsrN) ? d : 0u - d;
  if (c.ahr == t) {
    c.ahr = 0;
    c.alr += 1;
  }
}

// Negates the quotient when dividend and divisor had different signs.
void div3s(Cpu& c, uint16_t) {
  c.ext_count = 0;
  if (((c.psr & kPsrDS) != 0) != ((c.psr & kPsrN) != 0)) c.alr = 0u - c.alr;
}

// --- multiplications into ALR (and AHR) ------------------------------------------

void mlt_h(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const int32_t a = static_cast<int16_t>(c.r[insn::rd(w)]);
  const int32_t b = static_cast<int16_t>(c.r[insn::rs(w)]);
  c.alr = static_cast<uint32_t>(a * b);
  c.ahr = (c.alr >> 31) ? 0xFFFFFFFFu : 0u;
}

void mltu_h(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  c.alr = (c.r[insn::rd(w)] & 0xFFFF) * (c.r[insn::rs(w)] & 0xFFFF);
  c.ahr = 0;
}

void mlt_w(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  const int64_t a = static_cast<int32_t>(c.r[insn::rd(w)]);
  const int64_t b = static_cast<int32_t>(c.r[insn::rs(w)]);
  set_acc(c, static_cast<uint64_t>(a * b));
}

void mltu_w(Cpu& c, uint16_t w) {
  c.ext_count = 0;
  set_acc(c, uint64_t{c.r[insn::rd(w)]} * c.r[insn::rs(w)]);
}

// --- mac %rs: R[rs] products of the halfwords at R[rs+1] and R[rs+2] ------------

}  // namespace ops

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

// Whether [address, address + bytes) of the 28-bit bus space lies in [lo, hi).
inline bool range_within(uint32_t address, uint64_t bytes, uint64_t lo, uint64_t hi) {
  const uint64_t a = address & kAddressMask;
  return a >= lo && a + bytes <= hi;
}

// Shortcuts for the two cases where the reads need no bus decode, taken only
// for even pointers so that they give exactly what the loop gives (registers,
// flags, cycles): both operand ranges past the end of flash, where every
// halfword reads 0xFFFF at no cost, or both inside the SRAM array.
// Returns false when neither applies.
inline bool mac_shortcut(Cpu& c, uint32_t count, uint32_t p, uint32_t q, uint64_t& acc,
                         bool& overflow) {
  if ((p | q) & 1) return false;
  Bus& bus = *c.bus;
  const uint64_t bytes = 2 * uint64_t{count};
  const uint64_t flash_end = uint64_t{kFlashBase} + bus.flash_size();
  if (range_within(p, bytes, flash_end, uint64_t{kAddressMask} + 1) &&
      range_within(q, bytes, flash_end, uint64_t{kAddressMask} + 1)) {
    // count products of (-1) x (-1); overflow only when a non-negative
    // accumulator passes the largest value.
    const uint64_t sum = acc + count;
    overflow |= static_cast<int64_t>(acc) >= 0 && static_cast<int64_t>(sum) < 0;
    acc = sum;
    return true;
  }
  const uint64_t sram_end = uint64_t{kSramBase} + bus.sram_size();
  if (range_within(p, bytes, kSramBase, sram_end) && range_within(q, bytes, kSramBase, sram_end)) {
    for (uint32_t i = 0; i < count; ++i) {
      accumulate(acc, overflow, sram_half(bus, p + 2 * i) * sram_half(bus, q + 2 * i));
    }
    bus.cycles += static_cast<uint32_t>(bytes) * (bus.sram_wait + 1);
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

// Where nothing is decoded: halfwords read 0xFFFF there, cost no cycle and
// call nothing.
inline bool unmapped(const Bus& bus, uint32_t a) {
  return (a >= kIramMirrorEnd && a < kIoStart) || (a >= kIoEnd && a < kSramBase) ||
         (a >= kSramBase + kSramWindow && a < kFlashBase) || a >= kFlashBase + bus.flash_size();
}

inline bool in_io(uint32_t a) { return a >= kIoStart && a < kIoEnd; }

constexpr uint32_t kNoRegister = 0xFFFFFFFF;

// The address of the first IO register with a read handler at or after a, in
// the same image of the IO area as a (0x30000-0x3FFFF, 0x40000-0x4FFFF and
// 0x50000-0x5FFFF show the same registers; 0x60000-0x7FFFF is itself), else
// kNoRegister. Everything before it reads 0xFFFF at no cost.
uint32_t next_readable(const Bus& bus, uint32_t a) {
  if (!in_io(a)) return kNoRegister;
  const uint32_t c = Bus::io_canonical(a);
  const uint32_t limit = c < 0x50000 ? 0x50000 : kIoEnd;  // end of the canonical image
  const auto it = std::lower_bound(bus.io_readable.begin(), bus.io_readable.end(), c);
  if (it == bus.io_readable.end() || *it >= limit) return kNoRegister;
  return a + (*it - c);
}

// One product through the bus.
inline int32_t product(Bus& bus, uint32_t p, uint32_t q) {
  const int32_t x = static_cast<int16_t>(bus.read16(p));
  const int32_t y = static_cast<int16_t>(bus.read16(q));
  return x * y;
}

// n products (at most one trip) from even pointers. The loop is cut where
// either pointer crosses into another area of the address space; stretches
// where both read nothing (unmapped space, IO halfwords without a read
// handler) are counted, not read.
void mac_walk(Bus& bus, uint32_t p, uint32_t q, uint32_t n, MacRun& run) {
  const std::array<uint32_t, 11> bounds = {0,         kIramMirrorEnd, kIoStart,   0x40000,
                                           0x50000,   0x60000,        kIoEnd,     kSramBase,
                                           kSramBase + kSramWindow,   kFlashBase, kFlashBase + bus.flash_size()};
  std::array<uint32_t, 2 * 11 + 1> cuts{};
  size_t m = 0;
  for (const uint32_t base : {p, q}) {
    const uint32_t a = base & kAddressMask;
    for (const uint32_t b : bounds) {
      const uint32_t i = ((b - a) & kAddressMask) >> 1;  // products before the pointer reaches b
      if (i > 0 && i < n) cuts[m++] = i;
    }
  }
  cuts[m++] = n;
  std::sort(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(m));
  uint32_t i = 0;
  for (size_t k = 0; k < m; ++k) {
    const uint32_t end = cuts[k];
    if (end <= i) continue;
    const uint32_t pa = (p + 2 * i) & kAddressMask, qa = (q + 2 * i) & kAddressMask;
    const bool p_quiet = unmapped(bus, pa), q_quiet = unmapped(bus, qa);
    if (p_quiet && q_quiet) {
      run.add_ones(end - i);
      i = end;
    } else if ((p_quiet || in_io(pa)) && (q_quiet || in_io(qa))) {
      // IO against IO or nothing: only the registers with a read handler are read.
      while (i < end) {
        const uint32_t a = (p + 2 * i) & kAddressMask, b = (q + 2 * i) & kAddressMask;
        const uint32_t np = next_readable(bus, a), nq = next_readable(bus, b);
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
  set_acc(c, acc);
  if (overflow) c.psr |= kPsrMO;
}

}  // namespace ops
