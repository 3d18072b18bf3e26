// The runner's side of the console (tools/cc/run_guest.h), with guest programs
// written in our assembly against the layout of samples/c/tavik.h, so that it
// is checked without the C toolchain: the descriptor, both streams drained in
// order across frames and past the ring's size, the exit status, frames
// running out, a fault, an image that is not a C program's.
#include <gtest/gtest.h>

#include <string>

#include "tools/as/assembler.h"
#include "tools/cc/run_guest.h"

namespace tavik {

namespace {

// The console at 0x110000: attached +0, exited +4, status +8, stdout's ring
// at +16 (head, tail, 4096 bytes), stderr's at +4120.
constexpr const char* kHeader = R"(
    .equ CONSOLE, 0x110000
    .equ OUT, CONSOLE + 16
    .equ ERR, CONSOLE + 4120
    .org 0xC00000
    .word start
    .word 0x43564154
    .word CONSOLE
    .word halt
; put: r12 ring, r13 byte; waits while the ring is full (the runner drains it
; at the frame's end)
put:
    ld.w    %r4, [%r12]         ; head
1:  ld.w    %r5, [%r12+4]       ; tail
    ld.w    %r6, %r4
    sub     %r6, %r5
    li      %r7, 4096
    cmp     %r6, %r7
    jruge   1b
    ld.w    %r6, %r4
    li      %r7, 4095
    and     %r6, %r7
    add     %r6, %r12
    ld.b    [%r6+8], %r13
    add     %r4, 1
    ld.w    [%r12], %r4
    ret
; exit: r12 status
exit:
    li      %r4, CONSOLE
    ld.w    [%r4+8], %r12
    li      %r5, 0x54495845
    ld.w    [%r4+4], %r5
halt:
    halt
    jp      halt
)";

std::vector<uint8_t> image(const std::string& body) {
  const tavik_as::Program p = tavik_as::assemble_image(std::string(kHeader) + body);
  EXPECT_TRUE(p.ok()) << p.error_text();
  return tavik_as::make_pfi(p);
}

using End = tavik_cc::GuestRun::End;

TEST(RunGuest, BothStreamsAndTheExitStatus) {
  const auto pfi = image(R"(
start:
    li      %r0, 0x2000
    ld.w    %sp, %r0
    li      %r12, OUT
    ld.w    %r13, 'o'
    call    put
    ld.w    %r13, 'k'
    call    put
    li      %r12, ERR
    ld.w    %r13, '!'
    call    put
    ld.w    %r12, 7
    jp      exit
)");
  std::string seen;
  tavik_cc::GuestRunOptions o;
  o.on_output = [&](int stream, std::string_view s) { seen += std::to_string(stream) + std::string(s); };
  const tavik_cc::GuestRun r = tavik_cc::run_guest(pfi, o);
  EXPECT_EQ(r.end, End::kExited);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.exit_code(), 7);
  EXPECT_EQ(r.output, "ok");
  EXPECT_EQ(r.error_output, "!");
  EXPECT_EQ(seen, "1ok2!");
  EXPECT_EQ(r.diagnostic_count, 0u);
  EXPECT_LE(r.frames, 1u);
}

TEST(RunGuest, OutputPastTheRingArrivesWholeAndInOrder) {
  // 10000 bytes 'a'..'z' repeating: the ring fills, the program waits for the
  // frame's end, the runner drains, twice over.
  const auto pfi = image(R"(
start:
    li      %r0, 0x2000
    ld.w    %sp, %r0
    li      %r10, 10000
    ld.w    %r11, 0
1:  li      %r12, OUT
    ld.w    %r13, %r11
    add     %r13, 'a'
    call    put
    add     %r11, 1
    cmp     %r11, 26
    jrne    2f
    ld.w    %r11, 0
2:  sub     %r10, 1
    jrne    1b
    ld.w    %r12, 0
    jp      exit
)");
  const tavik_cc::GuestRun r = tavik_cc::run_guest(pfi);
  ASSERT_EQ(r.end, End::kExited);
  ASSERT_EQ(r.output.size(), 10000u);
  for (size_t i = 0; i < r.output.size(); ++i) ASSERT_EQ(r.output[i], 'a' + static_cast<int>(i % 26)) << i;
  EXPECT_GE(r.frames, 2u);  // it had to wait for drains
}

TEST(RunGuest, EndsOtherThanExit) {
  struct Case {
    const char* name;
    const char* body;  // empty: an image without the descriptor
    End end;
    int code;
    const char* fault_text;
  };
  const Case cases[] = {
      {"frames run out", "start:\n    jp start\n", End::kFrames, 124, ""},
      {"fault", "start:\n    .half 0xFFFF\n", End::kFault, 3, "FAULT"},
      {"no descriptor", "", End::kRefused, 1, "not a C program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pfi;
    if (*c.body) {
      pfi = image(c.body);
    } else {
      const tavik_as::Program p = tavik_as::assemble_image("start:\n    jp start\n");
      pfi = tavik_as::make_pfi(p);
    }
    tavik_cc::GuestRunOptions o;
    o.max_frames = 3;
    const tavik_cc::GuestRun r = tavik_cc::run_guest(pfi, o);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.exit_code(), c.code);
    EXPECT_NE(r.fault.find(c.fault_text), std::string::npos) << r.fault;
    if (c.end == End::kFrames) {
      EXPECT_EQ(r.frames, 3u);
    }
  }
}

TEST(RunGuest, ExactEndStopsAtTheHalt) {
  // The exact end counts the cycles up to the halt, not to the frame's end.
  const auto pfi = image("start:\n    ld.w %r12, 0\n    jp exit\n");
  tavik_cc::GuestRunOptions o;
  o.exact_end = true;
  const tavik_cc::GuestRun exact = tavik_cc::run_guest(pfi, o);
  const tavik_cc::GuestRun framed = tavik_cc::run_guest(pfi);
  EXPECT_EQ(exact.end, End::kExited);
  EXPECT_LT(exact.cycles, 1000u);
  EXPECT_GT(framed.cycles, exact.cycles);
}

}  // namespace

}  // namespace tavik
