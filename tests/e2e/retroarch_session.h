// Running the built core in the real RetroArch, headless: a private X server,
// a configuration of our own in a temporary directory (never the user's), a
// time limit around every run, and the screenshot read back as a picture.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavik {

// One RetroArch setup in a directory of its own: configuration, home, saves,
// screenshots, core options and the log all live below `dir`.
struct RetroArchSetup {
  explicit RetroArchSetup(std::string dir);

  std::string dir;
  std::string core;            // the core RetroArch loads (-L)
  std::string core_directory;  // libretro_directory: where RetroArch matches cores with info files
  std::string info_directory;  // libretro_info_path
  // Written to the core options file before each run (RetroArch rewrites it at exit).
  std::map<std::string, std::string> core_options;

  std::string saves() const { return dir + "/saves"; }
  std::string log() const { return dir + "/retroarch.log"; }
  std::string content_history() const { return dir + "/content_history.lpl"; }
};

struct RetroArchRun {
  bool ok = false;     // started, ran its frames and exited with status 0 in time
  std::string report;  // the command, its exit status, its output and RetroArch's log
};

// Runs `content` for `frames` frames; with a non-empty `screenshot` path,
// RetroArch writes the last frame there as it exits.
RetroArchRun run_retroarch(const RetroArchSetup& setup, const std::string& content, unsigned frames,
                           const std::string& screenshot = "");

// An 8-bit RGB picture read from a PNG file.
struct RgbImage {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3
  // Empty on success, else the reason.
  std::string load_png(const std::string& path);
  const uint8_t* at(unsigned x, unsigned y) const { return &rgb[(size_t{y} * width + x) * 3]; }
};

// The core's 128 x 88 picture as grey levels (0 white .. 3 black) sampled at
// the centre of every core pixel in a screenshot that shows it scaled up,
// centred and as large as fits (with black borders where the aspect differs).
// A sample that matches none of the four greys is -1.
std::vector<int> sample_core_picture(const RgbImage& shot);

// Lines "x y: expected E, got G" for up to `limit` differing pixels, and a count.
std::string picture_differences(const std::vector<int>& expected, const std::vector<int>& got,
                                unsigned limit = 12);

}  // namespace tavik
