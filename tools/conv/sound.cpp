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
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "tools/common/files.h"
#include "tools/conv/error.h"

namespace tavik {

namespace tavik_conv {

namespace {

// Compressed subtypes such as A-law or ADPCM fall to the default and are refused, although
// libsndfile could decode them.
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

// The null handle asks the library itself rather than an open file; sf_command returns 0 when it
// knows the format. An unknown subtype is shown in hex, so the message still identifies it.
std::string encoding_name(int subtype) {
  SF_FORMAT_INFO info{};
  info.format = subtype;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
  return fmt::format("0x{:04X}", subtype);
}

// Refuses what is no file to read (libsndfile would wait on a FIFO), and a
// missing or unreadable file with errno's words (libsndfile's say less).
void check_readable(const std::string& path) {
  // An empty string from why_not_readable means the path can be read; otherwise it is the reason
  // put in the message.
  if (const std::string why = tavik::why_not_readable(path); !why.empty())
    throw Error(fmt::format("cannot read '{}': {}", path, why));
}

// Gives only the tail of a message: callers put the quoted file name or "the sound" before it.
// 1600000 values read as 50.0 s, and the limit as 2 MiB, because a duty value takes two bytes.
std::string too_long(uint64_t values) {
  return fmt::format("makes {} duty values ({:.1f} s), more than the {} ({} MiB) the flash holds", values,
                     static_cast<double>(values) / kPlaybackRate, kMaxDutyValues, 2 * kMaxDutyValues >> 20);
}

// The wide signed parameter takes both libsndfile's int and MonoSound's unsigned, so a negative
// rate is refused here, before read_wav casts it to unsigned.
void check_rate(const std::string& name, long long rate) {
  if (rate < kMinRate || rate > kMaxRate)
    throw Error(fmt::format("'{}' is at {} Hz; sound is taken at {} to {} Hz", name, rate, kMinRate, kMaxRate));
}

}  // namespace

// `rate` must not be 0; read_wav and resample run check_rate first. The largest number returned on
// overflow is above kMaxDutyValues, so their length checks refuse it too.
uint64_t resampled_length(uint64_t count, unsigned rate) {
  // Exact in integers: (count x 32000 + rate / 2) / rate, rounding halves up
  // (a count no file can hold gives the largest number).
  if (count > (UINT64_MAX - rate) / kPlaybackRate) return UINT64_MAX;
  // 3 samples at 64000 Hz are 1.5 values: (96000 + 32000) / 64000 = 2.
  return (count * kPlaybackRate + rate / 2) / rate;
}

// Padding alone can push a sound over the limit: 1048500 samples in blocks of 1000 become 1049000,
// above 1048576. `block` must be at least 1, since it divides.
void check_padded_length(const std::string& name, uint64_t samples, unsigned block) {
  const uint64_t padded = (samples + block - 1) / block * block;
  if (padded > kMaxDutyValues)
    throw Error(fmt::format("'{}' padded to blocks of {} {}", name, block, too_long(padded)));
}

MonoSound read_wav(const std::string& path) {
  check_readable(path);
  SF_INFO info{};
  // The unique_ptr closes the file on every way out, including the throws below; it does not call
  // sf_close for a null handle.
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (!file || (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64))
    throw Error(fmt::format("'{}' is not a WAV file", path));
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if (!readable_encoding(subtype))
    throw Error(fmt::format("'{}' holds {} samples; PCM of 8 to 32 bits and float are read", path,
                            encoding_name(subtype)));
  if (info.channels < 1 || info.frames < 1) throw Error(fmt::format("'{}' holds no sound", path));
  // What the header declares, before any sample is read.
  check_rate(path, info.samplerate);
  const auto rate = static_cast<unsigned>(info.samplerate);
  // This also bounds the reserve below: even at 384000 Hz no more than about 12.6 million frames
  // pass.
  if (const uint64_t n = resampled_length(static_cast<uint64_t>(info.frames), rate); n > kMaxDutyValues)
    throw Error(fmt::format("'{}' {}", path, too_long(n)));

  const size_t channels = static_cast<size_t>(info.channels);
  MonoSound sound;
  sound.rate = rate;
  sound.samples.reserve(static_cast<size_t>(info.frames));
  // Room for 4096 frames, a frame being one interleaved sample per channel; sf_readf_float counts
  // in frames, not in single values.
  std::vector<float> chunk(4096 * channels);
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      float sum = 0.0f;
      // Stereo 0.5 and -0.25 sum to 0.25 and are stored as 0.125; dividing by the channel count
      // keeps the mix within the range of its inputs.
      for (size_t c = 0; c < channels; ++c) sum += chunk[static_cast<size_t>(i) * channels + c];
      sound.samples.push_back(sum / static_cast<float>(channels));
    }
    // A file that holds more than its header says stops here too.
    if (const uint64_t n = resampled_length(sound.samples.size(), rate); n > kMaxDutyValues)
      throw Error(fmt::format("'{}' {}", path, too_long(n)));
  }
  // A read that returns nothing may mean the end or an error, so the two are told apart after the
  // loop.
  if (sf_error(file.get()) != SF_ERR_NO_ERROR)
    throw Error(fmt::format("'{}' is a damaged WAV file: {}", path, sf_strerror(file.get())));
  if (sound.samples.empty()) throw Error(fmt::format("'{}' holds no sound", path));
  return sound;
}

// MonoSound is a plain struct that a caller can fill without read_wav, so its rate and length are
// checked again. At 32000 Hz the samples are returned unchanged.
std::vector<float> resample(const MonoSound& sound) {
  check_rate("the sound", sound.rate);
  const uint64_t wanted = resampled_length(sound.samples.size(), sound.rate);
  if (wanted > kMaxDutyValues) throw Error(fmt::format("the sound {}", too_long(wanted)));
  if (sound.rate == kPlaybackRate) return sound.samples;
  const double ratio = static_cast<double>(kPlaybackRate) / sound.rate;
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
  // First keep what the converter produced, then force the exact count: 44100 samples at 44100 Hz
  // must give 32000, so 31999 gain one zero and 32001 lose the last.
  out.resize(static_cast<size_t>(data.output_frames_gen));
  out.resize(wanted, 0.0f);  // the converter may end a sample short: silence
  return out;
}

// Sample 0.5 at volume 1 gives 750 + 187.5, rounded to 938; 0.8 at volume 2 is limited to 1.0 and
// gives 1125. NaN becomes silence, because clamp would let it through and lround has no defined
// result for it.
uint16_t duty_value(float sample, float volume) {
  const double half = kDutyMidpoint / 2.0;
  double v = static_cast<double>(sample) * volume;
  v = std::isnan(v) ? 0.0 : std::clamp(v, -1.0, 1.0);
  return static_cast<uint16_t>(std::clamp<long>(std::lround(kDutyMidpoint + v * half), kDutyMin, kDutyMax));
}

// 5 samples in blocks of 4 make 2 blocks: 5 converted values and 3 midpoints. No samples give no
// blocks. `block` must be at least 1.
std::vector<uint16_t> duty_blocks(const std::vector<float>& samples, unsigned block, float volume) {
  std::vector<uint16_t> out;
  const size_t blocks = (samples.size() + block - 1) / block;
  out.reserve(blocks * block);
  for (float s : samples) out.push_back(duty_value(s, volume));
  out.resize(blocks * block, kDutyMidpoint);
  return out;
}

}  // namespace tavik_conv

}  // namespace tavik
