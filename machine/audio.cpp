// Audio: one frame's share of the sound ring, duplicated to both channels and
// padded with silence when the guest produced too little.
#include <algorithm>
#include <cstring>

#include "machine/machine.h"

namespace tavik {

uint32_t Machine::take_frame_audio() {
  if (!periph) return 0;
  const double a = audio_carry + kSamplesPerFrame;
  const uint32_t n = static_cast<uint32_t>(a);
  audio_carry = a - n;
  const uint32_t want = n < kAudioCap ? n : kAudioCap;

  Sound& s = periph->sound;
  uint32_t got = 0;
  if (n != 0) {
    // What the ring holds, up to `want`, in at most two runs (up to the
    // ring's end, then from its start).
    const uint32_t r = s.ring_read;
    got = std::min(want, s.queued());
    const uint32_t first = std::min(got, Sound::kRingSize - r);
    std::memcpy(audio_mono.data(), s.sample_ring.data() + r, first * sizeof(int16_t));
    std::memcpy(audio_mono.data() + first, s.sample_ring.data(), (got - first) * sizeof(int16_t));
    s.ring_read = (r + got) & (Sound::kRingSize - 1);
    s.refill();
  }
  // Silence where the ring ran dry.
  for (uint32_t i = 0; i < got; ++i) {
    audio_stereo[2 * i] = audio_mono[i];
    audio_stereo[2 * i + 1] = audio_mono[i];
  }
  std::fill(audio_stereo.begin() + 2 * got, audio_stereo.begin() + 2 * want, int16_t{0});
  return want;
}

}  // namespace tavik
