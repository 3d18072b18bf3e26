// Audio: one frame's share of the sound ring, duplicated to both channels and
// padded with silence when the guest produced too little.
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
    uint32_t r = s.ring_read;
    while (got < want && r != s.ring_write) {
      audio_mono[got++] = s.sample_ring[r];
      r = (r + 1) % Sound::kRingSize;
    }
    s.ring_read = r;
    s.refill();
  }
  for (uint32_t i = 0; i < want; ++i) {
    const int16_t v = i < got ? audio_mono[i] : 0;
    audio_stereo[2 * i] = v;
    audio_stereo[2 * i + 1] = v;
  }
  return want;
}

}  // namespace tavik
