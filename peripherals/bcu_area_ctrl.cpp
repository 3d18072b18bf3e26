/*
 * Answers for fourteen bus control halfwords and passes on the few that affect the rest of the
 * machine. attach gives each halfword a handler bound to its own address; write keeps the value in
 * the object, then copies wait cycles into the bus or hands the trap base to the callback. Both
 * targets are checked before use, so reset also works before attach.
 */
#include "peripherals/bcu_area_ctrl.h"

#include "memory/bus.h"

namespace tavik {

void BcuAreaCtrl::attach(Bus& b, Callback<void(uint32_t)> trap_base_sink) {
  bus = &b;
  set_trap_base = trap_base_sink;
  for (uint32_t i = 0; i < kRegisterCount; ++i) {
    const uint32_t address = kBase + 2 * i;
    IoHandler h;
    h.read16 = [this, address](uint32_t) { return read(address); };
    h.write16 = [this, address](uint32_t, uint16_t v) { write(address, v); };
    bus->map_io(address, h);
  }
}

void BcuAreaCtrl::reset() {
  area_cfg.fill(kAreaCfgReset);
  ctrl.fill(0);
  trap_base = kTrapBaseReset;
  if (bus) {
    bus->sram_wait = kWaitReset;
    bus->flash_wait = kWaitReset;
  }
  if (set_trap_base) set_trap_base(kTrapBaseReset);
}

// Register index from the address: 0-5 area_cfg, 6 inert, 7-9 ctrl,
// 10/11 trap base low/high, 12/13 inert.
uint16_t BcuAreaCtrl::read(uint32_t address) const {
  const uint32_t i = (address - kBase) >> 1;
  if (i < 6) return area_cfg[i];
  if (i >= 7 && i <= 9) return ctrl[i - 7];
  if (address == kTrapBaseLow) return static_cast<uint16_t>(trap_base);
  if (address == kTrapBaseHigh) return static_cast<uint16_t>(trap_base >> 16);
  return 0;
}

void BcuAreaCtrl::write(uint32_t address, uint16_t value) {
  const uint32_t i = (address - kBase) >> 1;
  if (i < 6) {
    area_cfg[i] = value;
    if (address == kFlashAreaReg && bus) bus->flash_wait = value & 7u;
    if (address == kSramAreaReg && bus) bus->sram_wait = value & 7u;
  } else if (i >= 7 && i <= 9) {
    ctrl[i - 7] = value;
  } else if (address == kTrapBaseLow || address == kTrapBaseHigh) {
    if (address == kTrapBaseLow) {
      trap_base = (trap_base & 0xFFFF0000u) | value;
    } else {
      trap_base = (trap_base & 0x0000FFFFu) | static_cast<uint32_t>(value) << 16;
    }
    // Passed on after either half, so between two halfword writes the processor holds a mixed
    // base: from 0x000C0000, low 0x1234 gives 0x000C1234, then high 0x0060 gives 0x00601234.
    if (set_trap_base) set_trap_base(trap_base);
  }
}

}  // namespace tavik
