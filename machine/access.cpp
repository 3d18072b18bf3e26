// Memory and IO access for tools (debugger, tests, fuzzers): no machine time
// passes, nothing is reported, and peeks call no IO handler.
#include <algorithm>
#include <cstdio>

#include "machine/machine.h"

namespace tavik {

namespace {
constexpr uint8_t kUnmapped = 0xFF;
}  // namespace

// Decides whether report() still has to print d. A fault is printed without using up the frame's
// allowance or its place's repeats.
bool DiagnosticLog::should_print(const Diagnostic& d) {
  if (d.severity == Diagnostic::Fault) return true;
  if (printed_this_frame_ > kPrintedPerFrame) return false;
  if (printed_this_frame_ == kPrintedPerFrame) {
    // Moves the counter one past the cap, so this notice appears once and later calls leave at the
    // test above.
    ++printed_this_frame_;
    std::fputs("\n--- more reports this frame are not printed ---\n\n", stderr);
    return false;
  }
  // Ids are static texts: their address tells them apart. Key 0 marks a free slot.
  uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(d.id)) << 32 ^ d.pc;
  if (key == 0) key = 1;
  // Multiplicative hash, then linear probing. The probe ends only at the same key or a free slot,
  // so kTrackedPlaces must stay below places_.size().
  size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) % places_.size();
  while (places_[i].key != 0 && places_[i].key != key) i = (i + 1) % places_.size();
  Place& place = places_[i];
  if (place.key == 0) {
    // Once the table is full, a new place goes unrecorded and only the frame's cap limits it.
    if (tracked_ < kTrackedPlaces) {
      place = {key, 1};
      ++tracked_;
    }
  } else if (place.printed >= kPrintedRepeats) {
    return false;
  } else if (++place.printed == kPrintedRepeats) {
    // The last permitted repeat is printed here, ahead of its closing notice; returning false then
    // keeps report() from printing it twice.
    ++printed_this_frame_;
    stderr_sink_.report(d);
    std::fprintf(stderr, "--- [%s] at 0x%06X: printed %u times, not printed again ---\n\n", d.id, d.pc,
                 kPrintedRepeats);
    return false;
  }
  ++printed_this_frame_;
  return true;
}

// Unprinted reports are still counted and kept in recent.
void DiagnosticLog::report(const Diagnostic& d) {
  if (print && should_print(d)) stderr_sink_.report(d);
  ++count;
  recent.push_back(d);
}

uint8_t Machine::peek8(uint32_t address) const {
  if (!bus) return kUnmapped;
  const uint32_t a = address & kAddressMask;
  const Bus& b = *bus;
  if (a < kIramMirrorEnd) return b.iram[a & (kIramSize - 1)];
  // Unsigned subtraction wraps addresses below the base to huge values, so one comparison checks
  // both ends.
  if (a - kSramBase < kSramWindow) {
    const uint32_t o = a - kSramBase;
    return o < b.sram.size() ? b.sram[o] : kUnmapped;
  }
  // An address must lie inside both the mapped flash range and the chip's own array.
  if (a - kFlashBase < b.flash_size() && b.flash && a - kFlashBase < b.flash->size())
    return b.flash->data()[a - kFlashBase];
  return kUnmapped;
}

// Little-endian: bytes 0x34, 0x12 give 0x1234. Each byte is looked up separately, so odd addresses
// work.
uint16_t Machine::peek16(uint32_t address) const {
  return static_cast<uint16_t>(peek8(address) | peek8(address + 1) << 8);
}

uint32_t Machine::peek32(uint32_t address) const {
  return static_cast<uint32_t>(peek16(address)) | static_cast<uint32_t>(peek16(address + 2)) << 16;
}

bool Machine::poke8(uint32_t address, uint8_t value) {
  if (!bus) return false;
  const uint32_t a = address & kAddressMask;
  Bus& b = *bus;
  if (a < kIramMirrorEnd) {
    b.iram[a & (kIramSize - 1)] = value;
    return true;
  }
  if (a - kSramBase < kSramWindow) {
    const uint32_t o = a - kSramBase;
    if (o >= b.sram.size()) return false;
    b.sram[o] = value;
    return true;
  }
  if (a - kFlashBase < b.flash_size() && b.flash && a - kFlashBase < b.flash->size()) {
    const uint32_t o = a - kFlashBase;
    b.flash->load_image(o, &value, 1);
    // The save memory follows the flash array, as it does after a program write.
    if (o < save_flash_len && save_header_len + static_cast<size_t>(o) < save_ram.size())
      save_ram[save_header_len + o] = value;
    return true;
  }
  if (a - kIoStart < kIoEnd - kIoStart) {
    // The bus write may advance the cycle counter; putting it back keeps the access free of
    // machine time.
    const uint32_t saved = b.cycles;
    b.write8(a, value);
    b.cycles = saved;
    return true;
  }
  return false;
}

uint16_t Machine::read_io(uint32_t address) {
  if (!bus) return 0xFFFF;
  // Registers are read as whole halfwords, so an odd address gives the halfword containing it.
  const uint32_t a = (address & kAddressMask) & ~1u;
  if (a - kIoStart >= kIoEnd - kIoStart) return 0xFFFF;
  Bus& b = *bus;
  const uint32_t saved = b.cycles;
  const uint16_t v = b.read16(a);
  b.cycles = saved;
  return v;
}

}  // namespace tavik
