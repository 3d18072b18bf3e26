// The handheld's flash chip: a 16-bit-wide SST39VF-family NOR flash at 0xC00000.
//
// Programs read it like memory and change it with the chip's command cycles
// (unlock, word program, sector/block/chip erase, software ID, CFI query). Every
// program and erase completes inside the write that starts it. Changed 4 KB
// sectors are remembered so the save memory only copies what moved.
//
// An erase rewrites only the 64-byte lines that can hold a byte other than
// 0xFF (those written by a program or an image load since their last erase):
// a program can send a chip erase every few dozen cycles, and erasing what is
// erased then costs next to nothing instead of rewriting the whole array.
#pragma once

#include <cstdint>
#include <vector>

#include "memory/flash_device.h"

namespace tavik {

// The chip's command state: what the next write means and what reads show.
enum class Sst39vfCommand : uint8_t {
  Read = 0,          // array reads; waiting for the first unlock cycle
  Unlock1 = 1,       // 0xAA at 0x5555 seen
  Unlock2 = 2,       // 0x55 at 0x2AAA seen; the next write at 0x5555 is the command
  EraseSetup = 3,    // erase command seen; waiting for the confirmation's unlock
  EraseUnlock1 = 4,  // first unlock cycle of the confirmation seen
  EraseUnlock2 = 5,  // second one seen; the next write selects the kind of erase
  SoftwareId = 6,    // reads give the identification codes
  CfiQuery = 7,      // reads give the CFI query table
  Program = 8,       // the next write is program data
  Last = Program,
};

// The chip's state as data: the array, the command state and the change
// marks, each vector of the size the chip's size gives (see Sst39vf).
struct Sst39vfState {
  // The array. Changed only through the command cycles and load_image, which
  // keep `written` up to date.
  std::vector<uint8_t> mem;
  std::vector<uint64_t> dirty;  // one bit per 4 KB sector
  Sst39vfCommand state = Sst39vfCommand::Read;
  // Lines that may hold a byte other than 0xFF: a word per sector, bit i for
  // its line i; and a bit per sector whose word is not 0.
  std::vector<uint64_t> written;
  std::vector<uint64_t> written_sectors;
};

class Sst39vf final : public FlashDevice, public Sst39vfState {
 public:
  using State = Sst39vfCommand;

  static constexpr uint32_t kSectorSize = 0x1000;
  static constexpr uint32_t kBlockSize = 0x10000;
  static constexpr uint32_t kLineSize = kSectorSize / 64;  // a sector's lines fit one word
  // Word addresses of the unlock cycles.
  static constexpr uint32_t kUnlockAddr1 = 0x5555;
  static constexpr uint32_t kUnlockAddr2 = 0x2AAA;
  // Command bytes.
  static constexpr uint8_t kCmdUnlock1 = 0xAA;
  static constexpr uint8_t kCmdUnlock2 = 0x55;
  static constexpr uint8_t kCmdEraseSetup = 0x80;
  static constexpr uint8_t kCmdSoftwareId = 0x90;
  static constexpr uint8_t kCmdCfiQuery = 0x98;
  static constexpr uint8_t kCmdProgram = 0xA0;
  static constexpr uint8_t kCmdBlockErase = 0x50;
  static constexpr uint8_t kCmdSectorErase = 0x30;
  static constexpr uint8_t kCmdChipErase = 0x10;
  static constexpr uint8_t kCmdReset = 0xF0;

  // Throws std::invalid_argument unless mem_size is a power of two of at least 4 KB.
  explicit Sst39vf(uint32_t mem_size);

  // --- FlashDevice ---
  uint32_t size() const override { return static_cast<uint32_t>(mem.size()); }
  uint16_t read16(uint32_t offset) override;
  uint8_t read8(uint32_t offset) override;
  void write16(uint32_t offset, uint16_t value) override;
  // Throws std::out_of_range when offset + length passes the end; changes
  // neither the command state nor the dirty marks.
  void load_image(uint32_t offset, const uint8_t* src, uint32_t length) override;
  void read_block(uint32_t offset, uint8_t* dst, uint32_t length) override;
  const uint8_t* data() const override { return mem.data(); }
  bool in_read_mode() const override { return state == State::Read; }
  uint32_t sector_size() const override { return kSectorSize; }
  bool has_dirty() const override;
  void for_each_dirty(const SectorFn& fn) const override;
  void clear_dirty() override;
  void set_dirty_listener(SectorFn fn) override { dirty_listener = fn; }

  uint32_t sector_count() const { return size() / kSectorSize; }
  bool is_dirty(uint32_t sector) const {
    return sector < sector_count() && (dirty[sector >> 6] >> (sector & 63) & 1) != 0;
  }

  // Why `s` cannot be this chip's state (a vector of another size than this
  // chip's, a command state that does not exist, marks of sectors past the
  // end or disagreeing with each other), or nullptr when it can.
  const char* check_state(const Sst39vfState& s) const;
  // Puts `s` into the chip, whose array is not reallocated (the bus reads it
  // through data()). False, and nothing changed, when check_state refuses it.
  bool load_state(const Sst39vfState& s);

  uint16_t manufacturer_id = 0x00BF;
  uint16_t device_id = 0x2780;
  uint8_t cfi_size_exp = 0;
  uint16_t cfi_sectors_m1 = 0;
  uint16_t cfi_blocks_m1 = 0;
  SectorFn dirty_listener;

 private:
  uint32_t word_address(uint32_t offset) const { return (offset & (size() - 1)) >> 1; }
  uint16_t cfi_word(uint32_t w) const;
  void erase_range(uint32_t start, uint32_t length);
  void erase_chip();
  void erase_written_lines(uint32_t sector);
  void mark_dirty(uint32_t start, uint32_t length);
  void mark_written(uint32_t start, uint32_t length);
};

}  // namespace tavik
