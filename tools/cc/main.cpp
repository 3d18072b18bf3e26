// tavik-cc: C (and our assembly) into a .pfi image. See build.h.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/cc/build.h"
#include "tools/cc/run_guest.h"
#include "tools/common/files.h"

namespace {

constexpr const char* kUsage = R"(usage: tavik-cc [options] FILE... -o OUT.pfi
Builds C files (.c) and the machine's assembly (.s) into a flash image.
  -o FILE          the image (default a.pfi; with -S the assembly, default a.s)
  --map FILE       the image's map of labels and lines, for tavik-dbg
  -S               stop at the machine's assembly
  -c               compile one C file to an object (OUT.o, clang's RISC-V object),
                   to give tavik-cc later with other files; translated when linked
  -O0 -O1 -O2 -Os -O3 -Oz   optimisation (default -O2)
  -g               C lines in the map and as comments in -S
  -I DIR           a folder to search for #include (and .include) files
  -D NAME[=VALUE]  define a macro; -U NAME undefines one
  -W...  -std=...  -f...  -m...  passed to clang as they are
  --stack-size N   bytes kept for the stack under the heap (default 32768)
  --help           this text
Running a built image headless (what tavik-dbg IMAGE --run FRAMES does):
  tavik-cc --run IMAGE.pfi [--frames N] [--cycles]
    prints the program's output as it is written and exits with its status:
    124 when N frames (default 600) pass first, 3 after a fault (the report on
    standard error), 1 for an image that is not a C program's. --cycles adds
    a line "cycles: C instructions: I diagnostics: D" on standard error at
    the end (the run then stops at the very instruction of the exit).
Exit status: 0 built, 1 errors in the program, 2 usage or a missing tool.
)";

}  // namespace

int run_image(int argc, char** argv) {
  std::string image;
  uint64_t frames = 600;
  bool cycles = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      frames = std::stoull(argv[++i]);
    } else if (a == "--cycles") {
      cycles = true;
    } else if (image.empty() && a[0] != '-') {
      image = a;
    } else {
      std::fprintf(stderr, "tavik-cc: --run IMAGE [--frames N] [--cycles]\n");
      return 2;
    }
  }
  std::vector<uint8_t> bytes;
  std::string err;
  if (!tavik::read_file(image, uint64_t{64} << 20, bytes, err)) {
    std::fprintf(stderr, "tavik-cc: cannot read '%s': %s\n", image.c_str(), err.c_str());
    return 1;
  }
  tavik_cc::GuestRunOptions ro;
  ro.max_frames = frames;
  ro.exact_end = cycles;
  ro.print_diagnostics = true;
  ro.on_output = [](int stream, std::string_view s) {
    FILE* f = stream == 2 ? stderr : stdout;
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
  };
  const tavik_cc::GuestRun r = tavik_cc::run_guest(bytes, ro);
  if (r.end == tavik_cc::GuestRun::End::kRefused) std::fprintf(stderr, "tavik-cc: %s\n", r.fault.c_str());
  if (cycles) {
    std::fprintf(stderr, "cycles: %llu instructions: %llu diagnostics: %llu\n",
                 static_cast<unsigned long long>(r.cycles), static_cast<unsigned long long>(r.instructions),
                 static_cast<unsigned long long>(r.diagnostic_count));
  }
  return r.exit_code();
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--run") == 0) return run_image(argc, argv);
  tavik_cc::BuildOptions o;
  std::string out, map;
  bool asm_only = false, object_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tavik-cc: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o") {
      out = value("-o");
    } else if (a == "--map") {
      map = value("--map");
    } else if (a == "-S") {
      asm_only = true;
    } else if (a == "-c") {
      object_only = true;
    } else if (a == "-g") {
      o.debug = true;
    } else if (a == "-O0" || a == "-O1" || a == "-O2" || a == "-O3" || a == "-Os" || a == "-Oz") {
      o.optimize = a;
    } else if (a == "-I") {
      o.include_dirs.push_back(value("-I"));
    } else if (a.rfind("-I", 0) == 0) {
      o.include_dirs.push_back(a.substr(2));
    } else if (a == "-D") {
      o.defines.push_back(value("-D"));
    } else if (a.rfind("-D", 0) == 0) {
      o.defines.push_back(a.substr(2));
    } else if (a == "-U") {
      o.cflags.push_back("-U" + value("-U"));
    } else if (a == "--stack-size") {
      o.stack_size = static_cast<uint32_t>(std::stoul(value("--stack-size"), nullptr, 0));
    } else if (a.rfind("-W", 0) == 0 || a.rfind("-std=", 0) == 0 || a.rfind("-f", 0) == 0 ||
               a.rfind("-m", 0) == 0 || a == "-w" || a.rfind("-U", 0) == 0) {
      o.cflags.push_back(a);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "tavik-cc: unknown option '%s' (--help lists them)\n", a.c_str());
      return 2;
    } else {
      o.inputs.push_back(a);
    }
  }
  if (o.inputs.empty()) {
    std::fputs("tavik-cc: no input files (--help lists the options)\n", stderr);
    return 2;
  }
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
      out = in.substr(slash == std::string::npos ? 0 : slash + 1,
                      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string::npos
                                                                                              : dot - (slash == std::string::npos ? 0 : slash + 1)) + ".o";
    }
    o.object_out = out;
  }
  const tavik_cc::BuildResult r = tavik_cc::build(tc, o, asm_only);
  if (object_only) {
    std::fputs(r.messages.c_str(), stderr);
    return r.ok ? 0 : 1;
  }
  std::fputs(r.messages.c_str(), stderr);
  if (!r.ok) return 1;
  std::vector<tavik::OutputFile> files;
  if (asm_only) {
    files.push_back({out.empty() ? "a.s" : out, r.assembly});
  } else {
    files.push_back({out.empty() ? "a.pfi" : out, std::string(r.image.begin(), r.image.end())});
    if (!map.empty()) files.push_back({map, r.map});
  }
  if (!tavik::write_files(files, err)) {
    std::fprintf(stderr, "tavik-cc: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
