// PNG fixtures for the tests of tavik-conv and of what programs draw from
// its output: pictures written with libpng in any colour type and bit depth.
// Only where tavik-conv is built (TAVIK_HAVE_CONV: libpng is there).
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tavik {

struct Rgba {
  uint8_t r, g, b, a = 255;
};
inline Rgba grey(uint8_t v, uint8_t a = 255) { return {v, v, v, a}; }

// Writes `pixels` (row by row) as a PNG of the given colour type and bit depth.
// Grey types take the red component; sub-byte greys keep its top bits; a
// palette gets one entry per distinct colour, with tRNS for their alpha.
inline void write_png(const std::string& path, unsigned width, unsigned height, int color_type, int depth,
                      const std::vector<Rgba>& pixels) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    FAIL() << "libpng could not write " << path;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::map<uint32_t, uint8_t> index;  // palette: RGBA -> entry
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
    for (const Rgba& p : pixels) {
      const uint32_t key = uint32_t{p.r} << 24 | p.g << 16 | p.b << 8 | p.a;
      if (index.count(key)) continue;
      index[key] = static_cast<uint8_t>(palette.size());
      palette.push_back({p.r, p.g, p.b});
      alpha.push_back(p.a);
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
  }
  png_write_info(png, info);
  const int channels = color_type == PNG_COLOR_TYPE_GRAY         ? 1
                       : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : color_type == PNG_COLOR_TYPE_RGB        ? 3
                       : color_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                 : 1;
  for (unsigned y = 0; y < height; ++y) {
    std::vector<uint8_t> row((width * channels * depth + 7) / 8);
    size_t bit = 0;  // next bit of the row, most significant first
    auto put = [&](unsigned sample8, bool indexed) {
      const unsigned v = indexed || depth == 8 ? sample8 : depth == 16 ? sample8 * 257 : sample8 >> (8 - depth);
      for (int b = depth - 1; b >= 0; --b, ++bit)
        if (v >> b & 1) row[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    };
    for (unsigned x = 0; x < width; ++x) {
      const Rgba& p = pixels[y * width + x];
      switch (color_type) {
        case PNG_COLOR_TYPE_PALETTE: put(index[uint32_t{p.r} << 24 | p.g << 16 | p.b << 8 | p.a], true); break;
        case PNG_COLOR_TYPE_GRAY: put(p.r, false); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: put(p.r, false), put(p.a, false); break;
        case PNG_COLOR_TYPE_RGB: put(p.r, false), put(p.g, false), put(p.b, false); break;
        default: put(p.r, false), put(p.g, false), put(p.b, false), put(p.a, false); break;
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

inline void write_grey_png(const std::string& path, unsigned width, unsigned height,
                           const std::vector<Rgba>& pixels) {
  write_png(path, width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, pixels);
}

}  // namespace tavik
