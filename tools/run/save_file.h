// The save file behind `--save`: what a file on disk is before it is handed to
// the core, where its backup goes, and when a long run writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

// What a file found at the save path is, against the image and the core's
// save memory size.
struct SaveFileCheck {
  enum Kind {
    kUsable,     // the right size with an image header: handed to the core
    kEmpty,      // no bytes: nothing to keep, treated as no save yet
    kWrongSize,  // a save of another image, or a truncated or grown file
    kNotASave,   // the right size, but no image header at its start
  } kind = kUsable;
  // Bytes that the image carries (other than erased 0xFF) and the save holds
  // differently: a save of another build of the program.
  size_t program_bytes_differing = 0;
};

SaveFileCheck check_save_file(const std::vector<uint8_t>& saved, const std::vector<uint8_t>& image,
                              size_t save_size);

// A one-line reason for a save that is not used, naming `path`.
std::string save_refusal(const SaveFileCheck& check, const std::string& path, size_t saved_size, size_t save_size);

// A name for keeping the file at `path` before it is replaced: PATH.bak, or
// PATH.bak.1, .2 ... when that is taken. Empty when none is free.
std::string backup_name(const std::string& path);

// When to write the save memory during a run: once it has changed and then
// stayed the same for a moment, as a frontend's autosave does; never more often
// than once a second of wall time. The save memory is compared every
// kCheckFrames frames, so a run pays one comparison per a few frames.
class Autosave {
 public:
  static constexpr uint64_t kCheckFrames = 15;
  static constexpr uint64_t kQuietFrames = 60;  // one second of machine time
  static constexpr double kMinSeconds = 1.0;

  // The save memory as it stands before the first frame, and whether the file
  // on disk already holds it.
  void start(const uint8_t* mem, size_t size);
  // After frame `frame` (1-based) at wall time `seconds`: true when the save
  // memory should be written now.
  bool due(uint64_t frame, const uint8_t* mem, size_t size, double seconds);
  // The save memory was written at wall time `seconds`.
  void written(double seconds);

 private:
  std::vector<uint8_t> seen_;  // the save memory at the last comparison
  uint64_t changed_at_ = 0;    // the frame of the last comparison that found a change
  bool unwritten_ = false;     // changed since the last write
  double last_write_ = -1e9;
};

}  // namespace tavik
