// Files tavik-run writes: PNG screenshots and WAV recordings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavik {

// False in a build without libpng (the Windows one): no screenshots there.
extern const bool kCanWritePng;

// Writes an RGB565 frame as an 8-bit RGB PNG, each pixel scaled to scale x scale.
// Returns an empty string on success, else the reason (always a reason in a
// build without libpng, such as the Windows one).
std::string write_png_rgb565(const std::string& path, const uint16_t* pixels, unsigned width,
                             unsigned height, size_t pitch_bytes, unsigned scale);

// Streams 16-bit stereo PCM into a WAV file; the header is completed on close().
class WavWriter {
 public:
  ~WavWriter();
  bool open(const std::string& path, unsigned sample_rate);
  void write(const int16_t* interleaved, size_t frames);
  bool close();  // false when writing failed
  bool is_open() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace tavik
