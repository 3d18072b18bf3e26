// bt: the call stack of C functions (by the frame shapes tavik-cc writes into
// the map, at -O0 and -O2) and of assembly (by the return address a call left
// on the stack), what ends the walk, and `where` after a fault.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/dbg/dbg_session.h"

namespace tavik {

namespace {

using dbg_test::contains;
using dbg_test::Session;

// The lines of a bt: "#N  0xADDRESS in FUNCTION[ at FILE:LINE]", from "in" on.
std::vector<std::string> frames_of(const std::string& bt) {
  std::vector<std::string> frames;
  std::istringstream in(bt);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind('#', 0) != 0) continue;
    const size_t at = line.find(" in ");
    frames.push_back(at == std::string::npos ? line : line.substr(at + 1));
  }
  return frames;
}

// Three calls deep, a pushn and locals on the way; `second` keeps a return
// address of a call to `first` in a local, which is not its own.
const char kDeep[] =
    "; three calls deep\n"                 // 1
    "start:\n"                             // 2
    "    li      %r0, 0x1000\n"            // 3
    "    ld.w    %sp, %r0\n"               // 4
    "loop:\n"                              // 5
    "    call    first\n"                  // 6
    "back:\n"                              // 7
    "    jp      loop\n"                   // 8
    "first:\n"                             // 9
    "    pushn   %r2\n"                    // 10
    "    call    second\n"                 // 11
    "    popn    %r2\n"                    // 12
    "    ret\n"                            // 13
    "second:\n"                            // 14
    "    sub     %sp, 8\n"                 // 15
    "    li      %r3, back\n"              // 16
    "    ld.w    [%sp+0], %r3\n"           // 17
    "    call    third\n"                  // 18
    "    add     %sp, 8\n"                 // 19
    "    ret\n"                            // 20
    "third:\n"                             // 21
    "    ld.w    %r1, 3\n"                 // 22
    ".spin:\n"                             // 23
    "    sub     %r1, 1\n"                 // 24
    "    jrne    .spin\n"                  // 25
    "    ret\n";                           // 26

TEST(Backtrace, AssemblyThreeCallsDeepFromTheReturnAddressesOnTheStack) {
  Session s;
  s.load_source(kDeep);
  s.run("break third");
  s.run("continue");
  const std::vector<std::string> expected = {"in third at prog.s:22", "in second at prog.s:18",
                                             "in first at prog.s:11", "in loop at prog.s:6"};
  std::string out = s.run("bt");
  EXPECT_EQ(frames_of(out), expected) << out;
  // loop was not called: nothing above it is a return address of a call to it.
  EXPECT_TRUE(contains(out, "(the walk ends: no caller of loop: no word in the 16384 bytes above sp is a return "
                            "address of a call to it)"))
      << out;
  // Inside the function (its local label folded into it) the frames stay.
  out = s.run("step 3");
  out = s.run("bt");
  std::vector<std::string> inside = expected;
  inside[0] = "in third at prog.s:24";
  EXPECT_EQ(frames_of(out), inside) << out;
  EXPECT_TRUE(contains(out, "#1  0xC00022 in second")) << out;  // the call waiting there

  out = s.run("bt 2");
  EXPECT_EQ(frames_of(out).size(), 2u) << out;
  EXPECT_TRUE(contains(out, "(the walk ends: 2 frames shown (bt N shows more))")) << out;
  EXPECT_EQ(s.run("backtrace 0"), "error: bt N: from 1 to 4096, not '0'\n");
  EXPECT_FALSE(s.ok);
}

TEST(Backtrace, TheWalkEndsAtAnInterruptHandler) {
  // int 0 enters trap 12 through the table at 0x400: the handler was not called.
  Session s;
  s.load_source(
      "start:\n"
      "    li      %r0, 0x1000\n"
      "    ld.w    %sp, %r0\n"
      "    li      %r1, handler\n"
      "    li      %r2, 0x430\n"
      "    ld.w    [%r2], %r1\n"
      "    call    work\n"
      "    jp      start\n"
      "work:\n"
      "    int     0\n"
      "    ret\n"
      "handler:\n"
      "    call    helper\n"
      "    reti\n"
      "helper:\n"
      "    nop\n"
      "    ret\n");
  s.run("break helper");
  s.run("continue");
  const std::string out = s.run("bt");
  EXPECT_EQ(frames_of(out), (std::vector<std::string>{"in helper at prog.s:16", "in handler at prog.s:13"})) << out;
  EXPECT_TRUE(contains(out, "(the walk ends: handler is the handler of trap 12: an interrupt or trap entered it, no "
                            "call)"))
      << out;
}

TEST(Backtrace, AfterAFaultWhereAndBtNameTheFaultingInstruction) {
  Session s;
  s.load_source(
      "start:\n"                  // 1
      "    li      %r0, 0x1000\n"  // 2
      "    ld.w    %sp, %r0\n"     // 3
      "    call    bad\n"          // 4
      "    jp      start\n"        // 5
      "bad:\n"                     // 6
      "    ld.w    %r1, 0\n"       // 7
      "    jp.d    %r1\n"          // 8: forbidden on this chip, a fault
      "    nop\n");                // 9
  std::string out = s.run("continue");
  EXPECT_TRUE(contains(out, "Program faulted: [jp_d_rb] at 0xC00012")) << out;
  // The processor stopped after the instruction; where shows the instruction itself.
  EXPECT_EQ(s.cpu().pc, 0xC00014u);
  out = s.run("where");
  EXPECT_TRUE(contains(out, "=> 0xC00012 <bad+0x2>: 0781  jp.d    %r1")) << out;
  EXPECT_TRUE(contains(out, "; prog.s:8  (faulted here; pc 0xC00014)")) << out;
  out = s.run("bt");
  EXPECT_EQ(frames_of(out), (std::vector<std::string>{"in bad at prog.s:8  (faulted here)", "in start at prog.s:4"}))
      << out;
}

TEST(Backtrace, MapFrameLinesAreReadAndCheckedOldMapsStayReadable) {
  SymbolMap map;
  std::string error;
  ASSERT_TRUE(map.parse("label f 0xC00100\nline 0xC00100 f.c:3\n", error)) << error;  // no frame lines
  EXPECT_EQ(map.frame_at(0xC00100), nullptr);
  ASSERT_TRUE(map.parse("frame 0xC00100 0xC00102 sp+4 cfa-4\nframe 0xC00102 0xC00110 r6-8 r0\n", error)) << error;
  const FrameShape* entry = map.frame_at(0xC00101);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->cfa_from_r6);
  EXPECT_EQ(entry->cfa, 4);
  EXPECT_FALSE(entry->ra_in_r0);
  EXPECT_EQ(entry->ra_at, 4);
  const FrameShape* body = map.frame_at(0xC0010E);
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->cfa_from_r6);
  EXPECT_EQ(body->cfa, -8);
  EXPECT_TRUE(body->ra_in_r0);
  EXPECT_EQ(map.frame_at(0xC00110), nullptr);  // END is past the range

  const struct {
    const char* line;
    const char* error;
  } bad[] = {
      {"frame 0xC00100 0xC00102 sp+4", "line 1: expected 'frame START END sp|r6+N r0|cfa-K'"},
      {"frame 0xC00100 0xC00102 fp+4 r0", "line 1: expected 'frame START END sp|r6+N r0|cfa-K'"},
      {"frame 0xC00100 0xC00102 sp+4 cfa+4", "line 1: expected 'frame START END sp|r6+N r0|cfa-K'"},
      {"frame 0xC00100 0xC00102 sp+4 r1", "line 1: expected 'frame START END sp|r6+N r0|cfa-K'"},
      {"frame 0xC00102 0xC00100 sp+4 r0", "line 1: a frame's END must be above its START"},
      {"frame 0xC00100 0xC00104 sp+4 r0\nframe 0xC00102 0xC00106 sp+0 r0", "line 2: a frame range overlaps another"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(map.parse(c.line, error)) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
    EXPECT_EQ(map.frame_at(0xC00100), nullptr) << c.line;  // a refused map is left empty
  }
}

TEST(Backtrace, LocalLabelsFoldIntoTheirFunction) {
  SymbolMap map;
  std::string error;
  ASSERT_TRUE(map.parse("label draw 0xC00100\nlabel draw.loop 0xC00108\nlabel 1@12 0xC0010C\n"
                        "label L_400000EC 0xC00110\nlabel L_END_400000EC 0xC00114\nlabel L_next 0xC00118\n",
                        error))
      << error;
  for (uint32_t a : {0xC00100u, 0xC00108u, 0xC0010Cu, 0xC00112u, 0xC00116u})
    EXPECT_EQ(map.function_at(a)->second, "draw") << std::hex << a;
  EXPECT_EQ(map.function_at(0xC00118)->second, "L_next");  // not the translator's form: a function
  EXPECT_FALSE(map.function_at(0xC000FE).has_value());
}

#if TAVIK_DBG_TEST_CC
// main -> outer -> middle -> leaf, none inlined (lines as numbered).
const char kCalls[] =
    "/* main -> outer -> middle -> leaf */\n"                         // 1
    "volatile unsigned sink;\n"                                       // 2
    "\n"                                                              // 3
    "__attribute__((noinline)) unsigned leaf(unsigned n) {\n"         // 4
    "  unsigned s = 0;\n"                                             // 5
    "  for (unsigned i = 0; i < n; ++i) s += i * i ^ (s >> 3);\n"    // 6
    "  sink = s;\n"                                                   // 7
    "  return s;\n"                                                   // 8
    "}\n"                                                             // 9
    "__attribute__((noinline)) unsigned middle(unsigned n) {\n"       // 10
    "  unsigned r = leaf(n);\n"                                       // 11
    "  return r + 1;\n"                                               // 12
    "}\n"                                                             // 13
    "__attribute__((noinline)) unsigned outer(unsigned n) {\n"        // 14
    "  unsigned r = middle(n + 1);\n"                                 // 15
    "  return r * 3;\n"                                               // 16
    "}\n"                                                             // 17
    "int main(void) {\n"                                              // 18
    "  unsigned total = 0;\n"                                         // 19
    "  for (int k = 0; k < 20; ++k) total += outer(2000);\n"         // 20
    "  return total == 0;\n"                                          // 21
    "}\n";                                                            // 22

// Whether the frames from #1 on are the callers of `function` in kCalls,
// ending at the program's start.
void expect_callers(const std::vector<std::string>& frames, const std::string& function, const std::string& out) {
  std::vector<std::string> callers = {"middle", "outer", "main", "__tavik_entry", "__tavik_start"};
  std::vector<std::string> lines = {"calls.c:11", "calls.c:15", "calls.c:20", "", ""};
  if (function == "middle") {
    callers.erase(callers.begin());
    lines.erase(lines.begin());
  }
  ASSERT_EQ(frames.size(), callers.size() + 1) << out;
  EXPECT_EQ(frames[0].rfind("in " + function + " ", 0), 0u) << out;
  for (size_t i = 0; i < callers.size(); ++i) {
    EXPECT_EQ(frames[i + 1].rfind("in " + callers[i] + " ", 0), 0u) << out;
    if (!lines[i].empty()) {
      EXPECT_TRUE(contains(frames[i + 1], "/" + lines[i])) << out;
    }
  }
  EXPECT_FALSE(contains(out, "the walk ends")) << out;
}

class CBacktrace : public testing::TestWithParam<const char*> {};

// Through each instruction of leaf's prologue and loop, and of middle's
// epilogue after the call returned (ra back in %r0, the frame undone, the
// return jump), the callers stay the same.
TEST_P(CBacktrace, ThreeCallsDeepThroughProloguesAndEpilogues) {
  Session s;
  if (!s.load_c("calls.c", kCalls, GetParam())) GTEST_SKIP() << "no C toolchain (scripts/setup c)";
  s.run("break leaf");
  std::string out = s.run("continue");
  ASSERT_TRUE(contains(out, "Breakpoint 1, ")) << out;
  for (int i = 0; i < 16; ++i) {
    out = s.run("bt");
    expect_callers(frames_of(out), "leaf", out);
    s.run("stepi");
  }
  EXPECT_TRUE(contains(frames_of(out)[0], "calls.c:6")) << out;  // in the loop by now
  // finish runs to the return address the frame shapes find (C returns by jp %r0).
  out = s.run("finish");
  EXPECT_TRUE(contains(out, "Returned to 0x")) << out;
  expect_callers(frames_of(s.run("bt")), "middle", out);
  s.run("delete");
  s.run("break calls.c:12");
  out = s.run("continue");
  ASSERT_TRUE(contains(out, "Breakpoint 2, ")) << out;
  int steps = 0;
  for (; steps < 20; ++steps) {
    out = s.run("bt");
    if (!contains(frames_of(out)[0], "in middle ")) break;
    expect_callers(frames_of(out), "middle", out);
    s.run("stepi");
  }
  EXPECT_GE(steps, 2);
  EXPECT_LT(steps, 20);
  EXPECT_EQ(frames_of(out)[0].rfind("in outer ", 0), 0u) << out;  // returned
}

INSTANTIATE_TEST_SUITE_P(Optimised, CBacktrace, testing::Values("-O0", "-O2"),
                         [](const auto& info) { return std::string(info.param).substr(1); });
#endif

}  // namespace

}  // namespace tavik
