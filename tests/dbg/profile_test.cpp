// info frame (the frame's cycle budget) and profile (cycles by function and
// by source line), on assembly and on a C program whose hot function is known.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dbg/dbg_session.h"

namespace tavik {

namespace {

using dbg_test::contains;
using dbg_test::Session;

// One line of the function table, in the order its five fields are printed: cycles, share, cycles
// a frame, calls, function. The share stays text because it is never used as a number here.
struct Row {
  uint64_t cycles = 0;
  std::string share;
  uint64_t per_frame = 0, calls = 0;
  std::string function;
};
// What the tests need from one printed profile. Rows and lines keep the printed order, so index 0
// is the entry the debugger put first.
struct Profile {
  uint64_t ran = 0;  // the header's "the processor ran N"
  std::vector<Row> rows;
  std::vector<std::string> lines;  // the busiest source lines, busiest first
};

// The number that follows `before` in `text`, or nullopt.
std::optional<uint64_t> number_after(const std::string& text, const std::string& before) {
  // Only the first match counts. The output of info frame can hold "the processor ran" twice, for
  // the last frame and the current one, so callers there pass a longer text that begins with the
  // right label.
  const size_t at = text.find(before);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + before.size();
  size_t end = from;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  // Text found but not followed at once by a digit is also no number. This check matters because
  // std::stoull throws on an empty string.
  if (end == from) return std::nullopt;
  return std::stoull(text.substr(from, end - from));
}

// The empty string needs its own test, as all_of is true for an empty range. Taking unsigned char
// keeps isdigit defined for bytes above 127.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Reads the report in one pass, telling its two tables apart by the heading between them. A
// missing header leaves ran at 0, which the tests catch by requiring it to be above 0.
Profile parse_profile(const std::string& out) {
  Profile p;
  p.ran = number_after(out, "the processor ran ").value_or(0);
  std::istringstream in(out);
  bool in_lines = false;
  for (std::string l; std::getline(in, l);) {
    // The heading is not indented, so after setting the flag it is dropped by the next check and
    // never parsed as an entry.
    if (l == "Busiest source lines:") in_lines = true;
    if (l.empty() || !std::isspace(static_cast<unsigned char>(l[0]))) continue;  // rows are indented
    std::istringstream fields(l);
    // Splits on runs of whitespace, so column widths do not matter, but a name with a space in it
    // would change the field count and the line would be passed over.
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // The digit checks come before the conversions, so indented text of five words cannot make
    // stoull throw.
    if (!in_lines && f.size() == 5 && all_digits(f[0]) && all_digits(f[2]) && all_digits(f[3]))
      p.rows.push_back({std::stoull(f[0]), f[1], std::stoull(f[2]), std::stoull(f[3]), f[4]});
    // A source line entry has three fields. Only the last, the FILE:LINE, is kept.
    if (in_lines && f.size() == 3 && all_digits(f[0])) p.lines.push_back(f[2]);
  }
  return p;
}

// The pointer is into p.rows, so p must outlive it and its rows must stay unchanged. The name has
// to match in full, which lets a test show that "heavy.spin" has no row of its own.
const Row* find(const Profile& p, const std::string& function) {
  for (const Row& r : p.rows)
    if (r.function == function) return &r;
  return nullptr;
}

// Three rounds of a heavy and a light call, then halted for good.
const char kRounds[] =
    "start:\n"                   // 1
    "    li      %r0, 0x1000\n"  // 2
    "    ld.w    %sp, %r0\n"     // 3
    "    ld.w    %r4, 3\n"       // 4
    "again:\n"                   // 5
    "    call    heavy\n"        // 6
    "    call    light\n"        // 7
    "    sub     %r4, 1\n"       // 8
    "    jrne    again\n"        // 9
    "done:\n"                    // 10
    "    halt\n"                 // 11
    "    jp      done\n"         // 12
    "heavy:\n"                   // 13
    "    ld.w    %r1, 200\n"     // 14
    ".spin:\n"                   // 15
    "    sub     %r1, 1\n"       // 16
    "    jrne    .spin\n"        // 17
    "    ret\n"                  // 18
    "light:\n"                   // 19
    "    nop\n"                  // 20
    "    ret\n";                 // 21

// Each call of heavy goes 200 times round its loop, so three calls make 600 passes against three
// nops in light. All of it fits in the first frame, and the second adds only halted cycles to the
// total.
TEST(Profile, AssemblyByLabelWithLocalLabelsFoldedAndTheBusiestLines) {
  Session s;
  s.load_source(kRounds);
  const std::string out = s.run("profile 2");
  ASSERT_TRUE(s.ok) << out;
  EXPECT_TRUE(contains(out, "Profile of 2 frames: 800000 cycles (400000 a frame)")) << out;
  const Profile p = parse_profile(out);
  ASSERT_FALSE(p.rows.empty()) << out;
  EXPECT_EQ(p.rows[0].function, "heavy") << out;
  EXPECT_EQ(p.rows[0].calls, 3u) << out;
  ASSERT_NE(find(p, "light"), nullptr) << out;
  EXPECT_EQ(find(p, "light")->calls, 3u) << out;
  EXPECT_EQ(find(p, "heavy.spin"), nullptr) << out;  // folded into heavy
  // Every cycle the processor ran is some function's.
  uint64_t sum = 0;
  // This also guards the parser: a function row it failed to recognise would leave the sum short
  // of the header's figure.
  for (const Row& r : p.rows) sum += r.cycles;
  EXPECT_EQ(sum, p.ran) << out;
  EXPECT_GT(p.ran, 0u);
  ASSERT_GE(p.lines.size(), 2u) << out;
  // The numbers are positions in kRounds, the sub and the jrne of the spin loop. Adding a line
  // above them there means changing them here.
  EXPECT_EQ(std::vector<std::string>(p.lines.begin(), p.lines.begin() + 2),
            (std::vector<std::string>{"prog.s:16", "prog.s:17"}))
      << out;

  // The second frame: the processor halted throughout.
  EXPECT_TRUE(contains(s.run("info frame"),
                       "Last whole frame: the processor ran 0 of its 400000 cycles (0.0%), halted for the other "
                       "400000\n"));
}

TEST(Profile, InfoFrameTellsTheCyclesRunFromTheCyclesHalted) {
  // The first frame runs the rounds and halts: what it ran is what the profile counted.
  Session profiled;
  // A separate session, because profile itself runs frames and would leave this program already
  // halted for the comparison below.
  profiled.load_source(kRounds);
  const uint64_t ran = parse_profile(profiled.run("profile 1")).ran;
  ASSERT_GT(ran, 0u);
  Session s;
  s.load_source(kRounds);
  // Asked before anything has run, so neither frame has figures. The budget is 24000000 / 60 =
  // 400000.
  std::string out = s.run("info frame");
  EXPECT_EQ(out,
            "Frame budget: 400000 cycles (24000000 Hz / 60)\n"
            "Last whole frame: none has run yet\n"
            "This frame: not begun (the next run begins it)\n");
  s.run("frames 1");
  out = s.run("info frame");
  // Running one plain frame must give the same count as profiling one, so measuring does not alter
  // what is measured.
  EXPECT_TRUE(contains(out, fmt::format("Last whole frame: the processor ran {} of its 400000 cycles", ran))) << out;

  // A program that never halts runs the whole frame; so far, all that passed.
  Session busy;
  // Two instructions that loop forever, with no halt, so cycles passed and cycles run must agree.
  busy.load_source("start:\n    add     %r1, 1\n    jp      start\n");
  busy.run("frames 2");
  // Goes a little way into the third frame. Without it there would be no partly run frame to
  // report on.
  busy.run("step 10");
  out = busy.run("info frame");
  // The figure is read from the output and then expected in both places, which ties the two
  // together without fixing them at 400000.
  const std::optional<uint64_t> ran_all = number_after(out, "Last whole frame: the processor ran ");
  ASSERT_TRUE(ran_all.has_value()) << out;
  EXPECT_TRUE(contains(out, fmt::format("the processor ran {} of its {} cycles (100.0%), halted for the other 0",
                                        *ran_all, *ran_all)))
      << out;
  const std::optional<uint64_t> passed = number_after(out, "This frame so far: ");
  ASSERT_TRUE(passed.has_value()) << out;
  EXPECT_TRUE(contains(out, fmt::format("This frame so far: {} of 400000 cycles passed; the processor ran {} of them",
                                        *passed, *passed)))
      << out;
  // Each of the ten steps runs at least one instruction, and so takes at least one cycle.
  EXPECT_GE(*passed, 10u);
  EXPECT_EQ(busy.run("info frame 2"), "error: usage: info frame (frames N runs frames)\n");
}

// A missing count gets the usage text, while zero and a word get the range with the argument
// quoted. The upper bound is 2^32 - 1.
TEST(Profile, BadFrameCountsAreRefused) {
  Session s;
  s.load_source(kRounds);
  EXPECT_EQ(s.run("profile"), "error: usage: profile FRAMES\n");
  EXPECT_EQ(s.run("profile 0"), "error: profile FRAMES: from 1 to 4294967295, not '0'\n");
  EXPECT_EQ(s.run("profile x"), "error: profile FRAMES: from 1 to 4294967295, not 'x'\n");
}

#if TAVIK_DBG_TEST_CC
const char kHot[] =
    "volatile unsigned sink;\n"                                      // 1
    "__attribute__((noinline)) unsigned leaf(unsigned n) {\n"        // 2
    "  unsigned s = 0;\n"                                            // 3
    "  for (unsigned i = 0; i < n; ++i) s += i * i ^ (s >> 3);\n"   // 4
    "  sink = s;\n"                                                  // 5
    "  return s;\n"                                                  // 6
    "}\n"                                                            // 7
    "__attribute__((noinline)) unsigned middle(unsigned n) { return leaf(n) + 1; }\n"  // 8
    "int main(void) {\n"                                             // 9
    "  unsigned total = 0;\n"                                        // 10
    "  for (int k = 0; k < 20; ++k) total += middle(500 + k);\n"     // 11
    "  return total == 0;\n"                                         // 12
    "}\n";                                                           // 13

TEST(Profile, CProgramsHotFunctionComesFirst) {
  for (const char* optimize : {"-O0", "-O2"}) {
    Session s;
    // GTEST_SKIP returns from the whole test, not just from this pass of the loop.
    if (!s.load_c("hot.c", kHot, optimize)) GTEST_SKIP() << "no C toolchain (scripts/setup c)";
    // Thirty frames are 12000000 cycles. The program makes 500 + 501 + ... + 519 = 10190 passes of
    // leaf's loop, and has to exit within that budget for the status check to hold.
    const std::string out = s.run("profile 30");
    EXPECT_TRUE(contains(out, "Program exited with status 0")) << out;  // the profile ends with the program
    const Profile p = parse_profile(out);
    ASSERT_FALSE(p.rows.empty()) << out;
    EXPECT_EQ(p.rows[0].function, "leaf") << optimize << out;
    EXPECT_EQ(p.rows[0].calls, 20u) << out;
    ASSERT_NE(find(p, "middle"), nullptr) << out;
    EXPECT_EQ(find(p, "middle")->calls, 20u) << out;
    ASSERT_NE(find(p, "main"), nullptr) << out;
    EXPECT_EQ(find(p, "main")->calls, 1u) << out;
    ASSERT_FALSE(p.lines.empty()) << out;
    // Looks for the end of the path, as the directory in front of hot.c is not fixed by the test.
    EXPECT_TRUE(contains(p.lines[0], "/hot.c:4")) << optimize << out;
    // The loop's labels inside leaf are folded into it.
    for (const Row& r : p.rows) EXPECT_EQ(r.function.rfind("L_", 0), std::string::npos) << out;
  }
}
#endif

}  // namespace

}  // namespace tavik
