// The running machine: guest programs through the real frame loop, interrupts
// from request to handler, halt and sleep, the watchdog, clocks, reset and faults.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/machine_fixture.h"

namespace tavik {

namespace {

// Sets up a stack and the trap-table entry of `vector` (trap table at 0x400,
// the processor's base until the bus control unit moves it).
std::string prologue(int vector, const char* handler) {
  return "start:\n"
         "    li      %r0, 0x1800\n"
         "    ld.w    %sp, %r0\n"
         "    li      %r0, " + std::string(handler) + "\n"
         "    li      %r1, " + std::to_string(0x400 + 4 * vector) + "\n"
         "    ld.w    [%r1], %r0\n";
}

// Byte store of a constant to an IO address (clobbers r1, r2).
std::string store8(uint32_t address, int value) {
  return "    li      %r1, " + std::to_string(address) + "\n"
         "    li      %r2, " + std::to_string(value) + "\n"
         "    ld.b    [%r1], %r2\n";
}

// Handler body that adds 1 to the word at `counter`.
std::string count(uint32_t counter) {
  return "    li      %r1, " + std::to_string(counter) + "\n"
         "    ld.w    %r2, [%r1]\n"
         "    add     %r2, 1\n"
         "    ld.w    [%r1], %r2\n";
}

const char* kEnableInterrupts =
    "    ld.w    %r3, 0x10\n"
    "    ld.w    %psr, %r3\n";

TEST(FrameLoop, InterruptReachesItsHandlerThroughPriorityEnableAndFlag) {
  GuestMachine m;
  // 8-bit timer 0 underflow: source 23, vector 52, priority 0x40269 bits 0-2,
  // enable 0x40275 bit 0, flag 0x40285 bit 0. The constructed controller is in
  // flag write mode 0, so a write sets the flag directly.
  ASSERT_TRUE(m.load(prologue(52, "handler") + store8(0x40269, 3) + store8(0x40275, 1) +
                     store8(0x40285, 1) + kEnableInterrupts +
                     "idle:\n    jp      idle\n"
                     "handler:\n" + count(0x100) +
                     "    ld.w    %r4, %psr\n"
                     "    li      %r1, 0x104\n"
                     "    ld.w    [%r1], %r4\n" + store8(0x40285, 0) +
                     "    reti\n"));
  m.run(2);
  EXPECT_EQ(m.iram32(0x100), 1u);              // once: the handler cleared the flag
  EXPECT_EQ(m.iram32(0x104) & 0xF10, 0x300u);  // in the handler IL = 3 and IE = 0
  EXPECT_EQ(m.cpu().psr & 0xF10, 0x010u);      // reti restored IE and IL 0
  EXPECT_FALSE(m.cpu().faulted);
}

TEST(FrameLoop, HigherLevelWinsThenTheOtherIsOffered) {
  GuestMachine m;
  // Key input 0 (source 4, vector 20) at level 5 and 8-bit timer 0 (source 23,
  // vector 52) at level 2, both pending before interrupts are enabled. Each
  // handler appends its vector to a log at 0x200.
  auto logger = [](int vector, uint32_t flag_address) {
    return "    li      %r1, 0x1FC\n"
           "    ld.w    %r2, [%r1]\n"
           "    li      %r3, " + std::to_string(vector) + "\n"
           "    ld.w    [%r2], %r3\n"
           "    add     %r2, 4\n"
           "    ld.w    [%r1], %r2\n" + store8(flag_address, 0) + "    reti\n";
  };
  std::string src = prologue(20, "key") +
                    "    li      %r0, timer\n"
                    "    li      %r1, " + std::to_string(0x400 + 4 * 52) + "\n"
                    "    ld.w    [%r1], %r0\n"
                    "    li      %r1, 0x1FC\n"
                    "    li      %r0, 0x200\n"
                    "    ld.w    [%r1], %r0\n" +
                    store8(0x40269, 2) + store8(0x40262, 5) + store8(0x40275, 1) + store8(0x40270, 0x10) +
                    store8(0x40285, 1) + store8(0x40280, 0x10) + kEnableInterrupts +
                    "idle:\n    jp      idle\n"
                    "key:\n" + logger(20, 0x40280) + "timer:\n" + logger(52, 0x40285);
  ASSERT_TRUE(m.load(src));
  m.run(2);
  EXPECT_EQ(m.iram32(0x1FC), 0x208u);
  EXPECT_EQ(m.iram32(0x200), 20u);
  EXPECT_EQ(m.iram32(0x204), 52u);
}

TEST(FrameLoop, InterruptLevelMasksUntilItDrops) {
  GuestMachine m;
  // Source at level 3 while IL = 3: not taken. The program spins, records the
  // handler count, then lowers IL to 2; the next service offers it again.
  ASSERT_TRUE(m.load(prologue(52, "handler") + store8(0x40269, 3) + store8(0x40275, 1) + store8(0x40285, 1) +
                     "    li      %r3, 0x310\n"
                     "    ld.w    %psr, %r3\n"
                     "    li      %r5, 200000\n"
                     "spin:\n"
                     "    sub     %r5, 1\n"
                     "    jrne    spin\n"
                     "    li      %r1, 0x100\n"
                     "    ld.w    %r2, [%r1]\n"
                     "    li      %r1, 0x108\n"
                     "    ld.w    [%r1], %r2\n"
                     "    li      %r3, 0x210\n"
                     "    ld.w    %psr, %r3\n"
                     "idle:\n    jp      idle\n"
                     "handler:\n" + count(0x100) + store8(0x40285, 0) + "    reti\n"));
  m.run(5);
  EXPECT_EQ(m.iram32(0x108), 0u);  // refused while IL = 3
  EXPECT_EQ(m.iram32(0x100), 1u);  // taken after IL dropped to 2
}

TEST(FrameLoop, APendingInterruptIsTakenWhenInterruptsAreEnabledLater) {
  // The 8-bit timer 0 underflow flag is set while IE = 0 and stays pending
  // across many services (the spin), then the program sets IE alone (IL stays
  // 0): the request is taken at the next service, not only when some other
  // source is raised.
  GuestMachine m;
  ASSERT_TRUE(m.load(prologue(52, "handler") + store8(0x40269, 3) + store8(0x40275, 1) + store8(0x40285, 1) +
                     "    li      %r5, 100000\n"
                     "spin:\n"
                     "    sub     %r5, 1\n"
                     "    jrne    spin\n" +
                     kEnableInterrupts +
                     "idle:\n    jp      idle\n"
                     "handler:\n" + count(0x100) + store8(0x40285, 0) + "    reti\n"));
  m.run(3);
  EXPECT_EQ(m.iram32(0x100), 1u);  // taken, once
  EXPECT_FALSE(m.cpu().faulted);
}

TEST(FrameLoop, FlagWriteModeIsStoreUntilTheFirstReset) {
  GuestMachine m;
  ASSERT_TRUE(m.load(std::string("start:\n") + store8(0x40285, 1) +
                     "    li      %r1, 0x40285\n"
                     "    ld.ub   %r2, [%r1]\n"
                     "    li      %r1, 0x100\n"
                     "    ld.w    [%r1], %r2\n"
                     "    li      %r1, 0x4029F\n"
                     "    ld.ub   %r2, [%r1]\n"
                     "    li      %r1, 0x104\n"
                     "    ld.w    [%r1], %r2\n"
                     "idle:\n    jp      idle\n"));
  m.run();
  EXPECT_EQ(m.iram32(0x100), 1u);  // mode 0: the write stored the flag
  EXPECT_EQ(m.iram32(0x104), 0u);
  m.core().reset();
  m.run();
  EXPECT_EQ(m.iram32(0x100), 0u);  // mode 1 after reset: writing 1 clears
  EXPECT_EQ(m.iram32(0x104), 7u);
}

// 16-bit timer 0 counting at 24 MHz / 16 with compare B = 1499: a compare-B
// interrupt (source 11, vector 30) every 24000 cycles, i.e. every millisecond.
std::string millisecond_timer(const char* wait_instruction) {
  return prologue(30, "tick") + store8(0x40266, 1) + store8(0x40272, 0x04) +
         "    li      %r1, 0x48182\n"
         "    li      %r2, 1499\n"
         "    ld.h    [%r1], %r2\n" + store8(0x40147, 0x0B) +  // clock on, ratio index 3 (16)
         store8(0x48186, 0x03) + kEnableInterrupts +
         "wait:\n"
         "    " + wait_instruction + "\n" + count(0x104) +
         "    jp      wait\n"
         "tick:\n" + count(0x100) + store8(0x40282, 0) + "    reti\n";
}

TEST(FrameLoop, HaltIsWokenByEachTimerInterrupt) {
  GuestMachine m;
  ASSERT_TRUE(m.load(millisecond_timer("halt")));
  m.run(6);  // 0.1 s
  EXPECT_GE(m.iram32(0x100), 98u);
  EXPECT_LE(m.iram32(0x100), 101u);
  // One wake per interrupt (the last one may still be in its handler at the frame's end).
  EXPECT_LE(m.iram32(0x100) - m.iram32(0x104), 1u);
}

TEST(FrameLoop, SleepWakesOnlyAtClockTimerTicks) {
  GuestMachine m;
  ASSERT_TRUE(m.load(millisecond_timer("slp")));
  m.run(6);
  // 2400000 cycles / 93750 per 256 Hz tick: 25 or 26 wake-ups at clock-timer
  // ticks, plus one at each frame's end (the frame's last service finds the
  // timer's interrupt pending), although 100 compare events passed.
  EXPECT_GE(m.iram32(0x104), 25u);
  EXPECT_LE(m.iram32(0x104), 32u);
  EXPECT_LE(m.iram32(0x100) - m.iram32(0x104), 1u);
}

TEST(FrameLoop, WatchdogRequestsANonMaskableInterruptEveryMillisecond) {
  GuestMachine m;
  ASSERT_TRUE(m.load(prologue(7, "nmi") + store8(0x40171, 0x02) +
                     "wait:\n    halt\n    jp      wait\n"
                     "nmi:\n" + count(0x100) + "    reti\n"));
  m.run(3);  // 1200000 cycles: a request every 24000
  EXPECT_GE(m.iram32(0x100), 48u);
  EXPECT_LE(m.iram32(0x100), 50u);
}

TEST(FrameLoop, ATimerStartedJustBeforeHaltWakesOnTime) {
  GuestMachine m;
  // The first compare-B event is 24000 cycles after the start, long before the
  // clock timer's first tick at 93750: the halted processor must not sleep past it.
  ASSERT_TRUE(m.load(millisecond_timer("halt")));
  m.run();
  EXPECT_GE(m.iram32(0x100), 15u);
  EXPECT_LE(m.iram32(0x100), 17u);
}

TEST(FrameLoop, ClockDividerChangesTheNextFramesBudget) {
  GuestMachine m;
  ASSERT_TRUE(m.load(std::string("start:\n") + store8(0x40180, 0x40) +  // CPU at base / 2
                     "idle:\n    jp      idle\n"));
  m.run();
  EXPECT_EQ(m.machine().cpu_hz, 12000000u);
  const uint64_t after_first = m.machine().now;
  EXPECT_GE(after_first, 400000u);  // the first frame's length was fixed at its start
  EXPECT_LT(after_first, 400020u);
  m.run();
  EXPECT_GE(m.machine().now - after_first, 199980u);
  EXPECT_LT(m.machine().now - after_first, 200020u);
}

TEST(FrameLoop, ResetReturnsToResetValues) {
  GuestMachine m;
  ASSERT_TRUE(m.load(std::string("start:\n") + store8(0x4812A, 0x03) +  // SRAM wait 3
                     store8(0x48186, 0x01) +                               // start 16-bit timer 0
                     "    li      %r7, 0x12345678\n"
                     "    ld.w    %r3, 0x12\n"
                     "    ld.w    %psr, %r3\n"
                     "idle:\n    jp      idle\n"));
  m.run(2);
  ASSERT_EQ(m.bus().sram_wait, 3u);
  ASSERT_EQ(m.cpu().r[7], 0x12345678u);
  m.core().reset();
  EXPECT_EQ(m.machine().now, 0u);
  EXPECT_EQ(m.machine().next_service, 0u);
  EXPECT_EQ(m.cpu().r[7], 0u);
  EXPECT_EQ(m.cpu().psr, 0u);
  EXPECT_EQ(m.cpu().pc, m.label("start"));
  EXPECT_EQ(m.cpu().ttbr, 0x400u);
  EXPECT_EQ(m.bus().sram_wait, 7u);  // the bus control unit's reset value
  EXPECT_EQ(m.bus().flash_wait, 7u);
  EXPECT_EQ(m.periph().active_timers, 0u);
  EXPECT_EQ(m.bus().read8(0x4029F), 7);
  EXPECT_EQ(m.bus().read16(0x48120), 0x7777);
}

TEST(FrameLoop, AFaultFreezesTimeWhileFramesGoOn) {
  GuestMachine m;
  ASSERT_TRUE(m.load("start:\n    nop\n    .half 0xE000\n"));
  testing::internal::CaptureStderr();
  m.run();
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("--- FAULT [undef] at 0xC00006"), std::string::npos) << report;
  ASSERT_TRUE(m.cpu().faulted);
  const uint64_t frozen = m.machine().now;
  m.run(3);
  EXPECT_EQ(m.machine().now, frozen);
  EXPECT_EQ(m.frontend.frames_presented, 4u);
  EXPECT_EQ(m.frontend.audio_batches.size(), 4u);
}

TEST(FrameLoop, HaltedProcessorJumpsFromEventToEvent) {
  GuestMachine m;
  // Nothing is enabled: the only events are the clock timer's 256 Hz ticks, so
  // a halted processor lets time jump straight to each of them.
  ASSERT_TRUE(m.load("start:\n    halt\n    jp      start\n"));
  m.run();
  EXPECT_TRUE(m.cpu().halted);
  EXPECT_EQ(m.machine().now, 400000u);  // a halted frame ends exactly at its end
  EXPECT_EQ(m.periph().clock_timer.divider, 4);  // serviced at 93750, 187500, 281250, 375000
  EXPECT_EQ(m.periph().clock_timer.next_tick_at, 468750u);
}

TEST(FrameLoop, EveryTickBurstOptionKeepsFramesTheirLength) {
  // A frame is 400000 cycles whatever the service granularity: a value past
  // any sense (it once overflowed the schedule's arithmetic and hung the
  // frame) is clamped, the usual ones behave as before.
  struct Case {
    const char* value;
    uint64_t burst;
  };
  const Case cases[] = {{"499", kDefaultTickBurst}, {"500", 500}, {"100000", 100000},
                        {"18446744073709551000", kMaxTickBurst}};
  // A millisecond timer interrupt, waited for in a busy loop or in halt.
  const std::string programs[] = {millisecond_timer("jp      wait"), millisecond_timer("halt")};
  for (const Case& c : cases) {
    for (const std::string& program : programs) {
      SCOPED_TRACE(std::string(c.value) + (&program == &programs[0] ? " busy" : " halting"));
      GuestMachine m;
      m.frontend.variables["tavik_tick_burst"] = c.value;
      ASSERT_TRUE(m.load(program));
      EXPECT_EQ(m.machine().tick_burst, c.burst);
      m.run(3);
      EXPECT_GE(m.machine().time(), 3 * 400000u);
      EXPECT_LT(m.machine().time(), 3 * 400000u + 16);  // the last instruction may pass the end
      EXPECT_EQ(m.frontend.frames_presented, 3u);
    }
  }
}

TEST(FrameLoop, FirstFrameServicesBeforeTheFirstInstruction) {
  GuestMachine m;
  ASSERT_TRUE(m.load("start:\n    jp      start\n"));
  EXPECT_EQ(m.machine().next_service, 0u);
  m.run();
  // Services at least every 4 x 4000 cycles while the processor runs.
  EXPECT_GT(m.machine().next_service, m.machine().now);
  EXPECT_LE(m.machine().next_service, m.machine().now + 16000);
}

TEST(FrameLoop, PicturesAndSoundBeforeTheGuestSendsAny) {
  GuestMachine m;
  ASSERT_TRUE(m.load("start:\n    halt\n    jp      start\n"));
  m.run(3);
  ASSERT_EQ(m.frontend.frame_width, 128u);
  ASSERT_EQ(m.frontend.frame_height, 88u);
  EXPECT_EQ(m.frontend.frame_pitch, 256u);
  for (uint16_t p : m.frontend.frame) ASSERT_EQ(p, 0xFFFF);  // all white
  EXPECT_EQ(m.frontend.audio_batches, (std::vector<size_t>{533, 533, 534}));
  for (int16_t s : m.frontend.audio) ASSERT_EQ(s, 0);
}

}  // namespace

}  // namespace tavik
