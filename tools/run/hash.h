// The fingerprint of a run that `tavik-run --hash` prints: two FNV-1a 64-bit
// hashes, one of the pictures and one of the sound, defined byte by byte so
// that every platform computes the same value for the same run.
//   video: after every frame, the picture shown (RGB565 pixels row by row, each
//          pixel as two bytes, low byte first); nothing before the first picture.
//   audio: every sample in order (interleaved left/right signed 16-bit, low
//          byte first).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavik {

class Fnv1a64 {
 public:
  void add_le16(uint16_t v) {
    add_byte(static_cast<uint8_t>(v));
    add_byte(static_cast<uint8_t>(v >> 8));
  }
  uint64_t value() const { return h_; }

 private:
  void add_byte(uint8_t b) { h_ = (h_ ^ b) * 0x100000001B3ull; }
  uint64_t h_ = 0xCBF29CE484222325ull;
};

class RunHash {
 public:
  void add_frame(const std::vector<uint16_t>& picture, const std::vector<int16_t>& samples) {
    for (uint16_t p : picture) video_.add_le16(p);
    for (int16_t s : samples) audio_.add_le16(static_cast<uint16_t>(s));
  }
  std::string line() const {
    char text[64];
    std::snprintf(text, sizeof text, "hash: video %016" PRIx64 " audio %016" PRIx64, video_.value(),
                  audio_.value());
    return text;
  }

 private:
  Fnv1a64 video_, audio_;
};

}  // namespace tavik
