// The debugger on a C program built with tavik-cc -g: breakpoints on C lines
// and functions, step, next, finish and until across calls, variables by
// name (members, elements, statics of two files), watch by name. The program
// is dbg/game.c with dbg/other.c; the tests name their lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "tests/support/command.h"
#include "tools/dbg/debugger.h"

namespace tavik {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CSource : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const CommandResult r = run_command(
        shell_quote(build_path("tavik-cc")) + " -g -O1 " + shell_quote(source_path("tests/cc/dbg/game.c")) + " " +
        shell_quote(source_path("tests/cc/dbg/other.c")) + " -o " + shell_quote(dir_->file("game.pfi")) +
        " --map " + shell_quote(dir_->file("game.map")));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto map = read_file(dir_->file("game.map"));
    map_ = new std::string(map.begin(), map.end());
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete map_;
  }

  void SetUp() override {
    ASSERT_NE(map_, nullptr);
    stream_ = open_memstream(&buffer_, &size_);
    dbg_ = std::make_unique<Debugger>(stream_, stream_);
    testing::internal::CaptureStderr();
    const bool loaded = dbg_->load_image(read_file(dir_->file("game.pfi")));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    std::string error;
    ASSERT_TRUE(dbg_->load_map(*map_, dir_->path, error)) << error;
  }
  void TearDown() override {
    dbg_.reset();
    std::fclose(stream_);
    std::free(buffer_);
  }

  std::string run(const std::string& line) {
    ok = dbg_->execute(line);
    std::fflush(stream_);
    const std::string out(buffer_ + read_, size_ - read_);
    read_ = size_;
    return out;
  }
  // The C line the program is stopped on, from `where`: "game.c:31".
  std::string line() {
    const std::string out = run("where");
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(; \S*/(\w+\.c:\d+))"))) return out;
    return m[1];
  }
  static uint32_t label(const std::string& name) {
    std::smatch m;
    if (!std::regex_search(*map_, m, std::regex("label " + name + " 0x([0-9A-F]+)\n"))) return 0;
    return static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
  }
  Cpu& cpu() { return *dbg_->machine().cpu; }

  bool ok = true;

 private:
  static TempDir* dir_;
  static std::string* map_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t read_ = 0;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<Debugger> dbg_;
};

TempDir* CSource::dir_ = nullptr;
std::string* CSource::map_ = nullptr;

TEST_F(CSource, BreakpointsOnLinesAndFunctions) {
  // Line 30 holds no code: the breakpoint goes to the next line that does.
  EXPECT_TRUE(contains(run("break game.c:30"), "game.c:31)"));
  // A function's name stops after its translated entry, on its first C line;
  // *NAME at the entry itself.
  const std::string after = run("break move_ball");
  EXPECT_TRUE(contains(after, fmt::format("0x{:06X} <move_ball+0x2>", label("move_ball") + 2))) << after;
  EXPECT_TRUE(contains(after, "game.c:22)")) << after;
  EXPECT_TRUE(contains(run("break *add_points"), fmt::format("0x{:06X} <add_points>", label("add_points"))));
  // A name with no label in a C program's map: the likely reason with it.
  EXPECT_EQ(run("break inlined_away"),
            "error: unknown label 'inlined_away' (a static C function the compiler inlined has none: -O0 keeps every "
            "one)\n");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(contains(run("continue"), "Breakpoint 1, "));
  EXPECT_EQ(line(), "game.c:31");
  EXPECT_TRUE(contains(run("continue"), "Breakpoint 2, "));
  EXPECT_EQ(cpu().pc, label("move_ball") + 2);
  EXPECT_TRUE(contains(run("continue"), "Breakpoint 3, "));
  EXPECT_EQ(cpu().pc, label("add_points"));
  // where and list show the line among its neighbours.
  run("delete");
  run("break game.c:24");
  run("continue");
  const std::string where = run("where");
  EXPECT_TRUE(contains(where, "     23    b->x += b->speed;\n=>   24    b->hits = add_points(b->x);\n     25  }\n"))
      << where;
  const std::string list = run("list add_points");  // around its first line, 17
  EXPECT_EQ(list.substr(0, 7), "     12") << list;
  EXPECT_TRUE(contains(list, "     16  static int __attribute__((noinline)) add_points(int n) {\n")) << list;
  const std::string more = run("list");  // again: the next ten, the current line marked
  EXPECT_EQ(more.substr(0, 7), "     22") << more;
  EXPECT_TRUE(contains(more, "=>   24    b->hits")) << more;
}

TEST_F(CSource, StepNextFinishAndUntilAcrossCalls) {
  run("break game.c:29");
  run("continue");
  run("next");
  EXPECT_EQ(line(), "game.c:28");  // the loop's test
  run("next");
  EXPECT_EQ(line(), "game.c:29");  // and round again
  // until leaves the loop (as a breakpoint in it would stop it: deleted).
  run("delete");
  run("next");
  run("until");
  EXPECT_EQ(line(), "game.c:31");
  EXPECT_EQ(run("print table"), "table = {2, 4, 6, 4, 5, 6, 7, 8}\n");

  run("step");
  EXPECT_EQ(line(), "game.c:22");  // into move_ball, past its entry
  run("step 2");
  EXPECT_EQ(line(), "game.c:24");
  run("step");
  EXPECT_EQ(line(), "game.c:17");  // into add_points
  const std::string out = run("finish");
  EXPECT_TRUE(contains(out, "Returned to ")) << out;
  EXPECT_EQ(line(), "game.c:24");  // the rest of the line that called
  EXPECT_EQ(run("print score"), "score = 13\n");
  run("next");
  EXPECT_EQ(line(), "game.c:25");
  run("step");  // out of move_ball: the rest of line 31 runs too
  EXPECT_EQ(line(), "game.c:32");
  run("next");
  EXPECT_EQ(line(), "game.c:33");
  run("next");  // over both calls
  EXPECT_EQ(line(), "game.c:34");
  EXPECT_EQ(run("print score"), "score = 29\n");
  EXPECT_EQ(run("print ball"), "ball = {x = 16, y = 20, speed = 3, hits = 29}\n");
  // A step within a line's call to a function of the other file.
  run("step");
  EXPECT_EQ(line(), "other.c:4");
  run("finish");
  EXPECT_EQ(line(), "game.c:34");
}

TEST_F(CSource, VariablesByNameAndWatch) {
  run("break main");
  run("continue");  // the run time has copied the data into SRAM
  struct Case {
    const char* command;
    const char* output;
  };
  const Case cases[] = {
      {"print ball", "ball = {x = 10, y = 20, speed = 3, hits = 0}\n"},
      {"print/x ball.speed", "ball.speed = 0x03\n"},
      {"print ball.x", "ball.x = 10\n"},
      {"print table[7]", "table[7] = 8\n"},
      {"print game.c::counter", "game.c::counter = 7\n"},
      {"print other.c::counter", "other.c::counter = 100\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.command), c.output) << c.command;
  const std::string both = run("print counter");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(contains(both, "'counter' is ambiguous: game.c::counter, other.c::counter")) << both;
  // &NAME where an address goes: ball's first word holds x and y.
  EXPECT_TRUE(contains(run("x/1w &ball"), ": 0014000A\n"));
  EXPECT_TRUE(contains(run("print &ball"), "(12 bytes, struct)"));

  EXPECT_TRUE(contains(run("watch score"), "score (0x"));
  EXPECT_TRUE(contains(run("info breakpoints"), "score (0x"));
  const std::string hit = run("continue");
  EXPECT_TRUE(contains(hit, "changed from 0x00000000 to 0x0000000D")) << hit;
  EXPECT_TRUE(contains(hit, "game.c:18")) << hit;  // score = total;
  const std::string x = run("watch ball.x");
  EXPECT_TRUE(contains(x, "2 bytes, now 0x000D")) << x;
  const std::string moved = run("continue");
  EXPECT_TRUE(contains(moved, "ball.x (0x")) << moved;
  EXPECT_TRUE(contains(moved, "changed from 0x000D to 0x0010")) << moved;
}

}  // namespace

}  // namespace tavik
