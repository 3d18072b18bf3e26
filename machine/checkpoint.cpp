// Checkpoints: the whole machine copied in memory and copied back.
//
// Each part is copied with its own (private) member-wise copy, so a member
// added later is copied without anyone listing it. The wiring between the
// parts (IO handlers, interrupt requests, pointers between peripherals, the
// sound generator's clock) points at the live objects in the copy as in the
// original; restoring copies into those same live objects, so it stays right.
#include "machine/machine.h"

Checkpoint::~Checkpoint() = default;

Checkpoint::Checkpoint(const Machine& m)
    : owner(&m),
      load_count(m.load_count_),
      bus(new Bus(*m.bus)),
      cpu(new Cpu(*m.cpu)),
      periph(new TavikPeripherals(*m.periph)),
      state(m) {}

void Checkpoint::copy_into(Machine& m) const {
  // The observer is the live tool's, not the one of the moment of the copy.
  BusObserver* const observer = m.bus->observer;
  *m.bus = *bus;
  m.bus->observer = observer;
  // The flash chip was copied into the live one in place; the bus's view of its
  // array follows it all the same.
  m.bus->flash_array_ = m.bus->flash ? m.bus->flash->data() : nullptr;
  *m.cpu = *cpu;
  *m.periph = *periph;
  static_cast<MachineState&>(m) = state;
}

Checkpoint Machine::checkpoint() const {
  if (!loaded()) return {};
  return Checkpoint(*this);
}

bool Machine::restore(const Checkpoint& c) {
  if (!c.valid() || c.owner != this || c.load_count != load_count_ || !loaded()) return false;
  c.copy_into(*this);
  return true;
}
