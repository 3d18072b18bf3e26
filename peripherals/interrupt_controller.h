// The interrupt controller: priority, enable and factor-flag registers at
// 0x40260-0x4029F. Peripherals raise their sources here; the controller offers
// the best pending enabled request to the processor as (trap vector, level).
#pragma once

#include <array>
#include <cstdint>

#include "memory/bus.h"
#include "memory/callback.h"
#include "peripherals/io_registers.h"

namespace tavik {

// Where one interrupt source lives in the register file. Byte fields are
// offsets into InterruptController::regs (0 = IO 0x40260).
struct IrqSource {
  uint8_t vector;
  uint8_t priority_byte;
  uint8_t priority_shift;
  uint8_t enable_byte;
  uint8_t enable_bit;
  uint8_t flag_byte;
  uint8_t flag_bit;
};

constexpr int kIrqSourceCount = 39;
extern const std::array<IrqSource, kIrqSourceCount> irq_sources;

// Source numbers that peripherals pass to raise().
constexpr int kIrqKeyInput0 = 4;
constexpr int kIrqKeyInput1 = 5;
constexpr int kIrqHsdma1 = 7;
constexpr int kIrqTimer16CompareB0 = 11;  // + 2n for channel n
constexpr int kIrqTimer16CompareA0 = 12;  // + 2n for channel n
constexpr int kIrqTimer8Underflow0 = 23;  // + n for channel n
constexpr int kIrqClockTimer = 34;

// The controller's state: the register file, the levels raisers gave, and
// what it last heard of the processor's PSR.
struct InterruptControllerState {
  static constexpr uint8_t kNoOverride = 0xFF;
  std::array<uint8_t, 64> regs{};  // byte i is IO 0x40260 + i
  std::array<uint8_t, kIrqSourceCount> level_override = make_no_overrides();  // 0-7 or kNoOverride
  unsigned cpu_level = 0;  // 0-15
  bool cpu_ie = false;
  bool reevaluate = true;

 private:
  static constexpr std::array<uint8_t, kIrqSourceCount> make_no_overrides() {
    std::array<uint8_t, kIrqSourceCount> a{};
    a.fill(kNoOverride);
    return a;
  }
};

class InterruptController : public InterruptControllerState {
 public:
  using Request = Callback<void(int vector, int level)>;

  static constexpr uint32_t kBase = io::PRI_P01;  // regs[i] is IO kBase + i
  static constexpr unsigned kRegCount = 64;
  // Offsets into regs.
  static constexpr unsigned kPriorityEnd = io::PRI_P67 + 1 - kBase;  // PRI_P01-PRI_P67: priority fields
  static constexpr unsigned kEnableBegin = io::IEN_K_P - kBase;      // IEN_K_P-IEN_P_CT_AD: enable bits
  static constexpr unsigned kEnableEnd = io::IEN_P_CT_AD + 1 - kBase;
  static constexpr unsigned kFlagBegin = io::ISR_K_P - kBase;        // ISR_K_P-ISR_P_CT_AD: factor flags
  static constexpr unsigned kFlagEnd = io::ISR_P_CT_AD + 1 - kBase;
  static constexpr unsigned kFlagMode = io::RST_ONLY - kBase;        // bit 0: 1 = write 1 to clear
  static_assert(sizeof(regs) == kRegCount, "regs holds the whole register file");
  static_assert(kFlagMode == kRegCount - 1, "RST_ONLY is the last byte of the register file");

  // interrupt_controller.cpp
  // Registers the 32 halfword handlers of PRI_P01 (0x40260) to 0x4029E and takes over request.
  void attach(Bus& bus, Request request);
  void reset();
  // source 0-38; level -1 takes the priority field, 0-7 gives an explicit level.
  void raise(int source, int level);
  // The processor's PSR.IL, reported by the frame loop after every service.
  void set_cpu_level(unsigned il);
  // The processor's PSR.IE, reported likewise: a request the processor refused
  // while IE was 0 is offered again once IE is 1.
  void set_cpu_enable(bool ie);
  // Offers the best pending enabled source above cpu_level, if anything changed.
  void dispatch_pending();

  // Register file access (the IO handlers call these; offsets into regs).
  uint16_t read_halfword(unsigned offset) const {
    return static_cast<uint16_t>(regs[offset] | regs[offset + 1] << 8);
  }
  void write_byte(unsigned offset, uint8_t value);

  // Level used when pending requests are compared: the override, else the field.
  unsigned effective_level(int source) const;
  unsigned priority_field(int source) const {
    const IrqSource& s = irq_sources[source];
    return (regs[s.priority_byte] >> s.priority_shift) & 7;
  }
  bool flag_set(int source) const {
    const IrqSource& s = irq_sources[source];
    return (regs[s.flag_byte] >> s.flag_bit) & 1;
  }
  bool enabled(int source) const {
    const IrqSource& s = irq_sources[source];
    return (regs[s.enable_byte] >> s.enable_bit) & 1;
  }

  Request request;
};

}  // namespace tavik
