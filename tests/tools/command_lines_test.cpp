// Every tool's command line is read the same way (tools/common/cli.h): --help
// names each option and exits 0; an unknown option is one line "tool: ..." on
// standard error and exit status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"

namespace tavik {

namespace {

// Both loops over the table start a tool from the build tree and hold its output against these
// strings, so a change to a tool's help or error wording has to be made in its row too.
struct Tool {
  const char* name;
  bool always_built;  // a dependency of these tests; the others are checked where built
  // Each entry is searched for as a plain substring of the help text, so it can be an option, a
  // subcommand or an operand name such as IMAGE, and "-q,--quiet" must appear with exactly that
  // punctuation.
  std::vector<const char*> options;
  const char* unknown_message;  // the first line for "--frobnicate"
};

const std::vector<Tool>& tools() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for every test.
  static const std::vector<Tool> kTools = {
      {"tavik-run", true,
       {"--core", "--frames", "--option", "--screenshot", "--screenshot-every", "--scale", "--wav", "--save",
        "--save-fresh", "--input", "--hash", "-q,--quiet", "--no-fault-status"},
       "tavik-run: unknown option '--frobnicate'"},
      {"tavik-as", true,
       {"-o", "--map", "-l", "-I", "--raw", "--origin", "--disasm-syntax"},
       "tavik-as: unexpected argument '--frobnicate'"},
      {"tavik-dbg", true, {"--map", "-x", "--batch", "--clock", "--run"}, "tavik-dbg: unknown option '--frobnicate'"},
      {"tavik-cc", true,
       {"-o", "--map", "-S", "-c", "-g", "-I", "-D", "-U", "--stack-size", "--run", "-O2", "-std="},
       "tavik-cc: unknown option '--frobnicate'"},
#if TAVIK_HAVE_CONV
      {"tavik-conv", true,
       {"picture", "sound", "-o", "--layout", "--mask", "--block", "--volume", "--asm", "--label"},
       "tavik-conv: unknown subcommand '--frobnicate' (picture or sound)"},
#endif
      {"tavik-isadoc", false, {"--check", "SOURCE_DIR"}, "tavik-isadoc: unknown option '--frobnicate'"},
      {"tavik-frames", false, {"IMAGE", "FRAMES", "--input", "--from"}, "tavik-frames: unknown option '--frobnicate'"},
      {"tavik-frame-scan", false, {"--frames", "--top"}, "tavik-frame-scan: unknown option '--frobnicate'"},
  };
  return kTools;
}

// A missing tool gives false either way, and the callers then skip its row instead of running a
// program that is not there. EXPECT_TRUE records a failure only for an always_built tool and does
// not stop the loop, so the remaining rows are still checked.
bool built(const Tool& t) {
  const bool there = std::filesystem::exists(build_path(t.name));
  EXPECT_TRUE(there || !t.always_built) << t.name << " is not built";
  return there;
}

TEST(CommandLines, HelpNamesEachOptionAndExitsZero) {
  for (const Tool& t : tools()) {
    if (!built(t)) continue;
    // CommandResult mixes both output streams, so standard error is dropped inside the subshell:
    // help printed there would leave the output empty and fail the checks below.
    const CommandResult r = run_command("( " + shell_quote(build_path(t.name)) + " --help 2>/dev/null )");
    EXPECT_EQ(r.exit_code, 0) << t.name << "\n" << r.output;
    // The description first, then the usage lines.
    EXPECT_EQ(r.output.rfind(std::string(t.name) + ": ", 0), 0u) << t.name << "\n" << r.output;
    EXPECT_NE(r.output.find(std::string("usage: ") + t.name), std::string::npos) << t.name << "\n" << r.output;
    for (const char* option : t.options) {
      EXPECT_NE(r.output.find(option), std::string::npos) << t.name << " --help does not name " << option;
    }
  }
}

#if TAVIK_HAVE_CONV
// A subcommand's --help: its own options.
TEST(CommandLines, ASubcommandsHelpNamesItsOptions) {
  const CommandResult r = run_command("( " + shell_quote(build_path("tavik-conv")) + " picture --help 2>/dev/null )");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("--layout"), std::string::npos) << r.output;
  // Help that listed the options of both subcommands would still pass the --layout check; this one
  // catches it.
  EXPECT_EQ(r.output.find("scale the samples"), std::string::npos) << r.output;  // sound's --volume
}
#endif

// Each tool runs twice, once per stream. In the first run the order of redirections matters: 2>&1
// points standard error at the captured output before >/dev/null discards standard output;
// swapped, both would be lost.
TEST(CommandLines, AnUnknownOptionIsOneLineAndStatusTwo) {
  for (const Tool& t : tools()) {
    if (!built(t)) continue;
    // Standard error alone: nothing goes to standard output.
    const CommandResult r =
        run_command("( " + shell_quote(build_path(t.name)) + " --frobnicate x 2>&1 >/dev/null </dev/null )");
    EXPECT_EQ(r.exit_code, 2) << t.name << "\n" << r.output;
    // Compares the text before the first newline; without a newline, find gives npos and substr
    // keeps the whole output.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), t.unknown_message) << t.name << "\n" << r.output;
    const CommandResult out = run_command("( " + shell_quote(build_path(t.name)) + " --frobnicate x 2>/dev/null )");
    EXPECT_EQ(out.output, "") << t.name;
  }
}

// A value the option needs but does not get says which option.
TEST(CommandLines, AMissingValueNamesItsOption) {
  // No x.pfi, x.s or x.c is created here, so the expected line appears only if the option is
  // refused before a complaint about the file. --screenshot-every takes two values, hence the case
  // that supplies just one.
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"tavik-run x.pfi --frames", "tavik-run: --frames needs a value"},
      {"tavik-run x.pfi --screenshot-every 3", "tavik-run: --screenshot-every needs a frame count and a file prefix"},
      {"tavik-as x.s -o", "tavik-as: -o needs a value"},
      {"tavik-dbg x.pfi --map", "tavik-dbg: --map needs a value"},
      {"tavik-cc x.c --stack-size", "tavik-cc: --stack-size needs a value"},
  };
  for (const auto& c : cases) {
    // The command is appended as it stands so that the shell splits off its arguments, which
    // relies on build_path("") ending in a separator.
    const CommandResult r = run_command(build_path("") + c.command + " </dev/null");
    EXPECT_EQ(r.exit_code, 2) << c.command << "\n" << r.output;
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.message) << c.command << "\n" << r.output;
  }
}

// Numbers the tools once misread: garbage after digits, values that wrapped
// or threw.
TEST(CommandLines, NumbersOutOfRangeOrWithTrailingTextAreRefused) {
  // Several values sit just past a limit: 17 is one above 16, and 0x100000000 equals 4294967296,
  // one above the 32-bit maximum, which would become 0 if cut to 32 bits. A parser that stops at
  // the first non-digit would take 12abc as 12.
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"tavik-cc --run x.pfi --frames 12abc", "tavik-cc: --frames takes a whole number: '12abc' is not a number"},
      {"tavik-cc x.c --stack-size 0x100000000",
       "tavik-cc: --stack-size takes a number of bytes: '0x100000000' is above 4294967295"},
      {"tavik-cc x.c --stack-size lots", "tavik-cc: --stack-size takes a number of bytes: 'lots' is not a number"},
      {"tavik-run x.pfi --frames +5", "tavik-run: --frames takes a whole number, not '+5'"},
      {"tavik-run x.pfi --scale 17", "tavik-run: --scale takes a whole number from 1 to 16, not '17'"},
      {"tavik-as x.s --raw --origin 0x100000000", "tavik-as: bad origin '0x100000000'"},
      {"tavik-dbg x.pfi --run 4294967296", "tavik-dbg: --run takes a number of frames from 1 to 4294967295, not "
                                           "'4294967296'"},
  };
  for (const auto& c : cases) {
    const CommandResult r = run_command(build_path("") + c.command + " </dev/null");
    EXPECT_EQ(r.exit_code, 2) << c.command << "\n" << r.output;
    // The message repeats the argument as typed, so the hexadecimal cases expect 0x100000000 and
    // not its decimal form.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.message) << c.command << "\n" << r.output;
  }
}

}  // namespace

}  // namespace tavik
