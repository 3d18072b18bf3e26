// tavik-run: runs a .pfi image in the core, headless, as fast as it can.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/common/cli.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"
#include "tools/run/fault_watch.h"
#include "tools/run/frontend.h"
#include "tools/run/hash.h"
#include "tools/run/input_script.h"
#include "tools/run/media.h"
#include "tools/run/platform.h"
#include "tools/run/save_file.h"

using namespace tavik;

namespace {

const char kDescription[] = "tavik-run: runs a .pfi image in the core, headless, as fast as it can.";
const char kUsage[] = "usage: tavik-run [options] IMAGE.pfi";
const char kFooter[] =
    "Examples:\n"
    "  tavik-run --frames 120 --screenshot shot.png game.pfi\n"
    "  tavik-run --quiet --frames 600 --input walk.input --hash game.pfi\n"
    "  tavik-run --save game.srm game.pfi\n"
    "Exit status: 0; 1 when running failed; 2 for bad arguments; 3 when the emulated\n"
    "processor faulted (the core reported a FAULT on standard error); 130 or 143 when\n"
    "stopped by SIGINT or SIGTERM (the save is written first).";

constexpr int kExitGuestFaulted = 3;

struct Screenshot {
  uint64_t frame;  // after this frame (1-based)
  std::string path;
};

// Prints the message and hands back the exit code, so that callers can return it at once or,
// during the run, store it in the status and go on.
int fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "tavik-run: %s\n", message.c_str());
  return code;
}

// The largest files that can make sense: an image is a header and at most
// 2 MiB of flash (64 MiB leaves room for any header), a save memory is the
// header and the flash, an input script is text.
constexpr uint64_t kMaxImageBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxScriptBytes = uint64_t{16} << 20;

// The signal that asked the run to stop (SIGINT, SIGTERM), or 0.
volatile std::sig_atomic_t g_stop_signal = 0;
extern "C" void on_stop_signal(int sig) {
  g_stop_signal = sig;
  // A second signal ends the program at once.
  std::signal(sig, SIG_DFL);
}

// Prefers the core beside the executable. When the folder is unknown or holds no core, the path is
// relative to the current directory.
std::string default_core_path() {
  const std::string folder = executable_folder();
  if (!folder.empty()) {
    std::error_code ec;
    const auto candidate = std::filesystem::path(folder) / kCoreFileName;
    if (std::filesystem::exists(candidate, ec)) return candidate.string();
  }
  return std::string("build/") + kCoreFileName;
}

// A whole number of frames (or a scale): decimal digits only.
bool parse_count(const std::string& text, uint64_t& out) {
  return tavik::read_unsigned(text, 0, UINT64_MAX, tavik::kDecimal, out) == tavik::NumberError::kNone;
}

// "120:shot.png" -> frame 120; a value without a leading count is a plain file.
bool split_frame(const std::string& v, uint64_t& frame, std::string& path) {
  const size_t colon = v.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == v.size()) return false;
  // Only digits may stand before the first colon: in "120:shot.png" both positions are 3 and it
  // splits, while "C:shot.png" has 0 and 1 and stays a file name.
  if (v.find_first_not_of("0123456789") != colon) return false;
  if (!parse_count(v.substr(0, colon), frame)) return false;
  path = v.substr(colon + 1);
  return true;
}

std::string fmt_frame(uint64_t frame) {
  char text[24];
  // Pads to six digits so that names sort in frame order: 120 gives 000120. Larger numbers just
  // get longer, and the 20 digits of the largest 64-bit value still fit the buffer.
  std::snprintf(text, sizeof text, "%06llu", static_cast<unsigned long long>(frame));
  return text;
}

// Returns an empty string on success, otherwise the reason. The picture is tightly packed, so a
// row is width * 2 bytes long, 320 for a width of 160.
std::string write_picture(const Frontend& fe, const std::string& path, unsigned scale) {
  if (fe.last_frame.empty()) return "no frame was presented";
  return write_png_rgb565(path, fe.last_frame.data(), fe.frame_width, fe.frame_height, fe.frame_width * 2, scale);
}

}  // namespace

// Runs in stages: check the arguments, read the inputs, test the output paths, load the core and
// the image, settle the save, run the frames, then write the outputs. Bad arguments thus show
// before the long work starts. Failures before the loop return at once; later ones only set the
// status, so that the remaining outputs are still written.
int main(int argc, char** argv) {
  std::string image_path, core_path, screenshot, wav_path, save_path, input_path;
  uint64_t frames = 600, scale = 1;
  bool quiet = false, hash = false, watch_faults = true, save_fresh = false;
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<Screenshot> shots;
  uint64_t every = 0;
  std::string every_prefix;

  const auto app = tavik::cli::make_app("tavik-run", kDescription, kUsage, kFooter);
  // Collected as lists and text so that the checks below can refuse bad values with their own
  // messages; an empty text keeps the default.
  std::vector<std::string> images, option_texts, screenshot_texts, every_texts;
  std::string frames_text, scale_text;
  bool no_fault_status = false;
  app->add_option("IMAGE.pfi", images, "the image to run");
  app->add_option("--core", core_path, "libretro core to load (default: the core next to tavik-run)")
      ->type_name("PATH");
  app->add_option("--frames", frames_text, "frames to run (default 600, i.e. 10 s of machine time)")->type_name("N");
  tavik::cli::add_repeatable(*app, "--option", option_texts,
                             "core option value (repeatable), e.g. tavik_swap_ab=on")->type_name("KEY=VALUE");
  tavik::cli::add_repeatable(*app, "--screenshot", screenshot_texts,
                             "FILE: write the last frame as PNG; N:FILE: write the picture after frame N "
                             "(1 = the first) as PNG; repeatable")->type_name("[N:]FILE");
  // Takes exactly two values per use, so an image name after the prefix is still read as the
  // image.
  app->add_option("--screenshot-every", every_texts,
                  "write the picture after every Nth frame as PREFIX000120.png")
      ->expected(2)->allow_extra_args(false)->type_name("N PREFIX");
  app->add_option("--scale", scale_text, "scale the screenshot K times (default 1)")->type_name("K");
  app->add_option("--wav", wav_path, "record all audio as 16-bit stereo WAV")->type_name("FILE");
  app->add_option("--save", save_path,
                  "save memory: read before the first frame if FILE exists; written during the run once it "
                  "has changed and settled, and at exit (also on Ctrl-C)")->type_name("FILE");
  app->add_flag("--save-fresh", save_fresh,
                "with --save: start from the image's own flash, keeping an existing FILE as FILE.bak (a save "
                "of another size or no save at all is refused without it)");
  app->add_option("--input", input_path, "buttons held from given frames on (see docs/tavik-run.md)")->type_name("SCRIPT");
  app->add_flag("--hash", hash, "print one line of FNV-1a 64 hashes of every frame's pixels and of all audio");
  app->add_flag("-q,--quiet", quiet,
                "nothing but warnings and errors: no progress line, no summary, no lines of the core's about "
                "loading a good image");
  app->add_flag("--no-fault-status", no_fault_status, "leave standard error alone (no exit status 3 for a fault)");
  const tavik::cli::Parsed parsed = tavik::cli::parse(
      *app, argc, argv, {{"--screenshot-every", "--screenshot-every needs a frame count and a file prefix"}});
  if (!parsed.go_on) return parsed.status;
  if (const std::string extra = tavik::cli::first_extra(*app); !extra.empty())
    return tavik::cli::usage_error(*app, "unknown option '" + extra + "'");
  watch_faults = !no_fault_status;
  if (!images.empty()) image_path = images[0];
  if (images.size() > 1)
    return fail("only one image can be run at a time ('" + images[0] + "' and '" + images[1] + "')", 2);
  if (every_texts.size() == 1)
    return tavik::cli::usage_error(*app, "--screenshot-every needs a frame count and a file prefix");
  if (every_texts.size() == 2) {
    const std::string& n = every_texts[0];
    every_prefix = every_texts[1];
    if (!parse_count(n, every) || every == 0)
      return fail("--screenshot-every takes a whole number of frames from 1, not '" + n + "'", 2);
  }
  for (const std::string& v : screenshot_texts) {
    uint64_t frame = 0;
    std::string path;
    if (split_frame(v, frame, path)) {
      if (frame == 0) return fail("--screenshot frames count from 1, not '" + v + "'", 2);
      shots.push_back({frame, path});
    } else {
      screenshot = v;
    }
  }
  // 0 is accepted: the loop then runs no frame, and the steps after it are still carried out.
  if (!frames_text.empty() && !parse_count(frames_text, frames))
    return fail("--frames takes a whole number, not '" + frames_text + "'", 2);
  if (!scale_text.empty() &&
      tavik::read_unsigned(scale_text, 1, 16, tavik::kDecimal, scale) != tavik::NumberError::kNone)
    return fail("--scale takes a whole number from 1 to 16, not '" + scale_text + "'", 2);
  for (const std::string& kv : option_texts) {
    // Splits at the first '=', so a value may be empty or hold more of them: a=b=c gives key a and
    // value b=c.
    const size_t eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) return fail("--option takes KEY=VALUE, not '" + kv + "'", 2);
    options.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
  }
  if (image_path.empty()) return tavik::cli::usage_error(*app, "no image given");
  if ((!screenshot.empty() || !shots.empty() || every != 0) && !kCanWritePng)
    return fail("--screenshot: this build of tavik-run writes no PNG files (built without libpng)", 2);
  // A picture past the last frame would never be written, so it is refused before the run. Frame
  // 600 of 600 passes because these frames count from 1.
  for (const Screenshot& shot : shots) {
    if (shot.frame > frames)
      return fail("--screenshot " + std::to_string(shot.frame) + ":" + shot.path + " is past the last frame (" +
                      std::to_string(frames) + ")", 2);
  }
  if (save_fresh && save_path.empty()) return fail("--save-fresh goes with --save FILE", 2);
  if (core_path.empty()) core_path = default_core_path();

  std::vector<uint8_t> image;
  std::string error;
  if (!tavik::read_file(image_path, kMaxImageBytes, image, error))
    return fail("cannot read image '" + image_path + "': " + error);
  if (image.empty()) return fail("cannot run image '" + image_path + "': the file is empty");

  InputScript script;
  if (!input_path.empty()) {
    std::string text;
    if (!tavik::read_text_file(input_path, kMaxScriptBytes, text, error))
      return fail("cannot read input script '" + input_path + "': " + error);
    if (!parse_input_script(text, script, error)) return fail("input script '" + input_path + "' " + error);
  }
  // Outputs written at the end of a long run are checked before it.
  for (const std::string& out : {save_path, wav_path, screenshot}) {
    if (!out.empty() && !tavik::check_writable(out, error)) return fail("cannot write '" + out + "': " + error);
  }

  Frontend fe;
  if (!fe.open_core(core_path, error)) return fail("cannot load core '" + core_path + "': " + error);
  fe.init();
  for (const auto& [key, val] : options) {
    // A core that declared no options gives nothing to check against, so any key passes. This
    // comes after init(), which lets the core declare its options, and before load_game(), so that
    // the values are in place when the core loads the image.
    bool known = fe.declared_options.empty();
    for (const CoreOption& o : fe.declared_options) known |= o.key == key;
    if (!known) {
      std::string keys;
      for (const CoreOption& o : fe.declared_options) keys += " " + o.key;
      return fail("the core has no option '" + key + "' (it has:" + keys + ")", 2);
    }
    fe.option_values[key] = val;
  }

  // Quiet, the core's lines about a good image are not shown; its reasons for
  // refusing one always are.
  StderrCapture chatter;
  if (quiet) chatter.start();
  const bool loaded = fe.load_game(image_path, image);
  // Stopped before anything else is printed, so that the messages below reach standard error. The
  // captured text is dropped when the image loaded.
  const std::string said = chatter.stop();
  if (!loaded) {
    std::fputs(said.c_str(), stderr);
    return fail("the core refused the image '" + image_path + "' (its reason, if any, is above)");
  }

  Autosave autosave;
  if (!save_path.empty()) {
    const size_t save_size = fe.save_size();
    // Anything but a regular file, such as a path that does not exist yet, is not read, and the
    // memory stays as the core set it up.
    if (tavik::path_kind(save_path) == tavik::PathKind::kRegular) {
      // A file of another size is never read: its size says enough.
      tavik::FilePart part;
      if (!tavik::read_file_part(save_path, 0, save_size, save_size, part, error))
        return fail("cannot read save '" + save_path + "': " + error);
      const uint64_t file_bytes = part.size;
      std::vector<uint8_t> saved(part.bytes.begin(), part.bytes.end());
      // An empty file is left out: it keeps its empty buffer and so can be told from a file of the
      // wrong size.
      if (file_bytes != save_size && file_bytes != 0) saved.assign(1, 0);  // stands for the file in the size check below
      const SaveFileCheck check = check_save_file(saved, image, save_size);
      if (save_fresh) {
        // An empty file holds nothing worth keeping, so no backup is made.
        if (check.kind != SaveFileCheck::kEmpty) {
          const std::string backup = backup_name(save_path);
          std::error_code ec;
          if (backup.empty()) return fail("--save-fresh: no free backup name beside '" + save_path + "'");
          // The copy is made before the first frame because the run later writes to the same path;
          // a failure here ends the program before that.
          std::filesystem::copy_file(save_path, backup, ec);
          if (ec) return fail("--save-fresh: cannot keep '" + save_path + "' as '" + backup + "': " + ec.message());
          if (!quiet) std::fprintf(stderr, "tavik-run: starting from the image; the old save is kept as '%s'\n",
                                   backup.c_str());
        }
      } else if (check.kind == SaveFileCheck::kWrongSize || check.kind == SaveFileCheck::kNotASave) {
        // Refused rather than started without it, since the write at exit would replace the file's
        // contents.
        return fail(save_refusal(check, save_path, file_bytes, save_size));
      } else if (check.kind == SaveFileCheck::kUsable) {
        uint8_t* mem = fe.save_data();
        // The memory is filled after the image is loaded and before the first frame.
        // autosave.start() comes later still, so it sees the restored contents.
        if (mem) std::memcpy(mem, saved.data(), save_size);
        if (check.program_bytes_differing != 0)
          std::fprintf(stderr,
                       "tavik-run: warning: save '%s' holds another build of the program (%zu of the image's "
                       "bytes differ): the saved program runs, not the image's (--save-fresh starts from the "
                       "image)\n",
                       save_path.c_str(), check.program_bytes_differing);
      }
    }
    if (fe.save_data()) autosave.start(fe.save_data(), save_size);
  }
  // A core without save memory has nothing to write, which counts as success. On failure this
  // prints the message and leaves it to the caller to set the status.
  auto write_save = [&](const char* when) {
    const uint8_t* mem = fe.save_data();
    const size_t n = fe.save_size();
    if (!mem || n == 0) return true;
    if (tavik::write_file(save_path, mem, n, error)) return true;
    fail("cannot write save '" + save_path + "' " + when + ": " + error);
    return false;
  };

  WavWriter wav;
  // Opened only now because the header needs the sample rate, and libretro gives timing only after
  // a game is loaded.
  if (!wav_path.empty() && !wav.open(wav_path, static_cast<unsigned>(fe.av_info.timing.sample_rate)))
    return fail("cannot write '" + wav_path + "': " + std::strerror(errno));

  const bool progress = !quiet && stderr_is_terminal();
  // The core reports a fault of the emulated processor on standard error only.
  FaultWatch faults;
  if (watch_faults) faults.start();
  // Ctrl-C or a polite kill ends the run after the current frame, like its
  // last frame: outputs and the save are written.
  std::signal(SIGINT, on_stop_signal);
  // Until these handlers are installed a signal keeps the effect it had at start; no frame has
  // been run that could be lost.
  std::signal(SIGTERM, on_stop_signal);
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  auto last_progress = start;
  RunHash run_hash;
  uint64_t run_frames = 0;
  // The flag is tested between frames, so a signal in mid-frame still lets that frame reach the
  // hash, the WAV file and the save. f counts from 0, as input scripts do, while screenshots and
  // messages use f + 1.
  for (uint64_t f = 0; f < frames && !g_stop_signal; ++f) {
    fe.buttons = script.buttons_at(f);
    fe.run_frame();
    run_frames = f + 1;
    if (hash) run_hash.add_frame(fe.last_frame, fe.audio);
    // Two interleaved samples make one frame: 1600 samples are 800 frames.
    if (wav.is_open()) wav.write(fe.audio.data(), fe.audio.size() / 2);
    for (const Screenshot& shot : shots) {
      if (shot.frame != f + 1) continue;
      const std::string e = write_picture(fe, shot.path, static_cast<unsigned>(scale));
      // A failed picture marks the run as failed but does not stop it.
      if (!e.empty()) status = fail("cannot write '" + shot.path + "': " + e);
    }
    // With N = 50 this holds after frames 50, 100 and 150. The test for 0 must come first because
    // it guards the division.
    if (every != 0 && (f + 1) % every == 0) {
      const std::string path = every_prefix + fmt_frame(f + 1) + ".png";
      const std::string e = write_picture(fe, path, static_cast<unsigned>(scale));
      if (!e.empty()) status = fail("cannot write '" + path + "': " + e);
    }
    if (!save_path.empty()) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (autosave.due(f + 1, fe.save_data(), fe.save_size(), seconds)) {
        if (!write_save("during the run")) status = 1;
        autosave.written(seconds);
      }
    }
    if (progress) {
      const auto t = std::chrono::steady_clock::now();
      if (t - last_progress >= std::chrono::seconds(1)) {
        last_progress = t;
        const double wall = std::chrono::duration<double>(t - start).count();
        const double emulated = static_cast<double>(f + 1) / fe.av_info.timing.fps;
        std::fprintf(stderr, "\rframe %llu/%llu, %.1fx real time   ", static_cast<unsigned long long>(f + 1),
                     static_cast<unsigned long long>(frames), wall > 0 ? emulated / wall : 0.0);
      }
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Ends the redrawn line. That line is first drawn after a full second, so shorter runs need no
  // line break.
  if (progress && wall >= 1.0) std::fputs("\n", stderr);

  // The save first: it is what a stopped run must not lose.
  if (!save_path.empty() && !write_save("at exit")) status = 1;
  // close() fills in the sizes and also reports earlier write errors, so the frame loop needs no
  // check of its own.
  if (wav.is_open() && !wav.close()) status = fail("writing '" + wav_path + "' failed");
  if (!screenshot.empty()) {
    if (fe.last_frame.empty()) {
      status = fail("no frame was presented, so no screenshot was written");
    } else {
      const std::string e = write_png_rgb565(screenshot, fe.last_frame.data(), fe.frame_width,
                                             fe.frame_height, fe.frame_width * 2, static_cast<unsigned>(scale));
      if (!e.empty()) status = fail("cannot write '" + screenshot + "': " + e);
    }
  }
  faults.stop();
  // Other failures win: a fault is reported only while the status is still 0.
  if (faults.fault_seen() && status == 0) status = kExitGuestFaulted;

  // Goes to standard output even with --quiet, since it was asked for; warnings, progress and
  // errors go to standard error.
  if (hash) std::printf("%s\n", run_hash.line().c_str());
  if (!quiet) {
    // A core that reports no frame rate is counted at 60 per second, which avoids a division by
    // zero.
    const double fps = fe.av_info.timing.fps > 0 ? fe.av_info.timing.fps : 60.0;
    // 600 frames at 60 per second are 10 s of machine time; done in 2 s of wall time, that shows
    // as 5.0x.
    const double emulated = static_cast<double>(run_frames) / fps;
    std::printf("tavik-run: %llu frames, %.3f s emulated, %.3f s wall, %.1fx real time\n",
                static_cast<unsigned long long>(run_frames), emulated, wall,
                wall > 0 ? emulated / wall : 0.0);
  }
  if (g_stop_signal) {
    std::fprintf(stderr, "tavik-run: stopped by %s after %llu frames%s\n",
                 g_stop_signal == SIGINT ? "SIGINT" : "SIGTERM", static_cast<unsigned long long>(run_frames),
                 save_path.empty() ? "" : "; the save is written");
    // A stop replaces 0 and the fault status but not another failure: SIGINT (2) gives 130,
    // SIGTERM (15) gives 143, and a failed write stays 1.
    if (status == 0 || status == kExitGuestFaulted) status = 128 + g_stop_signal;
  }
  return status;
}
