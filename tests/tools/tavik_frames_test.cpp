// tavik-frames (scripts/bench's whole-frame runner) with an input script and
// frames run before the measured ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/command.h"

namespace tavik {

namespace {

struct Figures {
  uint64_t instructions = 0, cycles = 0;
};

// Runs tavik-frames on the demo and reads its line of figures.
Figures run_frames(const std::string& args) {
  const CommandResult r = run_command(shell_quote(build_path("tavik-frames")) + " " +
                                      shell_quote(build_path("samples/demo.pfi")) + " " + args + " 2>/dev/null");
  EXPECT_EQ(r.exit_code, 0) << args << "\n" << r.output;
  std::smatch m;
  if (!std::regex_search(r.output, m, std::regex("instructions=([0-9]+) cycles=([0-9]+)"))) {
    ADD_FAILURE() << args << "\n" << r.output;
    return {};
  }
  return {std::stoull(m[1]), std::stoull(m[2])};
}

class TavikFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(build_path("tavik-frames"))) GTEST_SKIP() << "tavik-frames is not built here";
    write_text(dir.file("right.input"), "0 none\n30 right\n60 none\n");
    write_text(dir.file("none.input"), "0 none\n");
  }
  TempDir dir;
};

// The frames before --from run with the script's buttons but are not counted:
// 40 frames, then 20 from frame 40, are the 60 frames of one run.
TEST_F(TavikFrames, FromRunsTheFirstFramesUnmeasuredWithTheScriptGoingOn) {
  const std::string script = "--input " + shell_quote(dir.file("right.input"));
  const Figures all = run_frames("60 " + script), first = run_frames("40 " + script),
                rest = run_frames("20 --from 40 " + script);
  EXPECT_EQ(first.instructions + rest.instructions, all.instructions);
  EXPECT_EQ(rest.cycles, all.cycles);  // machine time since load: the same point
}

// The demo moves its sprite while RIGHT is held: the held buttons reach the program.
TEST_F(TavikFrames, TheScriptsButtonsReachTheProgram) {
  const Figures held = run_frames("60 --input " + shell_quote(dir.file("right.input")));
  const Figures none = run_frames("60 --input " + shell_quote(dir.file("none.input")));
  const Figures no_script = run_frames("60");
  EXPECT_EQ(none.instructions, no_script.instructions);
  EXPECT_NE(held.instructions, none.instructions);
}

TEST_F(TavikFrames, ABadScriptOrFrameIsRefusedWithTheReason) {
  write_text(dir.file("bad.input"), "0 up\n10 jump\n");
  const struct {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"--input " + shell_quote(dir.file("bad.input")), 1, "line 2: "},
      {"--input " + shell_quote(dir.file("missing.input")), 1, "cannot read input script"},
      {"--from 12abc", 2, "tavik-frames: --from: "},
  };
  for (const auto& c : cases) {
    const CommandResult r = run_command(shell_quote(build_path("tavik-frames")) + " " +
                                        shell_quote(build_path("samples/demo.pfi")) + " 5 " + c.args + " 2>&1");
    EXPECT_EQ(r.exit_code, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
}

}  // namespace

}  // namespace tavik
