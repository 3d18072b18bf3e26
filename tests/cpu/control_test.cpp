// Branches, calls and returns, delayed branches, the stack instructions and
// the trap instructions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/cpu_fixture.h"

namespace tavik {

namespace {

// --- conditional branches over a table of flag states -------------------------

// The flag states, in the column order of the expectation strings below.
constexpr uint32_t kStates[] = {
    0,                         // all clear
    kPsrZ,                     //
    kPsrN,                     //
    kPsrV,                     //
    kPsrN | kPsrV,             //
    kPsrC,                     //
    kPsrC | kPsrZ,             //
    kPsrZ | kPsrN,             //
};

// The column in taken is the index into kStates, so each string needs one character per state, in
// the same order.
struct ConditionCase {
  const char* mnemonic;
  const char* taken;  // '1' where the branch is taken, per state of kStates
};

// The signed conditions compare N with V, and jrgt and jrle also look at Z; the unsigned ones read
// C and Z. jrgt needs Z clear and N equal to V, which holds for clr, NV and C, hence 10001100.
// jrugt needs C and Z both clear, hence 10111000.
constexpr ConditionCase kConditions[] = {
    //          clr Z  N  V  NV C  CZ ZN
    {"jrgt", "10001100"},
    {"jrge", "11001110"},
    {"jrlt", "00110001"},
    {"jrle", "01110011"},
    {"jrugt", "10111000"},
    {"jruge", "11111001"},
    {"jrult", "00000110"},
    {"jrule", "01000111"},
    {"jreq", "01000011"},
    {"jrne", "10111100"},
};

// Stepped, and through Cpu::run's fast loop.
TEST(ConditionalBranches, FollowTheFlagsInEveryState) {
  for (const ConditionCase& k : kConditions) {
    for (std::size_t s = 0; s < std::size(kStates); ++s) {
      for (const bool fast : {false, true}) {
        // A new machine for each combination keeps the fast run from starting in the state that
        // the stepped run left.
        CpuMachine m;
        // Instructions are two bytes long, so target lies at the code base + 6 and the untaken
        // path at + 2. The nops keep the two outcomes apart.
        m.load(std::string(k.mnemonic) +
               " target\n"
               "nop\n"
               "nop\n"
               "target: nop\n");
        // IE is set beside the flags so that the whole-PSR comparison below also notices a change
        // outside the condition flags.
        m.cpu.psr = kStates[s] | kPsrIE;
        fast ? m.run_fast(1) : m.run(1);
        const bool taken = k.taken[s] == '1';
        EXPECT_EQ(m.cpu.pc, taken ? m.label("target") : CpuMachine::kCodeBase + 2)
            << k.mnemonic << " with PSR " << kStates[s] << (fast ? " (run)" : " (step)");
        EXPECT_FALSE(m.cpu.in_delay_slot);
        EXPECT_EQ(m.cpu.psr, kStates[s] | kPsrIE) << "a branch changes no flag";
      }
    }
  }
}

TEST(ConditionalBranches, BackwardTargets) {
  CpuMachine m;
  m.load(
      "back: nop\n"
      "nop\n"
      "jp back\n");
  // Two nops and the jump, which stands at the code base + 4 and must therefore encode a
  // displacement of -4.
  m.run(3);
  EXPECT_EQ(m.cpu.pc, CpuMachine::kCodeBase);
}

// --- delayed branches -----------------------------------------------------------

TEST(DelayedBranches, TakenBranchRunsTheSlotThenJumps) {
  CpuMachine m;
  m.load(
      "jreq.d target\n"
      "add %r1, %r2\n"
      "ld.w %r3, 1\n"
      "target: halt\n");
  m.cpu.psr = kPsrZ;
  m.cpu.r[2] = 5;
  // The first step only records the target and moves to the slot at + 2; the jump itself waits for
  // the second step.
  m.cpu.step();
  EXPECT_TRUE(m.cpu.in_delay_slot);
  EXPECT_EQ(m.cpu.delay_target, m.label("target"));
  EXPECT_EQ(m.cpu.pc, CpuMachine::kCodeBase + 2);
  m.cpu.step();
  // R1 starts at 0, so 5 shows that the slot executed before control moved to the target.
  EXPECT_EQ(m.cpu.r[1], 5u);
  EXPECT_FALSE(m.cpu.in_delay_slot);
  EXPECT_EQ(m.cpu.pc, m.label("target"));
  m.run_until_halt();
  // The load after the slot would have set R3 to 1, so 0 proves it was jumped over.
  EXPECT_EQ(m.cpu.r[3], 0u);
  EXPECT_TRUE(m.diags.reports.empty());
}

// Z is clear here, so jreq.d falls through and the next instruction is ordinary code, free of the
// slot restrictions. The halt stands at + 4, which leaves PC at + 6.
TEST(DelayedBranches, UntakenBranchEntersNoSlot) {
  CpuMachine m;
  m.load(
      "jreq.d target\n"
      "ld.w %r1, [%r2]\n"  // would be forbidden in a slot
      "halt\n"
      "target: nop\n");
  m.cpu.r[2] = CpuMachine::kDataBase;
  m.run_until_halt();
  EXPECT_FALSE(m.cpu.faulted);
  EXPECT_TRUE(m.diags.reports.empty());
  EXPECT_EQ(m.cpu.pc, CpuMachine::kCodeBase + 6);
}

// The sources are laid out so that one set of checks fits them all: each ends with R1 = 1 and R3 =
// 7, and the caller's halt stands exactly at pushed_offset.
struct CallCase {
  const char* name;
  const char* source;  // the call stands at the code base; "sub" is its target
  uint32_t pushed_offset;  // return address - code base
  uint8_t delay_kind;      // after the first step
};

class Calls : public ::testing::TestWithParam<CallCase> {};

TEST_P(Calls, PushTheReturnAddressPastAnySlot) {
  const CallCase& k = GetParam();
  CpuMachine m;
  m.load(k.source);
  // Only the register forms read R5; the label forms ignore it, so it can be set for every case.
  m.cpu.r[5] = m.label("sub");
  m.cpu.step();
  EXPECT_EQ(m.cpu.sp, CpuMachine::kStackTop - 4);
  // A plain call pushes + 2, the next instruction. A delayed call pushes + 4, because the slot at
  // + 2 runs before the subroutine and must not run again on return.
  EXPECT_EQ(m.peek32(m.cpu.sp), CpuMachine::kCodeBase + k.pushed_offset);
  EXPECT_EQ(m.cpu.delay_kind, k.delay_kind);
  m.run_until_halt();
  // sub returns; the caller then halts right after the call (and its slot)
  EXPECT_EQ(m.cpu.r[1], 1u) << "the slot ran once";
  EXPECT_EQ(m.cpu.r[3], 7u) << "the subroutine ran";
  EXPECT_EQ(m.cpu.sp, CpuMachine::kStackTop);
  // PC has moved past the two-byte halt at the return address, hence the extra 2.
  EXPECT_EQ(m.cpu.pc, CpuMachine::kCodeBase + k.pushed_offset + 2);
}

// In the call.d rows the slot adds 1 to R1, so a second run would give 2. In ret_d the call is
// plain, so the first step opens no slot; the slot under test follows ret.d inside the subroutine.
INSTANTIATE_TEST_SUITE_P(
    Cpu, Calls,
    ::testing::Values(
        CallCase{"call_sign8", "call sub\nhalt\nsub: ld.w %r3, 7\nld.w %r1, 1\nret\n", 2, 0},
        CallCase{"call_d_sign8", "call.d sub\nadd %r1, 1\nhalt\nsub: ld.w %r3, 7\nret\n", 4, 2},
        CallCase{"call_rb", "call %r5\nhalt\nsub: ld.w %r3, 7\nld.w %r1, 1\nret\n", 2, 0},
        CallCase{"call_d_rb", "call.d %r5\nadd %r1, 1\nhalt\nsub: ld.w %r3, 7\nret\n", 4, 2},
        CallCase{"ret_d", "call sub\nhalt\nsub: ld.w %r3, 7\nret.d\nld.w %r1, 1\n", 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DelayedBranches, RetDMarksItsSlotForTheStackRule) {
  CpuMachine m;
  m.load("ret.d\nnop\n");
  // The return address is placed by hand, as no call has run. SP must point at it before ret.d
  // pops it.
  m.poke32(CpuMachine::kStackTop - 4, 0x1800);
  m.cpu.sp = CpuMachine::kStackTop - 4;
  m.cpu.step();
  EXPECT_EQ(m.cpu.delay_kind, kDelayRet);
  EXPECT_EQ(m.cpu.delay_target, 0x1800u);
  m.cpu.step();
  // Finishing the slot resets the kind, so the marking does not carry over to the code at the
  // target.
  EXPECT_EQ(m.cpu.delay_kind, kDelayPlain);
  EXPECT_EQ(m.cpu.pc, 0x1800u);
}

TEST(JumpRegister, JumpsToTheRegister) {
  CpuMachine m;
  m.load("jp %r4\n");
  m.cpu.r[4] = 0xC00010;
  m.cpu.step();
  EXPECT_EQ(m.cpu.pc, 0xC00010u);
  EXPECT_FALSE(m.cpu.in_delay_slot);
}

// --- branch displacement with prefixes -------------------------------------------

struct DisplacementCase {
  const char* name;
  const char* prefixes;
  const char* branch;  // "jp" or "jrne" (taken: Z is clear)
  // Backward distances are written as unsigned wraparound: adding 0u - 0x200000 to the branch
  // address gives the address 0x200000 below it.
  uint32_t expected_offset;  // target - branch address, modulo 2^32
};

class BranchDisplacement : public ::testing::TestWithParam<DisplacementCase> {};

TEST_P(BranchDisplacement, ExtendsTheEightBitField) {
  const DisplacementCase& k = GetParam();
  CpuMachine m;
  // sign8 = 0: the branch names its own address.
  m.load(std::string(k.prefixes) + "here: " + k.branch + " here\n");
  // Each prefix is one line, so the newlines count the ext instructions to step through before the
  // branch itself.
  const auto prefixes = std::count(k.prefixes, k.prefixes + std::strlen(k.prefixes), '\n');
  m.run(static_cast<int>(prefixes) + 1);
  // The distance is measured from the branch, not from its first prefix, which is why the label
  // follows the prefixes.
  EXPECT_EQ(m.cpu.pc, m.label("here") + k.expected_offset) << k.name;
}

// A single prefix lands at bit 9 of the byte displacement: 1 << 9 = 0x200, and 4096 sets bit 21,
// the sign, giving -0x200000. With two, the first drops its low three bits and lands at bit 22: 8
// and 15 both give 1 << 22 = 0x400000, and 8184 >> 3 = 1023 fills the top ten bits, giving
// -0x400000.
INSTANTIATE_TEST_SUITE_P(
    Cpu, BranchDisplacement,
    ::testing::Values(
        DisplacementCase{"one_prefix", "ext 1\n", "jp", 0x200},
        DisplacementCase{"one_prefix_negative", "ext 4096\n", "jrne", 0u - 0x200000},
        DisplacementCase{"two_prefixes", "ext 8\next 1\n", "jp", 0x400000 + 0x200},
        DisplacementCase{"two_prefixes_ignore_low_bits_of_first", "ext 15\next 0\n", "jp",
                         0x400000},
        DisplacementCase{"two_prefixes_negative", "ext 8184\next 0\n", "call", 0u - 0x400000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BranchDisplacement, UntakenBranchStillConsumesThePrefix) {
  CpuMachine m;
  m.load(
      "ext 1\n"
      "jreq 0x1002\n"
      "add %r1, %r2\n");
  m.cpu.r[1] = 1;
  m.cpu.r[2] = 2;
  m.run(3);
  EXPECT_EQ(m.cpu.r[1], 3u);  // two-operand form: the prefix is gone
}

// --- stack instructions -------------------------------------------------------------

TEST(Stack, PushnAndPopnMoveRegistersDownFromTheOneNamed) {
  CpuMachine m;
  // The loads wipe R0 to R2 between push and pop, so the final values can only have come from the
  // stack.
  m.load(
      "pushn %r2\n"
      "ld.w %r0, 0\n"
      "ld.w %r1, 0\n"
      "ld.w %r2, 0\n"
      "popn %r2\n");
  m.cpu.sp = 0x1000;
  m.cpu.r[0] = 0xA0;
  m.cpu.r[1] = 0xA1;
  m.cpu.r[2] = 0xA2;
  m.cpu.r[3] = 0xA3;
  m.cpu.step();
  // Three words take 12 bytes: 0x1000 - 12 = 0xFF4. R2 goes first, to the highest address, and R0
  // last, to the lowest.
  EXPECT_EQ(m.cpu.sp, 0xFF4u);
  EXPECT_EQ(m.peek32(0xFFC), 0xA2u);
  EXPECT_EQ(m.peek32(0xFF8), 0xA1u);
  EXPECT_EQ(m.peek32(0xFF4), 0xA0u);
  EXPECT_EQ(m.peek32(0xFF0), 0u) << "R3 is not pushed";
  m.run(4);
  EXPECT_EQ(m.cpu.sp, 0x1000u);
  EXPECT_EQ(m.cpu.r[0], 0xA0u);
  EXPECT_EQ(m.cpu.r[1], 0xA1u);
  EXPECT_EQ(m.cpu.r[2], 0xA2u);
  EXPECT_EQ(m.cpu.r[3], 0xA3u);
}

TEST(Stack, PushnOfR15SavesAllSixteen) {
  CpuMachine m;
  m.load("pushn %r15\npopn %r15\n");
  for (int i = 0; i < 16; ++i) m.cpu.r[i] = 0x100 + static_cast<uint32_t>(i);
  m.cpu.step();
  EXPECT_EQ(m.cpu.sp, CpuMachine::kStackTop - 64);
  // The lowest register ends at the lowest address, so register i is found at SP + 4 * i.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(m.peek32(m.cpu.sp + 4 * i), 0x100 + i);
  for (auto& r : m.cpu.r) r = 0;
  m.cpu.step();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.cpu.r[i], 0x100u + static_cast<uint32_t>(i));
}

// --- trap instructions ----------------------------------------------------------------

TEST(TrapInstructions, BrkEntersSlotZeroEvenWithInterruptsDisabled) {
  CpuMachine m;
  m.load("brk\nnext: nop\n");
  // With the trap base at 0x400, slot zero is the word at 0x400 itself.
  m.poke32(0x400, 0x1800);
  m.cpu.psr = kPsrC | (3u << kPsrILShift);
  m.cpu.step();
  EXPECT_EQ(m.cpu.pc, 0x1800u);
  EXPECT_EQ(m.peek32(m.cpu.sp + 4), m.label("next"));
  EXPECT_EQ(m.peek32(m.cpu.sp), kPsrC | (3u << kPsrILShift));
  // IE was already clear and the level stays at 3: brk does not raise IL.
  EXPECT_EQ(m.cpu.psr, kPsrC | (3u << kPsrILShift));
}

TEST(TrapInstructions, IntEntersSlotTwelvePlusItsNumber) {
  for (uint32_t n = 0; n < 4; ++n) {
    CpuMachine m;
    m.load("int " + std::to_string(n) + "\nnext: nop\n");
    // For n = 3 the slot is 15, at 0x400 + 60 = 0x43C. The handler address differs per n, so
    // reading a neighbouring slot would show up in PC.
    m.poke32(0x400 + 4 * (12 + n), 0x1800 + n);
    m.cpu.psr = kPsrIE | kPsrN;
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc, 0x1800u + n);
    EXPECT_EQ(m.peek32(m.cpu.sp + 4), m.label("next"));
    // The saved PSR still has IE set, though the live one has lost it, so a return can enable
    // interrupts again.
    EXPECT_EQ(m.peek32(m.cpu.sp), kPsrIE | kPsrN);
    EXPECT_EQ(m.cpu.psr, kPsrN) << "IE cleared, the rest kept";
  }
}

TEST(TrapInstructions, TrapTableFollowsTtbr) {
  CpuMachine m;
  m.load("int 3\n");
  m.cpu.ttbr = 0xC00000;
  // Number 3 uses slot 15, now at 0xC0003C instead of 0x43C.
  m.poke32(0xC00000 + 15 * 4, 0x1900);
  m.cpu.step();
  EXPECT_EQ(m.cpu.pc, 0x1900u);
}

TEST(TrapInstructions, RetiPopsPsrThenPc) {
  CpuMachine m;
  m.load("reti\n");
  m.cpu.sp = 0x1F00;
  // The layout is what trap entry leaves behind: PSR at SP, PC one word above.
  m.poke32(0x1F00, kPsrIE | kPsrZ);
  m.poke32(0x1F04, 0x1234);
  m.cpu.step();
  EXPECT_EQ(m.cpu.psr, kPsrIE | kPsrZ);
  EXPECT_EQ(m.cpu.pc, 0x1234u);
  EXPECT_EQ(m.cpu.sp, 0x1F08u);
  EXPECT_FALSE(m.cpu.in_delay_slot);
}

TEST(TrapInstructions, RetdPopsPcThenPsrAndRunsItsSlot) {
  CpuMachine m;
  m.load("retd\nadd %r1, 1\n");
  m.cpu.sp = 0x1F00;
  // The two words are in the opposite order to reti, so a frame built for one return does not suit
  // the other.
  m.poke32(0x1F00, 0x1234);
  m.poke32(0x1F04, kPsrC);
  m.cpu.step();
  // The PSR is already restored when the slot begins, while the jump to the popped PC is still
  // outstanding.
  EXPECT_EQ(m.cpu.psr, kPsrC);
  EXPECT_EQ(m.cpu.sp, 0x1F08u);
  EXPECT_TRUE(m.cpu.in_delay_slot);
  m.cpu.step();
  EXPECT_EQ(m.cpu.r[1], 1u);
  EXPECT_EQ(m.cpu.pc, 0x1234u);
}

TEST(TrapInstructions, InterruptHandlerRoundTrip) {
  CpuMachine m;
  m.load(
      "ld.w %r1, 1\n"
      "ld.w %r1, 2\n"
      "halt\n"
      "handler: ld.w %r2, 9\n"
      "reti\n");
  m.poke32(0x400 + 4 * 40, m.label("handler"));
  m.cpu.psr = kPsrIE | kPsrC;
  m.cpu.step();
  // The request arrives between two instructions with nothing pending, so the trap is entered at
  // once and level 5 goes into IL.
  m.cpu.raise_trap(40, 5);
  EXPECT_EQ((m.cpu.psr & kPsrIL) >> kPsrILShift, 5u);
  m.run_until_halt();
  EXPECT_EQ(m.cpu.r[1], 2u);
  EXPECT_EQ(m.cpu.r[2], 9u);
  // Restoring the saved PSR brings back IE and also lowers IL from 5 to 0. R1 = 2 shows that the
  // interrupted program resumed at its second load.
  EXPECT_EQ(m.cpu.psr, kPsrIE | kPsrC);
  EXPECT_EQ(m.cpu.sp, CpuMachine::kStackTop);
}

}  // namespace

}  // namespace tavik
