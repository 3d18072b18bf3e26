// Serial interface 3, transmitter side: the channel that carries commands and
// display data to the LCD controller. A byte written to the transmit data
// register goes to the transmit sink, and when DMA channel 0 is armed the rest
// of its block follows at once, inside the same write. No receiver, no interrupt.
// A receiver that takes runs of bytes (tx_blocks) gets everything in runs; else
// tx_sink gets each byte.
#pragma once

#include <array>
#include <cstdint>

#include "memory/callback.h"
#include "peripherals/hsdma.h"
#include "peripherals/io_registers.h"

namespace tavik {

class Bus;
class InterruptController;

// The transmitter's state: its control bytes and status.
struct Sif3State {
  std::array<uint8_t, 2> ctl{};
  uint8_t status = 0x02;  // Sif3::kStatusReset
};

class Sif3 : public Sif3State {
 public:
  static constexpr uint8_t kStatusReset = 0x02;  // transmit buffer empty
  static_assert(Sif3State{}.status == kStatusReset);

  // Keeps the bus and the DMA controller and registers the three halfwords.
  // The interrupt controller is not used: the channel raises no interrupt.
  void attach(Bus& bus, InterruptController& itc, Hsdma& hsdma);
  void reset();
  // A byte written to the transmit data register.
  void transmit(uint8_t b);

  Hsdma* hsdma = nullptr;
  Bus* bus = nullptr;
  ByteSink tx_sink;
  BlockSink tx_blocks;
};

}  // namespace tavik
