// PWM sound at the block level. Guest programs play a block of 16-bit duty
// values through DMA channel 1 into 16-bit timer 1, whose compare A register
// holds the duty of silence. When the channel is switched on, the block is read
// at once (its wait cycles go to the instruction that switched it on), converted
// to signed 16-bit samples into a ring, and scheduled to end after its playing
// time at 32000 samples per second; at that time the channel is ended and its
// completion interrupt raised. What does not fit the ring waits and is read
// from memory as the audio output drains the ring (refill), the way the DMA
// reads a long block over time, so every sample of a block is played in order.
#pragma once

#include <array>
#include <cstdint>

#include "memory/callback.h"
#include "peripherals/timeline.h"

namespace tavik {

class Bus;
class Hsdma;
class InterruptController;
class ClockControl;
class Timer16bit;

// The sound generator's state: the sample ring, the playing block's time
// and the samples of blocks still to be read.
struct SoundState {
  static constexpr uint32_t kRingSize = 4096;  // holds at most kRingSize - 1 samples
  static constexpr int32_t kDefaultMidpoint = 750;  // 24 MHz / 32000
  std::array<int16_t, kRingSize> sample_ring{};
  uint32_t ring_read = 0;   // below kRingSize
  uint32_t ring_write = 0;  // below kRingSize
  bool block_active = false;
  uint64_t block_end = 0;
  uint64_t last_block_end = 0;  // 0: no block has ended yet

  // Samples of a block that did not fit the ring yet.
  struct Waiting {
    uint32_t source = 0;  // address of the next duty value
    uint32_t count = 0;   // duty values left
    int32_t mid = kDefaultMidpoint;  // 1-65535: the duty of silence they are converted around
  };
  Waiting ended_rest;    // the rest of a block whose time has passed
  Waiting playing_rest;  // the rest of the latest block
};

class Sound : public SoundState {
 public:
  static constexpr uint32_t kSampleRate = 32000;
  static constexpr uint32_t kDefaultClockHz = 24000000;
  static constexpr int kCompletionSource = 7;  // DMA channel 1 done, trap 23
  static constexpr int kCompletionLevel = 1;

  using NowFn = Callback<uint64_t()>;

  // Also takes over the DMA controller's channel-1 start.
  void attach(Bus& bus, Hsdma& hsdma, InterruptController& itc, ClockControl& clock, NowFn now_fn,
              const Timer16bit* pwm_timer);
  // A channel-1 block of `count` duty values at `source` begins.
  void start_block(uint32_t source, uint32_t count);
  // Ends the playing block once its time has come.
  void tick(uint64_t now);
  // Converts waiting samples into the ring's free space, oldest first (the
  // audio output calls it after taking samples). Reads take no machine time.
  void refill();
  uint64_t next_event() const { return block_active ? block_end : no_event; }
  void reset();

  // The duty value of silence: timer 1's compare A, or 750 when that is 0.
  int32_t midpoint() const;
  // One duty value as a signed 16-bit sample around `mid`.
  static int16_t convert(int16_t duty, int32_t mid) {
    // Half to one and a half times the midpoint span the full range.
    const int64_t s = (static_cast<int64_t>(duty) - mid) * 65536 / mid;
    if (static_cast<uint64_t>(s + 32768) <= 65535) [[likely]] return static_cast<int16_t>(s);
    return s < 0 ? int16_t{-32768} : int16_t{32767};
  }

  // Ring state, for the audio output.
  uint32_t queued() const { return (ring_write - ring_read) & (kRingSize - 1); }
  bool ring_full() const { return ((ring_write + 1) & (kRingSize - 1)) == ring_read; }

  Bus* bus = nullptr;
  Hsdma* hsdma = nullptr;
  InterruptController* itc = nullptr;
  ClockControl* clock = nullptr;
  NowFn now_fn;
  const Timer16bit* pwm_timer = nullptr;
};

}  // namespace tavik
