// The flash chip behind the bus's flash range (FLASH_BASE = 0xC00000).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "memory/callback.h"

namespace tavik {

using SectorFn = Callback<void(uint32_t sector)>;

class FlashDevice {
 public:
  virtual ~FlashDevice() = default;
  // Device size in bytes.
  virtual uint32_t size() const = 0;
  // The halfword the chip presents at an even offset, in its current command mode.
  virtual uint16_t read16(uint32_t offset) = 0;
  // read16 of offset & ~1: the high byte for an odd offset, the low byte for an even one.
  virtual uint8_t read8(uint32_t offset) = 0;
  // A bus write into the chip (command cycle or program data). Odd offsets come
  // from byte writes to odd addresses.
  virtual void write16(uint32_t offset, uint16_t value) = 0;
  // Copies bytes into the array past the command logic (image load, save restore).
  virtual void load_image(uint32_t offset, const uint8_t* src, uint32_t length) = 0;
  // What read8 gives for each of `length` bytes from `offset` (all inside the
  // device), in the current command mode, for readers of long runs (DMA).
  virtual void read_block(uint32_t offset, uint8_t* dst, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) dst[i] = read8(offset + i);
  }
  // The array; callers only read through it.
  virtual const uint8_t* data() const = 0;
  // True when reading the array directly gives what read16 would give.
  virtual bool in_read_mode() const = 0;
  // Change-tracking granularity in bytes; 0 when the device tracks nothing.
  virtual uint32_t sector_size() const = 0;
  virtual bool has_dirty() const = 0;
  // Calls fn once per dirty sector, ascending.
  virtual void for_each_dirty(const SectorFn& fn) const = 0;
  virtual void clear_dirty() = 0;
  // Called whenever a sector turns dirty.
  virtual void set_dirty_listener(SectorFn fn) = 0;
};

// The bus's owner of the flash chip: moves like a unique_ptr, never copies
// (a machine checkpoint copies the chip's state, see Sst39vfState).
class FlashHolder {
 public:
  FlashHolder() = default;
  FlashHolder(std::unique_ptr<FlashDevice> device) : device_(std::move(device)) {}  // NOLINT
  FlashHolder(FlashHolder&&) = default;
  FlashHolder& operator=(FlashHolder&&) = default;

  FlashDevice* get() const { return device_.get(); }
  FlashDevice* operator->() const { return device_.get(); }
  FlashDevice& operator*() const { return *device_; }
  explicit operator bool() const { return device_ != nullptr; }

 private:
  std::unique_ptr<FlashDevice> device_;
};

// Placeholder device: a plain read-only array that ignores writes and tracks nothing.
class FlatFlashRom final : public FlashDevice {
 public:
  explicit FlatFlashRom(uint32_t size) : bytes(size, 0xFF) {}

  uint32_t size() const override { return static_cast<uint32_t>(bytes.size()); }
  uint16_t read16(uint32_t offset) override;
  uint8_t read8(uint32_t offset) override;
  void write16(uint32_t, uint16_t) override {}
  void load_image(uint32_t offset, const uint8_t* src, uint32_t length) override;
  const uint8_t* data() const override { return bytes.data(); }
  bool in_read_mode() const override { return true; }
  uint32_t sector_size() const override { return 0; }
  bool has_dirty() const override { return false; }
  void for_each_dirty(const SectorFn&) const override {}
  void clear_dirty() override {}
  void set_dirty_listener(SectorFn) override {}

  std::vector<uint8_t> bytes;
};

}  // namespace tavik
