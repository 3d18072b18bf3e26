// Sound for guest programs: a WAV file turned into the PWM duty values that
// DMA channel 1 hands to the sound generator, 32000 a second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

namespace tavik_conv {

constexpr unsigned kPlaybackRate = 32000;  // duty values per second
constexpr uint16_t kDutyMidpoint = 750;    // silence: 16-bit timer 1's compare A (24 MHz / 32000)
// Full scale: the sound generator turns duty values from half to one and a half
// times the midpoint into the whole signed 16-bit range.
constexpr uint16_t kDutyMin = kDutyMidpoint / 2;                      // 375
constexpr uint16_t kDutyMax = kDutyMidpoint + kDutyMidpoint / 2;      // 1125
constexpr unsigned kMaxBlock = 0xFFFFFF;   // DMA channel 1 counts 24 bits

// The rates a WAV may have: beyond the 8000 to 192000 Hz sound files use,
// while resampling stays at most 32 times up and 12 times down.
constexpr unsigned kMinRate = 1000;
constexpr unsigned kMaxRate = 384000;
// The most duty values a sound can have: 2 MiB of halfwords, all of the flash.
constexpr size_t kMaxDutyValues = size_t{1} << 20;

// round(count x 32000 / rate): how many duty values `count` samples at
// `rate` make.
uint64_t resampled_length(uint64_t count, unsigned rate);

// Samples as read from a file: mono, -1.0 .. 1.0.
struct MonoSound {
  unsigned rate = 0;
  std::vector<float> samples;
};

// Reads a WAV file (PCM of 8, 16, 24 or 32 bits, or 32/64-bit float; any
// number of channels) and mixes its channels to mono by their average.
// Throws Error for a missing or unreadable file, one that is no file (a
// directory, a FIFO), another format, or another sample encoding; and, from
// the header before any sample is read, for a rate outside kMinRate ..
// kMaxRate or a sound of more than kMaxDutyValues at 32000 Hz.
MonoSound read_wav(const std::string& path);

// The sound at 32000 samples per second (libsamplerate's best sinc converter):
// resampled_length(count, rate) samples. Throws Error for a rate or length
// read_wav refuses.
std::vector<float> resample(const MonoSound& sound);

// Throws Error when `samples` duty values, padded to a multiple of `block`,
// are more than kMaxDutyValues; `name` is the input's.
void check_padded_length(const std::string& name, uint64_t samples, unsigned block);

// The duty value of a sample: midpoint + sample x volume x (midpoint / 2),
// rounded, clamped to 375 .. 1125.
uint16_t duty_value(float sample, float volume);

// Duty values for a whole sound, the last block padded with the midpoint to
// a multiple of `block` samples.
std::vector<uint16_t> duty_blocks(const std::vector<float>& samples, unsigned block, float volume);

}  // namespace tavik_conv

}  // namespace tavik
