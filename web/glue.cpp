// The web player's libretro frontend: implements the callbacks the core asks
// for and exports a few plain functions to the page's JavaScript. The core is
// driven only through its retro_* entry points, as any frontend drives it.
#include <emscripten/emscripten.h>
#include <libretro.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/constants.h"
#include "tools/run/input_script.h"

using namespace tavik;

namespace {

constexpr unsigned kWidth = kScreenWidth;
constexpr unsigned kHeight = kScreenHeight;
constexpr size_t kAudioQueueCap = static_cast<size_t>(kAudioRate) * 2;  // one second of stereo samples

struct Option {
  std::string key;
  std::string value;  // the current value; starts at the core's default
};

struct WebFrontend {
  std::vector<Option> options;
  std::string options_json;  // the core's declared options, for the page's menus
  std::string variable;      // backing store of the last GET_VARIABLE answer
  bool options_changed = false;
  unsigned pixel_format = RETRO_PIXEL_FORMAT_0RGB1555;
  uint32_t keys = 0;          // bit n: RETRO_DEVICE_ID_JOYPAD_n held
  uint32_t frame_rgba[kWidth * kHeight] = {};
  std::vector<int16_t> audio;  // stereo samples since the page last took them
  bool loaded = false;
  // For measuring (web_set_input, web_bench_frames): a tavik-run input script
  // holds the buttons instead of `keys`, by frames since the image was loaded.
  InputScript script;
  bool scripted = false;
  uint64_t frame = 0;
  bool skip_picture = false;  // the measured frames convert no picture, as tavik-frames does
  std::string script_error;
};

WebFrontend& fe() {
  static WebFrontend f;
  return f;
}

void append_json_string(std::string& out, const char* s) {
  out += '"';
  for (; s && *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);  // UTF-8 passes through
    }
  }
  out += '"';
}

// Keeps the option definitions: their keys and defaults for GET_VARIABLE, and
// their texts as JSON for the page, which offers exactly the declared values.
void take_options(const retro_core_options_v2* defs) {
  WebFrontend& f = fe();
  f.options.clear();
  std::string& j = f.options_json;
  j = "[";
  for (const retro_core_option_v2_definition* d = defs ? defs->definitions : nullptr; d && d->key; ++d) {
    if (j.size() > 1) j += ',';
    j += "{\"key\":";
    append_json_string(j, d->key);
    j += ",\"desc\":";
    append_json_string(j, d->desc);
    j += ",\"info\":";
    append_json_string(j, d->info);
    j += ",\"default\":";
    append_json_string(j, d->default_value);
    j += ",\"values\":[";
    for (unsigned i = 0; i < RETRO_NUM_CORE_OPTION_VALUES_MAX && d->values[i].value; ++i) {
      if (i) j += ',';
      j += "{\"value\":";
      append_json_string(j, d->values[i].value);
      j += ",\"label\":";
      append_json_string(j, d->values[i].label ? d->values[i].label : d->values[i].value);
      j += '}';
    }
    j += "]}";
    f.options.push_back({d->key, d->default_value ? d->default_value : ""});
  }
  j += ']';
}

bool environment(unsigned cmd, void* data) {
  WebFrontend& f = fe();
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = 2;
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
      take_options(static_cast<const retro_core_options_v2*>(data));
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* var = static_cast<retro_variable*>(data);
      if (!var || !var->key) return false;
      var->value = nullptr;
      for (const Option& o : f.options) {
        if (o.key == var->key) {
          f.variable = o.value;
          var->value = f.variable.c_str();
        }
      }
      return var->value != nullptr;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = f.options_changed;
      f.options_changed = false;
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      f.pixel_format = *static_cast<const unsigned*>(data);
      return f.pixel_format == RETRO_PIXEL_FORMAT_RGB565;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      return true;
    default:
      return false;
  }
}

// RGB565 to RGBA bytes for the canvas, each channel widened by repeating its
// top bits (the same expansion as tavik-run's PNG screenshots).
void video_refresh(const void* data, unsigned width, unsigned height, size_t pitch) {
  if (!data || width != kWidth || height != kHeight) return;  // duplicate frame: keep the last one
  WebFrontend& f = fe();
  if (f.skip_picture) return;
  for (unsigned y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(data) + y * pitch);
    for (unsigned x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const uint32_t r = (p >> 11 & 0x1F) << 3 | (p >> 13 & 0x07);
      const uint32_t g = (p >> 5 & 0x3F) << 2 | (p >> 9 & 0x03);
      const uint32_t b = (p & 0x1F) << 3 | (p >> 2 & 0x07);
      f.frame_rgba[y * kWidth + x] = 0xFF000000u | b << 16 | g << 8 | r;  // little endian: R, G, B, A
    }
  }
}

size_t audio_batch(const int16_t* data, size_t frames) {
  std::vector<int16_t>& q = fe().audio;
  // A page that stopped taking sound (a hidden tab) must not grow the queue
  // without bound: the oldest second is dropped.
  if (q.size() + 2 * frames > kAudioQueueCap) q.clear();
  q.insert(q.end(), data, data + 2 * frames);
  return frames;
}

void audio_sample(int16_t left, int16_t right) {
  const int16_t s[2] = {left, right};
  audio_batch(s, 1);
}

void input_poll() {}

int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port != 0 || device != RETRO_DEVICE_JOYPAD || id >= 16) return 0;
  const WebFrontend& f = fe();
  return ((f.scripted ? f.script.buttons_at(f.frame) : f.keys) >> id) & 1;
}

void run_one_frame() {
  retro_run();
  ++fe().frame;
}

}  // namespace

extern "C" {

// Sets up the core; returns the core's options as JSON.
EMSCRIPTEN_KEEPALIVE const char* web_init() {
  retro_set_environment(environment);
  retro_set_video_refresh(video_refresh);
  retro_set_audio_sample(audio_sample);
  retro_set_audio_sample_batch(audio_batch);
  retro_set_input_poll(input_poll);
  retro_set_input_state(input_state);
  retro_init();
  return fe().options_json.c_str();
}

// The machine's numbers the page needs (machine/constants.h) as JSON.
EMSCRIPTEN_KEEPALIVE const char* web_machine() {
  static const std::string json = [] {
    char text[160];
    std::snprintf(text, sizeof text,
                  "{\"width\":%u,\"height\":%u,\"framesPerSecond\":%g,\"audioRate\":%g}", kScreenWidth,
                  kScreenHeight, kFramesPerSecond, kAudioRate);
    return std::string(text);
  }();
  return json.c_str();
}

// Loads an image from bytes the page put into the module's memory. On false
// the core has printed its reason on standard error.
EMSCRIPTEN_KEEPALIVE int web_load(const uint8_t* data, uint32_t size) {
  WebFrontend& f = fe();
  if (f.loaded) retro_unload_game();
  f.loaded = false;
  f.frame = 0;
  f.audio.clear();
  std::memset(f.frame_rgba, 0xFF, sizeof f.frame_rgba);
  retro_game_info game{nullptr, data, size, nullptr};
  f.loaded = retro_load_game(&game);
  return f.loaded;
}

EMSCRIPTEN_KEEPALIVE void web_run_frame() {
  if (fe().loaded) run_one_frame();
}

// Runs n frames without pacing and returns them, for the page's benchmark.
EMSCRIPTEN_KEEPALIVE uint32_t web_run_frames(uint32_t n) {
  if (!fe().loaded) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    run_one_frame();
    fe().audio.clear();
  }
  return n;
}

// scripts/bench --web: from now on the buttons come from a tavik-run input
// script (its frame numbers count from the image's loading); an empty text
// gives the keys back. Returns "" or the script's error ("line N: ...").
EMSCRIPTEN_KEEPALIVE const char* web_set_input(const char* text) {
  WebFrontend& f = fe();
  f.script_error.clear();
  f.scripted = false;
  if (!text || !*text) return "";
  InputScript script;
  if (!parse_input_script(text, script, f.script_error)) return f.script_error.c_str();
  f.script = std::move(script);
  f.scripted = true;
  return "";
}

// Runs n frames as tavik-frames does: the sound taken and dropped each frame,
// no picture converted for the page.
EMSCRIPTEN_KEEPALIVE uint32_t web_bench_frames(uint32_t n) {
  if (!fe().loaded) return 0;
  fe().skip_picture = true;
  const uint32_t done = web_run_frames(n);
  fe().skip_picture = false;
  return done;
}

EMSCRIPTEN_KEEPALIVE void web_reset() {
  if (fe().loaded) retro_reset();
}

EMSCRIPTEN_KEEPALIVE void web_set_keys(uint32_t mask) { fe().keys = mask; }

EMSCRIPTEN_KEEPALIVE const uint32_t* web_frame() { return fe().frame_rgba; }

// The queued stereo samples: the page copies web_audio_count() of them from
// web_audio() and then calls web_audio_taken().
EMSCRIPTEN_KEEPALIVE const int16_t* web_audio() { return fe().audio.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_audio_count() { return static_cast<uint32_t>(fe().audio.size()); }
EMSCRIPTEN_KEEPALIVE void web_audio_taken() { fe().audio.clear(); }

EMSCRIPTEN_KEEPALIVE uint8_t* web_save_data() {
  return static_cast<uint8_t*>(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
}
EMSCRIPTEN_KEEPALIVE uint32_t web_save_size() {
  return static_cast<uint32_t>(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM));
}

// Sets an option the core declared; returns false for a key it did not declare.
EMSCRIPTEN_KEEPALIVE int web_set_option(const char* key, const char* value) {
  WebFrontend& f = fe();
  for (Option& o : f.options) {
    if (o.key == key) {
      if (o.value != value) {
        o.value = value;
        f.options_changed = true;
      }
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
