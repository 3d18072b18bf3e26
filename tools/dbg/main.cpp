// tavik-dbg: a debugger for guest programs, interactive or scripted.
//
//   tavik-dbg IMAGE.pfi [--map FILE.map] [-x COMMANDS] [--batch] [--clock YYYY-MM-DDTHH:MM:SS]
//   tavik-dbg IMAGE.pfi [--map FILE.map] --profile FRAMES
//
// Commands come from -x FILE first, then from the terminal (with line editing
// and history) or, when standard input is not a terminal, from its lines.
// --batch runs the commands and exits with one line on standard error that
// says why: 0, 1 when a command failed, 3 when the guest program faulted, 124
// when a bare `continue` ran out of its frames. --profile runs the profiler
// without a prompt.
#include <editline/readline.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "peripherals/calendar.h"
#include "tools/common/cli.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"
#include "tools/dbg/debugger.h"
#if TAVIK_DBG_RUN
#include "tools/cc/run_guest.h"

using namespace tavik;
#endif

namespace {

const char kDescription[] = "tavik-dbg: a debugger for guest programs, interactive or scripted.";
const char kUsage[] =
    "usage: tavik-dbg IMAGE.pfi [--map FILE.map] [-x COMMANDS] [--batch] [--clock YYYY-MM-DDTHH:MM:SS]\n"
    "       tavik-dbg IMAGE.pfi --run FRAMES\n"
    "       tavik-dbg IMAGE.pfi [--map FILE.map] --profile FRAMES";
const char kFooter[] =
    "Commands come from -x FILE first, then from the terminal (with line editing and history)\n"
    "or, when standard input is not a terminal, from its lines. Type 'help' for the commands.\n"
    "Examples:\n"
    "  tavik-dbg prog.pfi --map prog.map\n"
    "  tavik-dbg prog.pfi --map prog.map -x checks.gdb --batch\n"
    "  tavik-dbg hello.pfi --run 600\n"
    "  tavik-dbg prog.pfi --map prog.map --profile 60";

int fail(const std::string& message, int code = 2) {
  std::fprintf(stderr, "tavik-dbg: %s\n", message.c_str());
  return code;
}

// The command lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// The line history of the terminal: read when it is a file of sensible size,
// written (at most kHistoryLines of it) through the shared writer, so that a
// link to it stays a link.
constexpr int kHistoryLines = 1000;
constexpr uint64_t kMaxHistoryBytes = uint64_t{1} << 20;

void load_history(const std::string& path) {
  // Its size alone (nothing is read): libedit reads the file itself.
  tavik::FilePart part;
  std::string why;
  if (tavik::path_kind(path) != tavik::PathKind::kRegular ||
      !tavik::read_file_part(path, 0, 0, kMaxHistoryBytes, part, why) || part.size > kMaxHistoryBytes)
    return;
  read_history(path.c_str());
}

void save_history(const std::string& path) {
  // libedit writes its own format to a file of its choosing: a temporary
  // beside the history, whose bytes then replace the history.
  const std::string temporary = path + ".tmp-" + std::to_string(getpid());
  stifle_history(kHistoryLines);
  if (write_history(temporary.c_str()) == 0) {
    std::string text, why;
    if (tavik::read_text_file(temporary, kMaxHistoryBytes, text, why)) tavik::write_file(path, text.data(), text.size(), why);
  }
  std::remove(temporary.c_str());
}

void on_interrupt(int) { Debugger::interrupt_requested = 1; }

// Tab completes the command word from the command table.
char* next_completion(const char* text, int state) {
  static std::vector<std::string> matches;
  static size_t next = 0;
  if (state == 0) {
    matches = complete_command(text);
    next = 0;
  }
  return next < matches.size() ? strdup(matches[next++].c_str()) : nullptr;
}

// Tab after the command word: its subcommands, or file names where a file goes.
std::vector<std::string> argument_matches;
char* next_argument(const char*, int state) {
  static size_t next = 0;
  if (state == 0) next = 0;
  return next < argument_matches.size() ? strdup(argument_matches[next++].c_str()) : nullptr;
}

char** complete_line(const char* text, int start, int) {
  if (start == 0) {
    rl_attempted_completion_over = 1;  // no file names instead
    return rl_completion_matches(text, next_completion);
  }
  std::istringstream line(std::string(rl_line_buffer, static_cast<size_t>(start)));
  std::vector<std::string> before;
  for (std::string w; line >> w;) before.push_back(w);
  bool file = false;
  argument_matches = complete_argument(before, text, file);
  rl_attempted_completion_over = file ? 0 : 1;  // file names where a file goes
  return file ? nullptr : rl_completion_matches(text, next_argument);
}

}  // namespace

int main(int argc, char** argv) {
  std::string image_path, map_path, clock_text, run_text, profile_text;
  std::vector<std::string> scripts, images;
  bool batch = false;
  uint64_t run_frames = 0, profile_frames = 0;
  const auto app = tavik::cli::make_app("tavik-dbg", kDescription, kUsage, kFooter);
  app->add_option("IMAGE.pfi", images, "the image to debug");
  app->add_option("--map", map_path, "labels and source lines from tavik-as --map")->type_name("FILE");
  tavik::cli::add_repeatable(*app, "-x", scripts, "run the commands in FILE first (repeatable)")->type_name("FILE");
  app->add_flag("--batch", batch,
                "exit after the commands, with a line that says why: 0, 1 when a command failed, 3 when the "
                "program faulted, 124 when a bare continue ran out of frames");
  app->add_option("--clock", clock_text, "the calendar time the clock timer starts from (default: the host's, once)")
      ->type_name("TIME");
  app->add_option("--run", run_text,
                  "no prompt: run a C program for at most FRAMES frames, printing its standard output as it "
                  "comes; exit with its status, 124 when the frames ran out, 3 after a processor fault (the "
                  "report on standard error)")->type_name("FRAMES");
  app->add_option("--profile", profile_text,
                  "no prompt: run FRAMES frames and print the cycles by function and the busiest source lines "
                  "(profile FRAMES)")->type_name("FRAMES");
  const tavik::cli::Parsed parsed = tavik::cli::parse(*app, argc, argv);
  if (!parsed.go_on) return parsed.status;
  if (const std::string extra = tavik::cli::first_extra(*app); !extra.empty())
    return tavik::cli::usage_error(*app, "unknown option '" + extra + "'");
  if (images.size() > 1) return fail("only one image ('" + images[0] + "' and '" + images[1] + "')");
  if (!images.empty()) image_path = images[0];
  if (app->count("--run") > 0 &&
      tavik::read_unsigned(run_text, 1, 0xFFFFFFFF, tavik::kDecimal, run_frames) != tavik::NumberError::kNone)
    return fail("--run takes a number of frames from 1 to 4294967295, not '" + run_text + "'");
  if (app->count("--profile") > 0) {
    if (tavik::read_unsigned(profile_text, 1, 0xFFFFFFFF, tavik::kDecimal, profile_frames) != tavik::NumberError::kNone)
      return fail("--profile takes a number of frames from 1 to 4294967295, not '" + profile_text + "'");
    if (run_frames != 0 || batch || !scripts.empty()) return fail("--profile goes without --run, --batch and -x");
  }
  if (image_path.empty()) return tavik::cli::usage_error(*app, "no image given");

  // The clock timer is pinned, so that going back and replaying sees the
  // same calendar time: to --clock, else to the host's time at start.
  std::tm clock{};
  if (!clock_text.empty()) {
    const std::optional<std::tm> parsed = calendar::parse(clock_text);
    if (!parsed) return fail("--clock takes YYYY-MM-DDTHH:MM:SS (2000-2099), not '" + clock_text + "'");
    clock = *parsed;
  } else {
    calendar::host_local_time(clock);
  }

  if (run_frames != 0) {
    std::vector<uint8_t> image;
    std::string error;
    if (!tavik::read_file(image_path, Debugger::kMaxImageBytes, image, error))
      return fail("cannot read image '" + image_path + "': " + error);
#if TAVIK_DBG_RUN
    tavik_cc::GuestRunOptions options;
    options.max_frames = run_frames;
    options.print_diagnostics = true;
    options.on_output = [](int stream, std::string_view text) {
      std::FILE* to = stream == 2 ? stderr : stdout;
      std::fwrite(text.data(), 1, text.size(), to);
      std::fflush(to);
    };
    const tavik_cc::GuestRun run = tavik_cc::run_guest(image, options);
    if (run.end == tavik_cc::GuestRun::End::kRefused) return fail("cannot run '" + image_path + "': " + run.fault, 1);
    if (run.end == tavik_cc::GuestRun::End::kFault && !run.fault.empty()) std::fputs(run.fault.c_str(), stderr);
    if (run.end == tavik_cc::GuestRun::End::kFrames)
      std::fprintf(stderr, "tavik-dbg: the program was still running after %llu frames\n",
                   static_cast<unsigned long long>(run_frames));
    return run.exit_code();
#else
    return fail("--run: this build of tavik-dbg has no C program runner", 1);
#endif
  }

  Debugger dbg(stdout, stderr);
  dbg.pin_clock(clock);
  std::vector<uint8_t> image;
  std::string error;
  if (!tavik::read_file(image_path, Debugger::kMaxImageBytes, image, error))
    return fail("cannot read image '" + image_path + "': " + error);
  // Command files are read before anything runs: one that cannot be is found at once.
  std::vector<std::vector<std::string>> script_lines;
  for (const std::string& path : scripts) {
    std::string text;
    if (!tavik::read_text_file(path, Debugger::kMaxCommandBytes, text, error))
      return fail("cannot read commands '" + path + "': " + error);
    script_lines.push_back(lines_of(text));
  }
  if (!dbg.load_image(image)) return fail("the image was refused", 1);
  if (!map_path.empty()) {
    std::string map_text;
    if (!tavik::read_text_file(map_path, Debugger::kMaxMapBytes, map_text, error))
      return fail("cannot read map '" + map_path + "': " + error);
    const std::string dir = std::filesystem::path(map_path).parent_path().string();
    if (!dbg.load_map(map_text, dir.empty() ? "." : dir, error)) return fail("map '" + map_path + "': " + error);
  }
  std::signal(SIGINT, on_interrupt);
  if (profile_frames != 0) {
    const bool ok = dbg.execute("profile " + std::to_string(profile_frames));
    std::fflush(stdout);
    if (dbg.guest_faulted()) return Debugger::kExitGuestFaulted;
    return ok ? 0 : Debugger::kExitCommandFailed;
  }
  // Without a person at a terminal nothing can stop a `continue` that meets no stop.
  if (batch || !isatty(STDIN_FILENO)) dbg.set_continue_frames(Debugger::kBatchContinueFrames);

  bool failed = false;
  std::string failed_line;  // the first command that failed
  auto run_line = [&](const std::string& line) {
    Debugger::interrupt_requested = 0;  // a Ctrl-C at the prompt stops nothing later
    if (!dbg.execute(line)) {
      if (!failed) failed_line = line;
      failed = true;
    }
    std::fflush(stdout);
    return !dbg.quit_requested();
  };

  bool going = true;
  for (const std::vector<std::string>& lines : script_lines) {
    for (size_t i = 0; going && i < lines.size(); ++i) {
      if (batch || !isatty(STDIN_FILENO)) std::printf("(tavik-dbg) %s\n", lines[i].c_str());
      going = run_line(lines[i]);
    }
  }
  if (going && !(batch && !scripts.empty())) {
    if (isatty(STDIN_FILENO) && !batch) {
      const std::string history = std::string(std::getenv("HOME") ? std::getenv("HOME") : ".") + "/.tavik_dbg_history";
      using_history();
      rl_attempted_completion_function = complete_line;
      load_history(history);
      std::string last;
      while (going) {
        char* raw = readline("(tavik-dbg) ");
        if (!raw) break;
        std::string line = raw;
        std::free(raw);
        // An empty line repeats the last command, as in gdb.
        if (line.find_first_not_of(" \t") == std::string::npos) {
          line = last;
        } else if (line != last) {
          add_history(line.c_str());
          last = line;
        }
        going = run_line(line);
      }
      save_history(history);
    } else {
      for (std::string line; going && std::getline(std::cin, line);) {
        std::printf("(tavik-dbg) %s\n", line.c_str());
        going = run_line(line);
      }
    }
  }
  if (!dbg.finish()) {
    if (!failed) failed_line = "(the end of the trace)";
    failed = true;
  }
  std::fflush(stdout);
  // How the session ended, the first that applies, with its status.
  int status = 0;
  std::string why;
  if (dbg.guest_faulted()) {
    status = Debugger::kExitGuestFaulted;
    why = "the program faulted: " + dbg.fault_text();
  } else if (failed && batch) {
    status = Debugger::kExitCommandFailed;
    why = "a command failed: " + failed_line;
  } else if (batch && dbg.frames_ran_out()) {
    status = Debugger::kExitFramesRanOut;
    why = "a continue ran " + std::to_string(Debugger::kBatchContinueFrames) + " frames without a stop";
  } else if (const std::optional<uint32_t> exit = dbg.exit_status()) {
    why = "the program exited with status " + std::to_string(*exit);
  } else if (dbg.quit_requested()) {
    why = "quit";
  } else {
    why = "the end of the commands";
  }
  if (batch) std::fprintf(stderr, "tavik-dbg: %s (exit status %d)\n", why.c_str(), status);
  return status;
}
