// WAV reading through libsndfile, resampling through libsamplerate, and the
// duty values the sound generator plays.
#include "tools/conv/sound.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "tools/conv/error.h"

namespace tavik_conv {

namespace {

bool readable_encoding(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return true;
    default:
      return false;
  }
}

std::string encoding_name(int subtype) {
  SF_FORMAT_INFO info{};
  info.format = subtype;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
  return fmt::format("0x{:04X}", subtype);
}

}  // namespace

MonoSound read_wav(const std::string& path) {
  // libsndfile's own message for a missing file says less than errno does.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    throw Error(fmt::format("cannot read '{}': {}", path, std::strerror(errno)));
  }
  SF_INFO info{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (!file || (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64))
    throw Error(fmt::format("'{}' is not a WAV file", path));
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if (!readable_encoding(subtype))
    throw Error(fmt::format("'{}' holds {} samples; PCM of 8 to 32 bits and float are read", path,
                            encoding_name(subtype)));
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 1)
    throw Error(fmt::format("'{}' holds no sound", path));

  const size_t channels = static_cast<size_t>(info.channels);
  MonoSound sound;
  sound.rate = static_cast<unsigned>(info.samplerate);
  sound.samples.reserve(static_cast<size_t>(info.frames));
  std::vector<float> chunk(4096 * channels);
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      float sum = 0.0f;
      for (size_t c = 0; c < channels; ++c) sum += chunk[static_cast<size_t>(i) * channels + c];
      sound.samples.push_back(sum / static_cast<float>(channels));
    }
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR)
    throw Error(fmt::format("'{}' is a damaged WAV file: {}", path, sf_strerror(file.get())));
  if (sound.samples.empty()) throw Error(fmt::format("'{}' holds no sound", path));
  return sound;
}

std::vector<float> resample(const MonoSound& sound) {
  if (sound.rate == kPlaybackRate) return sound.samples;
  const double ratio = static_cast<double>(kPlaybackRate) / sound.rate;
  const size_t wanted = static_cast<size_t>(std::llround(static_cast<double>(sound.samples.size()) * ratio));
  // Room for what the converter may give beyond the rounded count; cut back below.
  std::vector<float> out(wanted + 16);
  SRC_DATA data{};
  data.data_in = sound.samples.data();
  data.input_frames = static_cast<long>(sound.samples.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  data.end_of_input = 1;
  if (const int err = src_simple(&data, SRC_SINC_BEST_QUALITY, 1))
    throw Error(fmt::format("resampling from {} Hz failed: {}", sound.rate, src_strerror(err)));
  out.resize(static_cast<size_t>(data.output_frames_gen));
  out.resize(wanted, 0.0f);  // the converter may end a sample short: silence
  return out;
}

uint16_t duty_value(float sample, float volume) {
  const double half = kDutyMidpoint / 2.0;
  double v = static_cast<double>(sample) * volume;
  v = std::isnan(v) ? 0.0 : std::clamp(v, -1.0, 1.0);
  return static_cast<uint16_t>(std::clamp<long>(std::lround(kDutyMidpoint + v * half), kDutyMin, kDutyMax));
}

std::vector<uint16_t> duty_blocks(const std::vector<float>& samples, unsigned block, float volume) {
  std::vector<uint16_t> out;
  const size_t blocks = (samples.size() + block - 1) / block;
  out.reserve(blocks * block);
  for (float s : samples) out.push_back(duty_value(s, volume));
  out.resize(blocks * block, kDutyMidpoint);
  return out;
}

}  // namespace tavik_conv
