// The I/O port registers at 0x402C0-0x402DF: the two key-input ports K5 and K6
// (active low: a 0 bit is a pressed key), the two key-input interrupts with
// their select, compare and mask bytes, and sixteen general port bytes. Bit 7
// of 0x402D1 selects the base clock; bit 1 of 0x402D9 is the LCD's
// data/command line.
#pragma once

#include <array>
#include <cstdint>

#include "peripherals/io_registers.h"

namespace tavik {

class Bus;
class InterruptController;
class ClockControl;

// The ports' state: the register file and the key lines. Bytes 1 and 3 of
// the hardware's numbering are the key inputs, held in k5_input and
// k6_input; their slots in regs stay 0.
struct PortState {
  std::array<uint8_t, 30> regs{};
  uint8_t k5_input = 0xFF;  // 0x402C1, read-only for software
  uint8_t k6_input = 0xFF;  // 0x402C4, read-only for software
};

class PortCtrl : public PortState {
 public:
  static constexpr uint32_t kBase = io::K5_CFP;
  static constexpr uint32_t kGeneralBase = io::P0_CFP;  // byte 14 onwards
  static constexpr uint32_t kLast = io::P3_IOC + 1;     // 0x402DF, stored only
  // Indices into regs.
  static constexpr int kPort0 = 0;        // 0x402C0
  static constexpr int kPort2 = 2;        // 0x402C3
  static constexpr int kKeySelect = 8;    // 0x402CA
  static constexpr int kKeyCompare0 = 10; // 0x402CC
  static constexpr int kKeyCompare1 = 11; // 0x402CD
  static constexpr int kKeyMask0 = 12;    // 0x402CE
  static constexpr int kKeyMask1 = 13;    // 0x402CF
  static constexpr int kGeneral = 14;     // 0x402D0
  static constexpr int kClockPort = 15;   // 0x402D1: bit 7 = 24 MHz base clock
  static constexpr uint8_t kClockBit = 0x80;
  static constexpr int kIrqKey0 = 4;
  static constexpr int kIrqKey1 = 5;

  PortCtrl() { reset(); }

  void attach(Bus& bus, InterruptController& itc, ClockControl* clock);
  // No key pressed, 24 MHz base clock, everything else 0. Written directly:
  // the base clock is not announced.
  void reset();
  // The input mapping stores the key bytes; each store re-evaluates the key interrupts.
  void set_k5_input(uint8_t keys);
  void set_k6_input(uint8_t keys);
  // Raises each key interrupt whose (masked) input matches its comparison value.
  void update_key_interrupts();
  // The byte software sees at a port address (0x402C0-0x402DF); 0 elsewhere.
  uint8_t port_byte(uint32_t address) const;

  InterruptController* itc = nullptr;
  ClockControl* clock = nullptr;

 private:
  void write_general(int index, uint8_t value);  // bytes 4-29
  void check_base_clock(uint8_t old_clock_port);
  void evaluate_key(int select_shift, int compare, int mask, int source);
};

}  // namespace tavik
