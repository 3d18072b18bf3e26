/*
 * Emulates a command-driven flash chip: writes step a state machine through unlock sequences, and
 * the resulting state decides whether reads show the array, identification codes or the query
 * table. Programming and erasing change the array and then update two independent kinds of marks.
 * Written marks record which lines may differ from the erased value, so an erase touches only
 * those. Dirty marks record changed sectors for an outside listener and stay set until cleared.
 * Saved state is checked in full before any of it is copied in.
 */
#include "memory/sst39vf.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace tavik {

namespace {

constexpr uint8_t kErased = 0xFF;

// The CFI query table: (word address, value) for every fixed entry. The size
// fields (0x27, 0x2D/0x2E, 0x31/0x32) depend on the chip and are filled in by
// cfi_word.
struct CfiEntry {
  uint8_t w;
  uint16_t value;
};
constexpr CfiEntry kCfiFixed[] = {
    {0x10, 0x0051}, {0x11, 0x0052}, {0x12, 0x0059},  // "QRY"
    {0x13, 0x0001}, {0x14, 0x0007},                  // primary command set
    {0x1B, 0x0027}, {0x1C, 0x0036},                  // supply voltage range
    {0x1F, 0x0004}, {0x21, 0x0004}, {0x22, 0x0006},  // typical timeouts
    {0x23, 0x0001}, {0x25, 0x0001}, {0x26, 0x0001},  // maximum timeouts
    {0x28, 0x0001},                                  // x16 interface
    {0x2C, 0x0002},                                  // two erase-block regions
    {0x2F, 0x0010},                                  // region 1: 4 KB sectors
    {0x34, 0x0001},                                  // region 2: 64 KB blocks
};

}  // namespace

// The size must be a power of two because offsets are wrapped with size() - 1. A new chip is fully
// erased, so its written marks start at zero.
Sst39vf::Sst39vf(uint32_t mem_size) {
  if (mem_size < kSectorSize || !std::has_single_bit(mem_size)) {
    throw std::invalid_argument("Sst39vf: mem_size must be a power of two >= 4 KB");
  }
  mem.assign(mem_size, kErased);
  // One bit per sector, rounded up to whole 64-bit words: 16 sectors still take one word, 512 take
  // eight. The written vector instead holds a whole word per sector, one bit per line.
  dirty.assign((mem_size / kSectorSize + 63) / 64, 0);
  written.assign(mem_size / kSectorSize, 0);
  written_sectors.assign((mem_size / kSectorSize + 63) / 64, 0);
  device_id = mem_size == 0x200000 ? 0x2782 : mem_size == 0x100000 ? 0x2781 : 0x2780;
  // The query table reports the size as an exponent and the region counts minus one: 0x100000
  // bytes give 20, 255 sectors and 15 blocks.
  cfi_size_exp = static_cast<uint8_t>(std::countr_zero(mem_size));
  cfi_sectors_m1 = static_cast<uint16_t>(mem_size / kSectorSize - 1);
  cfi_blocks_m1 = static_cast<uint16_t>(mem_size / kBlockSize - 1);  // 0xFFFF below 64 KB
}

// ---------------------------------------------------------------------------
// Reads

uint16_t Sst39vf::cfi_word(uint32_t w) const {
  switch (w) {
    case 0x27: return cfi_size_exp;
    case 0x2D: return cfi_sectors_m1 & 0xFF;
    case 0x2E: return cfi_sectors_m1 >> 8;
    case 0x31: return cfi_blocks_m1 & 0xFF;
    case 0x32: return cfi_blocks_m1 >> 8;
    default: break;
  }
  for (const CfiEntry& e : kCfiFixed) {
    if (e.w == w) return e.value;
  }
  return 0;
}

uint16_t Sst39vf::read16(uint32_t offset) {
  const uint32_t w = word_address(offset);
  switch (state) {
    case State::SoftwareId:
      return w == 0 ? manufacturer_id : w == 1 ? device_id : 0;
    case State::CfiQuery:
      return cfi_word(w);
    // Half-finished command sequences and a pending program still read the array, low byte first.
    default:
      return static_cast<uint16_t>(mem[2 * w] | mem[2 * w + 1] << 8);
  }
}

uint8_t Sst39vf::read8(uint32_t offset) {
  // The even address takes the low byte: for halfword 0xABCD, offset 0 gives 0xCD and offset 1
  // gives 0xAB.
  return static_cast<uint8_t>(read16(offset & ~1u) >> (8 * (offset & 1)));
}

void Sst39vf::read_block(uint32_t offset, uint8_t* dst, uint32_t length) {
  // Outside the identification modes the bytes are the array itself, so one copy replaces the
  // per-byte reads. The copy does not wrap, so the range must lie inside the device.
  if (state != State::SoftwareId && state != State::CfiQuery) {
    std::memcpy(dst, mem.data() + offset, length);
    return;
  }
  // The identification modes show their codes in the chip's first words
  // (the query table ends at word 0x34) and 0 everywhere else.
  constexpr uint32_t kCodeBytes = 0x80;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t o = (offset + i) & (size() - 1);
    dst[i] = o < kCodeBytes ? read8(o) : 0;
  }
}

// ---------------------------------------------------------------------------
// Command state machine

void Sst39vf::write16(uint32_t offset, uint16_t value) {
  const uint32_t w = word_address(offset);
  const uint8_t v = static_cast<uint8_t>(value);

  // 0xF0 is the reset command everywhere except as program data.
  if (v == kCmdReset && state != State::Program) {
    state = State::Read;
    return;
  }

  switch (state) {
    case State::Read:
      if (v == kCmdUnlock1 && w == kUnlockAddr1) state = State::Unlock1;
      break;
    case State::Unlock1:
      // A wrong byte or address abandons the sequence, and that write is not retried as a first
      // unlock, so the sender must start again.
      state = (v == kCmdUnlock2 && w == kUnlockAddr2) ? State::Unlock2 : State::Read;
      break;
    case State::Unlock2:
      // Falling back to Read first means a wrong address or unknown command cancels the sequence.
      state = State::Read;
      if (w != kUnlockAddr1) break;
      switch (v) {
        case kCmdEraseSetup: state = State::EraseSetup; break;
        case kCmdSoftwareId: state = State::SoftwareId; break;
        case kCmdCfiQuery: state = State::CfiQuery; break;
        case kCmdProgram: state = State::Program; break;
        default: break;
      }
      break;
    case State::EraseSetup:
      state = (v == kCmdUnlock1 && w == kUnlockAddr1) ? State::EraseUnlock1 : State::Read;
      break;
    case State::EraseUnlock1:
      state = (v == kCmdUnlock2 && w == kUnlockAddr2) ? State::EraseUnlock2 : State::Read;
      break;
    case State::EraseUnlock2: {
      state = State::Read;
      const uint32_t o = offset & (size() - 1);
      // For sector and block erases the address selects the target instead of matching an unlock
      // address: offset 0x12345 erases the sector at 0x12000 or the block at 0x10000.
      if (v == kCmdBlockErase) {
        erase_range(o & ~(kBlockSize - 1), kBlockSize);
      } else if (v == kCmdSectorErase) {
        erase_range(o & ~(kSectorSize - 1), kSectorSize);
      } else if (v == kCmdChipErase && w == kUnlockAddr1) {
        erase_chip();
      }
      break;
    }
    case State::SoftwareId:
    case State::CfiQuery:
      break;  // only 0xF0 leaves these
    case State::Program:
      // The whole halfword is replaced, not only cleared bits.
      mem[2 * w] = static_cast<uint8_t>(value);
      mem[2 * w + 1] = static_cast<uint8_t>(value >> 8);
      mark_written(2 * w, 2);
      mark_dirty(2 * w, 2);
      state = State::Read;
      break;
  }
}

void Sst39vf::erase_range(uint32_t start, uint32_t length) {
  // A block is larger than the whole array on chips below 64 KB: stay inside.
  // Ranges are whole sectors.
  length = std::min(length, size() - start);
  // The array is erased before mark_dirty runs, so the listener already sees the new contents.
  for (uint32_t s = start / kSectorSize; s < (start + length) / kSectorSize; ++s) erase_written_lines(s);
  mark_dirty(start, length);
}

void Sst39vf::erase_chip() {
  for (uint32_t i = 0; i < written_sectors.size(); ++i) {
    // Each step clears the lowest set bit, so 0b1010 visits sectors 1 and 3. The loop works on a
    // copy because erase_written_lines clears the same bit in written_sectors.
    for (uint64_t bits = written_sectors[i]; bits != 0; bits &= bits - 1)
      erase_written_lines(i * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
  }
  const uint32_t n = sector_count();
  for (uint32_t i = 0; i < dirty.size(); ++i) {
    // The last word may be partly used: 16 sectors give the mask 0xFFFF. A full word is handled
    // apart because shifting by 64 is undefined.
    const uint32_t in_word = std::min(64u, n - 64 * i);
    dirty[i] |= in_word == 64 ? ~uint64_t{0} : (uint64_t{1} << in_word) - 1;
  }
  // Every sector is announced, whether or not it was dirty before.
  if (dirty_listener) {
    for (uint32_t s = 0; s < n; ++s) dirty_listener(s);
  }
}

// ---------------------------------------------------------------------------
// Change tracking

void Sst39vf::erase_written_lines(uint32_t sector) {
  uint64_t& lines = written[sector];
  uint8_t* base = mem.data() + static_cast<size_t>(sector) * kSectorSize;
  if (lines == ~uint64_t{0}) {
    std::memset(base, kErased, kSectorSize);
  } else {
    for (uint64_t bits = lines; bits != 0; bits &= bits - 1)
      std::memset(base + std::countr_zero(bits) * kLineSize, kErased, kLineSize);
  }
  lines = 0;
  written_sectors[sector >> 6] &= ~(uint64_t{1} << (sector & 63));
}

void Sst39vf::mark_written(uint32_t start, uint32_t length) {
  if (length == 0) return;
  const uint32_t last = (start + length - 1) / kLineSize;
  for (uint32_t line = start / kLineSize; line <= last;) {
    const uint32_t sector = line / 64;
    const uint32_t first_bit = line % 64;
    const uint32_t bits = std::min(last - line + 1, 64 - first_bit);
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1) << first_bit;
    written[sector] |= mask;
    written_sectors[sector >> 6] |= uint64_t{1} << (sector & 63);
    line += bits;
  }
}

void Sst39vf::mark_dirty(uint32_t start, uint32_t length) {
  if (length == 0) return;
  const uint32_t last = std::min((start + length - 1) / kSectorSize, sector_count() - 1);
  for (uint32_t s = start / kSectorSize; s <= last; ++s) {
    uint64_t& word = dirty[s >> 6];
    const uint64_t bit = uint64_t{1} << (s & 63);
    // The listener hears of a sector once, and again only after clear_dirty. erase_chip is the
    // exception.
    if (word & bit) continue;  // already reported
    word |= bit;
    if (dirty_listener) dirty_listener(s);
  }
}

bool Sst39vf::has_dirty() const {
  return std::any_of(dirty.begin(), dirty.end(), [](uint64_t w) { return w != 0; });
}

void Sst39vf::for_each_dirty(const SectorFn& fn) const {
  // An empty callback holds a null function pointer, so it must not be called.
  if (!fn) return;
  for (uint32_t i = 0; i < dirty.size(); ++i) {
    for (uint64_t bits = dirty[i]; bits != 0; bits &= bits - 1) {
      fn(i * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
    }
  }
}

void Sst39vf::clear_dirty() { std::fill(dirty.begin(), dirty.end(), 0); }

// Returns null when the state fits this chip, otherwise the reason it does not. Sizes are compared
// first because the later checks index the vectors.
const char* Sst39vf::check_state(const Sst39vfState& s) const {
  if (s.mem.size() != mem.size()) return "its array is not of this chip's size";
  if (s.dirty.size() != dirty.size() || s.written.size() != written.size() ||
      s.written_sectors.size() != written_sectors.size()) {
    return "its change marks are not of this chip's size";
  }
  if (s.state > Sst39vfCommand::Last) return "command state out of range";
  // Whole words of sector bits: the bits past the last sector stay clear.
  const uint32_t n = sector_count();
  // With 16 sectors, bits 16 to 63 must be clear. A multiple of 64 has no spare bits, and the
  // shift by 0 would wrongly flag the whole word.
  const uint64_t past = n % 64 == 0 ? 0 : ~uint64_t{0} << (n % 64);
  if (!s.dirty.empty() && (s.dirty.back() & past)) return "changed-sector marks past the end";
  if (!s.written_sectors.empty() && (s.written_sectors.back() & past)) return "written-sector marks past the end";
  for (uint32_t i = 0; i < n; ++i) {
    const bool listed = (s.written_sectors[i >> 6] >> (i & 63)) & 1;
    // erase_chip finds its work through written_sectors alone, so a sector missing there would
    // keep its data through a chip erase.
    if (listed != (s.written[i] != 0)) return "written-line marks disagree with their sectors";
  }
  return nullptr;
}

bool Sst39vf::load_state(const Sst39vfState& s) {
  // A non-null reason rejects the state before anything is changed. Copying into the existing
  // vectors keeps their buffers in place, and the listener is not called.
  if (check_state(s)) return false;
  std::copy(s.mem.begin(), s.mem.end(), mem.begin());
  std::copy(s.dirty.begin(), s.dirty.end(), dirty.begin());
  std::copy(s.written.begin(), s.written.end(), written.begin());
  std::copy(s.written_sectors.begin(), s.written_sectors.end(), written_sectors.begin());
  state = s.state;
  return true;
}

void Sst39vf::load_image(uint32_t offset, const uint8_t* src, uint32_t length) {
  // The sum is taken in 64 bits, since a 32-bit sum could wrap and pass the check.
  if (uint64_t{offset} + length > size()) {
    throw std::out_of_range("Sst39vf::load_image: offset+size exceeds device size");
  }
  if (length != 0 && src != nullptr) {
    std::memcpy(mem.data() + offset, src, length);
    // Loaded lines are marked written so that a later erase resets them. Dirty marks stay as they
    // were and the listener is not told.
    mark_written(offset, length);
  }
}

}  // namespace tavik
