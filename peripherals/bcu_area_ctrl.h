// The bus control unit's area registers (0x48120-0x4813A): the SRAM and flash
// wait cycles that the bus charges (written into Bus::sram_wait and
// Bus::flash_wait, the wait column of the bus's memory map), and the base
// address of the trap table.
// The other registers only hold what software writes.
#pragma once

#include <array>
#include <cstdint>

#include "memory/callback.h"

#include "peripherals/io_registers.h"

namespace tavik {

class Bus;

class BcuAreaCtrl {
 public:
  static constexpr uint32_t kBase = io::BCU_AREA0;      // first register
  static constexpr uint32_t kRegisterCount = 14;         // halfwords 0x48120-0x4813A
  static constexpr uint32_t kFlashAreaReg = io::BCU_AREA3;  // bits 0-2: flash wait cycles
  static constexpr uint32_t kSramAreaReg = io::BCU_AREA5;   // bits 0-2: SRAM wait cycles
  static constexpr uint32_t kTrapBaseLow = io::TTBR_L;
  static constexpr uint32_t kTrapBaseHigh = io::TTBR_H;
  static constexpr uint16_t kAreaCfgReset = 0x7777;
  static constexpr uint32_t kTrapBaseReset = 0x000C0000;
  static constexpr uint32_t kWaitReset = 7;

  // Registers the fourteen halfwords; touches neither the waits nor ttbr.
  // `set_trap_base` hands the trap table base to the processor.
  void attach(Bus& bus, Callback<void(uint32_t)> set_trap_base);
  // Register values of a fresh machine; when attached also the bus waits (7)
  // and the processor's trap table base.
  void reset();

  uint16_t read(uint32_t address) const;
  void write(uint32_t address, uint16_t value);

  std::array<uint16_t, 6> area_cfg{kAreaCfgReset, kAreaCfgReset, kAreaCfgReset,
                                   kAreaCfgReset, kAreaCfgReset, kAreaCfgReset};
  std::array<uint16_t, 3> ctrl{};
  uint32_t trap_base = kTrapBaseReset;
  Bus* bus = nullptr;
  Callback<void(uint32_t)> set_trap_base;
};

}  // namespace tavik
