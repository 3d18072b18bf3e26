// The four-channel high-speed DMA controller, as far as the handheld uses it.
//
// All four channels keep their eight halfword registers. Channel 0 streams bytes
// from memory into the serial-interface-3 transmitter, synchronously, when the
// first byte is written there; channel 1 hands a block of PWM duty values to the
// sound generator when it is switched on, and is ended by it. Channels 2 and 3
// only store their registers.
#pragma once

#include <array>
#include <cstdint>

#include "memory/callback.h"
#include "peripherals/io_registers.h"

namespace tavik {

class Bus;

using ByteSink = Callback<void(uint8_t)>;

// A receiver that takes channel 0's bytes in runs instead of one by one (the
// LCD controller): `bytes` gets n bytes in order, `repeated` n copies of one
// value. Neither may touch the channel.
struct BlockSink {
  Callback<void(const uint8_t* bytes, uint32_t n)> bytes;
  Callback<void(uint8_t value, uint32_t n)> repeated;
  explicit operator bool() const { return bytes && repeated; }
};

// The live state of a moving channel.
struct HsdmaChannel {
  bool enabled = false;
  uint32_t count = 0;           // 24 bits used: bytes or samples still to move
  uint32_t source_address = 0;  // 28 bits used: the next source address
};

// The controller's state: every channel's registers and the live state of
// channels 0 and 1.
struct HsdmaState {
  std::array<std::array<uint16_t, 8>, 4> regs{};
  std::array<HsdmaChannel, 2> ch{};
};

class Hsdma : public HsdmaState {
 public:
  static constexpr int kChannels = 4;
  static_assert(std::tuple_size_v<decltype(HsdmaState::regs)> == kChannels);
  // Register indices within a channel: channel c's register i is io::kHsdma[c][i].
  static constexpr int kCountLow = 0;
  static constexpr int kCountHigh = 1;
  static constexpr int kSourceLow = 2;
  static constexpr int kSourceHigh = 3;
  static constexpr int kDestLow = 4;
  static constexpr int kDestHigh = 5;
  static constexpr int kEnable = 6;
  static constexpr int kTrigger = 7;
  static constexpr uint32_t kCountMask = 0xFFFFFF;
  static constexpr uint32_t kSourceMask = 0x0FFFFFFF;

  // Registers the eight halfword registers of channel n (0-3).
  void register_channel(Bus& bus, int n);
  // Channel 0's transfer: every remaining byte goes to byte_sink, read through
  // the bus with its wait cycles. Reports completion through on_ch0_done.
  void run_ch0(Bus& bus, const ByteSink& byte_sink);
  // The same transfer (the same bytes, cycles, registers and completion) handed
  // over in runs: memory moves area by area, each run charged the cycles of
  // its reads at once, so a block of millions of bytes costs the host no more
  // than the work its receiver makes of it. The IO area is read byte by byte
  // as above: its registers include this channel's, which show the progress.
  void run_ch0(Bus& bus, const BlockSink& sink);
  // Ends channel 1's block (the sound generator calls it when the block's time is over).
  void finish_ch1();
  void reset();

  uint16_t read(int c, int i) const { return regs[c][i]; }
  void write(int c, int i, uint16_t value);

  Callback<void(Bus&, uint32_t source, uint32_t count)> on_ch1_start;
  Callback<void()> on_ch0_done;
  Bus* bus = nullptr;  // passed to on_ch1_start

 private:
  void latch(int c);
  void mirror_ch0();
  void end_ch0();
};

}  // namespace tavik
