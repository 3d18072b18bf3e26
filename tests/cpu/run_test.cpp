// Cpu::run, the frame loop's fast path, against step one instruction at a time:
// the same programs must end in the same state, after the same instructions and
// cycles, with the same reports, whatever the cycle budget of each call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/cpu_fixture.h"

namespace tavik {

namespace {

struct RunCase {
  const char* name;
  const char* source;
  uint32_t origin;
  // Trap slots to point at labels of the program: {slot, label}.
  std::vector<std::pair<int, std::string>> traps;
};

const RunCase kCases[] = {
    {"alu_loop_with_prefixes",
     "ld.w %r1, 0\n"
     "ld.w %r2, 20\n"
     "loop: ext 0x12\n"
     "add %r1, 3\n"
     "xor %r3, %r1\n"
     "ext 1\n"
     "ext 2\n"  // a third prefix in a row: warned, then used
     "add %r4, %r1\n"  // with prefixes: r4 = r1 + imm
     "sub %r2, 1\n"
     "jrne loop\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
    {"delayed_calls_and_returns",
     "ld.w %r1, 4\n"
     "loop: call.d sub\n"
     "add %r2, 1\n"
     "sub %r1, 1\n"
     "jrne.d loop\n"
     "nop\n"
     "halt\n"
     "sub: ret.d\n"
     "add %r3, %r2\n",
     CpuMachine::kCodeBase,
     {}},
    {"software_and_zero_divide_traps",
     "ld.w %r1, 3\n"
     "loop: int 1\n"
     "div0u %r0\n"
     "sub %r1, 1\n"
     "jrne loop\n"
     "halt\n"
     "handler: add %r5, 1\n"
     "reti\n",
     CpuMachine::kCodeBase,
     {{13, "handler"}, {4, "handler"}}},
    {"trap_in_a_delay_slot",
     "jp.d target\n"
     "div0u %r0\n"
     "nop\n"
     "target: halt\n"
     "handler: add %r5, 1\n"
     "reti\n",
     CpuMachine::kCodeBase,
     {{4, "handler"}}},
    {"misaligned_word_faults",
     "ld.w %r2, 0\n"
     "ext 0x40\n"
     "ld.w %r2, 2\n"
     "ld.w %r1, [%r2]\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
    {"prefix_before_an_instruction_without_one",
     "ld.w %r1, 5\n"
     "loop: ext 1\n"
     "not %r2, %r1\n"
     "sub %r1, 1\n"
     "jrne loop\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
    {"halt_in_a_delay_slot",
     "ld.w %r1, 1\n"
     "jp.d next\n"
     "halt\n"
     "next: ld.w %r1, 2\n",
     CpuMachine::kCodeBase,
     {}},
    {"loop_in_flash_with_wait_states",
     "ld.w %r1, 30\n"
     "loop: sub %r1, 1\n"
     "ld.w [%r7], %r1\n"
     "jrne loop\n"
     "halt\n",
     0xC00100,
     {}},
    // The fast loop's own paths: flags carried from instruction to
    // instruction into every condition, a PSR it cannot keep lazily (N and Z
    // both set), code running off the end of internal RAM into its mirror,
    // jumps by register out of one window into another and back, code in
    // SRAM, and a program that rewrites an instruction ahead of itself.
    {"conditions_after_arithmetic_and_logic",
     "li %r1, 0x7FFFFFFF\n"
     "ld.w %r2, 1\n"
     "ld.w %r4, 4\n"
     "again: add %r1, %r2\n"
     "jrgt t1\n"
     "add %r3, 1\n"
     "t1: sub %r1, %r2\n"
     "jrle t2\n"
     "add %r3, 2\n"
     "t2: cmp %r1, %r2\n"
     "jrult t3\n"
     "add %r3, 4\n"
     "t3: xor %r5, %r1\n"  // N and Z change, V and C stay
     "jruge t4\n"
     "add %r3, 8\n"
     "t4: sll %r3, 1\n"
     "jrlt t5\n"
     "add %r3, 16\n"
     "t5: srl %r2, 1\n"
     "jreq t6\n"
     "ld.w %r2, 3\n"
     "t6: ld.w %r0, 0\n"
     "sub %r4, 1\n"
     "jrne again\n"
     "ld.w %r6, 3\n"
     "ld.w %psr, %r6\n"  // N and Z both set
     "jrle t7\n"
     "add %r3, 1\n"
     "t7: jrgt t8\n"
     "add %r3, 1\n"
     "t8: halt\n",
     CpuMachine::kCodeBase,
     {}},
    {"code_running_into_the_internal_ram_mirror",
     "ld.w %r1, 1\n"
     "add %r1, %r1\n"
     "add %r1, %r1\n"
     "add %r1, %r1\n",
     0x1FF8,
     {}},
    {"jumps_by_register_between_windows",
     "li %r5, 0x100040\n"  // SRAM
     "li %r6, back\n"
     "ld.w %r1, 3\n"
     "loop: jp %r5\n"
     "back: sub %r1, 1\n"
     "jrne loop\n"
     "halt\n",
     0xC00200,
     {}},
    {"an_instruction_rewritten_ahead",
     "li %r2, patch\n"
     "li %r3, 0x6C74\n"  // ld.w %r4, 7
     "ld.w %r4, 1\n"
     "ld.h [%r2], %r3\n"
     "add %r4, 1\n"
     "patch: nop\n"
     "add %r4, 1\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
};

constexpr int kStepLimit = 5000;

void prepare(CpuMachine& m, const RunCase& k) {
  m.load(k.source, k.origin);
  for (const auto& [slot, label] : k.traps) m.poke32(0x400 + 4 * slot, m.label(label));
  m.cpu.r[7] = CpuMachine::kDataBase;
  m.cpu.psr = kPsrIE;
  // For code_running_into_the_internal_ram_mirror: 0x2000 shows 0x0000, and
  // for jumps_by_register_between_windows: a stop in SRAM that jumps back.
  m.poke16(0x0000, {0x0080});                  // halt
  m.poke16(0x100040, {0x2213, 0x0686});        // add %r3, %r1; jp %r6
}

struct Outcome {
  uint64_t instructions = 0;
  uint64_t cycles = 0;
};

void expect_same_state(const CpuMachine& a, const CpuMachine& b, const std::string& where) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.cpu.r[i], b.cpu.r[i]) << where << " r" << i;
  EXPECT_EQ(a.cpu.pc, b.cpu.pc) << where;
  EXPECT_EQ(a.cpu.sp, b.cpu.sp) << where;
  EXPECT_EQ(a.cpu.psr, b.cpu.psr) << where;
  EXPECT_EQ(a.cpu.alr, b.cpu.alr) << where;
  EXPECT_EQ(a.cpu.ahr, b.cpu.ahr) << where;
  EXPECT_EQ(a.cpu.halted, b.cpu.halted) << where;
  EXPECT_EQ(a.cpu.faulted, b.cpu.faulted) << where;
  EXPECT_EQ(a.cpu.in_delay_slot, b.cpu.in_delay_slot) << where;
  EXPECT_EQ(a.bus.cycles, b.bus.cycles) << where;
  EXPECT_EQ(a.report_lines(), b.report_lines()) << where;
}

TEST(Run, MatchesSteppingForEveryBudget) {
  for (const RunCase& k : kCases) {
    CpuMachine stepped;
    prepare(stepped, k);
    Outcome by_step;
    while (!stepped.cpu.halted && by_step.instructions < kStepLimit) {
      by_step.cycles += stepped.cpu.step();
      ++by_step.instructions;
    }
    ASSERT_TRUE(stepped.cpu.halted) << k.name << ": the program must end";

    for (uint32_t budget : {1u, 3u, 1000000u}) {
      const std::string where = std::string(k.name) + " budget " + std::to_string(budget);
      CpuMachine ran;
      prepare(ran, k);
      Outcome by_run;
      while (!ran.cpu.halted && by_run.instructions < kStepLimit) {
        const uint64_t before = by_run.instructions;
        by_run.cycles += ran.cpu.run(budget, by_run.instructions);
        // Every instruction takes at least a cycle, so a budget of one runs one.
        if (budget == 1) {
          ASSERT_EQ(by_run.instructions, before + 1) << where;
        }
      }
      EXPECT_EQ(by_run.instructions, by_step.instructions) << where;
      EXPECT_EQ(by_run.cycles, by_step.cycles) << where;
      expect_same_state(stepped, ran, where);
    }
  }
}

TEST(Run, RunsPastABudgetOnlyToFinishTheLastInstruction) {
  CpuMachine m;
  m.load("loop: ld.w %r1, [%r7]\njp loop\n", 0xC00100);  // flash: several cycles each
  m.cpu.r[7] = CpuMachine::kDataBase;
  uint64_t instructions = 0;
  const uint32_t spent = m.cpu.run(100, instructions);
  EXPECT_GE(spent, 100u);
  EXPECT_LT(spent, 100u + 10u);
  EXPECT_GT(instructions, 0u);
}

TEST(Run, DoesNothingWhenHaltedOrGivenNoBudget) {
  CpuMachine m;
  m.load("nop\nnop\n");
  uint64_t instructions = 0;
  EXPECT_EQ(m.cpu.run(0, instructions), 0u);
  m.cpu.halted = true;
  EXPECT_EQ(m.cpu.run(100, instructions), 0u);
  EXPECT_EQ(instructions, 0u);
  EXPECT_EQ(m.cpu.pc, CpuMachine::kCodeBase);
}

TEST(Run, StopsAtABreakpointLikeStep) {
  CpuMachine m;
  m.load("ld.w %r1, 1\nld.w %r1, 2\nstop: ld.w %r1, 3\n");
  m.cpu.breakpoints.insert(m.label("stop"));
  uint64_t instructions = 0;
  m.cpu.run(1000, instructions);
  EXPECT_TRUE(m.cpu.halted);
  EXPECT_EQ(m.cpu.r[1], 2u);
  EXPECT_EQ(m.cpu.pc, m.label("stop"));
}

}  // namespace

}  // namespace tavik
