/*
 * Writes RGB565 pictures as PNG files and interleaved 16-bit stereo sound as a WAV file. A picture
 * is encoded fully in memory and then written in one go. The WAV file grows as samples arrive:
 * open() writes a header with zero sizes, write() appends and counts frames, and close() goes back
 * to fill in the sizes. Without libpng, the PNG function only returns an error text.
 */
#include "tools/run/media.h"

#include <cerrno>
#include <cstring>

#include "tools/common/files.h"

#if TAVIK_HAVE_PNG
#include <png.h>
#endif

namespace tavik {

#if TAVIK_HAVE_PNG
const bool kCanWritePng = true;

namespace {
// libpng writes into memory; the file is written whole afterwards.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Given a null pointer libpng would use its own stdio flush, but the io pointer here is a string,
// not a FILE.
void no_flush(png_structp) {}
}  // namespace

std::string write_png_rgb565(const std::string& path, const uint16_t* pixels, unsigned width,
                             unsigned height, size_t pitch_bytes, unsigned scale) {
  if (scale == 0) scale = 1;
  std::string encoded;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return "libpng could not start";
  }
  const unsigned out_w = width * scale, out_h = height * scale;
  // Declared before setjmp: a jump back past a later declaration would skip the vector's
  // destructor.
  std::vector<uint8_t> row(static_cast<size_t>(out_w) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "libpng failed while writing";
  }
  png_set_write_fn(png, &encoded, append_png_bytes, no_flush);
  png_set_IHDR(png, info, out_w, out_h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                        y * pitch_bytes);
    for (unsigned x = 0; x < width; ++x) {
      const uint16_t p = src[x];
      // Expand 5/6/5 bits to 8 by repeating the top bits.
      const uint8_t r = static_cast<uint8_t>((p >> 11 & 0x1F) << 3 | (p >> 13 & 0x07));
      // Green 32 of 63 becomes 128 + 2 = 130; red 16 of 31 becomes 128 + 4 = 132. The full value
      // becomes 255 in both.
      const uint8_t g = static_cast<uint8_t>((p >> 5 & 0x3F) << 2 | (p >> 9 & 0x03));
      const uint8_t b = static_cast<uint8_t>((p & 0x1F) << 3 | (p >> 2 & 0x07));
      for (unsigned s = 0; s < scale; ++s) {
        uint8_t* o = &row[(static_cast<size_t>(x) * scale + s) * 3];
        o[0] = r;
        o[1] = g;
        o[2] = b;
      }
    }
    for (unsigned s = 0; s < scale; ++s) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::string error;
  // Reached only after encoding succeeded, so a libpng failure leaves an existing file at this
  // path as it was.
  if (!tavik::write_file(path, encoded.data(), encoded.size(), error)) return error;
  return {};
}
#else
const bool kCanWritePng = false;

std::string write_png_rgb565(const std::string&, const uint16_t*, unsigned, unsigned, size_t, unsigned) {
  return "this build of tavik-run has no PNG support (built without libpng)";
}
#endif

namespace {
void put_le(std::FILE* f, uint32_t v, int bytes) {
  // Shifts give the low byte first on any host: 0x1234 in 2 bytes is written as 34 12.
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>(v >> (8 * i) & 0xFF), f);
}
}  // namespace

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::string& path, unsigned sample_rate) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  frames_ = 0;
  failed_ = false;
  // RIFF header with sizes patched in close().
  std::fwrite("RIFF", 1, 4, file_);
  put_le(file_, 0, 4);
  std::fwrite("WAVEfmt ", 1, 8, file_);
  put_le(file_, 16, 4);               // fmt chunk size
  put_le(file_, 1, 2);                // PCM
  put_le(file_, 2, 2);                // stereo
  put_le(file_, sample_rate, 4);
  put_le(file_, sample_rate * 4, 4);  // bytes per second
  put_le(file_, 4, 2);                // block align
  put_le(file_, 16, 2);               // bits per sample
  std::fwrite("data", 1, 4, file_);
  put_le(file_, 0, 4);
  return true;
}

void WavWriter::write(const int16_t* interleaved, size_t frames) {
  if (!file_ || failed_) return;
  for (size_t i = 0; i < frames * 2; ++i) put_le(file_, static_cast<uint16_t>(interleaved[i]), 2);
  frames_ += frames;
  if (std::ferror(file_)) failed_ = true;
}

bool WavWriter::close() {
  // A second call, such as the destructor's after an explicit close, only repeats the result.
  if (!file_) return !failed_;
  const uint64_t data_bytes = frames_ * 4;
  const uint32_t data32 = data_bytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(data_bytes);
  std::fseek(file_, 4, SEEK_SET);
  // The RIFF size counts what follows its own field: 36 header bytes plus the samples, so 3200
  // bytes of sound give 3236.
  put_le(file_, data32 + 36, 4);
  std::fseek(file_, 40, SEEK_SET);
  put_le(file_, data32, 4);
  if (std::ferror(file_)) failed_ = true;
  // fclose flushes buffered samples, so a full disk may show only here.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace tavik
