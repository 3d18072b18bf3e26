// tavik-cc: C (and our assembly) into a .pfi image. See build.h.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/cc/build.h"
#include "tools/cc/run_guest.h"
#include "tools/common/cli.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"

using namespace tavik;

namespace {

// The description, usage and footer go to both option parsers, run_image's and main's, so help
// text changed here changes for both modes.
const char kDescription[] = "tavik-cc: builds C files (.c) and the machine's assembly (.s) into a flash image.";
const char kUsage[] =
    "usage: tavik-cc [options] FILE... -o OUT.pfi\n"
    "       tavik-cc --run IMAGE.pfi [--frames N] [--cycles]";
const char kFooter[] =
    "Passed to clang as they are: -O0 -O1 -O2 -Os -O3 -Oz (optimisation, default -O2), -W..., -w,\n"
    "-std=..., -f..., -m...\n"
    "Running a built image headless (what tavik-dbg IMAGE --run FRAMES does):\n"
    "  tavik-cc --run IMAGE.pfi [--frames N] [--cycles]\n"
    "    prints the program's output as it is written and exits with its status:\n"
    "    124 when N frames (default 600) pass first, 3 after a fault (the report on\n"
    "    standard error), 1 for an image that is not a C program's. --cycles adds\n"
    "    a line \"cycles: C instructions: I diagnostics: D\" on standard error at\n"
    "    the end (the run then stops at the very instruction of the exit).\n"
    "Examples:\n"
    "  tavik-cc -O2 -g main.c sprites.s -o game.pfi --map game.map\n"
    "  tavik-cc -c part.c -o part.o\n"
    "  tavik-cc --run game.pfi --frames 3000\n"
    "Exit status: 0 built, 1 errors in the program, 2 usage or a missing tool.";

// The flags that go to clang as they are (read before the options, so that
// "-Wall" is not "-W all" nor "-std=c11" "-s td=c11").
bool passed_to_clang(const std::string& a) {
  // Levels are matched whole: "-O4" or a bare "-O" is not taken here and stays with the ordinary
  // options.
  static const char* const kLevels[] = {"-O0", "-O1", "-O2", "-O3", "-Os", "-Oz"};
  for (const char* level : kLevels)
    if (a == level) return true;
  // rfind with position 0 can match only at the start, which makes it a prefix test. Our own
  // "--map" and "--frames" begin with two dashes, so "-m" and "-f" do not catch them.
  return a.rfind("-W", 0) == 0 || a.rfind("-std=", 0) == 0 || a.rfind("-f", 0) == 0 || a.rfind("-m", 0) == 0 ||
         a == "-w";
}

}  // namespace

// Handles the whole --run command line with a parser of its own and returns the process exit
// status. It needs no toolchain, so an image can be run where clang and ld.lld are not installed.
int run_image(int argc, char** argv) {
  std::vector<std::string> images;
  std::string frames_text;
  uint64_t frames = 600;
  bool cycles = false;
  const auto app = tavik::cli::make_app("tavik-cc", kDescription, kUsage, kFooter);
  // The arguments parsed below still include "--run" itself, so the flag must be registered or it
  // would count as unknown. main has already made the choice, and the value is not read again.
  bool run = true;
  app->add_flag("--run", run, "run a built image headless (first on the command line)");
  app->add_option("IMAGE.pfi", images, "the image to run");
  app->add_option("--frames", frames_text, "frames to run at most (default 600)")->type_name("N");
  app->add_flag("--cycles", cycles, "a line of cycles, instructions and diagnostics on standard error at the end");
  const tavik::cli::Parsed parsed =
      tavik::cli::parse(*app, std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.go_on) return parsed.status;
  if (const std::string extra = tavik::cli::first_extra(*app); !extra.empty())
    return tavik::cli::usage_error(*app, "unknown option '" + extra + "'");
  // Images are collected in a list rather than a single string so that none and several can each
  // get their own message.
  if (images.size() != 1)
    return tavik::cli::usage_error(*app, images.empty() ? "--run: no image given" : "--run: one image at a time");
  const std::string& image = images[0];
  std::string why;
  // The option is read as text first: empty means it was not given and the 600 above stands. With
  // 0 frames run_guest's loop does not execute a single frame.
  if (!frames_text.empty() && !tavik::read_unsigned(frames_text, 0, UINT64_MAX, tavik::kDecimal, frames, why))
    return tavik::cli::usage_error(*app, "--frames takes a whole number: " + why);
  std::vector<uint8_t> bytes;
  std::string err;
  if (!tavik::read_file(image, uint64_t{64} << 20, bytes, err)) {
    std::fprintf(stderr, "tavik-cc: cannot read '%s': %s\n", image.c_str(), err.c_str());
    return 1;
  }
  tavik_cc::GuestRunOptions ro;
  ro.max_frames = frames;
  // Stopping at the exact halt instruction makes each step slower, so it is asked for only when
  // the counts are to be printed.
  ro.exact_end = cycles;
  ro.print_diagnostics = true;
  // Each chunk is flushed at once, so text appears as it is drained and the two streams keep their
  // drained order on a shared terminal. fwrite takes the length because the text may hold zero
  // bytes.
  ro.on_output = [](int stream, std::string_view s) {
    FILE* f = stream == 2 ? stderr : stdout;
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
  };
  const tavik_cc::GuestRun r = tavik_cc::run_guest(bytes, ro);
  // Only a refusal is printed here. A fault's report has already reached standard error through
  // print_diagnostics, and printing r.fault as well would repeat it.
  if (r.end == tavik_cc::GuestRun::End::kRefused) std::fprintf(stderr, "tavik-cc: %s\n", r.fault.c_str());
  if (cycles) {
    std::fprintf(stderr, "cycles: %llu instructions: %llu diagnostics: %llu\n",
                 static_cast<unsigned long long>(r.cycles), static_cast<unsigned long long>(r.instructions),
                 static_cast<unsigned long long>(r.diagnostic_count));
  }
  return r.exit_code();
}

int main(int argc, char** argv) {
  // Checked before any other parsing, and only as the first argument; anywhere else --run is
  // caught further down and answered with a usage error.
  if (argc >= 2 && std::strcmp(argv[1], "--run") == 0) return run_image(argc, argv);
  tavik_cc::BuildOptions o;
  std::string out, map, stack_text;
  bool asm_only = false, object_only = false;
  std::vector<std::string> args, undefines;
  // Splits the command line in two: clang's flags are taken out here and the rest goes to the
  // option parser. Among several -O levels the last one wins, while the other flags keep their
  // order.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (passed_to_clang(a)) {
      if (a.rfind("-O", 0) == 0) o.optimize = a;
      else o.cflags.push_back(a);
    } else {
      args.push_back(a);
    }
  }
  const auto app = tavik::cli::make_app("tavik-cc", kDescription, kUsage, kFooter);
  app->add_option("FILE", o.inputs, "C files (.c), our assembly (.s) and objects from -c (.o)");
  app->add_option("-o", out, "the image (default a.pfi; with -S the assembly, default a.s)")->type_name("FILE");
  app->add_option("--map", map, "the image's map of labels and lines, for tavik-dbg")->type_name("FILE");
  app->add_flag("-S", asm_only, "stop at the machine's assembly");
  app->add_flag("-c", object_only,
                "compile one C file to an object (OUT.o, clang's RISC-V object), to give tavik-cc later with other "
                "files; translated when linked");
  app->add_flag("-g", o.debug, "C lines in the map and as comments in -S");
  tavik::cli::add_repeatable(*app, "-I", o.include_dirs, "a folder to search for #include (and .include) files")
      ->type_name("DIR");
  tavik::cli::add_repeatable(*app, "-D", o.defines, "define a macro")->type_name("NAME[=VALUE]");
  tavik::cli::add_repeatable(*app, "-U", undefines, "undefine a macro")->type_name("NAME");
  app->add_option("--stack-size", stack_text, "bytes kept for the stack under the heap (default 32768)")
      ->type_name("N");
  bool run = false;
  app->add_flag("--run", run, "run a built image headless (first on the command line; see below)");
  const tavik::cli::Parsed parsed = tavik::cli::parse(*app, args);
  if (!parsed.go_on) return parsed.status;
  if (const std::string extra = tavik::cli::first_extra(*app); !extra.empty())
    return tavik::cli::usage_error(*app, "unknown option '" + extra + "'");
  if (run) return tavik::cli::usage_error(*app, "--run comes first: tavik-cc --run IMAGE.pfi");
  // BuildOptions has no list for undefined macros, so each name becomes a -U flag behind the flags
  // already collected for clang.
  for (const std::string& name : undefines) o.cflags.push_back("-U" + name);
  std::string why;
  uint64_t stack_size = 0;
  if (!stack_text.empty()) {
    // The upper limit of UINT32_MAX is what makes the narrowing cast below lossless. Without the
    // option, BuildOptions' own 0x8000 (32768 bytes) stays.
    if (!tavik::read_unsigned(stack_text, 0, UINT32_MAX, tavik::kCStyle, stack_size, why))
      return tavik::cli::usage_error(*app, "--stack-size takes a number of bytes: " + why);
    o.stack_size = static_cast<uint32_t>(stack_size);
  }
  // Comes before the tool search so that a usage mistake is reported even where no tools are
  // installed. The naming code for -c also relies on it when it takes inputs[0].
  if (o.inputs.empty()) return tavik::cli::usage_error(*app, "no input files");
  tavik_cc::Toolchain tc;
  std::string err;
  if (!tavik_cc::find_toolchain(tc, err)) {
    std::fputs(err.c_str(), stderr);
    return 2;
  }
  if (object_only) {
    if (out.empty()) {
      const std::string& in = o.inputs[0];
      const size_t dot = in.rfind('.'), slash = in.rfind('/');
      // Drops the folder and the last extension: "src/part.v2.c" has its slash at 3 and dot at 11,
      // so 7 characters from 4 give "part.v2.o". A dot before the slash belongs to a folder, so
      // "lib.d/util" gives "util.o". The object therefore lands in the current folder.
      out = in.substr(slash == std::string::npos ? 0 : slash + 1,
                      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string::npos
                                                                                              : dot - (slash == std::string::npos ? 0 : slash + 1)) + ".o";
    }
    o.object_out = out;
  }
  const tavik_cc::BuildResult r = tavik_cc::build(tc, o, asm_only);
  // With -c the object's path went to build() in object_out, so there is no image, assembly or map
  // to write here.
  if (object_only) {
    std::fputs(r.messages.c_str(), stderr);
    return r.ok ? 0 : 1;
  }
  // Printed on success too, since clang's warnings arrive in the same text.
  std::fputs(r.messages.c_str(), stderr);
  if (!r.ok) return 1;
  std::vector<tavik::OutputFile> files;
  if (asm_only) {
    files.push_back({out.empty() ? "a.s" : out, r.assembly});
  } else {
    // The image is binary; building the string from iterators keeps its zero bytes, where a C
    // string would end at the first one.
    files.push_back({out.empty() ? "a.pfi" : out, std::string(r.image.begin(), r.image.end())});
    if (!map.empty()) files.push_back({map, r.map});
  }
  if (!tavik::write_files(files, err)) {
    std::fprintf(stderr, "tavik-cc: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
