// Checkpoints: the state of every part copied out as plain data and copied
// back. The wiring between the parts (IO handlers, interrupt requests,
// pointers between peripherals, the sound generator's clock, the bus's
// observer) belongs to the live machine and is never copied: it was built
// once by load() and stays as it is.
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "machine/machine.h"

namespace tavik {

namespace {
std::atomic<uint64_t> machines_built{0};
}  // namespace

Machine::Machine() : machine_id_(++machines_built) {}

void Checkpoint::save_bus(const Bus& bus, BusState& out) {
  out.sram_wait = bus.sram_wait;
  out.flash_wait = bus.flash_wait;
  out.cycles = bus.cycles;
  out.fault_pending = bus.fault_pending;
  out.misaligned_reports = bus.misaligned_reports_;
  out.iram = bus.iram;
  out.sram = bus.sram;
}

void Checkpoint::load_bus(Bus& bus, const BusState& in) {
  bus.sram_wait = in.sram_wait;
  bus.flash_wait = in.flash_wait;
  bus.cycles = in.cycles;
  bus.fault_pending = in.fault_pending;
  bus.misaligned_reports_ = in.misaligned_reports;
  bus.iram = in.iram;
  // Same size (checked): the array the fetch windows point into stays.
  std::copy(in.sram.begin(), in.sram.end(), bus.sram.begin());
}

void Machine::save_parts(Checkpoint& c) const {
  c.machine = *this;
  c.cpu = *cpu;
  Checkpoint::save_bus(*bus, c.bus);
  c.flash = static_cast<const Sst39vf&>(*bus->flash);
  periph->save(c.periph);
}

void Machine::load_parts(const Checkpoint& c) {
  // The vectors have the same sizes (checked), so the copy writes into their
  // storage: the save memory a frontend holds a pointer to stays where it is.
  static_cast<MachineState&>(*this) = c.machine;
  picture_presented_ = false;
  static_cast<CpuState&>(*cpu) = c.cpu;
  Checkpoint::load_bus(*bus, c.bus);
  static_cast<Sst39vf&>(*bus->flash).load_state(c.flash);
  periph->load(c.periph);
}

Checkpoint Machine::checkpoint() const {
  Checkpoint c;
  if (!loaded() || !dynamic_cast<const Sst39vf*>(bus->flash.get())) return c;
  save_parts(c);
  c.machine_id = machine_id_;
  c.load_count = load_count_;
  return c;
}

bool Machine::restore(const Checkpoint& c) {
  if (!c.valid() || c.machine_id != machine_id_ || c.load_count != load_count_ || !loaded()) return false;
  if (!check_parts(c).empty()) return false;
  load_parts(c);
  return true;
}

std::string Machine::check_parts(const Checkpoint& c) const {
  const auto* chip = dynamic_cast<const Sst39vf*>(bus->flash.get());
  if (!chip) return "the machine has no flash chip whose state can be set";
  // Sizes: what this image built.
  const MachineState& m = c.machine;
  if (m.save_ram.size() != save_ram.size() || m.save_header_len != save_header_len ||
      m.save_flash_len != save_flash_len || m.image_header != image_header) {
    return "its save memory is not laid out as this image's";
  }
  if (c.bus.sram.size() != bus->sram.size()) {
    return fmt::format("its SRAM holds {} bytes, this machine's {}", c.bus.sram.size(), bus->sram.size());
  }
  if (const char* why = chip->check_state(c.flash)) return fmt::format("flash chip: {}", why);
  // Values that index, divide or select.
  if (m.cpu_hz == 0 || m.cpu_hz > ClockControl::kBase48) return fmt::format("CPU clock {} Hz out of range", m.cpu_hz);
  if (!std::isfinite(m.audio_carry) || m.audio_carry < 0 || m.audio_carry >= 1) return "audio carry out of range";
  uint8_t greys = 0;  // every level ORed: one test for the whole picture
  for (const auto& row : m.lcd_picture)
    for (uint8_t v : row) greys |= v;
  if (greys > 3) return "picture grey level out of range";
  const CpuState& p = c.cpu;
  if (p.ext_count < 0 || p.ext_count > 2) return fmt::format("ext count {} out of range", p.ext_count);
  if (p.halt_mode > kHaltedBySlp) return fmt::format("halt mode {} out of range", int{p.halt_mode});
  if (p.delay_kind > kDelayCall) return fmt::format("delay kind {} out of range", int{p.delay_kind});
  if (p.pending_trap_no < 0 || p.pending_trap_no > 255 || p.pending_trap_level < 0 || p.pending_trap_level > 15)
    return "pending trap out of range";
  if (c.bus.sram_wait > 7 || c.bus.flash_wait > 7) return "bus wait cycles out of range";
  if (c.bus.misaligned_reports > Bus::kMaxMisalignedReports) return "misaligned report count out of range";
  const PeripheralsState& s = c.periph;
  for (uint8_t o : s.itc.level_override)
    if (o > 7 && o != InterruptControllerState::kNoOverride) return fmt::format("interrupt level {} out of range", o);
  if (s.itc.cpu_level > 15) return "interrupt controller's processor level out of range";
  for (const Timer8State& t : s.timer8)
    if (t.control & ~Timer8bit::kControlMask) return "8-bit timer control out of range";
  constexpr uint32_t kTimerBits = TavikPeripherals::kTimer16Bits | 0xFu << TavikPeripherals::kTimer8Shift;
  if (s.active_timers & ~kTimerBits) return "running-timer bits out of range";
  for (const HsdmaChannel& ch : s.hsdma.ch)
    if (ch.count > Hsdma::kCountMask || ch.source_address > Hsdma::kSourceMask) return "DMA channel out of range";
  if (s.lcd.page >= LcdController::kPages) return fmt::format("LCD page {} out of range", s.lcd.page);
  const SoundState& snd = s.sound;
  if (snd.ring_read >= SoundState::kRingSize || snd.ring_write >= SoundState::kRingSize)
    return "sound ring position out of range";
  for (const SoundState::Waiting& w : {snd.ended_rest, snd.playing_rest})
    if (w.mid < 1 || w.mid > 0xFFFF) return fmt::format("sound midpoint {} out of range", w.mid);
  return {};
}

}  // namespace tavik
