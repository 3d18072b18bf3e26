/*
 * Drives external tools and in-process stages that turn C and assembly inputs into a flash image
 * and its map. find_toolchain has to fill the Toolchain first; build then compiles, links, reads
 * the linked ELF back, translates it to assembly, adds the assembly files as includes and
 * assembles the whole. The external tools run one after another through run(), sharing one capture
 * file in a temporary folder that is removed when build returns. Messages pile up in the result
 * from stage to stage, and a stage that fails returns early with ok still false.
 */
#include "tools/cc/build.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tools/as/assembler.h"
#include "tools/cc/debug_info.h"
#include "tools/cc/elf.h"
#include "tools/cc/translate.h"
#include "tools/common/files.h"

// POSIX leaves this declaration to the program. Inside a namespace it would name another variable,
// so it stays out here; run() hands it to posix_spawn so the tools inherit the caller's
// environment.
extern char** environ;  // the C library's, global

namespace tavik {

namespace tavik_cc {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInstallHint =
    "install the C toolchain with `scripts/setup c`, or on Debian 12: apt-get install clang-19 "
    "lld-19 llvm-19 picolibc-riscv64-unknown-elf gcc-riscv64-unknown-elf";

// `name` found in PATH (or a path as it is), "" when missing.
std::string which(const std::string& name) {
  // A name with a slash skips the PATH search, as in a shell, so a relative one counts from the
  // working directory.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(ss, dir, ':');) {
    // An empty PATH element means the current directory: "/usr/bin::/bin" tries "./name" between
    // the other two.
    const std::string p = (dir.empty() ? "." : dir) + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// A variable that is set and not empty decides alone: when what it names cannot be found the
// result is "", with no fallback to `names`. Otherwise the first name found in PATH wins, so the
// order of the list is the order of preference.
std::string first_of(const char* env, std::initializer_list<const char*> names) {
  if (const char* e = std::getenv(env); e && *e) return which(e);
  for (const char* n : names) {
    if (std::string p = which(n); !p.empty()) return p;
  }
  return "";
}

struct Run {
  // The default already means failure, so callers need only compare with 0.
  int status = -1;     // exit status, -1 when it could not start or died
  std::string output;  // standard output and error together
};

// Starts args[0] and waits until it ends. posix_spawn does not search PATH, so args[0] must be a
// path such as which() returns. The capture file is truncated by each call, so two runs must not
// overlap on the same one.
Run run(const std::vector<std::string>& args, const std::string& capture) {
  Run r;
  std::vector<char*> argv;
  // argv only points into the strings of `args`, which outlive the call; the cast is there because
  // posix_spawn takes non-const pointers.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: standard output is opened first, then standard
  // error becomes a duplicate of it. Sharing one open file keeps the two streams in the order they
  // were written.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid;
  const int e = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself, so `e` is what gets formatted, not errno.
  if (e != 0) {
    r.output = fmt::format("cannot run {}: {}\n", args[0], std::strerror(e));
    return r;
  }
  int st = 0;
  // A signal may interrupt the wait before the child has ended; waiting again is what gets its
  // real status.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  std::string err;
  tavik::read_text_file(capture, uint64_t{64} << 20, r.output, err);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Owns a fresh folder for the length of its scope. path() is empty when the folder could not be
// made, which the user of the object has to check before building file names from it.
class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "tavik-cc-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so it needs a writable string, and `t` holds the real
    // name only after the call.
    if (mkdtemp(t.data())) path_ = t;
  }
  ~TempDir() {
    // With an error_code a failed removal is reported there and ignored, instead of throwing a
    // filesystem error out of a destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The extension keeps its dot and its case: "a/b.c" gives ".c", and ".S" differs from ".s".
std::string ext_of(const std::string& p) { return fs::path(p).extension().string(); }

// The names of the run time's lib/ files ending in `ext`, sorted.
std::vector<std::string> runtime_files(const std::string& runtime, const std::string& ext) {
  std::vector<std::string> names;
  std::error_code ec;
  // When the lib folder is missing, `ec` is set and the iterator equals the end, so the result is
  // an empty list rather than an exception.
  for (const auto& d : fs::directory_iterator(runtime + "/lib", ec)) {
    if (d.path().extension() == ext) names.push_back(d.path().filename().string());
  }
  // Directory order is unspecified; sorting keeps the link order and the order of the includes the
  // same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// The map's var and field lines: the variables of the linked program, their
// types from llvm-dwarfdump when it is there.
std::string variables_for_map(const Toolchain& tc, const Elf& elf, const std::string& elf_path,
                              const std::string& capture) {
  // Stays empty when the tool is absent or fails. The variables are then still listed from the
  // symbol table, only without types.
  std::string dump;
  if (!tc.dwarfdump.empty()) {
    Run r = run({tc.dwarfdump, "--debug-info", elf_path}, capture);
    if (r.status == 0) dump = std::move(r.output);
  }
  return variable_map_lines(elf, dump);
}

}  // namespace

// Looks for everything before reporting, so one message names all that is missing. addr2line and
// dwarfdump may stay empty without an error: the code that uses them checks for that.
bool find_toolchain(Toolchain& tc, std::string& error) {
  tc.clang = first_of("TAVIK_CLANG", {"clang-19"});
  tc.lld = first_of("TAVIK_LLD", {"ld.lld-19"});
  tc.addr2line = first_of("TAVIK_ADDR2LINE", {"llvm-addr2line-19", "llvm-addr2line"});
  tc.dwarfdump = first_of("TAVIK_DWARFDUMP", {"llvm-dwarfdump-19", "llvm-dwarfdump"});
  const std::string pico = "/usr/lib/picolibc/riscv64-unknown-elf";
  tc.picolibc = pico + "/lib/rv32em/ilp32e";
  tc.picolibc_include = pico + "/include";
  tc.libgcc.clear();
  std::error_code ec;
  // Each subfolder is tried for an rv32em/ilp32e library; with several matches the last one in
  // directory order is kept.
  for (const auto& d : fs::directory_iterator("/usr/lib/gcc/riscv64-unknown-elf", ec)) {
    const fs::path p = d.path() / "rv32em/ilp32e/libgcc.a";
    if (fs::exists(p, ec)) tc.libgcc = p.string();
  }
  if (const char* r = std::getenv("TAVIK_CC_RUNTIME"); r && *r) {
    tc.runtime = r;
  } else {
    tc.runtime = TAVIK_CC_RUNTIME_DIR;
  }
  std::vector<std::string> missing;
  if (tc.clang.empty()) missing.push_back("clang-19");
  if (tc.lld.empty()) missing.push_back("ld.lld-19 (lld-19)");
  if (!fs::exists(tc.picolibc + "/libc.a", ec)) missing.push_back("picolibc for rv32em (picolibc-riscv64-unknown-elf)");
  if (tc.libgcc.empty()) missing.push_back("libgcc for rv32em (gcc-riscv64-unknown-elf)");
  if (!fs::exists(tc.runtime + "/tavik.ld", ec)) missing.push_back("the C run time (" + tc.runtime + "/tavik.ld; set TAVIK_CC_RUNTIME)");
  if (missing.empty()) return true;
  error = "tavik-cc: missing ";
  for (size_t i = 0; i < missing.size(); ++i) error += (i ? ", " : "") + missing[i];
  error += fmt::format("\n  {}\n", kInstallHint);
  return false;
}

// Stages run in a fixed order because each reads what the one before it wrote. The C inputs are
// all compiled before a failure among them stops the build; the run time's compilation, the link
// and the later stages stop at their first failure.
BuildResult build(const Toolchain& tc, const BuildOptions& o, bool stop_at_assembly) {
  BuildResult res;
  TempDir tmp;
  if (tmp.path().empty()) {
    res.messages = "tavik-cc: cannot make a temporary folder\n";
    return res;
  }
  const std::string capture = tmp.path() + "/out.txt";
  std::vector<std::string> objects, asm_files;
  // The common front of every clang command. Separate sections per function and variable let the
  // linker's --gc-sections drop them one by one. -nostdlibinc leaves out the system's C headers
  // but keeps clang's own, so the C library's headers come from picolibc.
  std::vector<std::string> cc = {tc.clang, "--target=riscv32", "-march=rv32em", "-mabi=ilp32e",
                                 "-mno-relax", "-ffunction-sections", "-fdata-sections",
                                 "-fno-common", "-nostdlibinc", "-isystem", tc.picolibc_include,
                                 "-I", tc.runtime, "-g", o.optimize, "-c"};
  for (const std::string& d : o.include_dirs) cc.insert(cc.end(), {"-I", d});
  for (const std::string& d : o.defines) cc.push_back("-D" + d);
  // These follow the built-in flags, so where clang lets the last of several options win, the
  // user's does.
  for (const std::string& f : o.cflags) cc.push_back(f);
  std::vector<std::string> sources;
  for (const std::string& in : o.inputs) {
    const std::string e = ext_of(in);
    // Assembly inputs never reach clang: they are included into the translated program later. An
    // input with an unknown extension is taken as C.
    if (e == ".s" || e == ".S" || e == ".asm") {
      asm_files.push_back(in);
    } else if (e == ".o") {
      objects.push_back(in);  // from tavik-cc -c: clang's object, linked as it is
    } else {
      sources.push_back(in);
    }
  }
  if (!o.object_out.empty()) {
    // -c: one C file to clang's object (RISC-V code; translated when linked)
    if (sources.size() != 1 || !asm_files.empty() || !objects.empty()) {
      res.messages = "tavik-cc: -c takes one C file\n";
      return res;
    }
    std::vector<std::string> args = cc;
    // The object goes straight to the path asked for, since the temporary folder is gone once this
    // function returns.
    args.insert(args.end(), {sources[0], "-o", o.object_out});
    Run r = run(args, capture);
    res.messages += r.output;
    res.ok = r.status == 0;
    return res;
  }
  // The run time's objects are the same for every program: compiled once
  // (at -O2) and kept in the user's cache, named by what they are built from.
  // The run time's C library (lib/*.c: tavik.h's API) comes with them;
  // --gc-sections keeps only what the program uses.
  std::vector<std::string> runtime_c = {"tavik_crt.c", "tavik_atomic.c"};
  for (const std::string& f : runtime_files(tc.runtime, ".c")) runtime_c.push_back("lib/" + f);
  for (const std::string& name : runtime_c) {
    const std::string src = tc.runtime + "/" + name;
    std::string text, err;
    tavik::read_text_file(src, uint64_t{1} << 20, text, err);
    std::string header, part;
    // The headers' text becomes part of the cache key below, so editing either of them leads to
    // newly compiled objects.
    for (const char* h : {"/tavik.h", "/tavik_io.h"}) {
      part.clear();
      tavik::read_text_file(tc.runtime + h, uint64_t{1} << 20, part, err);
      header += part;
    }
    std::vector<std::string> args = cc;
    for (std::string& a : args) {
      // With this replacement a build at -O0 and one at -O2 share the same cached objects. The
      // user's other flags stay in `args`, and so in the key.
      if (a == o.optimize) a = "-O2";
    }
    std::string key = text + header + tc.picolibc_include;
    for (const std::string& a : args) key += "\n" + a;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CACHE_HOME comes first, then .cache under HOME. With neither set `cache` is empty, and
    // the objects are compiled for each build without being kept.
    const std::string cache =
        xdg && *xdg ? std::string(xdg) + "/tavik-cc" : home && *home ? std::string(home) + "/.cache/tavik-cc" : "";
    // A change of source, headers or flags changes the hash and so the file name, giving names
    // like tavik_crt-<16 hex digits>.o. Objects under earlier names are left where they are.
    const std::string cached = fmt::format("{}/{}-{:016x}.o", cache, fs::path(name).stem().string(),
                                           std::hash<std::string>{}(key));
    std::error_code ec;
    if (!cache.empty() && fs::exists(cached, ec)) {
      objects.push_back(cached);
      continue;
    }
    const std::string obj = fmt::format("{}/{}.o", tmp.path(), fs::path(name).stem().string());
    args.insert(args.end(), {src, "-o", obj});
    Run r = run(args, capture);
    res.messages += r.output;
    if (r.status != 0) return res;
    objects.push_back(obj);
    if (!cache.empty()) {
      fs::create_directories(cache, ec);
      // The copy is made under a name with the process id and then renamed within the same folder,
      // so a build running at the same time sees no file or a whole one, not half of it. A failure
      // here costs only the caching, because `objects` already holds the temporary path.
      const std::string part = cached + fmt::format(".{}", getpid());
      fs::copy_file(obj, part, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::rename(part, cached, ec);
      if (ec) fs::remove(part, ec);
    }
  }
  bool failed = false;
  for (size_t i = 0; i < sources.size(); ++i) {
    // Numbered rather than named after the source, so a/x.c and b/x.c do not overwrite each
    // other's object.
    const std::string obj = fmt::format("{}/{}.o", tmp.path(), i);
    std::vector<std::string> args = cc;
    args.insert(args.end(), {sources[i], "-o", obj});
    Run r = run(args, capture);
    res.messages += r.output;
    // The loop goes on after a failure so that the messages of all C files are shown at once.
    if (r.status != 0) failed = true;
    objects.push_back(obj);
  }
  if (failed) return res;
  const std::string elf_path = tmp.path() + "/prog.elf";
  // Names defined only in assembly files are unknown to the linker, hence
  // --unresolved-symbols=ignore-all; names that nobody defines come up when the program is
  // assembled. --emit-relocs keeps the relocations in the linked file. The default stack size is
  // passed as __stack_size=0x8000.
  std::vector<std::string> ld = {tc.lld, "-m", "elf32lriscv", "--emit-relocs", "--no-relax",
                                 "--gc-sections", "--unresolved-symbols=ignore-all",
                                 "-T", tc.runtime + "/tavik.ld",
                                 "--defsym", fmt::format("__stack_size=0x{:X}", o.stack_size),
                                 "-o", elf_path};
  // C functions our assembly uses must survive --gc-sections.
  {
    // Captures the name after a call, a jump, a data word or a register load: "call draw" gives
    // draw, "ld.w %r4, counter" gives counter. A match inside a comment does little harm: it may
    // keep a function without need, and an unknown name is no link error.
    std::regex use(R"((?:call|jp|jr[a-z]*|\.word|\.long|li\s+%r\d+,|ld\.w\s+%r\d+,)\s*([A-Za-z_$][\w$]*))");
    std::set<std::string> names;
    for (const std::string& f : asm_files) {
      std::string text, err;
      if (!tavik::read_text_file(f, uint64_t{16} << 20, text, err)) continue;
      for (std::sregex_iterator it(text.begin(), text.end(), use), end; it != end; ++it) names.insert((*it)[1]);
    }
    // -u makes the name an undefined reference, which both pulls its definition out of a library
    // and roots it against --gc-sections.
    for (const std::string& n : names) ld.insert(ld.end(), {"-u", n});
  }
  ld.insert(ld.end(), objects.begin(), objects.end());
  // The group is searched again until no new name is resolved, so the two libraries may use each
  // other's functions.
  ld.insert(ld.end(), {"--start-group", tc.picolibc + "/libc.a", tc.libgcc,
                       "--end-group"});
  {
    Run r = run(ld, capture);
    res.messages += r.output;
    if (r.status != 0) return res;
  }
  // Copied before the ELF is read or translated, so the file is there to look at even when a later
  // stage fails. A failed copy is ignored.
  if (const char* keep = std::getenv("TAVIK_CC_KEEP_ELF"); keep && *keep) {
    std::error_code ec;
    fs::copy_file(elf_path, keep, fs::copy_options::overwrite_existing, ec);
  }
  std::vector<uint8_t> bytes;
  std::string err;
  if (!tavik::read_file(elf_path, uint64_t{256} << 20, bytes, err)) {
    res.messages += "tavik-cc: cannot read the linked program: " + err + "\n";
    return res;
  }
  Elf elf;
  if (!read_elf(std::move(bytes), elf, err)) {
    res.messages += "tavik-cc: the linked program: " + err + "\n";
    return res;
  }
  // C lines of code addresses, asked of llvm-addr2line in one run.
  std::map<uint32_t, std::string> lines;
  // Answers are matched to addresses by order alone, one line for each address, so the output must
  // be read in step with the list. Results add to `lines`, which source_line below reads by
  // reference.
  auto ask_lines = [&](const std::vector<uint32_t>& addresses) {
    if (tc.addr2line.empty() || addresses.empty()) return;
    std::vector<std::string> args = {tc.addr2line, "-e", elf_path};
    for (uint32_t a : addresses) args.push_back(fmt::format("0x{:X}", a));
    Run r = run(args, capture);
    std::stringstream ss(r.output);
    std::string line;
    for (uint32_t a : addresses) {
      // The tool's own warnings (about the debug information of code
      // --gc-sections removed) come in the same stream: not an answer.
      bool got = false;
      while ((got = static_cast<bool>(std::getline(ss, line))) && line.rfind("warning: ", 0) == 0) {
      }
      // Output that ends early leaves the remaining addresses without a line.
      if (!got) break;
      if (line.rfind("??", 0) == 0) continue;
      if (auto p = line.find(" (discriminator"); p != std::string::npos) line.resize(p);
      lines[a] = line;
    }
  };
  TranslateOptions topt;
  if (o.debug && !tc.addr2line.empty()) {
    std::vector<uint32_t> all;
    for (const ElfSection& s : elf.sections) {
      if (!s.alloc() || !s.exec()) continue;
      // rv32em has no compressed instructions, so code addresses step by 4: a section of 12 bytes
      // at 0x100 asks for 0x100, 0x104 and 0x108.
      for (uint32_t a = s.addr; a < s.addr + s.size; a += 4) all.push_back(a);
    }
    ask_lines(all);
    topt.line_comments = true;
  }
  topt.source_line = [&](uint32_t a) -> std::string {
    auto it = lines.find(a);
    return it == lines.end() ? "" : it->second;
  };
  TranslateResult t = translate(elf, topt);
  if (!t.ok()) {
    // Name the C lines: ask for the addresses the errors name.
    if (!o.debug) {
      std::vector<uint32_t> addresses;
      std::regex at(R"(\(0x([0-9A-F]+)\)$)");
      for (const std::string& e : t.errors) {
        std::smatch m;
        if (std::regex_search(e, m, at)) addresses.push_back(std::stoul(m[1], nullptr, 16));
      }
      ask_lines(addresses);
      t = translate(elf, topt);
    }
    for (const std::string& e : t.errors) res.messages += e + "\n";
    return res;
  }
  std::string text = t.assembly;
  // The run time's assembly (lib/*.s) goes in when the C program uses a
  // label it defines.
  for (const std::string& f : runtime_files(tc.runtime, ".s")) {
    const std::string path = tc.runtime + "/lib/" + f;
    std::string src, err;
    if (!tavik::read_text_file(path, uint64_t{1} << 20, src, err)) continue;
    // The labels it defines: a name at the start of a line, then a colon.
    bool used = false;
    std::istringstream lines(src);
    for (std::string line; !used && std::getline(lines, line);) {
      size_t n = 0;
      auto name_char = [](char ch, bool first) {
        return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_' ||
               (!first && (std::isdigit(static_cast<unsigned char>(ch)) || ch == '$'));
      };
      while (n < line.size() && name_char(line[n], n == 0)) ++n;
      // "memcpy:" at the start of a line counts. An indented label does not, nor does "1:", as a
      // digit cannot begin a name here. One label the C program refers to is enough to take the
      // file.
      if (n > 0 && n < line.size() && line[n] == ':') used = t.external.count(line.substr(0, n)) != 0;
    }
    // An include, unlike pasted text, keeps the file's own name and line numbers in messages. The
    // absolute path lets the result assemble from any folder.
    if (used) text += fmt::format("\n; the run time's {}\n    .include \"{}\"\n", f, fs::absolute(path).string());
  }
  for (const std::string& f : asm_files) {
    std::string abs = fs::absolute(f).string();
    text += fmt::format("\n; {}\n    .include \"{}\"\n", f, abs);
  }
  res.assembly = text;
  if (stop_at_assembly) {
    res.ok = true;
    return res;
  }
  tavik_as::Options aopt;
  aopt.include_dirs = o.include_dirs;
  // The parent of the run time folder, so with a run time in samples/c, "lib/..." is looked for
  // under samples.
  aopt.include_dirs.push_back(fs::path(tc.runtime).parent_path().string());  // lib/...
  aopt.file_name = "program.s";
  tavik_as::Program p = tavik_as::assemble_image(text, "", aopt);
  if (!p.ok()) {
    // An undefined name is the C program's: name the functions that use it.
    std::regex undefined(R"(undefined (?:symbol|label) '([^']+)')");
    std::set<std::string> named;
    for (const tavik_as::Error& e : p.errors) {
      std::smatch m;
      if (std::regex_search(e.message, m, undefined)) {
        const std::string name = m[1];
        // Each undefined name is reported once, however many errors the assembler gives for it.
        if (!named.insert(name).second) continue;
        std::string users;
        for (const auto& [sym, fns] : t.external) {
          if (sym == name) {
            for (const std::string& fn : fns) users += (users.empty() ? "" : ", ") + fn;
          }
        }
        // Where it is first used, as file:line when the C line is known.
        std::string where = "tavik-cc";
        if (auto it = t.external_first_use.find(name); it != t.external_first_use.end()) {
          // Without -g the address has probably not been looked up yet, so it is asked for now,
          // one run of the tool for each name.
          if (!lines.count(it->second)) ask_lines({it->second});
          if (auto l = lines.find(it->second); l != lines.end()) where = l->second;
        }
        res.messages += fmt::format("{}: error: undefined symbol '{}'{}\n", where, name,
                                    users.empty() ? "" : " (used by " + users + ")");
      } else {
        res.messages += (e.file.empty() ? "program.s" : e.file) + fmt::format(":{}: {}\n", e.line, e.message);
      }
    }
    return res;
  }
  // The translation must satisfy every rule the assembler checks: a warning
  // about generated code is a fault of the translator, shown as such.
  for (const tavik_as::Error& w : p.warnings) {
    res.messages += (w.file.empty() ? "program.s" : w.file) +
                    fmt::format(":{}: warning: {} (in the translated program)\n", w.line, w.message);
  }
  try {
    res.image = tavik_as::make_pfi(p);
  } catch (const std::out_of_range&) {
    const size_t size = p.image.size();
    res.messages += fmt::format(
        "tavik-cc: error: the program takes {} bytes of flash, {} more than the 2 MiB the flash holds\n",
        size, size > (2u << 20) ? size - (2u << 20) : 0);
    return res;
  } catch (const std::exception& e) {
    res.messages += fmt::format("tavik-cc: error: {}\n", e.what());
    return res;
  }
  // The frames of the translated functions, for the debugger's backtraces.
  std::vector<std::pair<int, uint32_t>> own_lines;
  // Must come before the -g block: an empty file name marks a line of the translated program, and
  // that block fills in C names and numbers.
  for (const tavik_as::SourceLine& l : p.lines) {
    if (l.file.empty()) own_lines.emplace_back(l.line, l.address);
  }
  const std::string frame_lines = frame_map_lines(t.frames, own_lines);
  if (o.debug) {
    // The map's lines name the C source where the translation knows it (the
    // "; FILE:LINE" comments above each C line's instructions).
    std::vector<std::string> c_line;  // by assembly line, 1-based
    // A filler for index 0, so that c_line[n] belongs to line n. The loop below adds exactly one
    // entry per line of text, which keeps the two in step.
    c_line.push_back("");
    std::string current;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) {
      if (line.rfind("; /", 0) == 0 || (line.rfind("; ", 0) == 0 && line.find(".c:") != std::string::npos)) {
        current = line.substr(2);
        if (current.size() > 2 && current.compare(current.size() - 2, 2, ":0") == 0) current.clear();
      } else if (!line.empty() && line.back() == ':' && line.find(' ') == std::string::npos &&
                 line.rfind("L_", 0) != 0 && line != "1:") {
        current.clear();  // a function's entry: its first C line comes below
      }
      c_line.push_back(current);
    }
    for (tavik_as::SourceLine& l : p.lines) {
      if (!l.file.empty() || l.line <= 0 || static_cast<size_t>(l.line) >= c_line.size()) continue;
      const std::string& c = c_line[static_cast<size_t>(l.line)];
      const size_t colon = c.rfind(':');
      if (c.empty() || colon == std::string::npos) continue;
      l.file = c.substr(0, colon);
      l.line = std::atoi(c.c_str() + colon + 1);
    }
  }
  // Written after the loop above so that the map carries the C positions; the frame lines were
  // worked out earlier from the assembly positions.
  res.map = tavik_as::map_text(p, "program.s") + frame_lines;
  if (o.debug) res.map += variables_for_map(tc, elf, elf_path, capture);
  res.ok = true;
  return res;
}

}  // namespace tavik_cc

}  // namespace tavik
