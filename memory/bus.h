// The machine's one address space: internal RAM, the external SRAM window, the
// IO registers and the flash chip, with bus-cycle counting and misalignment
// reports. Every processor access, instruction fetch, DMA read and image load
// goes through here, so the common paths are inline and free of allocation.
//
// What is where in this file:
//   address constants   the fixed bounds of the map (kIramSize, kSramBase, ...)
//   BusRegion           one area as Bus::region reports it (for DMA, mac, sound)
//   FetchWindow         a host array the processor's fast loop fetches from
//   BusAccess/Observer  what a tool is told of each data access
//   IoHandler           the handlers of one IO register
//   Bus                 the memories, the wait cycles, the access paths, configuration
//   kMemoryMap          the map itself: one row per area (bounds, kind, host array,
//                       wait cycles). Everything after it is derived from it:
//   Bus::decode         the one address decoder, expanded for every access below
//   read/write/fetch16  the inline access paths, one template per direction
//   fetch_window        the window of an address, from the rows with a host array
// bus.cpp: construction, region() (a walk over kMemoryMap), the IO register
// table, misalignment reports and the observer's paths.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "memory/callback.h"
#include "memory/diagnostics.h"
#include "memory/flash_device.h"

namespace tavik {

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
// the area ends and what an access there costs. The access paths decode the
// same rows (kMemoryMap); this is the form for code that walks memory in bulk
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
// internal RAM and its mirror, the flash array and the fitted SRAM (the rows
// of kMemoryMap with a host array). Each fetch in it costs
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

// The host array behind an area of the map, if any.
enum class MapHost : uint8_t {
  kNone,
  kIram,   // Bus::iram, all of it always there
  kSram,   // Bus::sram, sram_size() bytes fitted
  kFlash,  // the flash chip's array, flash_size() bytes
};

class Bus {
 public:
  // sram_size above the 1 MiB window is clamped to it (nothing more is reachable).
  // The placeholder flash is bounded by the largest chip; a negative size is taken
  // as that bound too (it can only come from a damaged header).
  Bus(uint32_t sram_size, int32_t flash_size);

  // The wait cycles of the map's waited areas (kMemoryMap's wait column): plain
  // data the bus control unit writes when its area registers change.
  uint32_t sram_wait = 2;   // wait cycles of the SRAM window (0-7)
  uint32_t flash_wait = 2;  // wait cycles of the flash range (0-7)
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
  // Writes that reached the flash chip (any may change its mode), counted so
  // that the processor's fast loop can tell when to look at the mode again.
  // Host-side, not state.
  uint32_t flash_writes = 0;

  StderrDiagSink stderr_sink;
  DiagSink* sink = &stderr_sink;
  bool fault_pending = false;
  // Misaligned accesses reported while one fault is pending; the rest only count.
  static constexpr uint32_t kMaxMisalignedReports = 16;

  // --- access (inline hot path, below kMemoryMap) ---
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
  // address even, without the undecoded top bits, and in an area with a host
  // array (internal RAM and its mirror, the flash array, the fitted SRAM).
  // Elsewhere false (fetch through fetch16).
  inline bool fetch_window(uint32_t address, FetchWindow& out);

  // --- configuration (bus.cpp) ---
  // Installs the handlers of one IO register; throws std::runtime_error for an
  // odd address or one outside 0x40000-0x7FFFE after folding.
  void map_io(uint32_t address, IoHandler handler);
  // Replaces the flash device; the previous one is destroyed.
  void install_flash(std::unique_ptr<FlashDevice> device);

  // The area of the address map that holds `address` (top four bits ignored),
  // with the current wait cycles (bus.cpp: a walk over kMemoryMap).
  BusRegion region(uint32_t address) const;

  uint32_t sram_size() const { return sram_size_; }
  uint32_t flash_size() const { return flash_size_; }
  // The flash chip's array (nullptr without a chip): what reads in read mode give.
  const uint8_t* flash_array() const { return flash_array_; }

  // Canonical IO address: 0x30000-0x3FFFF and 0x50000-0x5FFFF show 0x40000-0x4FFFF.
  static constexpr uint32_t io_canonical(uint32_t a) {
    return a < kIoFoldEnd ? ((a & 0xFFFF) | kIoBase) : a;
  }

 private:
  // Machine checkpoints read and set the bus's state (never its wiring).
  friend struct Checkpoint;

  // The value of a 1-, 2- or 4-byte access.
  template <unsigned Size>
  using Word = std::conditional_t<Size == 1, uint8_t, std::conditional_t<Size == 2, uint16_t, uint32_t>>;
  template <BusRegion::Kind K>
  struct Area {
    static constexpr BusRegion::Kind kind = K;
  };

  // The decoder: the areas in the order given (most used first), each tested
  // by its bounds from kMemoryMap; `visit(Area<kind>{}, offset into the area)`
  // for the area that holds `a`, Area<kUnmapped> when none does.
  template <BusRegion::Kind K, BusRegion::Kind... Rest, class Visit>
  inline auto decode(uint32_t a, Visit&& visit);
  // How far the area of kind K is decoded from its start: the fitted chip for
  // the flash, the whole area otherwise.
  template <BusRegion::Kind K>
  inline uint32_t decoded_bytes() const;
  // The host array behind an area, how many of its bytes are there, and the
  // area's wait cycles (0 for areas without).
  inline const uint8_t* host_bytes(MapHost h) const;
  inline uint8_t* host_bytes(MapHost h);
  inline uint32_t fitted_bytes(MapHost h) const;
  template <BusRegion::Kind K>
  inline uint32_t wait_of() const;

  // The accesses themselves, one template per direction; the public ones add
  // the observer's report.
  template <unsigned Size>
  inline uint32_t aligned(uint32_t address, const char* id, const char* what);
  template <unsigned Size>
  inline Word<Size> plain_read(uint32_t address);
  template <unsigned Size>
  inline void plain_write(uint32_t address, Word<Size> value);
  // Host-array reads and writes of an area: what is past the fitted bytes
  // reads 0xFF and takes no writes.
  template <unsigned Size>
  inline Word<Size> host_read(MapHost h, uint32_t o) const;
  template <unsigned Size>
  inline void host_write(MapHost h, uint32_t o, Word<Size> v);
  template <unsigned Size>
  inline Word<Size> flash_read(uint32_t o);

  // Cold paths: the access, then its report.
  uint8_t observed_read8(uint32_t address);
  uint16_t observed_read16(uint32_t address);
  uint32_t observed_read32(uint32_t address);
  void observed_write8(uint32_t address, uint8_t value);
  void observed_write16(uint32_t address, uint16_t value);
  void observed_write32(uint32_t address, uint32_t value);

  const IoHandler& io_entry(uint32_t canonical) const {
    return io_handlers[io_index[(canonical - kIoBase) >> 1]];
  }
  uint8_t io_read8(uint32_t a);
  uint16_t io_read16(uint32_t a);
  void io_write8(uint32_t a, uint8_t v);
  void io_write16(uint32_t a, uint16_t v);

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
// The address map: one row per area, ascending and without gaps from 0 to the
// end of the 28 decoded address bits. The access paths, fetch windows and
// Bus::region are all derived from these rows.

struct MapArea {
  BusRegion::Kind kind;
  uint32_t begin;           // first address
  uint32_t end;             // one past the last; the flash row: as far as the largest chip
  MapHost host;             // the host array at `begin`, if any
  bool decoded_to_fitted;   // decoded only as far as the fitted chip; the rest reads as unmapped
  uint32_t Bus::*wait;      // the area's wait cycles (bus control unit); nullptr: no wait, no cost
};

// clang-format off
inline constexpr MapArea kMemoryMap[] = {
  // kind                  begin           end                     host            to fitted  wait
  {BusRegion::kIram,       0,              kIramSize,              MapHost::kIram,  false, nullptr},
  {BusRegion::kIramMirror, kIramSize,      kIramMirrorEnd,         MapHost::kIram,  false, nullptr},  // shows 0x0000-0x0FFF
  {BusRegion::kUnmapped,   kIramMirrorEnd, kIoStart,               MapHost::kNone,  false, nullptr},
  {BusRegion::kIo,         kIoStart,       kIoBase,                MapHost::kNone,  false, nullptr},  // shows 0x40000-0x4FFFF
  {BusRegion::kIo,         kIoBase,        kIoBase + 0x10000,      MapHost::kNone,  false, nullptr},
  {BusRegion::kIo,         kIoBase + 0x10000, kIoFoldEnd,          MapHost::kNone,  false, nullptr},  // shows 0x40000-0x4FFFF
  {BusRegion::kIo,         kIoFoldEnd,     kIoEnd,                 MapHost::kNone,  false, nullptr},
  {BusRegion::kUnmapped,   kIoEnd,         kSramBase,              MapHost::kNone,  false, nullptr},
  {BusRegion::kSram,       kSramBase,      kSramBase + kSramWindow, MapHost::kSram, false, &Bus::sram_wait},  // past the fitted SRAM: 0xFF
  {BusRegion::kUnmapped,   kSramBase + kSramWindow, kFlashBase,    MapHost::kNone,  false, nullptr},
  {BusRegion::kFlash,      kFlashBase,     kFlashBase + kMaxFlashSize, MapHost::kFlash, true, &Bus::flash_wait},
  {BusRegion::kUnmapped,   kFlashBase + kMaxFlashSize, kAddressMask + 1, MapHost::kNone, false, nullptr},
};
// clang-format on

namespace bus_detail {
// The rows of one kind, as one stretch (the IO rows are the 64 KiB images of one area).
struct MapSpan {
  uint32_t begin = 0, end = 0;
  MapArea row{};  // the first row of the kind
};
// Unmapped space is what no other row decodes: it has no host array and no cost.
// Only ever called in constant expressions; constexpr rather than consteval
// because clang 14 (emscripten's, the fuzz build's) refuses the consteval
// calls from the bus's member templates.
constexpr MapSpan span_of(BusRegion::Kind kind) {
  MapSpan s;
  if (kind == BusRegion::kUnmapped) {
    s.row = {BusRegion::kUnmapped, 0, 0, MapHost::kNone, false, nullptr};
    return s;
  }
  bool found = false;
  for (const MapArea& r : kMemoryMap) {
    if (r.kind != kind) continue;
    if (!found) s = {r.begin, r.end, r};
    if (found && r.begin != s.end) throw "the rows of a kind must be adjacent";
    s.end = r.end;
    found = true;
  }
  if (!found) throw "no row of this kind";
  return s;
}
consteval bool map_is_whole() {
  uint32_t at = 0;
  for (const MapArea& r : kMemoryMap) {
    if (r.begin != at || r.end <= r.begin) return false;
    // An area decoded to its chip leaves the rest to the unmapped row after it.
    if (r.decoded_to_fitted && (&r == std::end(kMemoryMap) - 1 || (&r)[1].kind != BusRegion::kUnmapped)) {
      return false;
    }
    at = r.end;
  }
  return at == kAddressMask + 1;
}
static_assert(map_is_whole(), "kMemoryMap must cover the 28-bit address space in order");
constexpr size_t kMapRows = std::size(kMemoryMap);

// Calls visit(std::integral_constant<size_t, row>{}) for the row that holds a
// (below 0x10000000), rows [Lo, Hi) searched: a fixed tree of comparisons
// with the rows' bounds, for Bus::region.
template <size_t Lo = 0, size_t Hi = kMapRows, class Visit>
inline auto with_map_row(uint32_t a, Visit&& visit) {
  if constexpr (Hi - Lo == 1) {
    return visit(std::integral_constant<size_t, Lo>{});
  } else {
    constexpr size_t kMid = (Lo + Hi) / 2;
    if (a < kMemoryMap[kMid].begin) return with_map_row<Lo, kMid>(a, visit);
    return with_map_row<kMid, Hi>(a, visit);
  }
}

// Bus cycles of a data access in an area with `wait` wait cycles (areas
// without a wait column cost none): a byte or halfword read costs wait + 1, a
// write wait + 2, a word twice that. A fetch costs at least one cycle.
constexpr uint32_t read_cycles(uint32_t wait) { return wait + 1; }
constexpr uint32_t write_cycles(uint32_t wait) { return wait + 2; }

// Little-endian loads and stores; the guest's byte order is the host's on every
// machine this builds for, so each is one unaligned move.
static_assert(std::endian::native == std::endian::little, "the bus assumes a little-endian host");
template <class T>
inline T load(const uint8_t* p) {
  if constexpr (sizeof(T) == 1) {
    return *p;
  } else {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}
template <class T>
inline void store(uint8_t* p, T v) {
  if constexpr (sizeof v == 1) {
    *p = v;
  } else {
    std::memcpy(p, &v, sizeof v);
  }
}
inline uint16_t le16(const uint8_t* p) { return load<uint16_t>(p); }
inline uint32_t le32(const uint8_t* p) { return load<uint32_t>(p); }
inline void st16(uint8_t* p, uint16_t v) { store(p, v); }
inline void st32(uint8_t* p, uint32_t v) { store(p, v); }
}  // namespace bus_detail

// ---------------------------------------------------------------------------
// The decoder and what it reads from the rows.

template <BusRegion::Kind K, BusRegion::Kind... Rest, class Visit>
inline auto Bus::decode(uint32_t a, Visit&& visit) {
  constexpr bus_detail::MapSpan s = bus_detail::span_of(K);
  if (a - s.begin < decoded_bytes<K>()) return visit(Area<K>{}, a - s.begin);
  if constexpr (sizeof...(Rest) == 0) {
    return visit(Area<BusRegion::kUnmapped>{}, a);
  } else {
    return decode<Rest...>(a, visit);
  }
}

template <BusRegion::Kind K>
inline uint32_t Bus::decoded_bytes() const {
  constexpr bus_detail::MapSpan s = bus_detail::span_of(K);
  if constexpr (s.row.decoded_to_fitted) {
    return fitted_bytes(s.row.host);
  } else {
    return s.end - s.begin;
  }
}

inline const uint8_t* Bus::host_bytes(MapHost h) const {
  switch (h) {
    case MapHost::kIram: return iram.data();
    case MapHost::kSram: return sram.data();
    case MapHost::kFlash: return flash_array_;
    case MapHost::kNone: break;
  }
  return nullptr;
}
inline uint8_t* Bus::host_bytes(MapHost h) {
  return const_cast<uint8_t*>(static_cast<const Bus*>(this)->host_bytes(h));
}
inline uint32_t Bus::fitted_bytes(MapHost h) const {
  switch (h) {
    case MapHost::kIram: return kIramSize;
    case MapHost::kSram: return sram_size_;
    case MapHost::kFlash: return flash_size_;
    case MapHost::kNone: break;
  }
  return 0;
}

template <BusRegion::Kind K>
inline uint32_t Bus::wait_of() const {
  constexpr uint32_t Bus::*wait = bus_detail::span_of(K).row.wait;
  if constexpr (wait == nullptr) {
    return 0;
  } else {
    return this->*wait;
  }
}

// ---------------------------------------------------------------------------
// Inline access paths. Data accesses decode IO first (the processor's fast
// loop makes most accesses to RAM and flash itself: what comes here is mostly
// IO), then internal RAM, SRAM and flash; fetches try flash before SRAM.

inline uint8_t Bus::read8(uint32_t address) {
  if (observer) [[unlikely]] return observed_read8(address);
  return plain_read<1>(address);
}
inline uint16_t Bus::read16(uint32_t address) {
  if (observer) [[unlikely]] return observed_read16(address);
  return plain_read<2>(address);
}
inline uint32_t Bus::read32(uint32_t address) {
  if (observer) [[unlikely]] return observed_read32(address);
  return plain_read<4>(address);
}
inline void Bus::write8(uint32_t address, uint8_t value) {
  if (observer) [[unlikely]] return observed_write8(address, value);
  plain_write<1>(address, value);
}
inline void Bus::write16(uint32_t address, uint16_t value) {
  if (observer) [[unlikely]] return observed_write16(address, value);
  plain_write<2>(address, value);
}
inline void Bus::write32(uint32_t address, uint32_t value) {
  if (observer) [[unlikely]] return observed_write32(address, value);
  plain_write<4>(address, value);
}

// The address without its undecoded bits, aligned down to the access size; a
// misaligned one is reported first.
template <unsigned Size>
inline uint32_t Bus::aligned(uint32_t address, const char* id, const char* what) {
  uint32_t a = address & kAddressMask;
  if constexpr (Size > 1) {
    if (a & (Size - 1)) [[unlikely]] {
      report_misaligned(id, what, a);
      a &= ~(Size - 1);
    }
  }
  return a;
}

template <unsigned Size>
inline Bus::Word<Size> Bus::host_read(MapHost h, uint32_t o) const {
  const uint8_t* p = host_bytes(h);
  if (h == MapHost::kIram || o + (Size - 1) < fitted_bytes(h)) [[likely]] {
    return bus_detail::load<Word<Size>>(p + o);
  }
  Word<Size> v = 0;
  for (uint32_t i = 0; i < Size; ++i) {
    const uint32_t byte = o + i < fitted_bytes(h) ? p[o + i] : 0xFF;
    v = static_cast<Word<Size>>(v | byte << (8 * i));
  }
  return v;
}

template <unsigned Size>
inline void Bus::host_write(MapHost h, uint32_t o, Word<Size> v) {
  uint8_t* p = host_bytes(h);
  if (h == MapHost::kIram) o &= kIramSize - 1;  // already inside: says so to the compiler
  if (h == MapHost::kIram || o + (Size - 1) < fitted_bytes(h)) [[likely]] {
    bus_detail::store(p + o, v);
    return;
  }
  for (uint32_t i = 0; i < Size; ++i) {
    if (o + i < fitted_bytes(h)) p[o + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// The chip in read mode shows its array; in a command mode each halfword is
// the chip's answer (a word: two, low first), a byte read its byte lane.
template <unsigned Size>
inline Bus::Word<Size> Bus::flash_read(uint32_t o) {
  if constexpr (Size == 1) {
    return flash->read8(o);
  } else {
    if (o + (Size - 1) < flash_size_ && flash->in_read_mode()) {
      return bus_detail::load<Word<Size>>(flash_array_ + o);
    }
    if constexpr (Size == 2) {
      return flash->read16(o);
    } else {
      const uint32_t lo = flash->read16(o);
      return lo | static_cast<uint32_t>(flash->read16(o + 2)) << 16;
    }
  }
}

template <unsigned Size>
inline Bus::Word<Size> Bus::plain_read(uint32_t address) {
  using W = Word<Size>;
  const uint32_t a = aligned<Size>(address, Size == 2 ? "misalign_read16" : "misalign_read32",
                                   Size == 2 ? "halfword read" : "word read");
  return decode<BusRegion::kIo, BusRegion::kIram, BusRegion::kSram, BusRegion::kFlash,
                BusRegion::kIramMirror>(a, [&](auto area, uint32_t o) -> W {
    constexpr BusRegion::Kind K = decltype(area)::kind;
    constexpr auto row = bus_detail::span_of(K).row;
    if constexpr (row.wait != nullptr) cycles += (Size == 4 ? 2 : 1) * bus_detail::read_cycles(wait_of<K>());
    if constexpr (K == BusRegion::kUnmapped) {
      return static_cast<W>(~W{0});
    } else if constexpr (K == BusRegion::kIo) {
      if constexpr (Size == 1) return io_read8(a);
      if constexpr (Size == 2) return io_read16(a);
      if constexpr (Size == 4) return io_read16(a) | static_cast<uint32_t>(io_read16(a + 2)) << 16;
    } else if constexpr (K == BusRegion::kFlash) {
      return flash_read<Size>(o);
    } else {
      return host_read<Size>(row.host, o);
    }
  });
}

template <unsigned Size>
inline void Bus::plain_write(uint32_t address, Word<Size> value) {
  const uint32_t a = aligned<Size>(address, Size == 2 ? "misalign_write16" : "misalign_write32",
                                   Size == 2 ? "halfword write" : "word write");
  decode<BusRegion::kIo, BusRegion::kIram, BusRegion::kSram, BusRegion::kFlash,
         BusRegion::kIramMirror>(a, [&](auto area, uint32_t o) {
    constexpr BusRegion::Kind K = decltype(area)::kind;
    constexpr auto row = bus_detail::span_of(K).row;
    if constexpr (row.wait != nullptr) cycles += (Size == 4 ? 2 : 1) * bus_detail::write_cycles(wait_of<K>());
    if constexpr (K == BusRegion::kUnmapped) {
      return;
    } else if constexpr (K == BusRegion::kIo) {
      if constexpr (Size == 1) io_write8(a, value);
      if constexpr (Size == 2) io_write16(a, value);
      if constexpr (Size == 4) {
        io_write16(a, static_cast<uint16_t>(value));
        io_write16(a + 2, static_cast<uint16_t>(value >> 16));
      }
    } else if constexpr (K == BusRegion::kFlash) {
      ++flash_writes;
      // Every write reaches the chip as halfwords; a byte is repeated on both lanes.
      if constexpr (Size == 1) flash->write16(o, static_cast<uint16_t>(value * 0x0101));
      if constexpr (Size == 2) flash->write16(o, value);
      if constexpr (Size == 4) {
        flash->write16(o, static_cast<uint16_t>(value));
        flash->write16(o + 2, static_cast<uint16_t>(value >> 16));
      }
    } else {
      host_write<Size>(row.host, o, value);
    }
  });
}

inline uint16_t Bus::fetch16(uint32_t address) {
  uint32_t cost = 0;
  const uint16_t w = fetch16(address, cost);
  cycles += cost;
  return w;
}

// A fetch costs the area's read cycles, at least one; it reads the host array
// (the flash array whatever the chip's command mode), and never calls an IO
// handler: IO and unmapped space fetch 0xFFFF.
inline uint16_t Bus::fetch16(uint32_t address, uint32_t& cost) {
  const uint32_t a = address & (kAddressMask & ~1u);
  return decode<BusRegion::kIram, BusRegion::kFlash, BusRegion::kSram, BusRegion::kIramMirror>(
      a, [&](auto area, uint32_t o) -> uint16_t {
        constexpr BusRegion::Kind K = decltype(area)::kind;
        constexpr auto row = bus_detail::span_of(K).row;
        if constexpr (row.wait != nullptr) {
          cost += bus_detail::read_cycles(wait_of<K>());
        } else {
          cost += 1;
        }
        if constexpr (row.host == MapHost::kNone) {
          return 0xFFFF;
        } else {
          return host_read<2>(row.host, o);
        }
      });
}

inline bool Bus::fetch_window(uint32_t a, FetchWindow& out) {
  if ((a & (~kAddressMask | 1u)) != 0) return false;
  return decode<BusRegion::kIram, BusRegion::kFlash, BusRegion::kSram, BusRegion::kIramMirror>(
      a, [&](auto area, uint32_t o) {
        constexpr BusRegion::Kind K = decltype(area)::kind;
        constexpr bus_detail::MapSpan s = bus_detail::span_of(K);
        if constexpr (s.row.host == MapHost::kNone) {
          return false;
        } else {
          const uint32_t bytes = std::min(s.end - s.begin, fitted_bytes(s.row.host)) & ~1u;
          if (o >= bytes) return false;
          const uint32_t* wait = nullptr;
          if constexpr (s.row.wait != nullptr) wait = &(this->*s.row.wait);
          out = {host_bytes(s.row.host), s.begin, s.begin + bytes, wait};
          return true;
        }
      });
}

}  // namespace tavik
