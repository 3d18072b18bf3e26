// The machine's one address space: internal RAM, the external SRAM window, the
// IO registers and the flash chip, with bus-cycle counting and misalignment
// reports. Every processor access, instruction fetch, DMA read and image load
// goes through here, so the common paths are inline and free of allocation.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "memory/callback.h"
#include "memory/diagnostics.h"
#include "memory/flash_device.h"

constexpr uint32_t kAddressMask = 0x0FFFFFFF;  // the top four address bits are not decoded
constexpr uint32_t kIramSize = 0x2000;
constexpr uint32_t kIramMirrorEnd = 0x3000;     // 0x2000-0x2FFF mirrors 0x0000-0x0FFF
constexpr uint32_t kIoStart = 0x30000;
constexpr uint32_t kIoEnd = 0x80000;
constexpr uint32_t kIoBase = 0x40000;           // the first IO register address
constexpr uint32_t kIoLast = 0x7FFFE;
constexpr uint32_t kIoFoldEnd = 0x60000;        // below it, every 64 KiB shows the 0x40000 registers
constexpr uint32_t kIoEntries = (kIoEnd - kIoBase) / 2;
constexpr uint32_t kSramBase = 0x100000;
constexpr uint32_t kSramWindow = 0x100000;      // 0x100000-0x1FFFFF
constexpr uint32_t kFlashBase = 0xC00000;
constexpr uint32_t kMaxFlashSize = 0x200000;    // the largest chip fitted

// One area of the address map, as Bus::region reports it: what is there, where
// the area ends and what an access there costs. The access paths below decode
// the same map inline; this is the form for code that walks memory in bulk
// (DMA, mac, the sound block reader) and must charge exactly what the
// accesses would.
struct BusRegion {
  enum Kind : uint8_t {
    kIram,        // internal RAM, 0x0000-0x1FFF
    kIramMirror,  // 0x2000-0x2FFF, showing 0x0000-0x0FFF
    kIo,          // one image of the IO area: 0x30000, 0x40000 and 0x50000 (64 KiB each)
                  // show the same registers, 0x60000-0x7FFFF its own
    kSram,        // the SRAM window (reads past the fitted SRAM give 0xFF, at the same cost)
    kFlash,       // the flash chip
    kUnmapped,    // nothing decoded: reads 0xFF, writes vanish, no cost
  };
  Kind kind = kUnmapped;
  uint32_t begin = 0;        // first address of the area
  uint32_t end = 0;          // one past its last address; 0x10000000 for the last area
  uint32_t wait = 0;         // wait cycles (SRAM and flash, set by the bus control unit)
  uint32_t read_cycles = 0;  // bus cycles of a byte or halfword read; a word read costs twice
  uint32_t write_cycles = 0; // bus cycles of a byte or halfword write; a word write costs twice
};

// Memory that instructions can be fetched from straight out of a host array:
// internal RAM, the flash array and the fitted SRAM. Each fetch in it costs
// what Bus::fetch16 charges there (one cycle, or the area's wait cycles plus
// one), so a loop that fetches through a window and adds `cost()` per
// instruction counts exactly the cycles fetch16 would.
struct FetchWindow {
  const uint8_t* host = nullptr;   // the byte at `begin`
  uint32_t begin = 0;              // first address (even)
  uint32_t end = 0;                // one past the last whole halfword
  const uint32_t* wait = nullptr;  // the area's wait cycles; nullptr: none
  uint32_t cost() const { return wait ? *wait + 1 : 1; }
};

// One data access as the bus made it: what a BusObserver is told.
struct BusAccess {
  uint32_t address;  // without the undecoded top bits, aligned down as the bus aligned it
  uint32_t value;    // the value read or written (a byte write: the byte)
  uint8_t size;      // 1, 2 or 4 bytes
  bool write;
};

// A tool that learns of every data access (the debugger's watchpoints).
// Instruction fetches are not data accesses; the debugger's own peeks do not
// pass through read8/16/32. Accesses an access causes (an IO write that starts
// a transfer) are reported before it.
class BusObserver {
 public:
  virtual void bus_access(const BusAccess& access) = 0;

 protected:
  ~BusObserver() = default;
};

// The three optional handlers a peripheral registers for one even IO address.
struct IoHandler {
  Callback<uint16_t(uint32_t address)> read16;
  Callback<void(uint32_t address, uint16_t value)> write16;
  Callback<void(uint32_t address, uint8_t value)> write8;
};

class Bus {
 public:
  // sram_size above the 1 MiB window is clamped to it (nothing more is reachable).
  // The placeholder flash is bounded by the largest chip; a negative size is taken
  // as that bound too (it can only come from a damaged header).
  Bus(uint32_t sram_size, int32_t flash_size);

  uint32_t sram_wait = 2;   // wait cycles of the SRAM window (0-7, bus control unit)
  uint32_t flash_wait = 2;  // wait cycles of the flash range (0-7, bus control unit)
  uint32_t cycles = 0;      // bus cycles since construction, wrapping

  std::array<uint8_t, kIramSize> iram{};
  std::vector<uint8_t> sram;
  FlashHolder flash;

  // io_table: entry i belongs to IO address 0x40000 + 2i. Kept as a flat index
  // into a short handler list, so the table costs 256 KiB instead of megabytes
  // of empty callables while lookups stay a single indexed load.
  std::vector<uint16_t> io_index;     // kIoEntries entries; 0 = nothing registered
  std::vector<IoHandler> io_handlers;  // element 0 is the empty handler
  // Canonical IO addresses whose handler has a read16, ascending: everything
  // else in the IO area reads 0xFFFF without calling anything.
  std::vector<uint32_t> io_readable;

  // Set by a tool only while it needs to see accesses; unset (the default), the
  // access paths pay one test of this pointer and nothing else.
  BusObserver* observer = nullptr;

  StderrDiagSink stderr_sink;
  DiagSink* sink = &stderr_sink;
  bool fault_pending = false;
  // Misaligned accesses reported while one fault is pending; the rest only count.
  static constexpr uint32_t kMaxMisalignedReports = 16;

  // --- access (inline hot path) ---
  inline uint8_t read8(uint32_t address);
  inline uint16_t read16(uint32_t address);
  inline uint32_t read32(uint32_t address);
  inline void write8(uint32_t address, uint8_t value);
  inline void write16(uint32_t address, uint16_t value);
  inline void write32(uint32_t address, uint32_t value);
  inline uint16_t fetch16(uint32_t address);
  // The same fetch with its cycles added to `cost` instead of the counter, for
  // a loop that keeps its fetch cycles in a register and adds them up at the end.
  inline uint16_t fetch16(uint32_t address, uint32_t& cost);

  // The window that holds the instruction at `address`, if there is one: the
  // address even, without the undecoded top bits, and in internal RAM, the
  // flash array or the fitted SRAM. Elsewhere false (fetch through fetch16).
  inline bool fetch_window(uint32_t address, FetchWindow& out);

  // --- configuration ---
  // Installs the handlers of one IO register; throws std::runtime_error for an
  // odd address or one outside 0x40000-0x7FFFE after folding.
  void map_io(uint32_t address, IoHandler handler);
  // Replaces the flash device; the previous one is destroyed.
  void install_flash(std::unique_ptr<FlashDevice> device);

  // The area of the address map that holds `address` (top four bits ignored),
  // with the current wait cycles.
  BusRegion region(uint32_t address) const;

  uint32_t sram_size() const { return sram_size_; }
  uint32_t flash_size() const { return flash_size_; }

  // Canonical IO address: 0x30000-0x3FFFF and 0x50000-0x5FFFF show 0x40000-0x4FFFF.
  static constexpr uint32_t io_canonical(uint32_t a) {
    return a < kIoFoldEnd ? ((a & 0xFFFF) | kIoBase) : a;
  }

 private:
  // Machine checkpoints read and set the bus's state (never its wiring).
  friend struct Checkpoint;

  const IoHandler& io_entry(uint32_t canonical) const {
    return io_handlers[io_index[(canonical - kIoBase) >> 1]];
  }
  uint8_t io_read8(uint32_t a);
  uint16_t io_read16(uint32_t a);
  void io_write8(uint32_t a, uint8_t v);
  void io_write16(uint32_t a, uint16_t v);

  // The accesses themselves; the public ones add the observer's report.
  inline uint8_t plain_read8(uint32_t address);
  inline uint16_t plain_read16(uint32_t address);
  inline uint32_t plain_read32(uint32_t address);
  inline void plain_write8(uint32_t address, uint8_t value);
  inline void plain_write16(uint32_t address, uint16_t value);
  inline void plain_write32(uint32_t address, uint32_t value);
  // Cold paths: the access, then its report.
  uint8_t observed_read8(uint32_t address);
  uint16_t observed_read16(uint32_t address);
  uint32_t observed_read32(uint32_t address);
  void observed_write8(uint32_t address, uint8_t value);
  void observed_write16(uint32_t address, uint16_t value);
  void observed_write32(uint32_t address, uint32_t value);

  uint8_t sram_byte(uint32_t o) const { return o < sram_size_ ? sram[o] : 0xFF; }
  void sram_store(uint32_t o, uint8_t v) {
    if (o < sram_size_) sram[o] = v;
  }
  uint16_t flash_read16(uint32_t o);

  // Cold path: formats and sends the report, sets fault_pending. Within one
  // pending fault (one instruction, as the processor clears the flag after each)
  // only the first kMaxMisalignedReports accesses are reported: a block transfer
  // or a mac loop from an odd address would otherwise send millions.
  void report_misaligned(const char* id, const char* what, uint32_t a);
  uint32_t misaligned_reports_ = 0;  // reports since fault_pending was last clear

  uint32_t sram_size_ = 0;
  uint32_t flash_size_ = 0;
  const uint8_t* flash_array_ = nullptr;
};

// ---------------------------------------------------------------------------
// Inline access paths. Internal RAM first, then SRAM, then flash: the order of
// how often guest programs touch them.

namespace bus_detail {
// Little-endian loads and stores; the guest's byte order is the host's on every
// machine this builds for, so each is one unaligned move.
static_assert(std::endian::native == std::endian::little, "the bus assumes a little-endian host");
inline uint16_t le16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace bus_detail

inline uint8_t Bus::read8(uint32_t address) {
  if (observer) [[unlikely]] return observed_read8(address);
  return plain_read8(address);
}
inline uint16_t Bus::read16(uint32_t address) {
  if (observer) [[unlikely]] return observed_read16(address);
  return plain_read16(address);
}
inline uint32_t Bus::read32(uint32_t address) {
  if (observer) [[unlikely]] return observed_read32(address);
  return plain_read32(address);
}
inline void Bus::write8(uint32_t address, uint8_t value) {
  if (observer) [[unlikely]] return observed_write8(address, value);
  plain_write8(address, value);
}
inline void Bus::write16(uint32_t address, uint16_t value) {
  if (observer) [[unlikely]] return observed_write16(address, value);
  plain_write16(address, value);
}
inline void Bus::write32(uint32_t address, uint32_t value) {
  if (observer) [[unlikely]] return observed_write32(address, value);
  plain_write32(address, value);
}

inline uint8_t Bus::plain_read8(uint32_t address) {
  const uint32_t a = address & kAddressMask;
  if (a < kIramSize) return iram[a];
  if (a - kSramBase < kSramWindow) {
    cycles += sram_wait + 1;
    return sram_byte(a - kSramBase);
  }
  if (a - kFlashBase < flash_size_) {
    cycles += flash_wait + 1;
    return flash->read8(a - kFlashBase);
  }
  if (a < kIramMirrorEnd) return iram[a & (kIramSize - 1)];
  if (a - kIoStart < kIoEnd - kIoStart) return io_read8(a);
  return 0xFF;
}

inline uint16_t Bus::plain_read16(uint32_t address) {
  uint32_t a = address & kAddressMask;
  if (a & 1) [[unlikely]] {
    report_misaligned("misalign_read16", "halfword read", a);
    a &= ~1u;
  }
  if (a < kIramSize) return bus_detail::le16(&iram[a]);
  if (a - kSramBase < kSramWindow) {
    cycles += sram_wait + 1;
    const uint32_t o = a - kSramBase;
    if (o + 1 < sram_size_) return bus_detail::le16(&sram[o]);
    return static_cast<uint16_t>(sram_byte(o) | sram_byte(o + 1) << 8);
  }
  if (a - kFlashBase < flash_size_) {
    cycles += flash_wait + 1;
    return flash_read16(a - kFlashBase);
  }
  if (a < kIramMirrorEnd) return bus_detail::le16(&iram[a & (kIramSize - 1)]);
  if (a - kIoStart < kIoEnd - kIoStart) return io_read16(a);
  return 0xFFFF;
}

inline uint32_t Bus::plain_read32(uint32_t address) {
  uint32_t a = address & kAddressMask;
  if (a & 3) [[unlikely]] {
    report_misaligned("misalign_read32", "word read", a);
    a &= ~3u;
  }
  if (a < kIramSize) return bus_detail::le32(&iram[a]);
  if (a - kSramBase < kSramWindow) {
    cycles += 2 * sram_wait + 2;
    const uint32_t o = a - kSramBase;
    if (o + 3 < sram_size_) return bus_detail::le32(&sram[o]);
    return static_cast<uint32_t>(sram_byte(o)) | sram_byte(o + 1) << 8 |
           sram_byte(o + 2) << 16 | static_cast<uint32_t>(sram_byte(o + 3)) << 24;
  }
  if (a - kFlashBase < flash_size_) {
    cycles += 2 * flash_wait + 2;
    const uint32_t o = a - kFlashBase;
    if (o + 3 < flash_size_ && flash->in_read_mode()) return bus_detail::le32(flash_array_ + o);
    const uint32_t lo = flash->read16(o);
    return lo | static_cast<uint32_t>(flash->read16(o + 2)) << 16;
  }
  if (a < kIramMirrorEnd) return bus_detail::le32(&iram[a & (kIramSize - 1)]);
  if (a - kIoStart < kIoEnd - kIoStart) {
    const uint32_t lo = io_read16(a);
    return lo | static_cast<uint32_t>(io_read16(a + 2)) << 16;
  }
  return 0xFFFFFFFF;
}

inline void Bus::plain_write8(uint32_t address, uint8_t value) {
  const uint32_t a = address & kAddressMask;
  if (a < kIramSize) {
    iram[a] = value;
  } else if (a - kSramBase < kSramWindow) {
    cycles += sram_wait + 2;
    sram_store(a - kSramBase, value);
  } else if (a - kFlashBase < flash_size_) {
    cycles += flash_wait + 2;
    flash->write16(a - kFlashBase, static_cast<uint16_t>(value * 0x0101));
  } else if (a < kIramMirrorEnd) {
    iram[a & (kIramSize - 1)] = value;
  } else if (a - kIoStart < kIoEnd - kIoStart) {
    io_write8(a, value);
  }
}

inline void Bus::plain_write16(uint32_t address, uint16_t value) {
  uint32_t a = address & kAddressMask;
  if (a & 1) [[unlikely]] {
    report_misaligned("misalign_write16", "halfword write", a);
    a &= ~1u;
  }
  if (a < kIramSize) {
    bus_detail::st16(&iram[a], value);
  } else if (a - kSramBase < kSramWindow) {
    cycles += sram_wait + 2;
    const uint32_t o = a - kSramBase;
    if (o + 1 < sram_size_) {
      bus_detail::st16(&sram[o], value);
    } else {
      sram_store(o, static_cast<uint8_t>(value));
      sram_store(o + 1, static_cast<uint8_t>(value >> 8));
    }
  } else if (a - kFlashBase < flash_size_) {
    cycles += flash_wait + 2;
    flash->write16(a - kFlashBase, value);
  } else if (a < kIramMirrorEnd) {
    bus_detail::st16(&iram[a & (kIramSize - 1)], value);
  } else if (a - kIoStart < kIoEnd - kIoStart) {
    io_write16(a, value);
  }
}

inline void Bus::plain_write32(uint32_t address, uint32_t value) {
  uint32_t a = address & kAddressMask;
  if (a & 3) [[unlikely]] {
    report_misaligned("misalign_write32", "word write", a);
    a &= ~3u;
  }
  if (a < kIramSize) {
    bus_detail::st32(&iram[a], value);
  } else if (a - kSramBase < kSramWindow) {
    cycles += 2 * sram_wait + 4;
    const uint32_t o = a - kSramBase;
    if (o + 3 < sram_size_) {
      bus_detail::st32(&sram[o], value);
    } else {
      for (uint32_t i = 0; i < 4; ++i) sram_store(o + i, static_cast<uint8_t>(value >> (8 * i)));
    }
  } else if (a - kFlashBase < flash_size_) {
    cycles += 2 * flash_wait + 4;
    flash->write16(a - kFlashBase, static_cast<uint16_t>(value));
    flash->write16(a - kFlashBase + 2, static_cast<uint16_t>(value >> 16));
  } else if (a < kIramMirrorEnd) {
    bus_detail::st32(&iram[a & (kIramSize - 1)], value);
  } else if (a - kIoStart < kIoEnd - kIoStart) {
    io_write16(a, static_cast<uint16_t>(value));
    io_write16(a + 2, static_cast<uint16_t>(value >> 16));
  }
}

inline uint16_t Bus::fetch16(uint32_t address) {
  uint32_t cost = 0;
  const uint16_t w = fetch16(address, cost);
  cycles += cost;
  return w;
}

inline uint16_t Bus::fetch16(uint32_t address, uint32_t& cost) {
  const uint32_t a = address & (kAddressMask & ~1u);
  if (a < kIramSize) {
    cost += 1;
    return bus_detail::le16(&iram[a]);
  }
  if (a - kFlashBase < flash_size_) {
    // Instruction fetch reads the array whatever the chip's command mode.
    cost += flash_wait + 1;
    const uint32_t o = a - kFlashBase;
    if (o + 1 < flash_size_) return bus_detail::le16(flash_array_ + o);
    return static_cast<uint16_t>(0xFF00 | flash_array_[o]);
  }
  if (a - kSramBase < kSramWindow) {
    cost += sram_wait + 1;
    const uint32_t o = a - kSramBase;
    if (o + 1 < sram_size_) return bus_detail::le16(&sram[o]);
    return static_cast<uint16_t>(sram_byte(o) | sram_byte(o + 1) << 8);
  }
  cost += 1;
  if (a < kIramMirrorEnd) return bus_detail::le16(&iram[a & (kIramSize - 2)]);
  return 0xFFFF;  // IO and unmapped: no handler is called
}

inline bool Bus::fetch_window(uint32_t a, FetchWindow& out) {
  if ((a & (~kAddressMask | 1u)) != 0) return false;
  if (a < kIramSize) {
    out = {iram.data(), 0, kIramSize, nullptr};
    return true;
  }
  if (a - kFlashBase < (flash_size_ & ~1u)) {
    out = {flash_array_, kFlashBase, kFlashBase + (flash_size_ & ~1u), &flash_wait};
    return true;
  }
  if (a - kSramBase < (sram_size_ & ~1u)) {
    out = {sram.data(), kSramBase, kSramBase + (sram_size_ & ~1u), &sram_wait};
    return true;
  }
  return false;
}

inline uint16_t Bus::flash_read16(uint32_t o) {
  if (o + 1 < flash_size_ && flash->in_read_mode()) return bus_detail::le16(flash_array_ + o);
  return flash->read16(o);
}
