// PNG to grey levels through libpng's simplified reader, and the two layouts.
#include "tools/conv/picture.h"

#include <png.h>

#include <fmt/format.h>

#include "tools/common/files.h"
#include "tools/conv/error.h"

namespace tavik {

namespace tavik_conv {

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!tavik::read_file(path, kMaxPngBytes, bytes, error)) throw Error(fmt::format("cannot read '{}': {}", path, error));
  return bytes;
}

// One plane byte: bit b is pixel x0 + b; pixels past the width are 0.
template <typename Bit>
uint8_t plane_byte(unsigned x0, unsigned width, Bit bit) {
  uint8_t byte = 0;
  for (unsigned b = 0; b < 8 && x0 + b < width; ++b)
    if (bit(x0 + b)) byte |= static_cast<uint8_t>(1u << b);
  return byte;
}

}  // namespace

uint8_t nearest_level(uint8_t grey) {
  // Levels sit at 255, 170, 85, 0: 85 apart, so the halfway points fall between integers.
  return static_cast<uint8_t>((255 - grey + 42) / 85);
}

GreyPicture read_png(const std::string& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
    throw Error(fmt::format("'{}' is not a PNG file", path));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  struct Release {
    png_image* image;
    ~Release() { png_image_free(image); }
  } release{&image};
  // The header alone: the declared size is checked before anything is
  // allocated for the picture.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    throw Error(fmt::format("'{}' is a damaged PNG file: {}", path, image.message));
  if (image.width > kMaxSide || image.height > kMaxSide)
    throw Error(fmt::format("'{}' is {}x{}; pictures are at most {}x{}", path, image.width, image.height,
                            kMaxSide, kMaxSide));
  image.format = PNG_FORMAT_GA;                 // 8-bit grey (sRGB) and alpha, not premultiplied
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;     // 16-bit samples are sRGB too, as image editors write them
  std::vector<uint8_t> ga(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, ga.data(), 0, nullptr))
    throw Error(fmt::format("'{}' is a damaged PNG file: {}", path, image.message));

  GreyPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  picture.level.resize(pixels);
  picture.opaque.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned grey = ga[2 * i], alpha = ga[2 * i + 1];
    const unsigned over_white = (grey * alpha + 255 * (255 - alpha) + 127) / 255;
    picture.level[i] = nearest_level(static_cast<uint8_t>(over_white));
    picture.opaque[i] = alpha >= 128;
  }
  return picture;
}

std::vector<uint8_t> screen_layout(const GreyPicture& picture, const std::string& name) {
  if (picture.width != kScreenWidth || picture.height != kScreenHeight)
    throw Error(fmt::format("'{}' is {}x{}; a screen is {}x{}", name, picture.width, picture.height,
                            kScreenWidth, kScreenHeight));
  std::vector<uint8_t> out;
  out.reserve(kScreenWidth / 8 * kBlockBytes);
  for (unsigned block = 0; block < kScreenWidth / 8; ++block) {
    for (unsigned y = 0; y < kScreenHeight; ++y) {
      out.push_back(plane_byte(8 * block, kScreenWidth, [&](unsigned x) { return picture.at(x, y) & 2; }));
      out.push_back(plane_byte(8 * block, kScreenWidth, [&](unsigned x) { return picture.at(x, y) & 1; }));
    }
  }
  return out;
}

std::vector<uint8_t> sprite_layout(const GreyPicture& picture, bool with_mask) {
  const unsigned row_bytes = (picture.width + 7) / 8;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(row_bytes) * picture.height * (with_mask ? 3 : 2));
  for (unsigned y = 0; y < picture.height; ++y) {
    // With a mask, a transparent pixel draws nothing: mask 0 and no plane bits.
    auto shown = [&](unsigned x) { return !with_mask || picture.opaque_at(x, y); };
    if (with_mask)
      for (unsigned j = 0; j < row_bytes; ++j)
        out.push_back(plane_byte(8 * j, picture.width, [&](unsigned x) { return picture.opaque_at(x, y); }));
    for (unsigned j = 0; j < row_bytes; ++j)
      out.push_back(plane_byte(8 * j, picture.width, [&](unsigned x) { return shown(x) && (picture.at(x, y) & 2); }));
    for (unsigned j = 0; j < row_bytes; ++j)
      out.push_back(plane_byte(8 * j, picture.width, [&](unsigned x) { return shown(x) && (picture.at(x, y) & 1); }));
  }
  return out;
}

}  // namespace tavik_conv

}  // namespace tavik
