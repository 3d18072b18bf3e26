#include "peripherals/ports.h"

#include "memory/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"

namespace tavik {

void PortCtrl::attach(Bus& bus, InterruptController& ic, ClockControl* cc) {
  itc = &ic;
  clock = cc;

  // K5_CFP (port byte 0) and K5_D. Without a byte handler, a byte write to K5_D
  // arrives with an odd address and is dropped.
  IoHandler p0;
  p0.read16 = [this](uint32_t) { return static_cast<uint16_t>(regs[kPort0] | k5_input << 8); };
  p0.write16 = [this](uint32_t address, uint16_t v) {
    if (!(address & 1)) regs[kPort0] = static_cast<uint8_t>(v);
  };
  bus.map_io(io::K5_CFP, p0);

  // Nothing at 0x402C2, K6_CFP (port byte 2) at 0x402C3.
  IoHandler p2;
  p2.read16 = [this](uint32_t) { return static_cast<uint16_t>(regs[kPort2] << 8); };
  p2.write16 = [this](uint32_t, uint16_t v) { regs[kPort2] = static_cast<uint8_t>(v >> 8); };
  p2.write8 = [this](uint32_t address, uint8_t v) {
    if (address & 1) regs[kPort2] = v;
  };
  bus.map_io(io::halfword(io::K6_CFP), p2);

  // K6_D, nothing at 0x402C5; read-only.
  IoHandler p4;
  p4.read16 = [this](uint32_t) { return static_cast<uint16_t>(k6_input); };
  p4.write16 = [](uint32_t, uint16_t) {};
  bus.map_io(io::K6_D, p4);

  // SPT_01 (0x402C6) to 0x402DF: bytes 4-29 in pairs.
  for (uint32_t address = io::SPT_01; address < kLast; address += 2) {
    const int index = static_cast<int>(address - io::SPT_01) + 4;
    IoHandler h;
    h.read16 = [this, index](uint32_t) {
      return static_cast<uint16_t>(regs[index] | regs[index + 1] << 8);
    };
    h.write16 = [this, index](uint32_t, uint16_t v) {
      const uint8_t old = regs[kClockPort];
      regs[index] = static_cast<uint8_t>(v);
      regs[index + 1] = static_cast<uint8_t>(v >> 8);
      if (index == kGeneral) check_base_clock(old);
    };
    h.write8 = [this, index](uint32_t a, uint8_t v) { write_general(index + static_cast<int>(a & 1), v); };
    bus.map_io(address, h);
  }
}

void PortCtrl::write_general(int index, uint8_t value) {
  const uint8_t old = regs[kClockPort];
  regs[index] = value;
  if (index == kGeneral || index == kClockPort) check_base_clock(old);
}

void PortCtrl::check_base_clock(uint8_t old_clock_port) {
  const uint8_t now = regs[kClockPort];
  if (((old_clock_port ^ now) & kClockBit) && clock) clock->set_base_clock_24mhz(now & kClockBit);
}

void PortCtrl::reset() {
  regs.fill(0);
  k5_input = 0xFF;
  k6_input = 0xFF;
  regs[kClockPort] = kClockBit;
}

void PortCtrl::set_k5_input(uint8_t keys) {
  k5_input = keys;
  update_key_interrupts();
}

void PortCtrl::set_k6_input(uint8_t keys) {
  k6_input = keys;
  update_key_interrupts();
}

void PortCtrl::evaluate_key(int select_shift, int compare, int mask, int source) {
  const uint8_t m = static_cast<uint8_t>(~regs[mask]);  // a 1 in the mask excludes the bit
  const uint8_t c = regs[compare] & m;
  uint8_t x = 0;  // selects 2 and 3 compare a constant 0
  switch ((regs[kKeySelect] >> select_shift) & 3) {
    case 0: x = k5_input; break;
    case 1: x = k6_input; break;
    default: break;
  }
  // A level condition: raised again on every evaluation while it holds.
  if ((x & m) == c) itc->raise(source, -1);
}

void PortCtrl::update_key_interrupts() {
  if (!itc) return;
  evaluate_key(0, kKeyCompare0, kKeyMask0, kIrqKey0);
  evaluate_key(2, kKeyCompare1, kKeyMask1, kIrqKey1);
}

uint8_t PortCtrl::port_byte(uint32_t address) const {
  if (address < kBase || address > kLast) return 0;
  const uint32_t o = address - kBase;
  switch (o) {
    case 0: return regs[kPort0];
    case 1: return k5_input;
    case 2: return 0;
    case 3: return regs[kPort2];
    case 4: return k6_input;
    case 5: return 0;
    default: return regs[o - 2];  // 0x402C6 is byte 4
  }
}

}  // namespace tavik
