// The debugger by source line and by name on an assembled program: steps by
// line, local labels and constants as the map prints them, and variables
// with members and elements from var and field lines (as tavik-cc -g writes
// them; tests/cc/dbg_source_test.cpp has them from a C program).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/as/assembler.h"
#include "tools/dbg/debugger.h"

namespace tavik {

namespace {

// The tests depend on both the line numbers and the instruction sizes here. The stores fill a
// record at 0x800: a word at +0, a halfword at +4 and a byte at +8, which the loop rewrites with
// 1, 2 and 3.
const char kProgram[] =
    "; fills a record, then counts in it\n"  // 1
    "    .equ    WIDTH, 128\n"                // 2
    "COUNT = 3\n"                             // 3
    "start:\n"                                // 4
    "    li      %r0, 0x1000\n"               // 5
    "    ld.w    %sp, %r0\n"                  // 6
    "    li      %r1, 0x800\n"                // 7
    "    li      %r2, 0x12345678\n"           // 8
    "    ld.w    [%r1], %r2\n"                // 9: rec.a
    "    ld.w    %r2, -5\n"                   // 10
    "    ld.h    [%r1+4], %r2\n"              // 11: rec.pos.x
    "    ld.w    %r3, COUNT\n"                // 12
    "draw:\n"                                 // 13
    "    ld.w    %r2, 0\n"                    // 14
    ".loop:\n"                                // 15
    "    add     %r2, 1\n"                    // 16
    "    ld.b    [%r1+8], %r2\n"              // 17: rec.count
    "    cmp     %r2, %r3\n"                  // 18
    "    jrne    .loop\n"                     // 19
    "1:\n"                                    // 20
    "    jp      1b\n";                       // 21

// The variables over the program's data, as tavik-cc -g describes C ones.
const char kVariables[] =
    "var rec 0x000800 12 struct\n"
    "field .a 0 4 unsigned\n"
    "field .pos 4 4 struct\n"
    "field .pos.x 4 2 signed\n"
    "field .pos.y 6 2 signed\n"
    "field .count 8 1 unsigned\n"
    "var pair 0x000800 8 array\n"
    "field [] 0 4 struct\n"
    "field [].x 0 2 signed\n"
    "field [].y 2 2 signed\n"
    "var flag 0x000808 1 unsigned lib/other.c\n"
    "var flag 0x00080C 1 bool main.c\n"
    "var prog 0x000810 4 unsigned\n";  // named as the source file is

// A debugger with the program and its map loaded, whose output goes to memory. A test sends a
// command with run, compares the text it returns, then looks at ok or the processor's registers.
class Session {
 public:
  // The order of the members matters. open_memstream stores through the addresses of buffer_ and
  // size_, so those must be initialised before stream_, or their null and zero would overwrite
  // what it set. dbg_ comes last because it takes the open stream.
  Session() : stream_(open_memstream(&buffer_, &size_)), dbg_(stream_, stream_) {
    program = tavik_as::assemble_image(kProgram);
    EXPECT_TRUE(program.ok()) << program.error_text("prog.s");
    // Whatever loading writes to stderr is captured and thrown away, so it does not mix with the
    // test's own output.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(dbg_.load_image(tavik_as::make_pfi(program)));
    testing::internal::GetCapturedStderr();
    map = tavik_as::map_text(program, "prog.s");
    std::string error;
    // The variables are appended to the assembler's own map, so labels, constants, source lines
    // and variables are all known to one debugger.
    EXPECT_TRUE(dbg_.load_map(map + kVariables, ".", error)) << error;
  }
  ~Session() {
    // Closing comes first because it still uses the buffer, which open_memstream leaves to the
    // caller to free.
    std::fclose(stream_);
    std::free(buffer_);
  }
  // Returns only what this command printed. If 40 bytes had been read before and the stream now
  // holds 65, the result is the last 25.
  std::string run(const std::string& line) {
    ok = dbg_.execute(line);
    // buffer_ and size_ are only brought up to date by a flush or a close. Growth may also move
    // the buffer, so no pointer into it is kept between calls.
    std::fflush(stream_);
    const std::string out(buffer_ + read_, size_ - read_);
    read_ = size_;
    return out;
  }
  Cpu& cpu() { return *dbg_.machine().cpu; }

  tavik_as::Program program;
  std::string map;
  // The result of the latest command only. The next run overwrites it, so it must be checked
  // before that.
  bool ok = true;

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t read_ = 0;
  std::FILE* stream_;
  Debugger dbg_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Starting at 0xC00004, the first li takes 6 bytes and leaves the pc at 0xC0000A. The later
// offsets add up the same way, two bytes a word.
TEST(SourceLevel, StepGoesByLineAndStepiByInstruction) {
  Session s;
  // li is three words (two ext prefixes): one line, one step.
  s.run("step");
  EXPECT_EQ(s.cpu().pc, 0xC0000Au);
  std::string out = s.run("step 2");
  EXPECT_TRUE(contains(out, "; prog.s:8")) << out;
  EXPECT_EQ(s.cpu().pc, s.program.labels.at("start") + 14);  // lines 6 and 7: one word, then li's three
  // stepi: the ext prefix alone.
  s.run("stepi");
  EXPECT_EQ(s.cpu().pc, s.program.labels.at("start") + 16);
  s.run("next");  // the rest of li, as one line
  EXPECT_EQ(s.cpu().pc, s.program.labels.at("start") + 20);
  s.run("nexti 2");
  EXPECT_EQ(s.cpu().pc, s.program.labels.at("start") + 24);
}

TEST(SourceLevel, UntilLeavesTheLoopAndLocalLabelsWorkAsTheMapPrintsThem) {
  Session s;
  // The map names the numeric label by its line, and the scoped one in full.
  ASSERT_TRUE(contains(s.map, "label 1@20 ")) << s.map;
  ASSERT_TRUE(contains(s.map, "label draw.loop ")) << s.map;
  EXPECT_TRUE(contains(s.run("break draw.loop"), "Breakpoint 1 at "));
  EXPECT_TRUE(contains(s.run("continue"), "Breakpoint 1, "));
  EXPECT_EQ(s.cpu().pc, s.program.labels.at("draw.loop"));
  // The breakpoint has to go, since until runs further passes through draw.loop and would stop
  // there. Its number is not given out again: the next one is 2.
  s.run("delete");
  s.run("next 3");  // down to the jrne at the loop's end
  EXPECT_TRUE(contains(s.run("where"), "prog.s:19"));
  // until goes on to a later line of code, not back into the loop.
  s.run("until");
  EXPECT_EQ(s.cpu().pc, s.program.labels.at("1@20"));
  // The loop ended by its own compare with COUNT, so all three passes were run.
  EXPECT_EQ(s.cpu().r[2], 3u);
  EXPECT_TRUE(contains(s.run("break 1@20"), "Breakpoint 2 at "));
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.run("print 1@20"), fmt::format("1@20 = 0x{:06X} <1@20>\n", s.program.labels.at("1@20")));
}

// The map has a variable prog, so "prog.s:16" could be taken for a member s of it. The colon form
// must win for break, while print prog still finds the variable.
TEST(SourceLevel, FileAndLineIsALineWhenAVariableHasTheFilesName) {
  Session s;
  EXPECT_TRUE(contains(s.run("break prog.s:16"), "Breakpoint 1 at ")) << "prog.s:16";
  EXPECT_TRUE(s.ok);
  EXPECT_TRUE(contains(s.run("continue"), "Breakpoint 1, "));
  EXPECT_EQ(s.cpu().pc, s.program.labels.at("draw.loop"));
  EXPECT_EQ(s.run("print prog"), "prog = 0\n");
  EXPECT_EQ(s.run("break prog.s:x"), "error: bad source line 'prog.s:x' (FILE:LINE)\n");
}

TEST(SourceLevel, ConstantsPrintTheirValueAndServeAsAddresses) {
  Session s;
  // Both ways of defining a constant give an equ line, and the test accepts them in either order.
  EXPECT_TRUE(contains(s.map, "equ WIDTH 128\nequ COUNT 3\n") || contains(s.map, "equ COUNT 3\nequ WIDTH 128\n"))
      << s.map;
  EXPECT_EQ(s.run("print WIDTH"), "WIDTH = 128\n");
  EXPECT_EQ(s.run("print/x WIDTH"), "WIDTH = 0x80\n");
  // Only the start of the output is compared: the constant served as address 0x80, whatever byte
  // is there.
  EXPECT_EQ(s.run("x/1b WIDTH").rfind("0x000080: ", 0), 0u);
}

// Stopping at draw leaves a and pos.x written and count still 0. pair lies over the same bytes as
// rec, so the low half of 0x12345678 is pair[0].x = 0x5678 = 22136 and the high half is y = 0x1234
// = 4660. pair[1] starts at 0x804, on pos.
TEST(SourceLevel, VariablesMembersAndElementsByName) {
  Session s;
  s.run("break draw");
  s.run("continue");
  struct Case {
    const char* command;
    const char* output;
  };
  // None of these commands resumes the program, so all see the same memory. The flag cases show
  // that a file's last path component is enough to choose between variables of one name, and that
  // the class decides between false and 0.
  const Case cases[] = {
      {"print rec", "rec = {a = 305419896, pos = {x = -5, y = 0}, count = 0}\n"},
      {"print/x rec", "rec = {a = 0x12345678, pos = {x = 0xFFFB, y = 0x0000}, count = 0x00}\n"},
      {"print rec.pos.x", "rec.pos.x = -5\n"},
      {"p/x rec.a", "rec.a = 0x12345678\n"},
      {"print pair", "pair = {{x = 22136, y = 4660}, {x = -5, y = 0}}\n"},
      {"print pair[1].x", "pair[1].x = -5\n"},
      {"print &pair[1]", "&pair[1] = 0x000804 (4 bytes, struct)\n"},
      {"print &rec.count", "&rec.count = 0x000808 (1 byte, unsigned)\n"},
      {"x/2h &pair[1]", "0x000804: FFFB 0000\n"},
      {"print main.c::flag", "main.c::flag = false\n"},
      {"print other.c::flag", "other.c::flag = 0\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.run(c.command), c.output) << c.command;
    EXPECT_TRUE(s.ok) << c.command;
  }
  // The index limit comes from the sizes in the map: 8 bytes of pair in elements of 4 leave 0 and
  // 1. A bare flag is refused, not settled by picking the first.
  const Case errors[] = {
      {"print rec.nope", "error: rec has no member 'nope'\n"},
      {"print pair[2]", "error: index 2 is out of pair (0 to 1)\n"},
      {"print rec[0]", "error: rec is not an array\n"},
      {"print flag", "error: 'flag' is ambiguous: lib/other.c::flag, main.c::flag\n"},
      {"print nothing", "error: no variable, constant or label 'nothing'\n"},
      {"watch rec", "error: rec is 12 bytes: watch a member or element of it, or give b, h or w\n"},
  };
  for (const Case& c : errors) {
    EXPECT_EQ(s.run(c.command), c.output) << c.command;
    EXPECT_FALSE(s.ok) << c.command;
  }
}

TEST(SourceLevel, WatchByNameTakesTheVariablesSize) {
  Session s;
  EXPECT_EQ(s.run("watch rec.count"), "Watchpoint 1: rec.count (0x000808), 1 byte, now 0x00\n");
  const std::string out = s.run("continue");
  EXPECT_TRUE(contains(out, "Watchpoint 1: rec.count (0x000808) changed from 0x00 to 0x01")) << out;
  EXPECT_TRUE(contains(out, "prog.s:17")) << out;
  // A member of an array's element: its own two bytes.
  EXPECT_EQ(s.run("watch pair[1].y"), "Watchpoint 2: pair[1].y (0x000806), 2 bytes, now 0x0000\n");
}

// Covers the map text without a debugger. Values may be negative or hexadecimal, and the file name
// runs to the end of the line, so it can hold spaces and still qualify a variable.
TEST(SymbolMap, ReadsConstantsAndVariablesAndRefusesBadOnes) {
  SymbolMap m;
  std::string error;
  ASSERT_TRUE(m.parse("equ A -7\nequ B 0x10\nvar v 0x100 8 array my file.c\nfield [] 0 4 float\n", error)) << error;
  EXPECT_EQ(m.constant("A"), -7);
  EXPECT_EQ(m.constant("B"), 16);
  ASSERT_EQ(m.variables("v").size(), 1u);
  EXPECT_EQ(m.variables("v")[0]->file, "my file.c");  // the rest of the line
  EXPECT_EQ(m.variables("my file.c::v").size(), 1u);
  EXPECT_EQ(m.variables("v")[0]->field("[]")->cls, ValueClass::kFloat);
  struct Case {
    const char* text;
    const char* error;
  };
  // The messages count lines from 1 and name the one at fault. A field belongs to the var before
  // it, so one with no var is refused, and its path needs the leading dot.
  const Case cases[] = {
      {"equ A\n", "line 1: expected 'equ NAME VALUE'"},
      {"equ A 1x\n", "line 1: bad value '1x'"},
      {"var v 0x100 4\n", "line 1: expected 'var NAME ADDRESS SIZE CLASS [FILE]'"},
      {"var v 0x100 4 integer\n", "line 1: unknown class 'integer'"},
      {"field .x 0 4 signed\n", "line 1: a field before any var"},
      {"var v 0x100 4 struct\nfield x 0 4 signed\n", "line 2: expected 'field PATH OFFSET SIZE CLASS'"},
      {"var v 0x100 4 struct\nfield .x zero 4 signed\n", "line 2: bad offset 'zero'"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(m.parse(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // The same map is used throughout and held A, B and v before the first case. A failed parse
    // must therefore drop earlier contents too, along with any good lines ahead of the bad one.
    EXPECT_TRUE(m.empty()) << c.text;
  }
}

}  // namespace

}  // namespace tavik
