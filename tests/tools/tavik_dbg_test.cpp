// tavik-dbg and tavik-as --map as scripts use them: the command line, command
// files and standard input, the exit status. The commands themselves are
// tested in-process in tests/dbg.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/command.h"
#include "tools/as/assembler.h"

namespace tavik {

namespace {

// Quoted here because the result is pasted into shell command lines; callers add arguments after a
// space.
std::string tool(const char* name) { return shell_quote(build_path(name)); }

const char kProgram[] =
    "; counts in r1, calls a function that doubles r2\n"
    "start:\n"
    "    li      %r0, 0x1000\n"
    "    ld.w    %sp, %r0\n"
    "    ld.w    %r1, 0\n"
    "    ld.w    %r2, 1\n"
    "loop:\n"
    "    add     %r1, 1\n"
    "    call    double\n"
    "    jp.d    loop\n"
    "    ld.w    %r3, %r1\n"
    "double:\n"
    "    add     %r2, %r2\n"
    "    ret\n";

TEST(TavikAs, WritesTheMap) {
  TempDir dir;
  write_text(dir.file("prog.s"), kProgram);
  // Run inside the directory with a bare prog.s, the name that the map's line records are expected
  // to carry.
  const CommandResult r = run_command("cd " + shell_quote(dir.path) + " && " + tool("tavik-as") +
                                      " prog.s --map prog.map");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto map = read_file(dir.file("prog.map"));
  const std::string text(map.begin(), map.end());
  EXPECT_EQ(text.substr(0, text.find('\n')), "# tavik-as map 1");
  // The addresses follow from two-byte words starting at 0xC00004. li takes three words and the
  // next three instructions one each, so loop is at 0xC00004 + 6 * 2 = 0xC00010. The four words of
  // the loop, delay slot included, put double at 0xC00018.
  EXPECT_NE(text.find("label start 0xC00004\nlabel loop 0xC00010\nlabel double 0xC00018\n"), std::string::npos)
      << text;
  // li is three words, each with the line; the delay slot and ret have theirs.
  EXPECT_NE(text.find("line 0xC00004 prog.s:3\nline 0xC00006 prog.s:3\nline 0xC00008 prog.s:3\n"
                      "line 0xC0000A prog.s:4\n"),
            std::string::npos)
      << text;
  // ret is the second word of double, 0xC00018 + 2.
  EXPECT_NE(text.find("line 0xC0001A prog.s:14\n"), std::string::npos) << text;
}

TEST(TavikDbg, BatchRunsCommandFilesAndStandardInput) {
  TempDir dir;
  write_text(dir.file("prog.s"), kProgram);
  ASSERT_EQ(run_command("cd " + shell_quote(dir.path) + " && " + tool("tavik-as") + " prog.s --map prog.map")
                .exit_code,
            0);
  write_text(dir.file("cmds"), "break prog.s:13\ncontinue\ncontinue\nregs\n");
  const std::string base = tool("tavik-dbg") + " " + shell_quote(dir.file("prog.pfi")) + " --map " +
                           shell_quote(dir.file("prog.map"));
  const CommandResult r = run_command(base + " --batch -x " + shell_quote(dir.file("cmds")));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Breakpoint 1 at 0xC00018 <double> (prog.s:13)"), std::string::npos) << r.output;
  // The source line is shown from the file next to the map.
  EXPECT_NE(r.output.find("   prog.s:13: add     %r2, %r2"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("R 0=00001000  R 1=00000002  R 2=00000002"), std::string::npos) << r.output;

  // Standard input when it is not a terminal; a failed command makes the status 1.
  const CommandResult piped = run_command("printf 'stepi 2\\nbogus\\nregs\\n' | " + base + " --batch");
  EXPECT_EQ(piped.exit_code, 1) << piped.output;
  EXPECT_NE(piped.output.find("error: unknown command 'bogus' (help lists them)"), std::string::npos)
      << piped.output;
  EXPECT_NE(piped.output.find("PC=00C00008"), std::string::npos) << piped.output;  // after the ext of li, and li's next word
}

// Names as the map prints them come back to the debugger: a numeric label of
// an included file (with ':' in it), a scoped label, a constant.
TEST(TavikDbg, TakesTheMapsLocalLabelsAndConstants) {
  TempDir dir;
  write_text(dir.file("lib.inc"), "wait:\n    ld.w    %r1, LIMIT\n1:\n    sub     %r1, 1\n    jrne    1b\n    ret\n");
  write_text(dir.file("prog.s"),
             "LIMIT = 5\nstart:\n    li      %r0, 0x1000\n    ld.w    %sp, %r0\n.again:\n    call    wait\n"
             "    jp      .again\n    .include \"lib.inc\"\n");
  const CommandResult as = run_command("cd " + shell_quote(dir.path) + " && " + tool("tavik-as") +
                                       " prog.s --map prog.map");
  ASSERT_EQ(as.exit_code, 0) << as.output;
  const auto bytes = read_file(dir.file("prog.map"));
  const std::string map(bytes.begin(), bytes.end());
  EXPECT_NE(map.find("label 1@lib.inc:3 "), std::string::npos) << map;
  EXPECT_NE(map.find("label start.again "), std::string::npos) << map;
  EXPECT_NE(map.find("equ LIMIT 5\n"), std::string::npos) << map;
  write_text(dir.file("cmds"), "break 1@lib.inc:3\ncontinue\nbreak start.again\nprint LIMIT\nprint/x $r1\n");
  const CommandResult r = run_command(tool("tavik-dbg") + " " + shell_quote(dir.file("prog.pfi")) + " --map " +
                                      shell_quote(dir.file("prog.map")) + " --batch -x " +
                                      shell_quote(dir.file("cmds")));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Breakpoint 1, "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("lib.inc:4)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Breakpoint 2 at "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("LIMIT = 5\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("$r1 = 0x00000005\n"), std::string::npos) << r.output;
}

// Every way a --batch run ends: its exit status and one line on standard
// error that says why (the first that applies: a fault, a failed command, a
// bare continue that ran out of frames, the program's exit, quit, the end of
// the commands).
TEST(TavikDbg, EveryWayABatchRunEndsHasAStatusAndAReason) {
  TempDir dir;
  // A C program's ending without C: the descriptor names the console at 0x800,
  // whose `exited` word and status the program sets before it halts.
  const char kExits[] =
      "    .org    0xC00004\n    .word   0x43564154\n    .word   0x800\n    .word   done\n"
      "start:\n    li      %r1, 0x800\n    ld.w    %r2, 7\n    ld.w    [%r1+8], %r2\n"
      "    li      %r2, 0x54495845\n    ld.w    [%r1+4], %r2\ndone:\n    halt\n    jp      done\n";
  const struct Program {
    const char* name;
    const char* source;
  } programs[] = {{"loops", kProgram},
                  {"faults", "start:\n    ld.w    %r1, 7\n    .half   0xE000\n"},
                  {"exits", kExits}};
  for (const Program& p : programs) {
    write_text(dir.file(std::string(p.name) + ".s"), p.source);
    ASSERT_EQ(run_command(tool("tavik-as") + " " + shell_quote(dir.file(std::string(p.name) + ".s"))).exit_code, 0);
  }
  struct Case {
    const char* program;
    const char* commands;
    int status;
    const char* reason;   // the last line
    const char* output;   // and a part of what came before
  };
  const Case cases[] = {
      {"loops", "step 3\nregs", 0, "the end of the commands (exit status 0)", "  flags: "},
      {"loops", "step\nquit\nbogus", 0, "quit (exit status 0)", "(tavik-dbg) quit"},
      {"loops", "bogus\nstep 2\nx/1w nowhere", 1, "a command failed: bogus (exit status 1)",
       "error: unknown command 'bogus' (help lists them)"},
      // A program that never stops: the bound of a bare continue ends it.
      {"loops", "continue\nregs", 124, "a continue ran 3600 frames without a stop (exit status 124)",
       "Stopped after 3600 frames without a stop (the bound of continue"},
      // ... but not a bound the script asked for.
      {"loops", "continue 2", 0, "the end of the commands (exit status 0)", "Stopped after 2 frames"},
      {"faults", "continue\nstep", 3,
       "the program faulted: [undef] at 0xC00006:   0xC00006: E000  <undef> (exit status 3)",
       "Program faulted: [undef] at 0xC00006"},
      {"faults", "bogus\ncontinue", 3, "the program faulted: [undef] at 0xC00006", "error: unknown command"},
      {"exits", "continue\nstep", 0, "the program exited with status 7 (exit status 0)",
       "Program exited with status 7\n(tavik-dbg) step\nProgram exited with status 7"},
  };
  for (const Case& c : cases) {
    write_text(dir.file("cmds"), std::string(c.commands) + "\n");
    const CommandResult r = run_command(tool("tavik-dbg") + " " + shell_quote(dir.file(std::string(c.program) + ".pfi")) +
                                        " --batch -x " + shell_quote(dir.file("cmds")) + " </dev/null");
    const std::string what = std::string(c.program) + ": " + c.commands + "\n" + r.output;
    EXPECT_EQ(r.exit_code, c.status) << what;
    ASSERT_FALSE(r.output.empty());
    const std::string body = r.output.substr(0, r.output.size() - 1);
    const std::string last = body.substr(body.rfind('\n') + 1);
    EXPECT_EQ(last.rfind(std::string("tavik-dbg: ") + c.reason, 0), 0u) << what;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << what;
  }
}

// --profile: the profile without a prompt, and its errors.
TEST(TavikDbg, ProfileRunsWithoutAPrompt) {
  TempDir dir;
  write_text(dir.file("prog.s"), kProgram);
  ASSERT_EQ(run_command("cd " + shell_quote(dir.path) + " && " + tool("tavik-as") + " prog.s --map prog.map").exit_code,
            0);
  const std::string base = tool("tavik-dbg") + " " + shell_quote(dir.file("prog.pfi"));
  const CommandResult r = run_command(base + " --map " + shell_quote(dir.file("prog.map")) + " --profile 3");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Profile of 3 frames: 12000"),  // a frame ends after the instruction that crosses it
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("        cycles   budget   per frame       calls  function\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Busiest source lines:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("(tavik-dbg)"), std::string::npos) << r.output;  // no prompt, no commands
  struct Case {
    std::string args;
    std::string expected;
  };
  const Case cases[] = {
      {" --profile 0", "--profile takes a number of frames from 1 to 4294967295, not '0'"},
      {" --profile 2 --batch", "--profile goes without --run, --batch and -x"},
  };
  for (const Case& c : cases) {
    const CommandResult bad = run_command(base + c.args + " </dev/null");
    EXPECT_EQ(bad.exit_code, 2) << c.args << "\n" << bad.output;
    EXPECT_NE(bad.output.find(c.expected), std::string::npos) << c.args << "\n" << bad.output;
  }
}

// A checkpoint file saved by one run is loaded by another, which then runs on
// as the first did: the same registers and the same picture after the same
// commands. A file of another image, or damaged, fails the batch with its reason.
TEST(TavikDbg, CheckpointFilesCarryTheMachineBetweenRuns) {
  TempDir dir;
  const std::string demo = shell_quote(build_path("samples/demo.pfi"));
  // The clock is fixed so that both runs start from the same time and their registers and pictures
  // can be compared.
  const std::string base = tool("tavik-dbg") + " --batch --clock 2026-12-16T13:37:00 ";
  const std::string state = dir.file("demo.state");
  write_text(dir.file("save"), "press a\nframes 12\nstep 500\ncheckpoint save " + state +
                                   "\nframes 7\nstep 33\nregs\nscreenshot " + dir.file("first.png") + "\n");
  const CommandResult first = run_command(base + demo + " -x " + shell_quote(dir.file("save")) + " </dev/null");
  ASSERT_EQ(first.exit_code, 0) << first.output;

  // The 3 frames before the load put this run in a different state from the saved one, so equal
  // results must come from the checkpoint. The commands after the load have to match those after
  // the save in the first file.
  write_text(dir.file("load"), "frames 3\ncheckpoint load " + state + "\nframes 7\nstep 33\nregs\nscreenshot " +
                                   dir.file("second.png") + "\n");
  const CommandResult second = run_command(base + demo + " -x " + shell_quote(dir.file("load")) + " </dev/null");
  ASSERT_EQ(second.exit_code, 0) << second.output;
  // The last register dump, up to what the screenshot says.
  const auto regs = [&dir](const std::string& out) {
    const size_t from = out.rfind("R 0=");
    // The cut at the directory's path leaves out the screenshot's file name, which differs between
    // the runs (first.png, second.png).
    return from == std::string::npos ? std::string() : out.substr(from, out.find(dir.path, from) - from);
  };
  // Without this check, two runs that printed no dump would both give an empty string and compare
  // equal.
  EXPECT_FALSE(regs(first.output).empty()) << first.output;
  EXPECT_EQ(regs(first.output), regs(second.output));
  EXPECT_EQ(read_file(dir.file("first.png")), read_file(dir.file("second.png")));

  // Another image: the batch fails with the reason, on one line.
  write_text(dir.file("prog.s"), kProgram);
  ASSERT_EQ(run_command(tool("tavik-as") + " " + shell_quote(dir.file("prog.s"))).exit_code, 0);
  const CommandResult other = run_command("echo 'checkpoint load " + state + "' | " + base +
                                          shell_quote(dir.file("prog.pfi")));
  EXPECT_EQ(other.exit_code, 1) << other.output;
  EXPECT_NE(other.output.find("error: '" + state + "' refused: saved with another image ("), std::string::npos)
      << other.output;
}

TEST(TavikDbg, BadArgumentsAndMapsGiveOneLine) {
  TempDir dir;
  write_text(dir.file("fault.s"), "start:\n    halt\n");
  ASSERT_EQ(run_command(tool("tavik-as") + " " + shell_quote(dir.file("fault.s"))).exit_code, 0);
  write_text(dir.file("bad.map"), "# tavik-as map 1\nlabel start 0xC00004\nline 0xC00004 fault.s\n");
  struct Case {
    std::string args;
    std::string expected;
  };
  // /dev/zero never ends, so those cases finish only if reading stops at the size limit. Where the
  // expected text ends in a newline, nothing may follow the reason on its line.
  const Case cases[] = {
      {"", "tavik-dbg: no image given"},
      {shell_quote(dir.file("none.pfi")), "tavik-dbg: cannot read image"},
      {shell_quote(dir.file("fault.pfi")) + " --map " + shell_quote(dir.file("bad.map")),
       "bad.map': line 3: expected FILE:LINE, not 'fault.s'"},
      {shell_quote(dir.file("fault.pfi")) + " --clock 1999-01-01T00:00:00", "--clock takes YYYY-MM-DDTHH:MM:SS"},
      // files that are no files or never end
      {shell_quote(dir.path), "tavik-dbg: cannot read image '" + dir.path + "': is a directory, not a file\n"},
      {"/dev/zero", "tavik-dbg: cannot read image '/dev/zero': is larger than 64 MiB, more than this can be\n"},
      {shell_quote(dir.file("fault.pfi")) + " --map " + shell_quote(dir.path),
       "tavik-dbg: cannot read map '" + dir.path + "': is a directory, not a file\n"},
      {shell_quote(dir.file("fault.pfi")) + " --map /dev/zero",
       "tavik-dbg: cannot read map '/dev/zero': is larger than 128 MiB, more than this can be\n"},
      {shell_quote(dir.file("fault.pfi")) + " -x " + shell_quote(dir.path),
       "tavik-dbg: cannot read commands '" + dir.path + "': is a directory, not a file\n"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run_command(tool("tavik-dbg") + " --batch " + c.args + " </dev/null");
    // Status 2 is for a bad command line or an unreadable input file, as distinct from 1 for a
    // failed command and 3 for a faulted program.
    EXPECT_EQ(r.exit_code, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.args << "\n" << r.output;
  }
}

// --run: a C program without a prompt, its output as it comes and its status.
TEST(TavikDbg, RunPrintsACProgramsOutputAndExitsWithItsStatus) {
  // The skip leaves the whole test, including the --run 0 check at the end, which needs no
  // compiler.
  if (run_command("clang-19 --version").exit_code != 0) GTEST_SKIP() << "no clang-19 (scripts/setup c)";
  TempDir dir;
  struct Case {
    const char* program;
    const char* frames;
    int status;
    std::string output;  // part of what the program prints
  };
  // The frame count is a limit, not a fixed run length: exit_nested ends by itself within 600 and
  // passes on its own status 42, while spin is cut off after 5 and gives 124, as timeout(1) does.
  // bad_jump gives 3, the same status as a fault under --batch.
  const Case cases[] = {
      {"exit_nested", "600", 42, "exit from depth\natexit ran\n"},
      {"spin", "5", 124, "spinning"},
      {"bad_jump", "600", 3, "calling\n"},
  };
  for (const Case& c : cases) {
    const std::string image = dir.file(std::string(c.program) + ".pfi");
    const CommandResult built = run_command(tool("tavik-cc") + " -O2 " +
                                            shell_quote(source_path(std::string("tests/cc/run/") + c.program + ".c")) +
                                            " -o " + shell_quote(image));
    ASSERT_EQ(built.exit_code, 0) << built.output;
    const CommandResult r = run_command(tool("tavik-dbg") + " " + shell_quote(image) + " --run " + c.frames);
    EXPECT_EQ(r.exit_code, c.status) << c.program << "\n" << r.output;
    // The output must appear even when the program is cut off or faults, not only after a normal
    // exit.
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.program << "\n" << r.output;
    if (c.status == 3) {
      EXPECT_NE(r.output.find("FAULT"), std::string::npos) << r.output;
    }
    if (c.status == 124) {
      EXPECT_NE(r.output.find("still running after 5 frames"), std::string::npos) << r.output;
    }
  }
  // This test creates no x.pfi, so the message about --run shows that the count is checked before
  // the image is read. Zero is just below the accepted range.
  const CommandResult bad = run_command(tool("tavik-dbg") + " x.pfi --run 0");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.output.find("--run takes a number of frames from 1 to 4294967295, not '0'"), std::string::npos)
      << bad.output;
}

}  // namespace

}  // namespace tavik
