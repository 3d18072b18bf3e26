/*
 * Sets up the bus's memories, tells which area an address lies in, keeps the table of IO handlers,
 * and holds the access paths too slow or too rare to be inline. The inline accesses come here for
 * IO registers, for a misaligned address, and for data accesses while an observer is set. IO
 * lookups go from the folded address through io_index to a slot in io_handlers, where slot 0 stays
 * empty so that a lookup needs no test for an unregistered address.
 */
#include "memory/bus.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace tavik {

Bus::Bus(uint32_t sram_size, int32_t flash_size)
    : sram(std::min(sram_size, kSramWindow), 0),
      io_index(kIoEntries, 0),
      io_handlers(1) {
  sram_size_ = static_cast<uint32_t>(sram.size());
  const uint32_t fsize = flash_size < 0 ? kMaxFlashSize
                                        : std::min(static_cast<uint32_t>(flash_size), kMaxFlashSize);
  install_flash(std::make_unique<FlatFlashRom>(fsize));
}

// The decoder works from the size and array pointer copied here, so a device must be swapped
// through this method. With a null device the size is 0 and the whole flash range decodes as
// unmapped.
void Bus::install_flash(std::unique_ptr<FlashDevice> device) {
  flash = std::move(device);
  flash_size_ = flash ? flash->size() : 0;
  flash_array_ = flash ? flash->data() : nullptr;
}

BusRegion Bus::region(uint32_t address) const {
  return bus_detail::with_map_row(address & kAddressMask, [&](auto index) -> BusRegion {
    constexpr size_t i = decltype(index)::value;
    constexpr MapArea row = kMemoryMap[i];
    BusRegion r{row.kind, row.begin, row.end, 0, 0, 0};
    // An area decoded only as far as its chip: what lies past the chip belongs
    // to the unmapped row after it.
    if constexpr (row.decoded_to_fitted) {
      r.end = row.begin + fitted_bytes(row.host);
      // With a 0x80000-byte chip, 0xC90000 reports unmapped space from 0xC80000 to 0x10000000.
      if ((address & kAddressMask) >= r.end) return {BusRegion::kUnmapped, r.end, kMemoryMap[i + 1].end, 0, 0, 0};
    } else if constexpr (i > 0 && kMemoryMap[i - 1].decoded_to_fitted) {
      // Pulls the start back to the chip's end, so that an address beyond the flash row reports
      // the same bounds as one just past the chip.
      r.begin = kMemoryMap[i - 1].begin + fitted_bytes(kMemoryMap[i - 1].host);
    }
    if constexpr (row.wait != nullptr) {
      r.wait = this->*row.wait;
      r.read_cycles = bus_detail::read_cycles(r.wait);
      r.write_cycles = bus_detail::write_cycles(r.wait);
    }
    return r;
  });
}

void Bus::map_io(uint32_t address, IoHandler handler) {
  const uint32_t c = io_canonical(address & kAddressMask);
  if ((c & 1) || c < kIoBase || c >= kIoEnd) {
    // U+2013 between the bounds.
    throw std::runtime_error(fmt::format(
        "invalid IO register address 0x{:06X} (must be even, in 0x{:06X}\u20130x{:06X})", c,
        kIoBase, kIoLast));
  }
  uint16_t& slot = io_index[(c - kIoBase) >> 1];
  // A second registration of an address, or of its mirror, reuses the slot and replaces the
  // handlers.
  if (slot == 0) {
    slot = static_cast<uint16_t>(io_handlers.size());
    io_handlers.emplace_back();
  }
  io_handlers[slot] = handler;
  // Keeps the list sorted and free of duplicates; replacing a readable handler with one that has
  // no read16 takes the address out.
  const auto at = std::lower_bound(io_readable.begin(), io_readable.end(), c);
  const bool listed = at != io_readable.end() && *at == c;
  if (handler.read16 && !listed) io_readable.insert(at, c);
  if (!handler.read16 && listed) io_readable.erase(at);
}

uint16_t Bus::io_read16(uint32_t a) {
  const IoHandler& h = io_entry(io_canonical(a));
  return h.read16 ? h.read16(a) : 0xFFFF;
}

uint8_t Bus::io_read8(uint32_t a) {
  const uint32_t c = io_canonical(a);
  const IoHandler& h = io_entry(c);
  if (!h.read16) return 0xFF;
  // A byte read runs the full halfword handler, side effects included; of 0x1234 the even address
  // gets 0x34 and the odd one 0x12.
  const uint16_t v = h.read16(c & 0x7FFFE);
  return static_cast<uint8_t>((a & 1) ? v >> 8 : v);
}

void Bus::io_write16(uint32_t a, uint16_t v) {
  const IoHandler& h = io_entry(io_canonical(a));
  if (h.write16) h.write16(a, v);
}

void Bus::io_write8(uint32_t a, uint8_t v) {
  const uint32_t c = io_canonical(a);
  const IoHandler& h = io_entry(c);
  if (h.write8) {
    h.write8(c, v);
  } else if (h.write16) {
    h.write16(c, v);
  }
}

void Bus::report_misaligned(const char* id, const char* what, uint32_t a) {
  // A clear flag means a new fault, so the count restarts. The flag is set before the limit is
  // tested, so unreported accesses still fault.
  if (!fault_pending) misaligned_reports_ = 0;
  fault_pending = true;
  if (misaligned_reports_ >= kMaxMisalignedReports) return;
  ++misaligned_reports_;
  Diagnostic d;
  d.severity = Diagnostic::Fault;
  d.id = id;
  d.pc = 0;
  d.message = fmt::format("misaligned {} at 0x{:06X}", what, a);
  if (sink) sink->report(d);
}

// --- the observer's paths ----------------------------------------------------

namespace {
uint32_t observed_address(uint32_t address, uint32_t size) { return address & kAddressMask & ~(size - 1); }
}  // namespace

uint8_t Bus::observed_read8(uint32_t address) {
  // Read before the access, since an IO handler may change the member meanwhile.
  BusObserver* const o = observer;
  const uint8_t v = plain_read<1>(address);
  o->bus_access({observed_address(address, 1), v, 1, false});
  return v;
}

uint16_t Bus::observed_read16(uint32_t address) {
  BusObserver* const o = observer;
  const uint16_t v = plain_read<2>(address);
  o->bus_access({observed_address(address, 2), v, 2, false});
  return v;
}

uint32_t Bus::observed_read32(uint32_t address) {
  BusObserver* const o = observer;
  // Calling read32 here would come straight back; a word is reported once, even when read as two
  // halfwords.
  const uint32_t v = plain_read<4>(address);
  o->bus_access({observed_address(address, 4), v, 4, false});
  return v;
}

void Bus::observed_write8(uint32_t address, uint8_t value) {
  BusObserver* const o = observer;
  // The write comes first, and its value is reported even where the area drops it.
  plain_write<1>(address, value);
  o->bus_access({observed_address(address, 1), value, 1, true});
}

void Bus::observed_write16(uint32_t address, uint16_t value) {
  BusObserver* const o = observer;
  plain_write<2>(address, value);
  o->bus_access({observed_address(address, 2), value, 2, true});
}

void Bus::observed_write32(uint32_t address, uint32_t value) {
  BusObserver* const o = observer;
  plain_write<4>(address, value);
  o->bus_access({observed_address(address, 4), value, 4, true});
}

}  // namespace tavik
