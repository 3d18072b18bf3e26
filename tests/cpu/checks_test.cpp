// The hardware-rule checks: which rule fires for which program, the exact
// report texts, what the processor does afterwards, strict mode and the
// breakpoint report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/cpu_fixture.h"

namespace tavik {

namespace {

using Lines = std::vector<std::string>;

struct RuleCase {
  const char* name;
  // Most addresses in the expected texts follow from this base. The assembler places words two
  // bytes apart, so a delay slot after a branch at 0x1000 is at 0x1002.
  const char* source;  // at 0x1000; Z is set, so jreq is taken
  // Counts executed words, where an ext is a step of its own. The count must reach the offending
  // instruction: sp_clobber_ret needs call, ret.d and the slot, which makes 3.
  int steps;
  Lines reports;  // "SEVERITY id @ 0xPC: message"
  bool faulted;
};

class Rules : public ::testing::TestWithParam<RuleCase> {};

// The complete list is compared, so a missing, additional or reordered report fails.
TEST_P(Rules, ReportExactly) {
  const RuleCase& k = GetParam();
  CpuMachine m;
  m.load(k.source);
  m.cpu.psr = kPsrZ;
  // Gives the loads and bit tests a valid address to work on. The base is 0x800, so ext 2 makes
  // the misaligned address 0x802.
  m.cpu.r[2] = CpuMachine::kDataBase;
  m.run(k.steps);
  EXPECT_EQ(m.report_lines(), k.reports);
  EXPECT_EQ(m.cpu.faulted, k.faulted);
  // A fault must also halt the processor, and a warning must leave it running.
  EXPECT_EQ(m.cpu.halted, k.faulted);
}

// In bus_fault_after_misaligned_word one bad load yields two reports: the bus first, with 0x000000
// as its PC, then the processor with the address of the instruction. In repeated_in_a_loop nine
// steps are three passes of ext, not and jp, hence three equal warnings: nothing merges repeats.
// sp_change_after_plain_branch expects silence because jp.d, unlike call.d and ret.d, does not
// move SP itself.
INSTANTIATE_TEST_SUITE_P(
    Cpu, Rules,
    ::testing::Values(
        RuleCase{"jp_d_rb", "jp.d %r3\n", 1,
                 {"FAULT jp_d_rb @ 0x001000: jp.d %r3 at 0x001000: forbidden (hardware DMA bug, "
                  "use jp %r3)"},
                 true},
        RuleCase{"ext_triple",
                 "ext 1\next 2\next 3\nld.w %r1, 0\n",
                 4,
                 {"WARNING ext_triple @ 0x001004: excess consecutive ext at 0x001004: hardware "
                  "uses 1st and latest, discards middle"},
                 false},
        RuleCase{"delay_slot_hard", "jreq.d 0x1008\nld.w %r1, [%r2]\n", 2,
                 {"FAULT delay_slot_hard @ 0x001002: delay slot at 0x001002: 0x001002: 3021  "
                  "ld.w\t%r1, [%r2] (multi-cycle, memory access, or branch \u2014 forbidden)"},
                 true},
        RuleCase{"delay_slot_hard_ext", "jreq.d 0x1008\next 1\n", 2,
                 {"FAULT delay_slot_hard @ 0x001002: delay slot at 0x001002: 0x001002: C001  "
                  "ext\t1 (multi-cycle, memory access, or branch \u2014 forbidden)"},
                 true},
        RuleCase{"delay_slot_soft", "jreq.d 0x1008\ndiv1 %r2\n", 2,
                 {"WARNING delay_slot_soft @ 0x001002: delay slot at 0x001002: 0x001002: 9320  "
                  "div1\t%r2 (not listed as delay-slot-safe in the manual)"},
                 false},
        RuleCase{"delay_slot_soft_extension", "jp.d 0x1008\nld.ub %r1, %r2\n", 2,
                 {"WARNING delay_slot_soft @ 0x001002: delay slot at 0x001002: 0x001002: A521  "
                  "ld.ub\t%r1, %r2 (not listed as delay-slot-safe in the manual)"},
                 false},
        RuleCase{"delay_slot_safe_multiply", "jp.d 0x1008\nmlt.h %r1, %r2\n", 2, {}, false},
        RuleCase{"delay_slot_hard_multiply", "jp.d 0x1008\nmlt.w %r1, %r2\n", 2,
                 {"FAULT delay_slot_hard @ 0x001002: delay slot at 0x001002: 0x001002: AA21  "
                  "mlt.w\t%r1, %r2 (multi-cycle, memory access, or branch \u2014 forbidden)"},
                 true},
        RuleCase{"sp_clobber_call", "call.d 0x1008\nsub %sp, 4\n", 2,
                 {"WARNING delay_slot_sp_clobber @ 0x001002: 0x001002: 8401  sub\t%sp, 4 in delay "
                  "slot of call.d at 0x001002: SP already adjusted by branch \u2014 stack will be "
                  "corrupted"},
                 false},
        RuleCase{"sp_clobber_ret", "call 0x1008\nnop\nnop\nnop\nret.d\nld.w %sp, %r1\n", 3,
                 {"WARNING delay_slot_sp_clobber @ 0x00100A: 0x00100A: A011  ld.w\t%sp, %r1 in "
                  "delay slot of ret.d at 0x00100A: SP already adjusted by branch \u2014 stack "
                  "will be corrupted"},
                 false},
        RuleCase{"sp_change_after_plain_branch", "jp.d 0x1008\nadd %sp, 4\n", 2, {}, false},
        RuleCase{"ext_incompat", "ext 5\nsrl %r1, 1\n", 2,
                 {"WARNING ext_incompat @ 0x001002: EXT prefix before 0x001002: 8811  srl\t%r1, "
                  "1 at 0x001002: instruction does not support EXT"},
                 false},
        RuleCase{"ext_incompat_postinc", "ext 5\nld.b %r1, [%r2]+\n", 2,
                 {"WARNING ext_incompat @ 0x001002: EXT prefix before 0x001002: 2121  ld.b\t%r1, "
                  "[%r2]+ at 0x001002: instruction does not support EXT"},
                 false},
        RuleCase{"ext_accepted", "ext 4\nld.w %r1, [%r2]\next 1\nbtst [%r2], 1\next 1\njp 0x1000\n",
                 6, {}, false},
        RuleCase{"bus_fault_after_misaligned_word",
                 "ext 2\nld.w %r1, [%r2]\n",
                 2,
                 {"FAULT misalign_read32 @ 0x000000: misaligned word read at 0x000802",
                  "FAULT bus_fault @ 0x001002: bus fault during instruction at 0x001002"},
                 true},
        RuleCase{"repeated_in_a_loop", "loop: ext 1\nnot %r1, %r2\njp loop\n", 9,
                 {"WARNING ext_incompat @ 0x001002: EXT prefix before 0x001002: 3E21  not\t%r1, "
                  "%r2 at 0x001002: instruction does not support EXT",
                  "WARNING ext_incompat @ 0x001002: EXT prefix before 0x001002: 3E21  not\t%r1, "
                  "%r2 at 0x001002: instruction does not support EXT",
                  "WARNING ext_incompat @ 0x001002: EXT prefix before 0x001002: 3E21  not\t%r1, "
                  "%r2 at 0x001002: instruction does not support EXT"},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what each rule does to execution ---------------------------------------------

TEST(RuleEffects, JpDRbDoesNotJump) {
  CpuMachine m;
  // Loaded at a flash address, far from the 0x1000 in %r3, so a jump that was made after all would
  // be plain to see.
  m.load("jp.d %r3\n", 0xC00200);
  m.cpu.r[3] = 0x1000;
  m.cpu.step();
  // PC stands just behind the forbidden instruction, and no branch is left pending.
  EXPECT_EQ(m.cpu.pc, 0xC00202u);
  EXPECT_FALSE(m.cpu.in_delay_slot);
  EXPECT_EQ(m.report_lines(),
            Lines{"FAULT jp_d_rb @ 0xC00200: jp.d %r3 at 0xC00200: forbidden (hardware DMA bug, "
                  "use jp %r3)"});
}

TEST(RuleEffects, HardSlotFaultStopsBeforeTheSlotAndKeepsTheBranchPending) {
  CpuMachine m;
  m.load("jreq.d 0x1008\nld.w %r1, [%r2]\n");
  // A nonzero word, so that a load made in spite of the fault would change %r1.
  m.poke32(CpuMachine::kDataBase, 0x1234);
  m.cpu.psr = kPsrZ;
  m.cpu.r[2] = CpuMachine::kDataBase;
  // The fault comes on the second step. The other three must do nothing and add no report.
  m.run(5);
  EXPECT_EQ(m.cpu.r[1], 0u) << "the load is not made";
  // PC has already moved past the slot at 0x1002 although the slot instruction was not carried
  // out.
  EXPECT_EQ(m.cpu.pc, 0x1004u);
  EXPECT_TRUE(m.cpu.in_delay_slot);
  EXPECT_EQ(m.diags.reports.size(), 1u) << "nothing runs after a fault";
}

TEST(RuleEffects, SoftSlotWarningRunsTheSlotAndCompletesTheBranch) {
  CpuMachine m;
  m.load("jreq.d 0x1008\nld.h %r1, %r2\n");
  m.cpu.psr = kPsrZ;
  m.cpu.r[2] = 0xFFFF;
  m.run(2);
  // The sign extension of 0xFFFF proves that the slot ran, and the PC below that the branch was
  // then taken.
  EXPECT_EQ(m.cpu.r[1], 0xFFFFFFFFu);
  EXPECT_EQ(m.cpu.pc, 0x1008u);
}

TEST(RuleEffects, SpClobberWarningRunsTheSlotAndCompletesTheCall) {
  CpuMachine m;
  m.load("call.d 0x1008\nsub %sp, 4\n");
  m.run(2);
  // The call pushes its return address, 4 bytes, and the slot takes another 4.
  EXPECT_EQ(m.cpu.sp, CpuMachine::kStackTop - 8);
  EXPECT_EQ(m.cpu.pc, 0x1008u);
}

TEST(RuleEffects, ExtInsideADelaySlotIsAFaultBeforeAnythingElse) {
  CpuMachine m;
  m.load("add %r1, 1\n");
  // The state is set by hand because a program does not get here: an ext placed in the slot
  // already stops with delay_slot_hard, as the delay_slot_hard_ext row shows.
  m.cpu.in_delay_slot = true;
  m.cpu.delay_target = 0x1800;
  m.cpu.ext_count = 1;
  m.cpu.ext_imm[0] = 3;
  m.cpu.step();
  EXPECT_EQ(m.report_lines(),
            Lines{"FAULT delay_slot_ext @ 0x001000: EXT prefix applied inside delay slot at "
                  "0x001000"});
  // Neither the plain nor the prefixed addition was made.
  EXPECT_EQ(m.cpu.r[1], 0u);
  EXPECT_EQ(m.cpu.pc, 0x1002u);
}

TEST(RuleEffects, UndefinedWordFaultsAndNamesThePendingPrefixes) {
  CpuMachine m;
  m.load("ext 1\next 2\n");
  // The word is poked in because it has no instruction name to assemble. It lies directly behind
  // the two ext, at 0x1004.
  m.poke16(0x1004, {0xE000});
  m.run(3);
  EXPECT_EQ(m.cpu.pc, 0x1006u);
  EXPECT_EQ(m.cpu.ext_count, 2) << "left as it was";
  // The pending prefixes first cause an ext_incompat warning, then the fault. The fault text lists
  // the two ext lines with their own addresses before the undefined word, so the report shows the
  // complete sequence.
  EXPECT_EQ(m.report_lines(),
            (Lines{"WARNING ext_incompat @ 0x001004: EXT prefix before 0x001004: E000  ?cls7 at "
                   "0x001004: instruction does not support EXT",
                   "FAULT undef @ 0x001004:   0x001000: C001  ext\t1\n"
                   "  0x001002: C002  ext\t2\n"
                   "  0x001004: E000  <undef>"}));
}

TEST(RuleEffects, EveryUndefinedEncodingFaults) {
  // One word of each undefined combination of class, op1 and op2.
  for (uint16_t w : {0x00C0, 0x0280, 0x02C3, 0x06C0, 0x2300, 0x2700, 0x9A00, 0x9E00, 0x9F00,
                     0xB100, 0xB300, 0xB600, 0xBB00, 0xE000, 0xFFFF}) {
    // A fault is lasting, so each word needs a new machine.
    CpuMachine m;
    m.poke16(0x1000, {w});
    m.cpu.step();
    // An ASSERT, since the next line reads reports[0]. With no prefix pending, the fault must be
    // the sole report.
    ASSERT_EQ(m.diags.reports.size(), 1u) << std::hex << w;
    EXPECT_STREQ(m.diags.reports[0].id, "undef") << std::hex << w;
    EXPECT_TRUE(m.cpu.faulted);
  }
}

TEST(RuleEffects, AFaultedProcessorStaysStoppedThroughInterrupts) {
  CpuMachine m;
  m.poke16(0x1000, {0xE000});
  // IE is set so that the interrupt below is not held back merely because interrupts are disabled.
  m.cpu.psr = kPsrIE;
  m.cpu.step();
  m.cpu.raise_trap(20, 3);
  m.cpu.raise_trap(kTrapNmi, 0);
  EXPECT_TRUE(m.cpu.halted);
  EXPECT_EQ(m.cpu.pc, 0x1002u);
  // A step on the stopped processor still returns 1 and changes nothing.
  EXPECT_EQ(m.cpu.step(), 1u);
  // Neither trap pushed a return address or a PSR.
  EXPECT_EQ(m.cpu.sp, CpuMachine::kStackTop);
}

// --- strict mode ----------------------------------------------------------------------

TEST(Strict, PromotesWarningsToFaultsThatStopBeforeTheInstruction) {
  // Outside strict mode the same program gives a warning and goes on, as the ext_incompat row
  // expects.
  CpuMachine m;
  m.cpu.strict = true;
  m.load("ext 5\nsrl %r1, 1\n");
  m.cpu.r[1] = 8;
  m.run(3);
  EXPECT_TRUE(m.cpu.faulted);
  // A shift by one would have left 4.
  EXPECT_EQ(m.cpu.r[1], 8u) << "the shift is not made";
  ASSERT_EQ(m.diags.reports.size(), 1u);
  const Diagnostic& d = m.diags.reports[0];
  EXPECT_EQ(d.severity, Diagnostic::Fault);
  EXPECT_STREQ(d.id, "ext_incompat");
  // A fault carries the register dump in its details; the ten characters compared are its heading.
  EXPECT_EQ(d.details.substr(0, 10), "Registers:");
}

TEST(Strict, SoftSlotBecomesAFaultAndTheBranchStaysPending) {
  CpuMachine m;
  m.cpu.strict = true;
  m.load("jreq.d 0x1008\ndiv1 %r2\n");
  m.cpu.psr = kPsrZ;
  m.cpu.r[2] = 1;
  // Serves as a marker: if it is unchanged after the run, the div1 in the slot was not carried
  // out.
  m.cpu.alr = 0x80000000;
  m.run(2);
  EXPECT_TRUE(m.cpu.faulted);
  EXPECT_EQ(m.cpu.alr, 0x80000000u);
  EXPECT_TRUE(m.cpu.in_delay_slot);
}

TEST(Strict, ExtTripleBecomesAFault) {
  CpuMachine m;
  m.cpu.strict = true;
  m.load("ext 1\next 2\next 3\n");
  // The third ext raises the report itself, so no following instruction is needed.
  m.run(3);
  EXPECT_TRUE(m.cpu.faulted);
  ASSERT_EQ(m.diags.reports.size(), 1u);
  EXPECT_EQ(m.diags.reports[0].severity, Diagnostic::Fault);
}

// The one rule tested here that strict mode does not promote. The program runs on, and as a
// warning the report has no register dump.
TEST(Strict, LeavesTheStackClobberRuleAWarning) {
  CpuMachine m;
  m.cpu.strict = true;
  m.load("call.d 0x1008\nsub %sp, 4\n");
  m.run(2);
  EXPECT_FALSE(m.cpu.faulted);
  ASSERT_EQ(m.diags.reports.size(), 1u);
  EXPECT_EQ(m.diags.reports[0].severity, Diagnostic::Warning);
  EXPECT_STREQ(m.diags.reports[0].id, "delay_slot_sp_clobber");
  EXPECT_TRUE(m.diags.reports[0].details.empty());
}

// --- printed reports -------------------------------------------------------------------

TEST(PrintedReports, FaultWithHeaderRegisterDumpAndClosingLine) {
  // Bus and Cpu are built directly, without CpuMachine and its collecting sink, so the report is
  // printed to stderr, where the capture can read it.
  Bus bus(0x40000, 0x80000);
  Cpu cpu(bus);
  const uint8_t undefined_word[] = {0x00, 0xE0};  // 0xE000: class 7
  // The low byte comes first in memory. Offset 0x100 in the flash is address 0xC00100 for the
  // processor.
  bus.flash->load_image(0x100, undefined_word, 2);
  cpu.pc = 0xC00100;
  // Gives the registers distinct values, so a swapped column would show. For i = 15 the sum
  // 0xFFFFFFFF + 15 wraps to 0x0000000E.
  for (uint32_t i = 0; i < 16; ++i) cpu.r[i] = 0x11111111u * i + i;
  cpu.sp = 0x1FF0;
  cpu.psr = 0x0413;
  cpu.alr = 0xA;
  cpu.ahr = 0xFFFFFFFF;
  testing::internal::CaptureStderr();
  cpu.step();
  const std::string out = testing::internal::GetCapturedStderr();
  // The dump shows the PC of the faulting instruction, not the advanced one that remains in cpu.pc
  // after an undefined word.
  EXPECT_EQ(out,
            "\n--- FAULT [undef] at 0xC00100:   0xC00100: E000  <undef> ---\n"
            "Registers:\n"
            "  R 0=00000000  R 1=11111112  R 2=22222224  R 3=33333336\n"
            "  R 4=44444448  R 5=5555555A  R 6=6666666C  R 7=7777777E\n"
            "  R 8=88888890  R 9=999999A2  R10=AAAAAAB4  R11=BBBBBBC6\n"
            "  R12=CCCCCCD8  R13=DDDDDDEA  R14=EEEEEEFC  R15=0000000E\n"
            "   PC=00C00100   SP=00001FF0  PSR=00000413\n"
            "  ALR=0000000A  AHR=FFFFFFFF\n"
            "---\n\n");
  EXPECT_TRUE(cpu.faulted);
}

TEST(PrintedReports, WarningHasNoRegisterDump) {
  Bus bus(0x40000, 0x80000);
  Cpu cpu(bus);
  const uint16_t program[] = {0xC001, 0xC002, 0xC003};  // three ext
  for (int i = 0; i < 3; ++i) {
    // Each word is stored low byte first, so the third ext lies at 0x104, the address in the
    // message.
    bus.iram[0x100 + 2 * i] = static_cast<uint8_t>(program[i]);
    bus.iram[0x101 + 2 * i] = static_cast<uint8_t>(program[i] >> 8);
  }
  cpu.pc = 0x100;
  testing::internal::CaptureStderr();
  cpu.step();
  cpu.step();
  cpu.step();
  // The first two ext print nothing. The closing line follows the header directly, where a fault
  // would have its register dump.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n--- WARNING [ext_triple] at 0x000104: excess consecutive ext at 0x000104: hardware "
            "uses 1st and latest, discards middle ---\n"
            "---\n\n");
}

TEST(Breakpoints, StopBeforeTheInstructionAndPrintTheRegisters) {
  CpuMachine m;
  m.load(
      "ld.w %r1, 5\n"
      "stop: ld.w %r1, 6\n");
  m.cpu.breakpoints.insert(m.label("stop"));
  m.cpu.r[15] = 0xDEADBEEF;
  m.cpu.alr = 1;
  m.cpu.ahr = 2;
  m.cpu.psr = kPsrC;
  // Runs the first load, so %r1 is 5 when the breakpoint is reached. The capture starts after this
  // step and covers the stop alone.
  m.cpu.step();
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.cpu.step(), 1u);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m.cpu.halted);
  // A breakpoint halts without marking a fault, and this difference lets a trap wake the processor
  // in the next test.
  EXPECT_FALSE(m.cpu.faulted);
  EXPECT_EQ(m.cpu.halt_mode, 0);
  // Still 5, because the instruction at the breakpoint has not run. PC stays on it too, where a
  // fault would have moved it on.
  EXPECT_EQ(m.cpu.r[1], 5u);
  EXPECT_EQ(m.cpu.pc, 0x1002u);
  EXPECT_TRUE(m.diags.reports.empty()) << "printed directly, not through the sink";
  EXPECT_EQ(out,
            "[BKPT] hit breakpoint at 0x001002\n"
            "Registers:\n"
            "  R 0=00000000  R 1=00000005  R 2=00000000  R 3=00000000\n"
            "  R 4=00000000  R 5=00000000  R 6=00000000  R 7=00000000\n"
            "  R 8=00000000  R 9=00000000  R10=00000000  R11=00000000\n"
            "  R12=00000000  R13=00000000  R14=00000000  R15=DEADBEEF\n"
            "   PC=00001002   SP=00002000  PSR=00000008\n"
            "  ALR=00000001  AHR=00000002\n");
}

TEST(Breakpoints, AnAcceptedTrapResumesAtTheHandler) {
  CpuMachine m;
  m.load("stop: nop\n");
  m.cpu.breakpoints.insert(m.label("stop"));
  // The trap table begins at 0x400 with 4 bytes per trap number, so this entry holds the handler
  // address.
  m.poke32(0x400 + 4 * kTrapNmi, 0x1800);
  testing::internal::CaptureStderr();
  m.cpu.step();
  // Ends the capture and drops the breakpoint text, keeping it out of the test output.
  testing::internal::GetCapturedStderr();
  m.cpu.raise_trap(kTrapNmi, 0);
  // Unlike a faulted processor, which stays stopped even for this trap.
  EXPECT_FALSE(m.cpu.halted);
  EXPECT_EQ(m.cpu.pc, 0x1800u);
  // The saved return address lies one word above the new SP. It is the breakpoint itself, so
  // returning from the handler leads back to the instruction that has not run yet.
  EXPECT_EQ(m.peek32(m.cpu.sp + 4), m.label("stop"));
}

}  // namespace

}  // namespace tavik
