// Cpu::run, the frame loop's fast path, against step one instruction at a time:
// the same programs must end in the same state, after the same instructions and
// cycles, with the same reports, whatever the cycle budget of each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "memory/sst39vf.h"
#include "tests/support/cpu_fixture.h"

namespace tavik {

namespace {

struct RunCase {
  const char* name;
  const char* source;
  uint32_t origin;
  // Trap slots to point at labels of the program: {slot, label}.
  std::vector<std::pair<int, std::string>> traps;
  bool faults = false;  // whether the program ends in a fault rather than at halt
  // The SST39VF chip in place of the plain flash array, with known words at
  // 0xC01000 (the chip's command modes change what flash reads give).
  bool flash_chip = false;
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
     {},
     true},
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
    // A branch from SRAM's first words to just below them: the loop leaves
    // at the fetch, which the unmapped space below SRAM faults.
    {"a_branch_back_out_of_the_window",
     "ld.w %r1, 1\n"
     "jp 0x0FFFF8\n",
     kSramBase,
     {},
     true},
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
    // The forms the loop runs itself besides register arithmetic: loads and
    // stores of every width by [%rb], [%rb]+ and [%sp+imm6] in internal RAM
    // (r7), SRAM with its wait cycles (r8) and the internal RAM mirror (r9);
    // calls, returns, jumps by register, pushn and popn with the stack in
    // either memory; the delayed forms with a register form in the slot, and
    // ext prefixes before the forms that take them.
    {"loads_and_stores_of_every_width",
     "ld.w %r5, 3\n"
     "li %r1, 0x80FF7F01\n"
     "loop: ld.w [%r7], %r1\n"
     "ld.b %r2, [%r7]\n"  // 0x01
     "ld.ub %r3, [%r7]+\n"
     "ld.b %r2, [%r7]+\n"  // 0x7F
     "ld.b %r3, [%r7]\n"   // 0xFF: sign-extended
     "ld.ub %r4, [%r7]\n"
     "ld.h %r2, [%r7]+\n"  // 0x80FF
     "sub %r7, 4\n"
     "ld.uh %r3, [%r7]\n"
     "ld.h %r4, [%r7]+\n"
     "ld.uh %r6, [%r7]+\n"
     "ld.w %r0, [%r7]+\n"  // past the word written: 0
     "ld.b [%r7]+, %r1\n"
     "add %r7, 1\n"
     "ld.h [%r7]+, %r2\n"
     "ld.w [%r7]+, %r3\n"
     "ld.h [%r7], %r4\n"
     "ld.b [%r7], %r6\n"
     "ld.w %r0, [%r7]\n"
     "ld.w %r10, %r7\n"
     "ld.w %r7, [%r7]+\n"  // rd = rb: the loaded word plus 4
     "ld.w %r7, %r10\n"
     "sub %r7, 0x10\n"
     "ld.w [%r8], %r1\n"  // SRAM
     "ld.b [%r8]+, %r2\n"
     "add %r8, 1\n"
     "ld.uh %r11, [%r8]+\n"
     "ld.h [%r8]+, %r11\n"
     "sub %r8, 6\n"
     "ld.w %r12, [%r8]\n"
     "ld.w [%r9], %r12\n"  // the mirror of internal RAM
     "ld.w %r13, [%r9]+\n"
     "sub %r9, 4\n"
     "ld.w [%sp+4], %r1\n"  // offsets in bytes
     "ld.h [%sp+6], %r2\n"
     "ld.b [%sp+3], %r3\n"
     "ld.w %r0, [%sp+4]\n"
     "ld.h %r2, [%sp+0]\n"
     "ld.uh %r3, [%sp+6]\n"
     "ld.b %r4, [%sp+3]\n"
     "ld.ub %r6, [%sp+2]\n"
     "add %r1, %r0\n"
     "sub %r5, 1\n"
     "jrne loop\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
    {"calls_returns_and_register_stacks",
     "ld.w %r1, 3\n"
     "li %r6, far\n"
     "loop: call near\n"
     "call %r6\n"
     "pushn %r3\n"
     "ld.w %r0, 0\n"
     "ld.w %r3, 0\n"
     "popn %r3\n"
     "sub %r1, 1\n"
     "jrne loop\n"
     "li %r4, 0x100800\n"  // the stack in SRAM from here on
     "ld.w %sp, %r4\n"
     "call near\n"
     "call %r6\n"
     "pushn %r15\n"
     "popn %r2\n"
     "popn %r12\n"
     "li %r4, done\n"
     "jp %r4\n"
     "halt\n"
     "near: add %r2, 1\n"
     "pushn %r1\n"
     "call far\n"
     "popn %r1\n"
     "ret\n"
     "far: add %r3, %r2\n"
     "ld.w %r0, [%sp+4]\n"  // the return address
     "ret\n"
     "done: halt\n",
     CpuMachine::kCodeBase,
     {}},
    {"calls_from_flash_into_sram_and_back",
     "li %r5, 0x100040\n"  // SRAM: add %r3, %r1; jp %r6 (prepare)
     "li %r6, back\n"
     "li %r4, 0x100900\n"
     "ld.w %sp, %r4\n"
     "ld.w %r1, 3\n"
     "loop: call %r5\n"
     "halt\n"
     "back: pushn %r7\n"
     "popn %r7\n"
     "sub %r1, 1\n"
     "jrne loop\n"
     "halt\n",
     0xC00300,
     {}},
    {"delayed_branches_with_register_slots",
     "ld.w %r1, 4\n"
     "li %r6, sub2\n"
     "loop: jrne.d skip\n"
     "add %r2, %r1\n"  // the slot: taken and not
     "add %r3, 1\n"
     "skip: cmp %r1, 2\n"
     "jrgt.d on\n"
     "sll %r2, 1\n"
     "xor %r2, 5\n"
     "on: call.d sub\n"
     "ld.w %r4, %r1\n"
     "call.d %r6\n"
     "not %r5, %r4\n"
     "sub %r1, 1\n"
     "jruge.d next\n"  // C from the sub: taken while r1 was >= 1
     "srl %r5, 3\n"
     "next: jp.d end_test\n"
     "ld.w %r0, 7\n"
     "end_test: jrne loop\n"
     "halt\n"
     "sub: ret.d\n"
     "add %r3, %r4\n"
     "sub2: add %r3, 2\n"
     "ret.d\n"
     "rl %r3, 1\n",
     CpuMachine::kCodeBase,
     {}},
    {"delayed_branch_with_a_memory_access_in_the_slot",
     "jp.d target\n"
     "ld.w %r1, [%r7]\n"
     "nop\n"
     "target: halt\n",
     CpuMachine::kCodeBase,
     {},
     true},
    {"prefixed_loads_stores_and_arithmetic",
     "ld.w %r1, 3\n"
     "li %r2, 0x12345678\n"  // ext, ext, ld.w
     "loop: ext 8\n"
     "ld.w [%r7], %r2\n"   // [r7 + 8]
     "ext 8\n"
     "ld.w %r3, [%r7]\n"
     "ext 9\n"
     "ld.ub %r4, [%r7]\n"
     "ext 10\n"
     "ld.h %r5, [%r7]\n"
     "ext 0\n"
     "ext 0x104\n"
     "ld.b [%r7], %r2\n"  // [r7 + 0x104]
     "ext 0\n"
     "ext 0x104\n"
     "ld.uh %r6, [%r7]\n"
     "ext 1\n"
     "ext 0x10\n"
     "ld.w [%r7], %r2\n"  // [r7 + 0x2010]: the internal RAM mirror
     "ext 1\n"
     "ext 0x12\n"
     "ld.uh %r3, [%r7]\n"
     "ext 0x100\n"
     "ld.w [%r8], %r2\n"  // SRAM [r8 + 0x100]
     "ext 0x100\n"
     "ld.h %r9, [%r8]\n"
     "ext 2\n"
     "ld.w [%sp+4], %r1\n"  // [sp + 0x84]
     "ext 2\n"
     "ld.uh %r10, [%sp+4]\n"
     "ext 1\n"
     "add %r11, %r1\n"  // r11 = r1 + 1
     "ext 0x1FFF\n"
     "ext 0x1FFF\n"
     "sub %r12, %r2\n"  // r12 = r2 - 0x3FFFFFF
     "ext 0x40\n"
     "cmp %r3, %r2\n"
     "ext 0x1000\n"
     "and %r13, %r2\n"
     "ext 3\n"
     "or %r13, %r1\n"
     "ext 0x1FFF\n"
     "xor %r13, %r13\n"
     "ext 0x1000\n"
     "add %r4, 1\n"
     "ext 1\n"
     "sub %r4, 63\n"
     "ext 0x1FFF\n"
     "cmp %r4, 0x20\n"  // sign-extended from 19 bits
     "ext 0x1000\n"
     "ld.w %r5, 0\n"
     "ext 0x1000\n"
     "ext 0\n"
     "and %r5, 0x3F\n"
     "ext 0x1FFF\n"
     "or %r6, 0x10\n"
     "ext 0xF00\n"
     "xor %r9, 0x2A\n"
     "ext 2\n"
     "not %r10, 1\n"
     "ext 0\n"
     "ext 1\n"
     "add %r14, 0\n"
     "ext 0\n"  // widened displacements: forward with 0, backward with 0x1FFF
     "jrgt far_back\n"
     "fwd: ext 0\n"
     "call sub\n"
     "sub %r1, 1\n"
     "ext 0x1FFF\n"
     "jrne loop\n"
     "ext 0\n"
     "jp over\n"
     "halt\n"
     "sub: add %r15, 1\n"
     "ret\n"
     "over: halt\n"
     "far_back: jp fwd\n",
     CpuMachine::kCodeBase,
     {}},
    {"extensions_multiplications_and_special_registers",
     "li %r1, 0x8001F0F1\n"
     "li %r2, 0xFFFF8003\n"
     "ld.w %r5, 3\n"
     "loop: ld.b %r3, %r1\n"
     "ld.ub %r4, %r1\n"
     "ld.h %r6, %r1\n"
     "ld.uh %r8, %r1\n"
     "mlt.h %r1, %r2\n"
     "ld.w %r9, %alr\n"
     "ld.w %r10, %ahr\n"
     "mltu.h %r1, %r2\n"
     "ld.w %r11, %alr\n"
     "mlt.w %r1, %r2\n"
     "ld.w %r12, %ahr\n"
     "mltu.w %r1, %r2\n"
     "ld.w %r13, %ahr\n"
     "sub %sp, 12\n"
     "ld.w %r14, %sp\n"
     "add %sp, 8\n"
     "cmp %r1, %r2\n"
     "ld.w %r15, %psr\n"  // the flags as the loop keeps them
     "ld.w %alr, %r15\n"
     "ld.w %ahr, %r14\n"
     "ld.w %r0, %ahr\n"
     "ld.w %sp, %r14\n"
     "add %r1, %r15\n"
     "sub %r5, 1\n"
     "jrne loop\n"
     "ld.w %psr, %r5\n"  // a write to PSR: its handler
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
    // SRAM's wait cycles as the loop charges them: code in flash (each fetch
    // costing the flash's wait cycles plus one) with data and the stack in
    // SRAM, every access kind under every SRAM wait 7 down to 0 and flash waits
    // 3 down to 0, so that an access's cycles are sometimes whole fetches and
    // sometimes not. The waits change through stand-ins for the bus control
    // unit's registers (prepare: 0x40100 SRAM, 0x40102 flash), written from
    // the loop, the flash's by a store after a prefix, just after an SRAM
    // access (whose cycles are still to be counted when the fetch cost changes).
    {"sram_accesses_from_flash_under_every_wait",
     "li %r4, 0x100800\n"  // the stack in SRAM
     "ld.w %sp, %r4\n"
     "li %r10, 0x40100\n"
     "ld.w %r5, 7\n"
     "li %r1, 0x80FF7F01\n"
     "loop: ld.h [%r10], %r5\n"  // SRAM wait
     "ld.w %r6, %r5\n"
     "srl %r6, 1\n"
     "ld.w %r11, [%sp+8]\n"  // an SRAM access, then a new fetch cost
     "ext 2\n"
     "ld.h [%r10], %r6\n"  // flash wait: [r10 + 2]
     "ld.w [%r8], %r1\n"
     "ld.ub %r2, [%r8]+\n"
     "ld.b %r3, [%r8]+\n"
     "ld.uh %r2, [%r8]+\n"
     "sub %r8, 4\n"
     "ld.h %r3, [%r8]\n"
     "ld.w %r9, [%r8]+\n"
     "ld.b [%r8]+, %r1\n"
     "ld.b [%r8], %r2\n"
     "add %r8, 1\n"
     "ld.h [%r8]+, %r3\n"
     "ld.w [%r8]+, %r9\n"
     "sub %r8, 12\n"
     "ld.h [%r8], %r2\n"
     "ext 8\n"
     "ld.w [%r8], %r5\n"
     "ext 6\n"
     "ld.uh %r11, [%r8]\n"
     "ld.w [%sp+4], %r1\n"
     "ld.b [%sp+1], %r2\n"
     "ld.h %r12, [%sp+2]\n"
     "ld.w %r13, [%sp+4]\n"
     "ext 1\n"
     "ld.w [%sp+4], %r13\n"  // [sp + 0x44]
     "ext 1\n"
     "ld.b %r12, [%sp+4]\n"
     "pushn %r3\n"
     "popn %r3\n"
     "pushn %r0\n"
     "popn %r0\n"
     "call sub\n"
     "call.d sub2\n"
     "add %r14, 1\n"
     "add %r1, %r13\n"
     "sub %r5, 1\n"
     "jrge loop\n"
     "halt\n"
     "sub: ld.w %r0, [%sp+0]\n"  // the return address
     "ret\n"
     "sub2: ret.d\n"
     "add %r14, 2\n",
     0xC00400,
     {}},
    // Prefixes before a word whose access goes to its handler (IO, flash):
    // back to the first prefix, also where a jump lands on the second of two
    // (the first then is not part of the run).
    {"prefixes_before_accesses_left_to_the_handlers",
     "ld.w %r1, 0\n"
     "li %r4, 0xC00000\n"
     "ld.w %r2, 2\n"
     "loop: ext 0x20\n"
     "ext 0\n"
     "ld.w %r3, [%r1]\n"  // IO 0x40000
     "ext 0x20\n"
     "ext 0\n"
     "ld.h [%r1], %r3\n"
     "ext 4\n"
     "ld.uh %r5, [%r4]\n"  // flash
     "ext 4\n"
     "ld.w %r6, [%r8]\n"  // SRAM
     "jp mid\n"
     "ext 0x1FFF\n"
     "mid: ext 0x20\n"
     "ld.w %r7, [%r1]\n"  // IO 0x4000 + r1: unmapped
     "sub %r2, 1\n"
     "jrne loop\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
    // Loads from flash under every flash wait 3 down to 0 (the flash's
    // stand-in wait register), by every form, from code in internal RAM; in
    // the middle of each round the chip enters its software ID mode, where a
    // read gives the chip's answer, not the array, and leaves it with 0xF0.
    {"flash_loads_in_read_and_command_modes",
     "li %r10, 0x40102\n"
     "li %r5, 0xC01000\n"
     "li %r1, 0xC0AAAA\n"  // word address 0x5555
     "li %r3, 0xC05554\n"  // word address 0x2AAA
     "ld.w %r12, 3\n"
     "loop: ld.h [%r10], %r12\n"
     "ld.w %r6, %r5\n"
     "ld.w %r2, [%r6]\n"
     "ld.h %r4, [%r6]+\n"
     "ld.uh %r14, [%r6]+\n"
     "ld.ub %r11, [%r6]\n"
     "ld.b %r13, [%r6]+\n"
     "ext 8\n"
     "ld.w %r15, [%r5]\n"
     "add %r2, %r4\n"
     "add %r2, %r11\n"
     "li %r0, 0xAA\n"
     "ld.h [%r1], %r0\n"
     "li %r0, 0x55\n"
     "ld.h [%r3], %r0\n"
     "li %r0, 0x90\n"
     "ld.h [%r1], %r0\n"  // software ID mode
     "ld.uh %r7, [%r5]\n"
     "ld.w %r8, [%r5]\n"
     "ld.b %r9, [%r5]\n"
     "li %r0, 0xF0\n"
     "ld.h [%r5], %r0\n"  // read mode again
     "ld.uh %r0, [%r5]\n"
     "add %r7, %r0\n"
     "sub %r12, 1\n"
     "jrge loop\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {},
     false,
     true},
    // Division sequences, signed and unsigned, over changing operands; a
    // comparison between two steps changes N (the step reads DS and N).
    {"division_steps",
     "li %r1, 1000003\n"
     "li %r2, -37\n"
     "ld.w %r9, 6\n"
     "loop: ld.w %alr, %r1\n"
     "div0s %r2\n" "div1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\n"
     "div2s %r2\n"
     "div3s\n"
     "ld.w %r3, %alr\n"
     "ld.w %r4, %ahr\n"
     "ld.w %alr, %r1\n"
     "div0u %r2\n" "div1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\n"
     "cmp %r1, %r2\n" "div1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\ndiv1 %r2\n"
     "ld.w %r5, %alr\n"
     "ld.w %r6, %ahr\n"
     "xor %r1, %r3\n"
     "sub %r2, 13\n"
     "add %r1, %r4\n"
     "sub %r9, 1\n"
     "jrne loop\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
    // Carry arithmetic with every carry in, byte swaps and mirrors, and the
    // division set-ups: N set and cleared around Z, a negative divisor while
    // Z is set (a PSR the fast loop cannot keep), a zero divisor (trap 4).
    {"carry_arithmetic_swaps_and_division_set_ups",
     "li %r1, 0xFFFFFFF0\n"
     "li %r2, 0x12345679\n"
     "ld.w %r9, 20\n"
     "loop: add %r1, 1\n"
     "adc %r3, %r2\n"
     "adc %r4, %r1\n"
     "sbc %r5, %r2\n"
     "cmp %r1, %r2\n"
     "sbc %r6, %r1\n"
     "adc %r10, %r10\n"
     "swap %r11, %r3\n"
     "mirror %r12, %r3\n"
     "xor %r2, %r12\n"
     "ld.w %alr, %r3\n"
     "div0u %r2\n"
     "ld.w %r13, %psr\n"
     "ld.w %alr, %r1\n"
     "cmp %r9, %r9\n"
     "div0s %r1\n"
     "ld.w %r14, %ahr\n"
     "div0s %r2\n"
     "div1 %r2\n"
     "ld.w %r15, %alr\n"
     "ld.w %r0, %r9\n"
     "and %r0, 7\n"
     "jrne next\n"
     "div0s %r0\n"
     "div0u %r0\n"
     "next: sub %r9, 1\n"
     "jrne loop\n"
     "halt\n"
     "handler: add %r8, 4\n"
     "reti\n",
     CpuMachine::kCodeBase,
     {{4, "handler"}}},
    // Prefixed words the fast loop leaves to their handlers: stores to the
    // wait registers (the loop's next SRAM accesses cost the new wait),
    // loads from IO, bit operations on SRAM and internal RAM's mirror, and a
    // delayed branch, with one and two prefixes.
    {"prefixed_words_left_to_their_handlers",
     "li %r1, 0x40100\n"
     "ld.w %r2, 4\n"
     "loop: ext 0\n"
     "ld.h [%r1], %r2\n"
     "ld.w [%r8], %r2\n"
     "ext 0\n"
     "ext 2\n"
     "ld.h [%r1], %r2\n"
     "ld.w %r3, [%r8]\n"
     "ext 4\n"
     "btst [%r8], 3\n"
     "ext 4\n"
     "bset [%r8], 5\n"
     "ext 0\n"
     "ext 1\n"
     "bclr [%r9], 1\n"
     "ext 0\n"
     "ext 2\n"
     "ld.uh %r5, [%r1]\n"
     "ld.w %r6, [%r8]\n"
     "ext 0\n"
     "jrne.d skip\n"
     "add %r4, 1\n"
     "add %r4, 16\n"
     "skip: ext 8\n"
     "ld.w [%r9], %r4\n"
     "sub %r2, 1\n"
     "jrge loop\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
    // A jump, a call and a taken branch after two prefixes whose
    // displacement needs all 31 bits: from flash (0xC00108) back to 0x000000,
    // where the program halts (the words: ext 0x1FE0, ext 0x1FFF, then the
    // branch with sign8 0x7C, for -0x600084 halfwords).
    {"jump_after_two_prefixes_across_the_map",
     "ld.w %r1, 5\n"
     "add %r2, %r1\n"
     ".half 0xDFE0, 0xDFFF, 0x1E7C\n"
     "halt\n",
     0xC00100,
     {}},
    {"call_after_two_prefixes_across_the_map",
     "ld.w %r1, 5\n"
     "add %r2, %r1\n"
     ".half 0xDFE0, 0xDFFF, 0x1C7C\n"
     "halt\n",
     0xC00100,
     {}},
    {"branch_after_two_prefixes_across_the_map",
     "ld.w %r1, 5\n"
     "cmp %r1, 5\n"
     ".half 0xDFE0, 0xDFFF, 0x187C\n"
     "halt\n",
     0xC00100,
     {}},
    // One prefix before every form with an immediate, its top bit (bit 12)
    // set and clear: sign6 forms sign-extend the 19 bits, imm6 forms do not.
    {"immediates_after_one_prefix",
     "li %r1, 0x12345678\n"
     "ld.w %r9, 3\n"
     "loop: ld.w %r2, %r1\n"
     "ext 0x1FFF\n"
     "and %r2, 61\n"
     "ld.w %r3, %r1\n"
     "ext 0x1000\n"
     "or %r3, 5\n"
     "ld.w %r4, %r1\n"
     "ext 0x1000\n"
     "xor %r4, 0\n"
     "ext 0x0800\n"
     "and %r4, 31\n"
     "ext 0x1001\n"
     "add %r5, 3\n"
     "ext 0x1FFF\n"
     "sub %r6, 63\n"
     "ext 0x1000\n"
     "ld.w %r10, 1\n"
     "ext 0x1000\n"
     "not %r11, 2\n"
     "ext 0x1FFF\n"
     "cmp %r4, 63\n"
     "ld.w %r12, %psr\n"
     "add %r1, %r2\n"
     "sub %r9, 1\n"
     "jrne loop\n"
     "halt\n",
     CpuMachine::kCodeBase,
     {}},
    {"accesses_left_to_the_handlers",
     "li %r1, 0xC00000\n"  // flash
     "li %r2, 0x40000\n"   // IO
     "li %r3, 0x13FFFC\n"  // the end of the fitted SRAM, then past it
     "li %r4, 0x200000\n"  // unmapped
     "li %r6, 0x2008\n"    // a stack crossing from the mirror into internal RAM
     "ld.w %r5, [%r1]\n"
     "ld.uh %r5, [%r1]+\n"
     "ld.w %r5, [%r2]\n"
     "ld.h [%r2], %r5\n"
     "ld.uh %r5, [%r3]+\n"
     "ld.uh %r5, [%r3]+\n"
     "ld.w [%r3], %r5\n"
     "ld.w %r5, [%r4]\n"
     "ld.w [%r4]+, %r5\n"
     "ld.w %sp, %r6\n"
     "pushn %r3\n"
     "popn %r3\n"
     "li %r6, 0x1000000C\n"  // the undecoded top bits
     "ld.w [%r6], %r1\n"
     "ld.w %r5, [%r6]\n"
     "ext 1\n"
     "ld.b %r5, [%r7]+\n"  // a prefix the form does not take: reported
     "ext 1\n"
     "ext 2\n"
     "ext 3\n"
     "ld.w %r5, [%r7]\n"  // a third prefix: reported
     "add %r8, 2\n"
     "ld.w [%r8], %r1\n"  // misaligned in SRAM: a bus fault
     "halt\n",
     CpuMachine::kCodeBase,
     {},
     true},
};

constexpr int kStepLimit = 5000;

void prepare(CpuMachine& m, const RunCase& k) {
  // Stand-ins for the bus control unit's wait registers: SRAM's, the flash's.
  Bus* const bus = &m.bus;
  m.bus.map_io(0x40100, IoHandler{nullptr, [bus](uint32_t, uint16_t v) { bus->sram_wait = v & 7u; }, nullptr});
  m.bus.map_io(0x40102, IoHandler{nullptr, [bus](uint32_t, uint16_t v) { bus->flash_wait = v & 7u; }, nullptr});
  if (k.flash_chip) {
    m.bus.install_flash(std::make_unique<Sst39vf>(static_cast<uint32_t>(CpuMachine::kFlashSize)));
    m.poke(0xC01000, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09, 0x1A, 0x2B, 0x3C});
  }
  m.load(k.source, k.origin);
  for (const auto& [slot, label] : k.traps) m.poke32(0x400 + 4 * slot, m.label(label));
  m.cpu.r[7] = CpuMachine::kDataBase;
  m.cpu.r[8] = 0x100200;  // SRAM
  m.cpu.r[9] = 0x2100;    // internal RAM's mirror
  m.cpu.sp = 0x1F00;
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

// The processor's state and the bus counter (what expect_same_state checks
// besides memory and reports): true if they match.
bool same_processor(const CpuMachine& a, const CpuMachine& b) {
  const CpuState& x = a.cpu;
  const CpuState& y = b.cpu;
  return std::equal(std::begin(x.r), std::end(x.r), std::begin(y.r)) && x.pc == y.pc && x.sp == y.sp &&
         x.psr == y.psr && x.alr == y.alr && x.ahr == y.ahr && x.halted == y.halted && x.faulted == y.faulted &&
         x.in_delay_slot == y.in_delay_slot && x.ext_count == y.ext_count && x.ext_imm[0] == y.ext_imm[0] &&
         x.ext_imm[1] == y.ext_imm[1] && x.delay_target == y.delay_target && x.delay_kind == y.delay_kind &&
         x.trap_pending == y.trap_pending && x.halt_mode == y.halt_mode && a.bus.cycles == b.bus.cycles;
}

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
  EXPECT_EQ(a.cpu.ext_count, b.cpu.ext_count) << where;
  EXPECT_EQ(a.cpu.ext_imm[0], b.cpu.ext_imm[0]) << where;
  EXPECT_EQ(a.cpu.ext_imm[1], b.cpu.ext_imm[1]) << where;
  EXPECT_EQ(a.cpu.delay_target, b.cpu.delay_target) << where;
  EXPECT_EQ(a.cpu.delay_kind, b.cpu.delay_kind) << where;
  EXPECT_EQ(a.cpu.trap_pending, b.cpu.trap_pending) << where;
  EXPECT_EQ(a.cpu.halt_mode, b.cpu.halt_mode) << where;
  EXPECT_EQ(a.bus.cycles, b.bus.cycles) << where;
  EXPECT_EQ(a.report_lines(), b.report_lines()) << where;
  EXPECT_TRUE(a.bus.iram == b.bus.iram) << where << ": internal RAM";
  EXPECT_TRUE(a.bus.sram == b.bus.sram) << where << ": SRAM";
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
    EXPECT_EQ(stepped.cpu.faulted, k.faults) << k.name << ": where the program ends";

    for (uint32_t budget : {1u, 2u, 3u, 5u, 7u, 11u, 97u, 1000000u}) {
      const std::string where = std::string(k.name) + " budget " + std::to_string(budget);
      CpuMachine ran, paced;
      prepare(ran, k);
      prepare(paced, k);
      Outcome by_run;
      while (!ran.cpu.halted && by_run.instructions < kStepLimit) {
        const uint64_t before = by_run.instructions;
        const uint32_t spent = ran.cpu.run(budget, by_run.instructions);
        by_run.cycles += spent;
        // Every instruction takes at least a cycle, so a budget of one runs one.
        if (budget == 1) {
          ASSERT_EQ(by_run.instructions, before + 1) << where;
        }
        // Each call ends where stepping ends with the same budget: after the
        // first instruction that reaches it (where an interrupt could come in).
        uint64_t paced_instructions = 0, paced_cycles = 0;
        while (!paced.cpu.halted && paced_cycles < budget) {
          paced_cycles += paced.cpu.step();
          ++paced_instructions;
        }
        ASSERT_EQ(by_run.instructions - before, paced_instructions) << where << " after " << before;
        ASSERT_EQ(spent, paced_cycles) << where << " after " << before;
        // And in the same state, whatever the loop keeps back while it runs.
        if (!same_processor(paced, ran)) {
          expect_same_state(paced, ran, where + " after " + std::to_string(before));
          FAIL();
        }
      }
      EXPECT_EQ(by_run.instructions, by_step.instructions) << where;
      EXPECT_EQ(by_run.cycles, by_step.cycles) << where;
      expect_same_state(stepped, ran, where);
    }
  }
}

// A watchpoint's observer sees every data access, whichever loop makes it:
// with one attached the fast loop leaves its loads, stores, calls, returns
// and pushes to the bus.
struct AccessLog : BusObserver {
  std::vector<std::string> lines;
  void bus_access(const BusAccess& a) override {
    lines.push_back(std::to_string(a.address) + (a.write ? " w " : " r ") + std::to_string(a.size) + " " +
                    std::to_string(a.value));
  }
};

TEST(Run, ReportsEveryAccessToAnObserver) {
  const char* source =
      "ld.w %r1, 3\n"
      "loop: ld.w [%r7], %r1\n"
      "ld.h %r2, [%r7]+\n"
      "sub %r7, 2\n"
      "ld.b [%r8], %r2\n"
      "ext 4\n"
      "ld.w %r3, [%r8]\n"
      "ld.w [%sp+4], %r3\n"
      "call sub\n"
      "pushn %r2\n"
      "popn %r2\n"
      "sub %r1, 1\n"
      "jrne loop\n"
      "halt\n"
      "sub: ret\n";
  const RunCase k{"observed", source, CpuMachine::kCodeBase, {}};
  AccessLog by_step, by_run;
  CpuMachine stepped, ran;
  prepare(stepped, k);
  prepare(ran, k);
  stepped.bus.observer = &by_step;
  ran.bus.observer = &by_run;
  stepped.run_until_halt();
  uint64_t instructions = 0;
  while (!ran.cpu.halted && instructions < kStepLimit) ran.cpu.run(1000000, instructions);
  EXPECT_EQ(by_run.lines.size(), 3u * 13u);  // pushn and popn: three words each
  EXPECT_TRUE(stepped.report_lines().empty());
  EXPECT_EQ(by_run.lines, by_step.lines);
  expect_same_state(stepped, ran, "observed");
}

// An observer attached while the loop runs (here by an IO write's handler)
// sees every access from the next instruction on, as with stepping.
TEST(Run, ReportsTheAccessesAfterAnObserverIsAttachedInARun) {
  const char* source =
      "ld.w %r1, 2\n"
      "li %r10, 0x40104\n"
      "loop: ld.w [%r7], %r1\n"
      "ld.w %r2, [%r8]\n"
      "sub %r1, 1\n"
      "jrne loop\n"
      "ld.h [%r10], %r1\n"  // attaches the observer
      "ld.w [%r7], %r1\n"
      "ld.b %r2, [%r8]+\n"
      "ext 4\n"
      "ld.w [%sp+0], %r2\n"
      "call sub\n"
      "pushn %r1\n"
      "popn %r1\n"
      "halt\n"
      "sub: ret\n";
  const RunCase k{"attached", source, CpuMachine::kCodeBase, {}};
  AccessLog by_step, by_run;
  CpuMachine stepped, ran;
  for (auto [m, log] : {std::pair{&stepped, &by_step}, std::pair{&ran, &by_run}}) {
    prepare(*m, k);
    Bus* const bus = &m->bus;
    BusObserver* const observer = log;
    m->bus.map_io(0x40104, IoHandler{nullptr, [bus, observer](uint32_t, uint16_t) { bus->observer = observer; },
                                     nullptr});
  }
  stepped.run_until_halt();
  uint64_t instructions = 0;
  while (!ran.cpu.halted && instructions < kStepLimit) ran.cpu.run(1000000, instructions);
  EXPECT_EQ(by_run.lines.size(), 9u);  // pushn and popn: two words each
  EXPECT_EQ(by_run.lines, by_step.lines);
  expect_same_state(stepped, ran, "attached");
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
