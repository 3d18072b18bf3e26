/*
 * Runs RetroArch headless on a private X display and turns its screenshot into something a test
 * can compare. A run first writes its configuration and core options to disk, then starts a
 * virtual X server, and finally launches the frontend through a shell command whose output and log
 * become the report. The server object lives until that run returns, so the display outlasts the
 * frontend. Separately, a PNG is decoded to RGB, sampled down to one grey level per core pixel,
 * and compared with an expected list of levels in the same row-by-row order.
 */
#include "tests/e2e/retroarch_session.h"

#include <fcntl.h>
#include <poll.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "tests/support/command.h"

namespace tavik {

namespace {

// Each RetroArch run gets at most this long; a frontend that waits for input
// or hangs is ended (and killed 5 s later if it ignores the signal).
constexpr int kRunSeconds = 60;

// A file that cannot be opened reads as an empty string, so a run that left no log still gets a
// report.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A virtual X server for one run. Xvfb picks a free display number itself
// (-displayfd) and dies with the test process should that end first.
class XServer {
 public:
  // Returns only once the server accepts clients or has failed. Failure throws nothing: display()
  // stays empty and error() holds the reason, so check display() first.
  explicit XServer(const std::string& log_path) {
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    // The child finds the pipe by this number, which works because pipe() leaves its descriptors
    // open across exec. Making them close-on-exec would break the handshake.
    const std::string fd_text = std::to_string(fds[1]);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      error_ = std::string("fork: ") + std::strerror(errno);
      close(fds[0]);
      close(fds[1]);
      return;
    }
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died before prctl took effect, no death signal would ever arrive. A changed
      // parent pid reveals that case.
      if (getppid() != parent) _exit(127);
      close(fds[0]);
      const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
      }
      const int null_in = open("/dev/null", O_RDONLY);
      if (null_in >= 0) dup2(null_in, STDIN_FILENO);
      execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      // Standard error already points at the log here, so this message reaches the parent through
      // error_. _exit then skips the exit handlers inherited from the test process.
      std::fprintf(stderr, "cannot run Xvfb: %s\n", std::strerror(errno));
      _exit(127);
    }
    // The parent must drop its copy of the write end, or read() would never see end of file when
    // Xvfb dies early.
    close(fds[1]);
    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The number may arrive in pieces, so reading continues up to the newline. The 15 seconds
    // apply to each wait, not to the whole loop.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
      error_ = "Xvfb did not start; its output:\n" + read_text(log_path);
      return;
    }
    // Reading "99\n" gives ":99", the form DISPLAY expects.
    display_ = std::string(":").append(number, 0, number.find('\n'));
  }

  // Also runs after a failed start, as pid_ is set once fork succeeds. Waiting reaps the child, so
  // no zombie remains and the server is gone before the next run.
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  // A copy would signal and wait for the same process twice.
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// Adds no escaping, so the value must not itself contain a double quote.
std::string quoted(const std::string& value) { return "\"" + value + "\""; }

// The whole configuration is ours: drivers that need no sound card, no menu,
// no gamepad and no on-screen messages over the picture; everything RetroArch
// reads or writes in `setup.dir`; nothing saved back into the configuration.
std::string configuration(const RetroArchSetup& s) {
  const std::pair<const char*, std::string> entries[] = {
      {"video_driver", "gl"},
      {"video_context_driver", "x"},
      {"video_fullscreen", "false"},
      {"video_windowed_fullscreen", "false"},
      {"video_scale", "3.000000"},
      {"video_scale_integer", "false"},
      {"video_smooth", "false"},
      {"video_shader_enable", "false"},
      {"video_threaded", "false"},
      {"video_vsync", "false"},
      {"video_gpu_screenshot", "true"},  // the window's contents, as a user sees them
      {"video_font_enable", "false"},
      {"audio_driver", "null"},
      {"menu_driver", "null"},
      {"menu_enable_widgets", "false"},
      {"menu_show_load_content_animation", "false"},
      {"input_driver", "x"},
      {"input_joypad_driver", "null"},
      {"pause_nonactive", "false"},
      {"gamemode_enable", "false"},
      {"network_cmd_enable", "false"},
      {"stdin_cmd_enable", "false"},
      {"config_save_on_exit", "false"},
      {"auto_overrides_enable", "false"},
      {"auto_remaps_enable", "false"},
      {"libretro_directory", s.core_directory},
      {"libretro_info_path", s.info_directory},
      {"core_info_cache_enable", "false"},  // it would be written next to the info files
      {"system_directory", s.dir + "/system"},
      {"savefile_directory", s.saves()},
      {"savestate_directory", s.dir + "/states"},
      {"screenshot_directory", s.dir + "/screenshots"},
      {"sort_savefiles_enable", "false"},
      {"sort_savefiles_by_content_enable", "false"},
      {"sort_savestates_enable", "false"},
      {"savestate_auto_save", "false"},
      {"savestate_auto_load", "false"},
      {"autosave_interval", "0"},  // the save file is written once, at exit
      {"history_list_enable", "true"},
      {"content_history_path", s.content_history()},
      {"global_core_options", "true"},
      {"game_specific_options", "false"},
      {"core_options_path", s.dir + "/core-options.cfg"},
  };
  std::string text;
  // Each entry becomes one line, such as video_scale = "3.000000".
  for (const auto& [key, value] : entries) text += std::string(key) + " = " + quoted(value) + "\n";
  return text;
}

}  // namespace

// Only records paths; run_retroarch creates the directories. The core comes from the build tree
// and its info files from the source tree.
RetroArchSetup::RetroArchSetup(std::string directory)
    : dir(std::move(directory)),
      core(build_path("tavik_libretro.so")),
      core_directory(TAVIK_BUILD_DIR),
      info_directory(TAVIK_SOURCE_DIR) {}

// The command changes into setup.dir first, so that directory should be absolute, and a relative
// content or screenshot path would resolve inside it. An empty screenshot means none is taken.
RetroArchRun run_retroarch(const RetroArchSetup& setup, const std::string& content, unsigned frames,
                           const std::string& screenshot) {
  namespace fs = std::filesystem;
  RetroArchRun result;
  // Existing directories keep their contents, so save files carry over to a later run with the
  // same setup. The configuration and core options are written afresh each time.
  for (const char* sub : {"home", "run", "saves", "states", "system", "screenshots"}) {
    fs::create_directories(setup.dir + "/" + sub);
  }
  // The XDG rules require the runtime directory to be accessible to its owner alone.
  fs::permissions(setup.dir + "/run", fs::perms::owner_all, fs::perm_options::replace);
  write_text(setup.dir + "/retroarch.cfg", configuration(setup));
  std::string options;
  for (const auto& [key, value] : setup.core_options) options += key + " = " + quoted(value) + "\n";
  write_text(setup.dir + "/core-options.cfg", options);
  // Otherwise a run that fails before logging would report the previous run's log.
  fs::remove(setup.log());

  XServer x(setup.dir + "/xvfb.log");
  if (x.display().empty()) {
    result.report = x.error();
    return result;
  }
  // HOME and XDG_CONFIG_HOME point into the directory too, so that nothing
  // RetroArch creates by default lands in the user's configuration; a desktop
  // session's Wayland display and D-Bus are kept out of the run.
  std::ostringstream line;
  line << "cd " << shell_quote(setup.dir) << " && env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS"
       << " DISPLAY=" << x.display() << " HOME=" << shell_quote(setup.dir + "/home")
       << " XDG_CONFIG_HOME=" << shell_quote(setup.dir + "/home/.config")
       << " XDG_RUNTIME_DIR=" << shell_quote(setup.dir + "/run") << " timeout -k 5 " << kRunSeconds
       << " retroarch --verbose --log-file=" << shell_quote(setup.log())
       << " --config=" << shell_quote(setup.dir + "/retroarch.cfg") << " --libretro=" << shell_quote(setup.core)
       << " --max-frames=" << frames;
  if (!screenshot.empty()) line << " --max-frames-ss --max-frames-ss-path=" << shell_quote(screenshot);
  line << " " << shell_quote(content) << " </dev/null";
  const std::string command = line.str();
  const CommandResult r = run_command(command);
  // Success means exit status 0 only; whether the screenshot was written is not checked here.
  result.ok = r.exit_code == 0;
  std::ostringstream report;
  // The timeout command exits with 124 when the time limit ended the run.
  report << "$ " << command << "\nexit status " << r.exit_code
         << (r.exit_code == 124 ? " (timed out)" : "") << "\n--- output\n"
         << r.output << "--- " << setup.log() << "\n"
         << read_text(setup.log()) << "---\n";
  result.report = report.str();
  return result;
}

// Returns an empty string on success, otherwise the path and libpng's message. Width and height
// are set only on success, though rgb may already have been resized when decoding fails.
std::string RgbImage::load_png(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return path + ": " + image.message;
  }
  // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: three
  // bytes per pixel here, with rows tightly packed.
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    const std::string message = path + ": " + image.message;
    png_image_free(&image);
    return message;
  }
  width = image.width;
  height = image.height;
  return {};
}

// Gives 128 × 88 levels, row by row, from 0 for white to 3 for black. A pixel near none of the
// greys stays -1, as does every pixel of an empty image.
std::vector<int> sample_core_picture(const RgbImage& shot) {
  constexpr unsigned kWidth = 128, kHeight = 88;
  // The four greys as 8-bit RGB: RGB565 0xFFFF, 0xAD55, 0x52AA and 0x0000
  // expanded to eight bits per channel.
  constexpr int kGrey[4][3] = {{255, 255, 255}, {173, 170, 173}, {82, 85, 82}, {0, 0, 0}};
  // Neighbouring greys differ by at least 82 in every channel, so with 24 either way no colour can
  // match two levels.
  constexpr int kTolerance = 24;
  std::vector<int> levels(kWidth * kHeight, -1);
  if (shot.width == 0 || shot.height == 0) return levels;
  // The smaller ratio fits the whole picture, and the rest is taken as equal borders. A 400 × 264
  // shot gives min(3.125, 3) = 3, with left = (400 - 384) / 2 = 8 and top = 0.
  const double scale = std::min(double(shot.width) / kWidth, double(shot.height) / kHeight);
  const double left = (shot.width - kWidth * scale) / 2, top = (shot.height - kHeight * scale) / 2;
  for (unsigned y = 0; y < kHeight; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) {
      // Adding 0.5 samples the middle of each enlarged pixel, away from its edges. With scale 3
      // and left 8, core pixel 0 reads column floor(9.5) = 9.
      const auto sx = static_cast<unsigned>(std::floor(left + (x + 0.5) * scale));
      const auto sy = static_cast<unsigned>(std::floor(top + (y + 0.5) * scale));
      // Clamping keeps rounding at the right or bottom edge from reading outside the image.
      const uint8_t* p = shot.at(std::min(sx, shot.width - 1), std::min(sy, shot.height - 1));
      for (int level = 0; level < 4; ++level) {
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::abs(int{p[c]} - kGrey[level][c]) <= kTolerance;
        if (near) levels[y * kWidth + x] = level;
      }
    }
  }
  return levels;
}

// The summary line is present even when nothing differs, so an empty result never signals
// equality. Unequal lists are compared over their common length only.
std::string picture_differences(const std::vector<int>& expected, const std::vector<int>& got, unsigned limit) {
  std::string text;
  unsigned count = 0;
  for (size_t i = 0; i < expected.size() && i < got.size(); ++i) {
    if (expected[i] == got[i]) continue;
    // The limit caps the listed lines, while count goes on to the true total.
    if (++count <= limit) {
      // The row width of 128 must match the sampler's: index 300 is x 44, y 2.
      text += "  x " + std::to_string(i % 128) + " y " + std::to_string(i / 128) + ": expected " +
              std::to_string(expected[i]) + ", got " + std::to_string(got[i]) + "\n";
    }
  }
  if (expected.size() != got.size()) text += "  sizes differ\n";
  return std::to_string(count) + " of " + std::to_string(expected.size()) + " pixels differ\n" + text;
}

}  // namespace tavik
