// The debugger's commands on small assembled programs, driven in-process as
// a --batch script would drive them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tools/as/assembler.h"
#include "tools/dbg/debugger.h"

namespace tavik {

namespace {

// Counts in r1 and calls a function that doubles r2 (lines as in the map).
const char kProgram[] =
    "; counts in r1, calls a function that doubles r2\n"  // 1
    "start:\n"                                              // 2
    "    li      %r0, 0x1000\n"                             // 3
    "    ld.w    %sp, %r0\n"                                // 4
    "    ld.w    %r1, 0\n"                                  // 5
    "    ld.w    %r2, 1\n"                                  // 6
    "loop:\n"                                               // 7
    "    add     %r1, 1\n"                                  // 8
    "    call    double\n"                                  // 9
    "    jp.d    loop\n"                                    // 10
    "    ld.w    %r3, %r1\n"                                // 11: the delay slot
    "double:\n"                                             // 12
    "    add     %r2, %r2\n"                                // 13
    "    ret\n";                                            // 14

class Session {
 public:
  Session() : stream_(open_memstream(&buffer_, &size_)), dbg_(stream_, stream_) {}
  ~Session() {
    std::fclose(stream_);
    std::free(buffer_);
  }

  void load_source(const std::string& source) {
    program = tavik_as::assemble_image(source);
    ASSERT_TRUE(program.ok()) << program.error_text("prog.s");
    load_image(tavik_as::make_pfi(program));
    std::string error;
    ASSERT_TRUE(dbg_.load_map(tavik_as::map_text(program, "prog.s"), ".", error)) << error;
  }
  void load_image(const std::vector<uint8_t>& image) {
    testing::internal::CaptureStderr();
    const bool ok = dbg_.load_image(image);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok);
    std::tm at{};
    at.tm_year = 126;
    at.tm_mon = 11;
    at.tm_mday = 16;
    dbg_.pin_clock(at);
  }
  void load_demo() { load_image(read_file(build_path("samples/demo.pfi"))); }

  // Runs a command; its output (errors included) since the last call.
  std::string run(const std::string& line) {
    ok = dbg_.execute(line);
    std::fflush(stream_);
    const std::string out(buffer_ + read_, size_ - read_);
    read_ = size_;
    return out;
  }
  bool load_map(const std::string& text, const std::string& directory, std::string& error) {
    return dbg_.load_map(text, directory, error);
  }
  uint32_t label(const std::string& name) const { return program.labels.at(name); }
  Machine& m() { return dbg_.machine(); }
  Cpu& cpu() { return *dbg_.machine().cpu; }
  Debugger& dbg() { return dbg_; }

  tavik_as::Program program;
  bool ok = true;

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t read_ = 0;
  std::FILE* stream_;
  Debugger dbg_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Debugger, BreakpointsByLabelAndSourceLine) {
  Session s;
  s.load_source(kProgram);
  EXPECT_EQ(s.run("break double"), "Breakpoint 1 at 0xC00018 <double> (prog.s:13)\n");
  std::string out = s.run("continue");
  EXPECT_TRUE(contains(out, "Breakpoint 1, 0xC00018 <double> (prog.s:13)\n=> 0xC00018 <double>: ")) << out;
  EXPECT_EQ(s.cpu().pc, s.label("double"));
  EXPECT_EQ(s.cpu().r[2], 1u);  // stopped before the instruction there

  EXPECT_EQ(s.run("delete 1"), "Deleted 1\n");
  EXPECT_EQ(s.run("b prog.s:10"), "Breakpoint 2 at 0xC00014 <loop+0x4> (prog.s:10)\n");
  out = s.run("c");
  EXPECT_TRUE(contains(out, "Breakpoint 2, 0xC00014 <loop+0x4> (prog.s:10)")) << out;
  EXPECT_EQ(s.cpu().r[2], 2u);
  // Continuing from a breakpoint goes round the loop to it again.
  s.run("c");
  EXPECT_EQ(s.cpu().pc, 0xC00014u);
  EXPECT_EQ(s.cpu().r[1], 2u);
}

TEST(Debugger, StepRunsADelayedBranchThenItsSlotAsTheProcessorDoes) {
  Session s;
  s.load_source(kProgram);
  s.run("break prog.s:10");
  s.run("continue");
  const uint32_t r1 = s.cpu().r[1];
  std::string out = s.run("step");
  EXPECT_TRUE(contains(out, "=> 0xC00016 <loop+0x6>: 2E13  ld.w    %r3, %r1")) << out;
  EXPECT_TRUE(contains(out, "(delay slot)")) << out;
  EXPECT_TRUE(s.cpu().in_delay_slot);
  EXPECT_EQ(s.cpu().r[3], r1 - 1);
  out = s.run("step");
  EXPECT_EQ(s.cpu().pc, s.label("loop"));  // the branch lands after its slot
  EXPECT_EQ(s.cpu().r[3], r1);
  EXPECT_FALSE(contains(out, "delay slot")) << out;
}

TEST(Debugger, NextRunsOverACallAndFinishRunsToTheReturn) {
  Session s;
  s.load_source(kProgram);
  s.run("break loop+2");
  s.run("continue");
  ASSERT_EQ(s.cpu().pc, s.label("loop") + 2);  // at the call
  s.run("delete");
  std::string out = s.run("next");
  EXPECT_EQ(s.cpu().pc, s.label("loop") + 4) << out;
  EXPECT_EQ(s.cpu().r[2], 2u);  // the call ran
  EXPECT_EQ(s.cpu().sp, 0x1000u);
  // next on anything else is one step.
  s.run("next");
  EXPECT_EQ(s.cpu().pc, s.label("loop") + 6);

  s.run("break double");
  s.run("continue");
  s.run("step");  // inside the function, past its first instruction
  out = s.run("finish");
  EXPECT_TRUE(contains(out, "Returned to 0xC00014 <loop+0x4> (prog.s:10)")) << out;
  EXPECT_EQ(s.cpu().pc, s.label("loop") + 4);
  EXPECT_EQ(s.cpu().r[2], 4u);
}

TEST(Debugger, WatchpointsOnIoRegistersByNameAndOnMemory) {
  Session s;
  s.load_source(
      "start:\n"
      "    li      %r0, 0x48180\n"  // T16_CR0A: 16-bit timer 0 compare A
      "    li      %r1, 0x1234\n"
      "    ld.h    [%r0], %r1\n"
      "after_store:\n"
      "    li      %r2, 0x48184\n"  // T16_TC0: its counter
      "    ld.uh   %r3, [%r2]\n"
      "after_read:\n"
      "    li      %r4, 0x200\n"
      "    ld.w    [%r4], %r1\n"
      "after_word:\n"
      "    jp      after_word\n");
  std::string out = s.run("watch T16_CR0A");
  EXPECT_EQ(out, "Watchpoint 1: T16_CR0A (0x048180), 2 bytes, now 0x0000\n");
  out = s.run("continue");
  EXPECT_TRUE(contains(out, "Watchpoint 1: T16_CR0A (0x048180) changed from 0x0000 to 0x1234, by the instruction at "
                            "0xC00010 <start+0xC>")) << out;
  EXPECT_EQ(s.cpu().pc, s.label("after_store"));

  out = s.run("rwatch t16_tc0");
  EXPECT_EQ(out, "Read watchpoint 2: T16_TC0 (0x048184), 2 bytes, now 0x0000\n");
  out = s.run("continue");
  EXPECT_TRUE(contains(out, "Read watchpoint 2: read of T16_TC0 (0x048184), by the instruction at 0xC00018")) << out;
  EXPECT_EQ(s.cpu().pc, s.label("after_read"));

  s.run("watch 0x200");
  out = s.run("continue");
  EXPECT_TRUE(contains(out, "Watchpoint 3: 0x000200 changed from 0x00000000 to 0x00001234")) << out;
  EXPECT_EQ(s.cpu().pc, s.label("after_word"));

  EXPECT_EQ(s.run("rwatch 0x202 w"), "error: 0x000202 is not aligned to 4 bytes\n");
  EXPECT_EQ(s.run("watch 0x40000"), "error: no IO register at 0x040000\n");
}

// Read, write and access watchpoints on memory, for every way an instruction
// reaches memory: each program stores or loads the word at 0x200 (r4 = 0x200,
// sp = 0x300, r5 = 0x1F0) once, at the instruction before `hit`, after a decoy
// access to a neighbouring word.
TEST(Debugger, MemoryReadAndWriteWatchpointsSeeEveryAddressingForm) {
  struct Case {
    const char* name;
    const char* code;      // between the set-up and `hit:`
    const char* command;   // the watchpoint
    const char* expected;  // in the stop message
  };
  const Case cases[] = {
      {"store [%rb]", "ld.w [%r4], %r1", "wwatch 0x200", "Write watchpoint 1: write of 0x000200"},
      {"store [%rb] with ext", "ext 0x10\n ld.w [%r5], %r1", "wwatch 0x200", "write of 0x000200"},
      {"byte store inside the word", "ld.b [%r4], %r1", "wwatch 0x200", "write of 0x000200"},
      {"store [%rb]+", "ld.w [%r4]+, %r1", "wwatch 0x200", "write of 0x000200"},
      {"store [%sp+imm6]", "ld.w %sp, %r5\n ld.w [%sp+0x14], %r1\n ld.w [%sp+0x10], %r1", "awatch 0x200 h",
       "write of 0x000200"},
      {"load [%rb]", "ld.w %r2, [%r4]", "rwatch 0x200", "Read watchpoint 1: read of 0x000200"},
      {"load [%rb]+", "ld.uh %r2, [%r4]+", "rwatch 0x200", "read of 0x000200"},
      {"load [%sp+imm6] with ext", "li %r6, 0x100\n ld.w %sp, %r6\n ld.w %r2, [%sp+0x100]", "awatch 0x200",
       "Access watchpoint 1: read of 0x000200"},
      {"bit operation", "btst [%r4], 1\n bset [%r4], 1", "wwatch 0x200 b", "write of 0x000200"},
      {"pushn", "ld.w %sp, %r4\n add %sp, 4\n pushn %r0", "wwatch 0x200", "write of 0x000200"},
      {"popn", "ld.w %sp, %r5\n popn %r7", "rwatch 0x200", "read of 0x000200"},
      {"call", "ld.w %sp, %r4\n add %sp, 4\n call hit", "wwatch 0x200", "write of 0x000200"},
      {"mac", "ld.w %r8, 0x10\n ld.w %r9, %r5\n ld.w %r10, %r5\n mac %r8", "rwatch 0x200",
       "read of 0x000200"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Session s;
    s.load_source(std::string("start:\n"
                              "    li      %r0, 0x300\n"
                              "    ld.w    %sp, %r0\n"
                              "    li      %r4, 0x200\n"
                              "    li      %r5, 0x1F0\n"
                              "    ld.w    [%r5], %r1\n"   // a decoy: the word below
                              "    ld.w    %r2, [%r5]\n"
                              "    ") +
                  k.code +
                  "\nhit:\n"
                  "    jp      hit\n");
    EXPECT_TRUE(contains(s.run(k.command), "atchpoint 1: 0x000200"));
    s.run("break hit");  // ends the run when the watchpoint missed its access
    const std::string out = s.run("continue");
    EXPECT_TRUE(contains(out, k.expected)) << out;
    EXPECT_EQ(s.cpu().pc, s.label("hit")) << out;
  }
}

// Watchpoints report the access the bus really made: its size, value and
// address, in every area, and the reads of a DMA transfer (the sound
// channel's, by the instruction that started it).
TEST(Debugger, WatchpointsReportTheAccessTheBusMade) {
  struct Case {
    const char* name;
    const char* code;      // between the set-up and `hit:`
    const char* command;   // the watchpoint
    const char* expected;  // in the stop message
  };
  // r4 = 0x200 holding 0x12345678 (and 0x204 0x0ABC), r5 = 0x201.
  const Case cases[] = {
      {"RAM word write", "li %r1, 0xCAFEF00D\n ld.w [%r4], %r1", "wwatch 0x200",
       "Write watchpoint 1: write of 0x000200, now 0xCAFEF00D, by the instruction at 0xC0"},
      {"RAM byte read inside the word", "ld.ub %r2, [%r5]", "rwatch 0x200",
       "; read the byte 0x56 at 0x000201"},
      {"SRAM halfword write", "li %r6, 0x100010\n li %r1, 0xBEEF\n ld.h [%r6], %r1", "awatch 0x100010 h",
       "Access watchpoint 1: write of 0x100010, now 0xBEEF, by the instruction at 0xC0"},
      {"SRAM halfword write, the access", "li %r6, 0x100010\n li %r1, 0xBEEF\n ld.h [%r6], %r1",
       "wwatch 0x100010 h", "; wrote the halfword 0xBEEF at 0x100010"},
      {"flash word read", "li %r6, data\n ld.w %r2, [%r6]", "rwatch data", "; read the word 0x89ABCDEF at 0xC0"},
      {"IO halfword write", "li %r6, 0x48180\n li %r1, 0x12\n ld.h [%r6], %r1", "wwatch T16_CR0A",
       "Write watchpoint 1: write of T16_CR0A (0x048180), by the instruction at 0xC0"},
      {"IO byte read in an image of the area", "li %r6, 0x38181\n ld.ub %r2, [%r6]", "rwatch T16_CR0A",
       "; read the byte 0x00 at 0x038181"},
      {"DMA: the sound channel reads its block",
       "li %r6, 0x48230\n ld.w %r1, 4\n ld.w [%r6], %r1\n"   // HS1_TC_L: 4 samples
       " li %r6, 0x48234\n ld.w [%r6], %r4\n"                // HS1_S_ADRL: from 0x200
       " li %r6, 0x4823C\n ld.w %r1, 1\n ld.h [%r6], %r1",   // HS1_EN: the block starts
       "rwatch 0x204 h", "; read the halfword 0x0ABC at 0x000204"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Session s;
    s.load_source(std::string("start:\n"
                              "    li      %r0, 0x300\n"
                              "    ld.w    %sp, %r0\n"
                              "    li      %r4, 0x200\n"
                              "    li      %r5, 0x201\n"
                              "    ") +
                  k.code +
                  "\nhit:\n"
                  "    jp      hit\n"
                  "    .align  4\n"
                  "data:\n"
                  "    .word   0x89ABCDEF\n");
    s.run("set w 0x200 = 0x12345678");
    s.run("set w 0x204 = 0x0ABC");
    EXPECT_TRUE(contains(s.run(k.command), "atchpoint 1: ")) << k.command;
    s.run("break hit");  // ends the run when the watchpoint missed its access
    const std::string out = s.run("continue");
    EXPECT_TRUE(contains(out, k.expected)) << out;
    EXPECT_EQ(s.cpu().pc, s.label("hit")) << out;
    // The observer is the run's only: nothing watches once it stopped.
    EXPECT_EQ(s.m().bus->observer, nullptr);
  }
}

TEST(Debugger, NoAccessIsReportedWithoutAnAccessWatchpoint) {
  Session s;
  s.load_source(
      "start:\n"
      "    li      %r4, 0x200\n"
      "loop:\n"
      "    ld.w    [%r4], %r1\n"
      "    ld.w    %r2, [%r4]\n"
      "    jp      loop\n");
  s.run("rwatch 0x200");
  std::string out = s.run("continue");
  EXPECT_TRUE(contains(out, "Read watchpoint 1: read of 0x000200")) << out;
  s.run("delete");
  s.run("watch 0x200");  // a value that never changes: no access is looked at
  s.run("break loop");
  out = s.run("continue");
  EXPECT_TRUE(contains(out, "Breakpoint 3, ")) << out;
  EXPECT_FALSE(contains(out, "atchpoint")) << out;
}

TEST(Debugger, WriteWatchpointsSeeUnchangedValuesAndTrapEntries) {
  Session s;
  // A software trap enters at `handler` through the table at 0x400, pushing
  // its return address and the PSR at 0x2FC and 0x2F8.
  s.load_source(
      "start:\n"
      "    li      %r0, 0x300\n"
      "    ld.w    %sp, %r0\n"
      "    li      %r4, 0x200\n"
      "    ld.w    %r1, 0\n"
      "    ld.w    [%r4], %r1\n"  // 0 over 0: no change, but a write
      "stored:\n"
      "    li      %r1, handler\n"
      "    li      %r0, 0x430\n"
      "    ld.w    [%r0], %r1\n"
      "    int     0\n"
      "handler:\n"
      "    jp      handler\n");
  s.run("watch 0x200");
  s.run("wwatch 0x200");
  std::string out = s.run("continue");
  EXPECT_TRUE(contains(out, "Write watchpoint 2: write of 0x000200, now 0x00000000")) << out;
  EXPECT_EQ(s.cpu().pc, s.label("stored"));
  s.run("delete");
  s.run("wwatch 0x2F8");
  out = s.run("continue");
  EXPECT_TRUE(contains(out, "Write watchpoint 3: write of 0x0002F8")) << out;
  EXPECT_EQ(s.cpu().pc, s.label("handler")) << out;
}

TEST(Debugger, TraceWritesInstructionsChangedRegistersAndMarksDiagnostics) {
  TempDir dir;
  Session s;
  s.load_source(
      "start:\n"
      "    ld.w    %r1, 7\n"
      "    add     %r1, 1\n"
      "    .half   0xE000\n");  // an undefined instruction
  s.m().diagnostics.print = false;
  EXPECT_TRUE(contains(s.run("trace " + dir.file("t.txt")), "Tracing to"));
  std::string out = s.run("continue");
  EXPECT_TRUE(contains(out, "Program faulted: [undef] at 0xC00008")) << out;
  EXPECT_FALSE(s.ok);  // a fault fails the command (and --batch's status)
  s.run("trace off");
  const auto bytes = read_file(dir.file("t.txt"));
  const std::string trace(bytes.begin(), bytes.end());
  EXPECT_TRUE(contains(trace, "C00004 6C71  ld.w    %r1, 7               r1=00000007\n"
                              "C00006 6011  add     %r1, 1               r1=00000008\n"
                              "C00008 E000  ?cls7\n"
                              "--- FAULT [undef] at 0xC00008"))
      << trace;
  // Nothing more runs after a fault.
  EXPECT_EQ(s.run("step"), "error: the program has faulted and cannot go on (restore, back or quit)\n");
}

TEST(Debugger, TraceMarksInterruptsAndStopsAtItsBound) {
  TempDir dir;
  Session s;
  s.load_demo();
  s.run("trace " + dir.file("t.txt") + " 40000");
  s.run("frames 2");
  const auto bytes = read_file(dir.file("t.txt"));
  const std::string trace(bytes.begin(), bytes.end());
  EXPECT_TRUE(contains(trace, "--- interrupt: trap ")) << trace.substr(0, 2000);
  EXPECT_TRUE(contains(trace, "--- limit of 40000 lines reached\n"));
}

// What must be the same in two machines that are in the same state.
struct Snapshot {
  explicit Snapshot(Machine& m)
      : instructions(m.instructions),
        time(m.time()),
        regs(m.cpu->register_dump(m.cpu->pc)),
        iram(m.bus->iram.begin(), m.bus->iram.end()),
        sram(m.bus->sram),
        picture(m.frame_rgb565.begin(), m.frame_rgb565.end()),
        buttons(m.held_buttons),
        ring_write(m.periph->sound.ring_write) {}
  bool operator==(const Snapshot&) const = default;
  uint64_t instructions, time;
  std::string regs;
  std::vector<uint8_t> iram, sram;
  std::vector<uint16_t> picture;
  uint8_t buttons;
  uint32_t ring_write;
};

TEST(Debugger, CheckpointRestoreAndBackGiveTheSameMachine) {
  Session s;
  s.load_demo();
  s.run("frames 20");
  s.run("press a right");
  s.run("frames 3");
  s.run("step 777");
  const Snapshot first(s.m());
  EXPECT_TRUE(contains(s.run("checkpoint"), "Checkpoint 1 at instruction "));

  s.run("frames 5");
  s.run("release");
  s.run("frames 2");
  s.run("step 1234");
  const Snapshot second(s.m());
  ASSERT_NE(first, second);

  // Back replays from the start: the press is made again on the way, the
  // release (later than the target) is forgotten.
  const std::string out = s.run("back " + std::to_string(second.instructions - first.instructions));
  EXPECT_TRUE(s.ok) << out;
  EXPECT_EQ(Snapshot(s.m()), first);
  // And the same commands lead to the same machine again.
  s.run("frames 5");
  s.run("release");
  s.run("frames 2");
  s.run("step 1234");
  EXPECT_EQ(Snapshot(s.m()), second);

  s.run("restore 1");
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(Snapshot(s.m()), first);
  // The automatic checkpoints of the history that led to it come back too.
  s.run("back 1000");
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.m().instructions, first.instructions - 1000);
}

TEST(Debugger, CheckpointFilesCarryTheMachineToAnotherSession) {
  TempDir dir;
  const std::string file = dir.file("demo.state");
  Session s;
  s.load_demo();
  s.run("frames 20");
  s.run("press a right");
  s.run("frames 3");
  s.run("step 777");
  const Snapshot saved(s.m());
  EXPECT_TRUE(contains(s.run("checkpoint save " + file),
                       "Saved the machine at instruction " + std::to_string(saved.instructions) + " to " + file));
  ASSERT_TRUE(s.ok);
  s.run("frames 4");
  s.run("step 99");
  const Snapshot later(s.m());

  // A session of its own with the same image runs on from the file as the first did.
  Session t;
  t.load_demo();
  t.run("frames 2");
  const std::string out = t.run("checkpoint load " + file);
  ASSERT_TRUE(t.ok) << out;
  EXPECT_TRUE(contains(out, "Loaded the machine at instruction " + std::to_string(saved.instructions)));
  EXPECT_EQ(Snapshot(t.m()), saved);
  t.run("frames 4");
  t.run("step 99");
  EXPECT_EQ(Snapshot(t.m()), later);
  // Back goes as far as the loaded machine, not into the session before it.
  t.run("back " + std::to_string(later.instructions - saved.instructions));
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(Snapshot(t.m()), saved);
  EXPECT_TRUE(contains(t.run("back 1"), "error: cannot go back past instruction"));

  // Refused files leave the machine as it was, with the reason on one line.
  std::vector<uint8_t> bytes = read_file(file);
  const std::string damaged = dir.file("damaged.state"), cut = dir.file("cut.state");
  bytes[0] ^= 0xFF;
  write_file(damaged, bytes);
  bytes[0] ^= 0xFF;
  write_file(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
  struct Case {
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {"checkpoint load " + damaged, "error: '" + damaged + "' refused: not a machine state"},
      {"checkpoint load " + cut, "error: '" + cut + "' refused: section '"},
      {"checkpoint load " + dir.file("missing"), "error: cannot read '" + dir.file("missing") + "'"},
      {"checkpoint load " + dir.path, "error: cannot read '" + dir.path + "'"},
      {"checkpoint save " + dir.file("no/such/folder"), "error: cannot write '" + dir.file("no/such/folder") + "'"},
      {"checkpoint load", "error: usage: checkpoint | checkpoint save FILE | checkpoint load FILE"},
      {"checkpoint keep " + file, "error: usage: checkpoint"},
  };
  const Snapshot before(t.m());
  for (const Case& c : cases) {
    const std::string o = t.run(c.line);
    EXPECT_FALSE(t.ok) << c.line;
    EXPECT_TRUE(contains(o, c.error)) << c.line << "\n" << o;
    EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 1) << o;
    EXPECT_EQ(Snapshot(t.m()), before) << c.line;
  }

  // The state of another image.
  Session other;
  other.load_source(kProgram);
  EXPECT_TRUE(contains(other.run("checkpoint load " + file), "refused: saved with another image"));
  EXPECT_FALSE(other.ok);
}

TEST(Debugger, CheckpointsAreBoundedAndTheOldestIsDropped) {
  Session s;
  s.load_source(kProgram);
  for (int i = 1; i <= 16; ++i) {
    s.run("stepi");
    EXPECT_FALSE(contains(s.run("checkpoint"), "Dropped")) << i;
  }
  s.run("stepi");
  EXPECT_EQ(s.run("checkpoint"),
            "Checkpoint 17 at instruction 17, 0xC00016 <loop+0x6> (prog.s:11)\n"
            "Dropped checkpoint 1 (instruction 1), the oldest: at most 16 are kept\n");
  EXPECT_EQ(s.run("restore 1"), "error: no checkpoint 1\n");
  // A number past the checkpoints' is no other checkpoint.
  EXPECT_EQ(s.run("restore 4294967298"), "error: no checkpoint 4294967298\n");
  EXPECT_TRUE(contains(s.run("restore 2"), "Restored checkpoint 2 (instruction 2)"));
  for (int i = 18; i <= 50; ++i) {  // from instruction 2 on: checkpoint i at instruction i - 15
    s.run("stepi");
    EXPECT_TRUE(contains(s.run("checkpoint"), "Dropped checkpoint " + std::to_string(i - 16) + " ")) << i;
  }
  // The latest 16, and no more automatic checkpoints than a long run makes.
  const std::string list = s.run("info checkpoints");
  EXPECT_EQ(list.find("35  instruction 20,"), 0u) << list;
  EXPECT_TRUE(contains(list, "\n50  instruction 35,")) << list;
  EXPECT_TRUE(contains(list, "Automatic checkpoints for back: 32, the earliest at instruction 0")) << list;

  // A checkpoint keeps the first and the latest few automatic checkpoints
  // that led to it, not all of them: after a long run, restoring it brings
  // back five, and back still goes anywhere (from the first).
  s.run("stepi 30000000");
  s.run("checkpoint");
  s.run("restore");
  EXPECT_TRUE(contains(s.run("info checkpoints"), "Automatic checkpoints for back: 5, the earliest at instruction 0"));
  const uint64_t at = s.m().instructions;
  s.run("back 20000000");
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.m().instructions, at - 20000000);
}

TEST(Debugger, TracesAndScreenshotsAreWrittenWholeThroughLinksAndIntoDevices) {
  TempDir dir;
  Session s;
  s.load_source(kProgram);
  std::filesystem::create_directory(dir.file("real"));
  std::filesystem::create_symlink("real/t.txt", dir.file("t.txt"));
  std::filesystem::create_symlink("real/s.png", dir.file("s.png"));
  EXPECT_TRUE(contains(s.run("trace " + dir.file("t.txt")), "Tracing to"));
  s.run("stepi 3");
  // Nothing is written until the trace ends: a reader never sees half of one.
  EXPECT_FALSE(std::filesystem::exists(dir.file("real/t.txt")));
  EXPECT_EQ(s.run("trace off"), "Trace: 3 lines written to " + dir.file("t.txt") + "\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("t.txt")));
  const auto trace = read_file(dir.file("real/t.txt"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 4) << std::string(trace.begin(), trace.end());

  EXPECT_TRUE(contains(s.run("screenshot " + dir.file("s.png")), "Wrote the last picture"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("s.png")));
  EXPECT_GT(read_file(dir.file("real/s.png")).size(), 8u);

  EXPECT_TRUE(contains(s.run("trace /dev/null"), "Tracing to"));
  s.run("stepi");
  EXPECT_EQ(s.run("trace off"), "Trace: 1 lines written to /dev/null\n");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

  // A folder is refused when the trace starts, not after the run.
  EXPECT_EQ(s.run("trace " + dir.path), "error: cannot write '" + dir.path + "': is a directory\n");
  EXPECT_EQ(s.run("trace " + dir.file("none/t.txt")),
            "error: cannot write '" + dir.file("none/t.txt") + "': its folder " + dir.file("none") +
                " does not exist\n");
  EXPECT_FALSE(s.ok);
}

TEST(Debugger, SourcesNamedByTheMapAreReadWithinABound) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo.s").c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string note;
  };
  const Case cases[] = {
      {"/dev/zero", "(source '/dev/zero' not shown: is larger than 16 MiB, more than this can be)"},
      {dir.file("fifo.s"), "(source '" + dir.file("fifo.s") + "' not shown: is a FIFO (named pipe), not a file)"},
      {dir.path, "(source '" + dir.path + "' not shown: is a directory, not a file)"},
  };
  for (const Case& c : cases) {
    Session s;
    s.load_source(kProgram);
    std::string error;
    ASSERT_TRUE(s.load_map("line 0xC00004 " + c.file + ":1\n", ".", error)) << error;
    const std::string where = s.run("where");
    EXPECT_TRUE(s.ok) << c.file;
    EXPECT_TRUE(contains(where, c.note)) << where;
    // Said once per file.
    EXPECT_FALSE(contains(s.run("where"), "not shown")) << c.file;
  }
}

TEST(Debugger, ChangesRegistersAndMemoryAndShowsThem) {
  TempDir dir;
  Session s;
  s.load_source(kProgram);
  EXPECT_EQ(s.run("set $r5 = 0x1234"), "r5 = 0x00001234\n");
  EXPECT_TRUE(contains(s.run("info registers"), "R 5=00001234"));
  s.run("set w 0x100 = 0xAABBCCDD");
  EXPECT_EQ(s.run("x/4b 0x100"), "0x000100: DD CC BB AA\n");
  EXPECT_EQ(s.run("x/2h 0x100"), "0x000100: CCDD AABB\n");
  EXPECT_TRUE(contains(s.run("x/2w start"), "0xC00004 <start>: "));
  const std::string dis = s.run("disassemble loop 3");
  EXPECT_EQ(dis,
            "loop:\n"
            "   0xC00010 <loop>: 6011  add     %r1, 1                     ; prog.s:8\n"
            "   0xC00012 <loop+0x2>: 1C03  call    0xC00018               ; prog.s:9\n"
            "   0xC00014 <loop+0x4>: 1FFE  jp.d    0xC00010               ; prog.s:10\n");
  EXPECT_TRUE(contains(s.run("frames 1"), "Frame ended (buttons held: none)"));
  EXPECT_TRUE(contains(s.run("screenshot " + dir.file("s.png")), "Wrote the last picture"));
  EXPECT_GT(read_file(dir.file("s.png")).size(), 8u);
  EXPECT_TRUE(contains(s.run("io"), "16-bit timers:"));
}

TEST(Debugger, RegsNameThePsrFields) {
  Session s;
  s.load_source(kProgram);
  struct Row {
    uint32_t psr;
    const char* flags;
  };
  const Row rows[] = {
      {0x00000000, "  flags: ....  IE=0  IL=0\n"},
      {0x0000000F, "  flags: NZVC  IE=0  IL=0\n"},
      {0x00000012, "  flags: .Z..  IE=1  IL=0\n"},
      {0x00000F09, "  flags: N..C  IE=0  IL=15\n"},
      {0x00000314, "  flags: ..V.  IE=1  IL=3\n"},
  };
  for (const Row& r : rows) {
    s.cpu().psr = r.psr;
    const std::string out = s.run("regs");
    EXPECT_TRUE(contains(out, fmt::format("PSR={:08X}\n", r.psr))) << out;
    EXPECT_TRUE(contains(out, r.flags)) << out;
  }
}

TEST(Debugger, ContinueEndsAtItsFrameBound) {
  Session s;
  s.load_source(kProgram);  // loops for ever: nothing stops it
  const std::string out = s.run("continue 2");
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(out, "Stopped after 2 frames without a stop (the bound of continue; continue FRAMES sets another)\n" +
                     s.run("where"));
  EXPECT_EQ(s.m().time() / 400000, 2u);  // two frames of 400000 cycles

  // A bare continue runs as far as the bound tavik-dbg sets for scripts.
  s.dbg().set_continue_frames(3);
  EXPECT_TRUE(contains(s.run("continue"), "Stopped after 3 frames without a stop"));
  EXPECT_EQ(s.m().time() / 400000, 5u);

  // A breakpoint before the bound stops the run as always.
  s.run("break double");
  EXPECT_TRUE(contains(s.run("continue 1"), "Breakpoint 1, "));
  EXPECT_EQ(s.run("continue 0"), "error: continue FRAMES: from 1 to 4294967295, not '0'\n");
  EXPECT_EQ(s.run("continue 1 2"), "error: usage: continue [FRAMES]\n");
}

TEST(Debugger, ErrorsAreOneLineAndTheDebuggerGoesOn) {
  Session s;
  s.load_source(kProgram);
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"frobnicate", "error: unknown command 'frobnicate' (help lists them)\n"},
      {"break nowhere", "error: unknown label 'nowhere'\n"},
      {"break 0xC00005", "error: 0xC00005 is odd: instructions are at even addresses\n"},
      {"break prog.s:15", "error: no code at prog.s:15\n"},  // past the last line (a line without code goes on to the next)
      {"x/4w 0xZZ", "error: bad address '0xZZ'\n"},
      {"x/2w 0x102", "error: 0x000102 is not aligned to 4 bytes\n"},
      // counts and values say what they take, whatever was given
      {"step 0", "error: step N: from 1 to 4294967295, not '0'\n"},
      {"step 18446744073709551615", "error: step N: from 1 to 4294967295, not '18446744073709551615'\n"},
      {"next 99999999999999999999999", "error: next N: from 1 to 4294967295, not '99999999999999999999999'\n"},
      {"frames -1", "error: frames N: from 1 to 4294967295, not '-1'\n"},
      {"back 99999999999999999999", "error: back N: from 1 to 18446744073709551615, not '99999999999999999999'\n"},
      {"disassemble start 4097", "error: disassemble N: from 1 to 4096, not '4097'\n"},
      {"trace t.txt 0", "error: trace LIMIT: from 1 to 10000000, not '0'\n"},
      {"screenshot s.png 17", "error: screenshot SCALE: from 1 to 16, not '17'\n"},
      {"set $r1 = 0x100000000", "error: 0x100000000 does not fit 32 bits\n"},
      {"x/4w 0x100000000", "error: address 0x100000000 does not fit 32 bits\n"},
      {"break start+0x100000000", "error: offset 0x100000000 does not fit 32 bits\n"},
      {"set $r99 = 1", "error: unknown register '$r99'\n"},
      {"set b 0x100 = 0x1FF", "error: 0x1FF does not fit 1 byte\n"},
      {"press jump", "error: unknown button 'jump' (up down left right a b select start)\n"},
      {"restore", "error: no checkpoints (make one with 'checkpoint')\n"},
      {"back 5", "error: only 0 instructions have run\n"},
      {"delete 9", "error: no breakpoint 9\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.run(c.line), c.error) << c.line;
    EXPECT_FALSE(s.ok) << c.line;
  }
  s.run("stepi");
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.m().instructions, 1u);
}

}  // namespace

}  // namespace tavik
