// Processor state, the ext immediate forms, trap entry and its deferral, the
// halt states and cycle accounting.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/cpu_fixture.h"

namespace tavik {

namespace {

// --- construction and reset -------------------------------------------------

TEST(CpuConstruction, StartsClearedWithTheResetTrapBase) {
  // This test builds the Bus and Cpu directly, because the fixture changes some of these defaults,
  // such as the diagnostic sink.
  Bus bus(0x40000, 0x80000);
  Cpu cpu(bus);
  for (uint32_t v : cpu.r) EXPECT_EQ(v, 0u);
  // Construction does not read the reset vector; PC stays 0 until reset() loads it.
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(cpu.sp, 0u);
  EXPECT_EQ(cpu.psr, 0u);
  EXPECT_EQ(cpu.ttbr, 0x400u);
  EXPECT_EQ(cpu.ext_count, 0);
  EXPECT_FALSE(cpu.halted);
  EXPECT_FALSE(cpu.faulted);
  EXPECT_FALSE(cpu.strict);
  EXPECT_TRUE(cpu.breakpoints.empty());
  EXPECT_EQ(cpu.sink, &cpu.stderr_sink);
  EXPECT_EQ(cpu.bus, &bus);
}

TEST(CpuConstruction, ResetClearsStateReadsTheVectorAndKeepsTheHostSettings) {
  CpuMachine m;
  // The reset vector is the word at 0xC00000, independent of ttbr, which is set to something else
  // below.
  m.poke32(0xC00000, 0xC00040);
  Cpu& c = m.cpu;
  c.r[3] = 1;
  // The fields are given non-zero values first, so that a field reset() fails to touch is noticed.
  c.sp = c.alr = c.ahr = c.psr = 7;
  c.ext_count = 2;
  c.ext_imm[0] = 5;
  c.trap_pending = true;
  c.pending_trap_no = 20;
  c.halted = c.faulted = c.in_delay_slot = true;
  c.halt_mode = kHaltedBySlp;
  c.delay_target = 9;
  c.delay_kind = kDelayCall;
  c.ttbr = 0x1234;
  c.strict = true;
  c.breakpoints.insert(0x100);

  c.reset();

  EXPECT_EQ(c.pc, 0xC00040u);
  EXPECT_EQ(c.r[3], 0u);
  // The OR is zero only if all four registers are zero.
  EXPECT_EQ(c.sp | c.alr | c.ahr | c.psr, 0u);
  EXPECT_EQ(c.ext_count, 0);
  EXPECT_EQ(c.ext_imm[0], 0u);
  EXPECT_FALSE(c.trap_pending);
  EXPECT_EQ(c.pending_trap_no, 0);
  EXPECT_FALSE(c.halted || c.faulted || c.in_delay_slot);
  EXPECT_EQ(c.halt_mode, kNotHalted);
  EXPECT_EQ(c.delay_target, 0u);
  EXPECT_EQ(c.delay_kind, kDelayPlain);
  EXPECT_EQ(c.ttbr, 0x400u);
  // Strictness, breakpoints and the sink belong to the host and survive, so a debugger's setup
  // outlasts a restart of the program.
  EXPECT_TRUE(c.strict);
  EXPECT_EQ(c.breakpoints.count(0x100), 1u);
  EXPECT_EQ(c.sink, &m.diags);
}

// --- ext immediate forms ------------------------------------------------------

struct ExtCase {
  const char* name;
  const char* source;  // ends in an instruction that writes %r1
  // Where the result must not depend on the old R1, this is a value such as 1000 that would be
  // visible in the sum.
  uint32_t r1_before;
  uint32_t r2;
  uint32_t expected;
};

class ExtForms : public ::testing::TestWithParam<ExtCase> {};

TEST_P(ExtForms, BuildTheImmediate) {
  const ExtCase& k = GetParam();
  CpuMachine m;
  m.load(k.source);
  m.cpu.r[1] = k.r1_before;
  m.cpu.r[2] = k.r2;
  // The longest source has three instructions, so four steps are enough to finish any of them.
  m.run(4);
  EXPECT_EQ(m.cpu.r[1], k.expected) << k.source;
  EXPECT_EQ(m.cpu.ext_count, 0);
  // GoogleTest evaluates the streamed text only when the expectation fails, so front() is not
  // called on an empty list.
  EXPECT_TRUE(m.diags.reports.empty()) << m.report_lines().front();
}

// With one prefix the value is ext << 6 | field: 1 and 2 give 0x42. With two it is first << 19 |
// second << 6 | field: 4096, 2 and 3 give 0x80000000 + 0x80 + 3 = 0x80000083. Register offsets
// have no field below them, so 1 and 2 make 1 << 13 | 2 = 8194, added to R2.
INSTANTIATE_TEST_SUITE_P(
    Cpu, ExtForms,
    ::testing::Values(
        // signed sign6: no prefix, one (sign from bit 18), two (all 32 bits)
        ExtCase{"sign6_alone", "ld.w %r1, -1\n", 0, 0, 0xFFFFFFFF},
        ExtCase{"sign6_one_positive", "ext 1\nld.w %r1, 2\n", 0, 0, 0x42},
        ExtCase{"sign6_one_negative", "ext 4096\nld.w %r1, 0\n", 0, 0, 0xFFFC0000},
        ExtCase{"sign6_two", "ext 4096\next 2\nld.w %r1, 3\n", 0, 0, 0x80000083},
        // unsigned imm6: a prefix never sign-extends
        ExtCase{"imm6_alone", "add %r1, 31\n", 1, 0, 32},
        ExtCase{"imm6_one", "ext 4096\nadd %r1, 1\n", 0, 0, 0x40001},
        ExtCase{"imm6_two", "ext 4096\next 8191\nsub %r1, 0\n", 0, 0,
                0u - ((4096u << 19) | (8191u << 6))},
        // register offset: three-operand R[rs] + imm, R[rd] not an operand
        ExtCase{"reg_one", "ext 5\nadd %r1, %r2\n", 1000, 10, 15},
        ExtCase{"reg_two", "ext 1\next 2\nadd %r1, %r2\n", 1000, 10, 10 + (1 << 13) + 2},
        ExtCase{"reg_one_13_bits_unsigned", "ext 8191\nadd %r1, %r2\n", 0, 0, 8191}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtPrefix, FourConsecutivePrefixesKeepTheFirstAndTheLatest) {
  CpuMachine m;
  m.load(
      "ext 1\n"
      "ext 2\n"
      "ext 3\n"
      "ext 4\n"
      "ld.w %r1, [%r2]\n"
      "halt\n");
  const uint32_t base = CpuMachine::kDataBase;
  // The offset is built from prefixes 1 and 4 alone: 8192 + 4 = 8196. R2 is placed that far below
  // the data word, so using 2 or 3 instead would miss it.
  m.cpu.r[2] = base - ((1u << 13) | 4);
  m.poke32(base, 0xCAFEF00D);
  m.run_until_halt();
  EXPECT_EQ(m.cpu.r[1], 0xCAFEF00Du);
  ASSERT_EQ(m.diags.reports.size(), 2u);
  EXPECT_STREQ(m.diags.reports[0].id, "ext_triple");
  // One report comes from the third prefix, at + 4, and one from the fourth, at + 6; the first two
  // are legal.
  EXPECT_EQ(m.diags.reports[0].pc, CpuMachine::kCodeBase + 4);
  EXPECT_EQ(m.diags.reports[1].pc, CpuMachine::kCodeBase + 6);
  EXPECT_FALSE(m.cpu.faulted);
}

TEST(ExtPrefix, EveryInstructionConsumesThePrefixEvenWhenItIgnoresIt) {
  CpuMachine m;
  m.load(
      "ext 5\n"
      "ld.w %r1, %r2\n"  // takes the prefix but ignores it
      "add %r3, %r2\n"   // so this one is a plain two-operand add
      "halt\n");
  m.cpu.r[2] = 7;
  m.cpu.r[3] = 100;
  m.run_until_halt();
  EXPECT_EQ(m.cpu.r[1], 7u);
  // A leftover prefix would turn the add into R2 + 5 = 12; 107 is the plain 100 + 7.
  EXPECT_EQ(m.cpu.r[3], 107u);
}

// --- trap entry -----------------------------------------------------------------

struct TrapCase {
  const char* name;
  uint32_t psr;
  int no;
  int level;
  bool accepted;
  // Read only for accepted requests; the refused rows put 0 here and are checked against psr
  // instead.
  uint32_t psr_after;
};

class TrapAcceptance : public ::testing::TestWithParam<TrapCase> {};

TEST_P(TrapAcceptance, EntersThroughTheTableOrLeavesEverythingAlone) {
  const TrapCase& k = GetParam();
  CpuMachine m;
  Cpu& c = m.cpu;
  c.psr = k.psr;
  // No code is loaded: raise_trap acts on the state directly, and 0x1234 merely serves as a
  // recognisable return address.
  c.pc = 0x1234;
  m.poke32(c.ttbr + 4 * static_cast<uint32_t>(k.no), 0xC00100);
  c.raise_trap(k.no, k.level);
  // With no prefix or slot open the request is decided on the spot, so even a refused one is not
  // kept for later.
  EXPECT_FALSE(c.trap_pending);
  if (!k.accepted) {
    EXPECT_EQ(c.pc, 0x1234u);
    EXPECT_EQ(c.sp, CpuMachine::kStackTop);
    EXPECT_EQ(c.psr, k.psr);
    return;
  }
  EXPECT_EQ(c.pc, 0xC00100u);
  EXPECT_EQ(c.sp, CpuMachine::kStackTop - 8);
  EXPECT_EQ(m.peek32(c.sp + 4), 0x1234u);  // PC pushed first
  EXPECT_EQ(m.peek32(c.sp), k.psr);        // then the PSR as it was
  EXPECT_EQ(c.psr, k.psr_after);
}

// The level is not masked, so it must fit the four-bit field or it would spill into neighbouring
// PSR bits.
constexpr uint32_t IL(uint32_t level) { return level << kPsrILShift; }

// A maskable request needs IE and a level strictly above IL: against IL 3, level 3 is refused and
// 4 is taken, becoming the new IL. Level 0x1F is cut to 15. The NMI and trap 13 leave IL alone, so
// the 9 passed with trap 13 has no effect.
INSTANTIATE_TEST_SUITE_P(
    Cpu, TrapAcceptance,
    ::testing::Values(
        TrapCase{"masked_without_ie", IL(0), 16, 5, false, 0},
        TrapCase{"level_equal_to_il_refused", kPsrIE | IL(3), 20, 3, false, 0},
        TrapCase{"level_below_il_refused", kPsrIE | IL(3), 20, 2, false, 0},
        TrapCase{"level_above_il_taken", kPsrIE | IL(3) | kPsrC, 20, 4, true, IL(4) | kPsrC},
        TrapCase{"level_masked_to_four_bits", kPsrIE, 30, 0x1F, true, IL(15)},
        TrapCase{"nmi_ignores_ie_keeps_il", IL(2) | kPsrZ, kTrapNmi, 0, true, IL(2) | kPsrZ},
        TrapCase{"software_trap_clears_ie_only", kPsrIE | IL(6), 13, 9, true, IL(6)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrapEntry, CostIsCountedInTheStepThatEntersIt) {
  CpuMachine m;
  m.load("int 0\n");
  m.cpu.ttbr = 0xC00000;  // vectors in flash: a word read costs 2 * flash_wait + 2
  const unsigned cycles = m.cpu.step();
  // That makes 1 + 6 = 7 cycles. Only the vector's cost matters, so no handler address is stored.
  EXPECT_EQ(cycles, 1u + (2 * 2 + 2));  // fetch from RAM + vector read; RAM pushes are free
}

TEST(TrapEntry, ARequestAfterAnExtWaitsForTheInstructionThatTakesThePrefix) {
  CpuMachine m;
  m.load(
      "ext 1\n"
      "ld.w %r1, 0\n"
      "after: nop\n");
  m.cpu.psr = kPsrIE;
  m.poke32(0x400 + 4 * 20, 0x1800);
  m.cpu.step();  // ext
  m.cpu.raise_trap(20, 1);
  EXPECT_TRUE(m.cpu.trap_pending);
  // PC still points at the load: entering now would separate it from its prefix.
  EXPECT_EQ(m.cpu.pc, m.label("after") - 2);
  m.cpu.step();  // consumes the prefix, then the deferred trap is taken
  // The prefix was applied before the trap: 1 << 6 = 0x40. The return address is therefore the
  // instruction after the pair.
  EXPECT_EQ(m.cpu.r[1], 0x40u);
  EXPECT_FALSE(m.cpu.trap_pending);
  EXPECT_EQ(m.cpu.pc, 0x1800u);
  EXPECT_EQ(m.peek32(m.cpu.sp + 4), m.label("after"));
}

TEST(TrapEntry, OnlyTheLatestDeferredRequestSurvives) {
  CpuMachine m;
  m.load(
      "ext 1\n"
      "ld.w %r1, 0\n");
  m.cpu.psr = kPsrIE;
  m.poke32(0x400 + 4 * 20, 0x1800);
  m.poke32(0x400 + 4 * 21, 0x1900);
  m.cpu.step();
  m.cpu.raise_trap(20, 1);
  // There is a single pending_trap_no, so this request replaces the one before it. IL = 2
  // afterwards shows that the level was replaced along with the number.
  m.cpu.raise_trap(21, 2);
  m.cpu.step();
  EXPECT_EQ(m.cpu.pc, 0x1900u);
  EXPECT_EQ((m.cpu.psr & kPsrIL) >> kPsrILShift, 2u);
}

TEST(TrapEntry, DeferredRequestIsRetestedAtDeliveryAndDroppedWhenMaskedMeanwhile) {
  CpuMachine m;
  // Even a prefix of value 0 counts as pending, so the request below is deferred.
  m.load(
      "ext 0\n"
      "ld.w %psr, %r0\n"  // %r0 = 0: clears IE while the request waits
      "nop\n");
  m.cpu.psr = kPsrIE;
  m.cpu.step();
  m.cpu.raise_trap(20, 1);
  m.cpu.step();
  // The request passed the mask when it was raised but fails it now. It is discarded, so setting
  // IE again later would not bring it back.
  EXPECT_FALSE(m.cpu.trap_pending);
  EXPECT_EQ(m.cpu.pc, CpuMachine::kCodeBase + 4);  // not entered
  EXPECT_EQ(m.cpu.sp, CpuMachine::kStackTop);
}

TEST(TrapEntry, ARequestInsideADelaySlotIsTakenAtTheBranchTarget) {
  CpuMachine m;
  m.load(
      "jp.d target\n"
      "add %r1, 1\n"
      "nop\n"
      "target: nop\n");
  m.cpu.psr = kPsrIE;
  m.poke32(0x400 + 4 * 16, 0x1800);
  m.cpu.step();  // the branch: now in the slot
  m.cpu.raise_trap(16, 1);
  EXPECT_TRUE(m.cpu.trap_pending);
  m.cpu.step();  // the slot, then the branch completes, then the trap
  EXPECT_EQ(m.cpu.r[1], 1u);
  EXPECT_EQ(m.cpu.pc, 0x1800u);
  // The saved PC is the branch target. Saving the slot or the instruction behind it would lose the
  // jump when the handler returns.
  EXPECT_EQ(m.peek32(m.cpu.sp + 4), m.label("target"));
}

// --- halt states ----------------------------------------------------------------

TEST(HaltStates, SlpAndHaltStopUntilATrapWakesTheProcessor) {
  for (const char* insn : {"slp", "halt"}) {
    CpuMachine m;
    m.load(std::string(insn) + "\nnext: nop\n");
    m.cpu.psr = kPsrIE;
    m.poke32(0x400 + 4 * 16, 0x1800);
    m.cpu.step();
    EXPECT_TRUE(m.cpu.halted) << insn;
    EXPECT_EQ(m.cpu.halt_mode, insn[0] == 's' ? kHaltedBySlp : kHaltedByHalt) << insn;

    // A halted processor does nothing and reports one cycle.
    const uint32_t cycles = m.bus.cycles;
    EXPECT_EQ(m.cpu.step(), 1u);
    // PC moved past the instruction when it stopped the processor, so the handler returns to next
    // and does not fall asleep again.
    EXPECT_EQ(m.cpu.pc, m.label("next"));
    // The reported cycle is for the caller's timekeeping only; the bus counter stays still because
    // nothing is fetched.
    EXPECT_EQ(m.bus.cycles, cycles);

    m.cpu.raise_trap(16, 1);
    EXPECT_FALSE(m.cpu.halted) << insn;
    EXPECT_EQ(m.cpu.halt_mode, kNotHalted);
    EXPECT_EQ(m.cpu.pc, 0x1800u);
    EXPECT_EQ(m.peek32(m.cpu.sp + 4), m.label("next"));
  }
}

TEST(HaltStates, RefusedRequestLeavesTheProcessorAsleep) {
  CpuMachine m;
  m.load("slp\n");
  m.cpu.step();
  m.cpu.raise_trap(16, 1);  // IE is 0
  // The mask is tested before waking, so a request that cannot be taken must not end the sleep.
  EXPECT_TRUE(m.cpu.halted);
  EXPECT_EQ(m.cpu.halt_mode, kHaltedBySlp);
}

// A halt in a delay slot completes the delayed branch first, so that an
// interrupt can still wake the processor; it returns to the branch target.
TEST(HaltStates, HaltInADelaySlotCompletesTheBranchAndCanBeWoken) {
  CpuMachine m;
  m.load(
      "jp.d target\n"
      "halt\n"
      "nop\n"
      "target: nop\n");
  m.cpu.psr = kPsrIE;
  m.poke32(0x400 + 4 * 16, 0x1800);
  // One step for the branch and one for the halt in its slot; PC is at the target while the
  // processor sleeps.
  m.run(2);
  EXPECT_TRUE(m.cpu.halted);
  EXPECT_EQ(m.cpu.halt_mode, kHaltedByHalt);
  EXPECT_FALSE(m.cpu.in_delay_slot);
  EXPECT_EQ(m.cpu.pc, m.label("target"));
  // The assertion ends the test on a mismatch, which protects the index into reports below.
  ASSERT_EQ(m.diags.reports.size(), 1u);
  EXPECT_STREQ(m.diags.reports[0].id, "delay_slot_soft");

  m.cpu.raise_trap(16, 1);
  EXPECT_FALSE(m.cpu.halted);
  EXPECT_EQ(m.cpu.pc, 0x1800u);
  EXPECT_EQ(m.peek32(m.cpu.sp + 4), m.label("target"));
}

TEST(HaltStates, SlpInTheSlotOfACallReturnsPastTheSlot) {
  CpuMachine m;
  m.load(
      "call.d sub\n"
      "slp\n"
      "back: halt\n"
      "sub: ret\n");
  m.cpu.psr = kPsrIE;
  m.run(2);
  EXPECT_EQ(m.cpu.halt_mode, kHaltedBySlp);
  // The call has completed although the processor sleeps, and the return address on the stack is
  // already back, past the slot.
  EXPECT_EQ(m.cpu.pc, m.label("sub"));
  // Both fields describe the halt and are cleared together, as a real wake-up does.
  m.cpu.halted = false;  // as a wake-up without a handler
  m.cpu.halt_mode = kNotHalted;
  // One step runs the ret at sub, which pops the address pushed by call.d.
  m.run(1);
  EXPECT_EQ(m.cpu.pc, m.label("back"));
}

// --- cycle accounting ---------------------------------------------------------------

struct CycleCase {
  const char* name;
  uint32_t origin;  // where the code runs
  const char* source;
  uint32_t r2;  // data pointer
  uint32_t sp;
  // Covers the opcode fetch plus its data accesses; later instructions do not count.
  unsigned expected;  // cycles of the first step, with the default wait of 2
};

class Cycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(Cycles, AreTheBusCostsOfTheInstruction) {
  const CycleCase& k = GetParam();
  CpuMachine m;
  m.load(k.source, k.origin);
  m.cpu.r[2] = k.r2;
  // These registers are set for every row, though only the mac and div1 rows read R4 to R7. With a
  // count of 2, mac makes two products and thus four reads.
  m.cpu.r[4] = 2;                // mac count
  m.cpu.r[5] = k.r2;             // mac pointers
  m.cpu.r[6] = k.r2 + 0x100;
  m.cpu.r[7] = 1;                // divisor
  m.cpu.sp = k.sp;
  EXPECT_EQ(m.cpu.step(), k.expected);
  EXPECT_TRUE(m.diags.reports.empty());
}

constexpr uint32_t kIram = 0x1000, kSram = 0x100000, kFlash = 0xC00000, kRamData = 0x800;

// With a wait of 2, SRAM and flash charge 3 for a fetch or halfword read and 6 for a word read; in
// SRAM a byte store costs 4 and a word store 8. pushn %r3 stores four words, 1 + 32 = 33. bset
// pays for a read and a write, btst only for the read.
INSTANTIATE_TEST_SUITE_P(
    Cpu, Cycles,
    ::testing::Values(
        CycleCase{"alu_from_iram", kIram, "add %r1, %r2\n", 0, 0x2000, 1},
        CycleCase{"alu_from_sram", kSram, "add %r1, %r2\n", 0, 0x2000, 3},
        CycleCase{"alu_from_flash", kFlash, "add %r1, %r2\n", 0, 0x2000, 3},
        CycleCase{"ext_from_flash", kFlash, "ext 1\n", 0, 0x2000, 3},
        CycleCase{"taken_branch", kIram, "jp 0x1000\n", 0, 0x2000, 1},
        CycleCase{"load_word_iram", kIram, "ld.w %r1, [%r2]\n", kRamData, 0x2000, 1},
        CycleCase{"load_word_sram", kIram, "ld.w %r1, [%r2]\n", kSram, 0x2000, 1 + 6},
        CycleCase{"load_half_sram", kIram, "ld.h %r1, [%r2]\n", kSram, 0x2000, 1 + 3},
        CycleCase{"store_byte_sram", kIram, "ld.b [%r2], %r1\n", kSram, 0x2000, 1 + 4},
        CycleCase{"store_word_sram", kIram, "ld.w [%r2], %r1\n", kSram, 0x2000, 1 + 8},
        CycleCase{"load_word_flash", kFlash, "ld.w %r1, [%r2]\n", kFlash, 0x2000, 3 + 6},
        CycleCase{"pushn_to_iram", kIram, "pushn %r3\n", 0, 0x2000, 1},
        CycleCase{"pushn_to_sram", kIram, "pushn %r3\n", 0, kSram + 0x100, 1 + 4 * 8},
        CycleCase{"call_from_flash", kFlash, "call 0xC00000\n", 0, kSram + 0x100, 3 + 8},
        CycleCase{"bset_sram", kIram, "bset [%r2], 1\n", kSram, 0x2000, 1 + 3 + 4},
        CycleCase{"btst_sram", kIram, "btst [%r2], 1\n", kSram, 0x2000, 1 + 3},
        CycleCase{"mac_two_products_sram", kIram, "mac %r4\n", kSram, 0x2000, 1 + 4 * 3},
        CycleCase{"mac_two_products_iram", kIram, "mac %r4\n", kRamData, 0x2000, 1 + 4},  // a cycle a read
        CycleCase{"division_step", kIram, "div1 %r7\n", 0, 0x2000, 1},
        CycleCase{"multiply_word", kIram, "mlt.w %r1, %r2\n", 0, 0x2000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CyclesWaitStates, FollowTheBusWaitSettings) {
  CpuMachine m;
  m.load("ld.w %r1, [%r2]\n", 0x100000);
  m.bus.sram_wait = 0;
  // The data lies apart from the code at 0x100000, and R2 keeps this address through the second
  // load().
  m.cpu.r[2] = 0x100100;
  EXPECT_EQ(m.cpu.step(), 1u + 2u);  // fetch W+1, word read 2W+2
  m.load("ld.w %r1, [%r2]\n", 0xC00000);
  m.bus.flash_wait = 7;
  // Only the fetch comes from flash, 7 + 1 = 8. The data is still in SRAM with no wait, so its
  // word read stays at 2: the two settings act independently.
  EXPECT_EQ(m.cpu.step(), 8u + 2u);
}

}  // namespace

}  // namespace tavik
