// tavik-dbg: a debugger for guest programs, interactive or scripted.
//
//   tavik-dbg IMAGE.pfi [--map FILE.map] [-x COMMANDS] [--batch] [--clock YYYY-MM-DDTHH:MM:SS]
//
// Commands come from -x FILE first, then from the terminal (with line editing
// and history) or, when standard input is not a terminal, from its lines.
// --batch runs the commands and exits: 0, 1 when a command failed, 3 when the
// guest program faulted.
#include <editline/readline.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "machine/calendar_time.h"
#include "tools/dbg/debugger.h"

namespace {

const char kUsage[] =
    "usage: tavik-dbg IMAGE.pfi [--map FILE.map] [-x COMMANDS] [--batch] [--clock YYYY-MM-DDTHH:MM:SS]\n"
    "  --map FILE    labels and source lines from tavik-as --map\n"
    "  -x FILE       run the commands in FILE first (repeatable)\n"
    "  --batch       exit after the commands: 0, 1 when a command failed, 3 when the program faulted\n"
    "  --clock TIME  the calendar time the clock timer starts from (default: the host's, once)\n"
    "Type 'help' for the commands.\n";

int fail(const std::string& message, int code = 2) {
  std::fprintf(stderr, "tavik-dbg: %s\n", message.c_str());
  return code;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void on_interrupt(int) { Debugger::interrupt_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::string image_path, map_path, clock_text;
  std::vector<std::string> scripts;
  bool batch = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--batch") {
      batch = true;
    } else if ((arg == "--map" || arg == "-x" || arg == "--clock") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (arg == "--map") map_path = v;
      else if (arg == "-x") scripts.push_back(v);
      else clock_text = v;
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("unknown option or missing value '" + arg + "'\n" + kUsage);
    } else if (image_path.empty()) {
      image_path = arg;
    } else {
      return fail("only one image ('" + image_path + "' and '" + arg + "')");
    }
  }
  if (image_path.empty()) return fail(std::string("no image given\n") + kUsage);

  // The clock timer is pinned, so that going back and replaying sees the
  // same calendar time: to --clock, else to the host's time at start.
  std::tm clock{};
  if (!clock_text.empty()) {
    const std::optional<std::tm> parsed = parse_calendar_time(clock_text.c_str());
    if (!parsed) return fail("--clock takes YYYY-MM-DDTHH:MM:SS (2000-2099), not '" + clock_text + "'");
    clock = *parsed;
  } else {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &clock);
  }

  Debugger dbg(stdout, stderr);
  dbg.pin_clock(clock);
  std::string text;
  if (!read_file(image_path, text)) return fail("cannot read image '" + image_path + "': " + std::strerror(errno));
  if (!dbg.load_image(std::vector<uint8_t>(text.begin(), text.end()))) return fail("the image was refused", 1);
  if (!map_path.empty()) {
    std::string map_text, error;
    if (!read_file(map_path, map_text)) return fail("cannot read map '" + map_path + "': " + std::strerror(errno));
    const std::string dir = std::filesystem::path(map_path).parent_path().string();
    if (!dbg.load_map(map_text, dir.empty() ? "." : dir, error)) return fail("map '" + map_path + "': " + error);
  }
  std::signal(SIGINT, on_interrupt);

  bool failed = false;
  auto run_line = [&](const std::string& line) {
    Debugger::interrupt_requested = 0;  // a Ctrl-C at the prompt stops nothing later
    if (!dbg.execute(line)) failed = true;
    std::fflush(stdout);
    return !dbg.quit_requested();
  };

  bool going = true;
  for (const std::string& path : scripts) {
    std::ifstream in(path);
    if (!in) return fail("cannot read commands '" + path + "': " + std::strerror(errno));
    for (std::string line; going && std::getline(in, line);) {
      if (batch || !isatty(STDIN_FILENO)) std::printf("(tavik-dbg) %s\n", line.c_str());
      going = run_line(line);
    }
  }
  if (going && !(batch && !scripts.empty())) {
    if (isatty(STDIN_FILENO) && !batch) {
      const std::string history = std::string(std::getenv("HOME") ? std::getenv("HOME") : ".") + "/.tavik_dbg_history";
      using_history();
      read_history(history.c_str());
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
      write_history(history.c_str());
    } else {
      for (std::string line; going && std::getline(std::cin, line);) {
        std::printf("(tavik-dbg) %s\n", line.c_str());
        going = run_line(line);
      }
    }
  }
  if (dbg.guest_faulted()) return Debugger::kExitGuestFaulted;
  return failed && batch ? Debugger::kExitCommandFailed : 0;
}
