// The interpreter alone (a Bus and a Cpu, no peripherals) on small guest loops.
// Counters: Minstr/s (million guest instructions per second of host time) and
// emuMHz (guest cycles per second of host time, in MHz).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cpu/cpu.h"
#include "memory/bus.h"
#include "tools/as/assembler.h"

namespace tavik {

namespace {

constexpr int kStepsPerIteration = 10000;

struct Machine {
  Bus bus{0x40000, 0x80000};
  Cpu cpu{bus};

  Machine(std::string_view source, uint32_t origin) {
    const tavik_as::Program p = tavik_as::assemble(source, origin);
    if (!p.ok()) {
      std::fprintf(stderr, "%s", p.error_text("bench").c_str());
      std::abort();
    }
    const uint32_t a = origin & kAddressMask;
    if (a >= kFlashBase) {
      bus.flash->load_image(a - kFlashBase, p.image.data(), static_cast<uint32_t>(p.image.size()));
    } else {
      for (std::size_t i = 0; i < p.image.size(); ++i) bus.write8(a + static_cast<uint32_t>(i), p.image[i]);
    }
    cpu.pc = origin;
    cpu.sp = 0x2000;
  }
};

// Step: one Cpu::step call per instruction, as a debugger steps. Run: Cpu::run
// with a budget of cycles, the frame loop's path.
enum class Mode { Step, Run };

void measure(benchmark::State& state, std::string_view source, uint32_t origin,
             void (*setup)(Cpu&), Mode mode) {
  Machine m(source, origin);
  if (setup) setup(m.cpu);
  uint64_t instructions = 0;
  uint64_t cycles = 0;
  for (auto _ : state) {
    if (mode == Mode::Step) {
      for (int i = 0; i < kStepsPerIteration; ++i) cycles += m.cpu.step();
      instructions += kStepsPerIteration;
    } else {
      cycles += m.cpu.run(kStepsPerIteration, instructions);
    }
  }
  if (m.cpu.halted) state.SkipWithError("the guest loop stopped");
  state.counters["Minstr/s"] =
      benchmark::Counter(static_cast<double>(instructions) * 1e-6, benchmark::Counter::kIsRate);
  state.counters["emuMHz"] =
      benchmark::Counter(static_cast<double>(cycles) * 1e-6, benchmark::Counter::kIsRate);
}

// Register-to-register arithmetic, logic and shifts with a counted inner loop.
constexpr std::string_view kAluLoop = R"(
outer:  ld.w    %r6, 0
loop:   add     %r1, %r2
        sub     %r3, %r1
        and     %r4, %r3
        xor     %r5, %r4
        srl     %r5, 1
        or      %r2, %r5
        add     %r6, 1
        cmp     %r6, 20
        jrne    loop
        jp      outer
)";

BENCHMARK_CAPTURE(measure, AluLoopIram_Step, kAluLoop, 0x1000, nullptr, Mode::Step);
BENCHMARK_CAPTURE(measure, AluLoopIram_Run, kAluLoop, 0x1000, nullptr, Mode::Run);

BENCHMARK_CAPTURE(measure, AluLoopFlash_Step, kAluLoop, 0xC00000, nullptr, Mode::Step);
BENCHMARK_CAPTURE(measure, AluLoopFlash_Run, kAluLoop, 0xC00000, nullptr, Mode::Run);

// Loads and stores by register, by SP, with post-increment and with an ext
// offset, against internal RAM (%r8, %r9, SP) and SRAM (%r10).
constexpr std::string_view kLoadStoreLoop = R"(
loop:   ld.w    %r9, %r11
        ld.w    %r1, [%r8]
        ld.w    [%r9]+, %r1
        ld.h    %r2, [%r8]
        ld.h    [%r9]+, %r2
        st.w    [%sp+4], %r1
        ld.w    %r3, [%sp+4]
        ld.w    [%r10], %r3
        ld.uh   %r4, [%r10]
        ext     8
        ld.b    [%r10], %r4
        ld.ub   %r5, [%r9]+
        add     %r1, %r5
        jp      loop
)";

void setup_load_store(Cpu& c) {
  c.r[8] = 0x0800;
  c.r[11] = 0x0900;
  c.r[10] = 0x100100;
  c.sp = 0x1F00;
}

BENCHMARK_CAPTURE(measure, LoadStoreIramSram_Step, kLoadStoreLoop, 0x1000, setup_load_store,
                  Mode::Step);
BENCHMARK_CAPTURE(measure, LoadStoreIramSram_Run, kLoadStoreLoop, 0x1000, setup_load_store,
                  Mode::Run);

// A call, pushn/popn and a delayed return: the control-flow paths.
constexpr std::string_view kCallLoop = R"(
loop:   call    sub
        ext     1
        add     %r1, %r1
        jp      loop
sub:    pushn   %r3
        add     %r2, 1
        popn    %r3
        ret.d
        add     %r4, 1
)";

BENCHMARK_CAPTURE(measure, CallReturnIram_Step, kCallLoop, 0x1000, nullptr, Mode::Step);
BENCHMARK_CAPTURE(measure, CallReturnIram_Run, kCallLoop, 0x1000, nullptr, Mode::Run);

// mac over 64 products in SRAM: most of the time goes to the halfword reads.
constexpr std::string_view kMacLoop = R"(
loop:   ld.w    %r4, 32
        add     %r4, 32
        ld.w    %r5, %r8
        ld.w    %r6, %r9
        mac     %r4
        jp      loop
)";

void setup_mac(Cpu& c) {
  c.r[8] = 0x100000;
  c.r[9] = 0x100400;
}

BENCHMARK_CAPTURE(measure, MacSram_Step, kMacLoop, 0x1000, setup_mac, Mode::Step);
BENCHMARK_CAPTURE(measure, MacSram_Run, kMacLoop, 0x1000, setup_mac, Mode::Run);

// --- one loop per instruction family, through Cpu::run: a slow form shows up
// as a low Minstr/s next to its neighbours ---

constexpr std::string_view kFamilyAluRegister = R"(
loop:   add     %r1, %r2
        sub     %r3, %r1
        cmp     %r3, %r2
        and     %r4, %r3
        or      %r5, %r4
        xor     %r6, %r5
        not     %r7, %r6
        ld.w    %r2, %r7
        jp      loop
)";

constexpr std::string_view kFamilyAluImmediate = R"(
loop:   add     %r1, 5
        sub     %r2, 3
        cmp     %r1, -7
        and     %r3, 0x1F
        or      %r4, -2
        xor     %r5, 21
        not     %r6, 9
        ld.w    %r7, -30
        jp      loop
)";

constexpr std::string_view kFamilyShifts = R"(
loop:   ld.w    %r1, -1
        srl     %r1, 3
        sll     %r1, 2
        sra     %r1, 1
        sla     %r1, 8
        rr      %r1, 4
        rl      %r1, 7
        srl     %r1, %r2
        sll     %r1, %r2
        sra     %r1, %r2
        rr      %r1, %r2
        jp      loop
)";

// Loads and stores by [%rb] of each size in internal RAM.
constexpr std::string_view kFamilyLoadStoreRegister = R"(
loop:   ld.b    %r1, [%r8]
        ld.ub   %r2, [%r8]
        ld.h    %r3, [%r8]
        ld.uh   %r4, [%r8]
        ld.w    %r5, [%r8]
        ld.b    [%r9], %r1
        ld.h    [%r9], %r3
        ld.w    [%r9], %r5
        jp      loop
)";

// [%rb]+ and [%sp+imm6] in internal RAM.
constexpr std::string_view kFamilyLoadStoreIncrementAndStack = R"(
loop:   ld.w    %r8, %r11
        ld.w    %r9, %r12
        ld.w    %r1, [%r8]+
        ld.h    %r2, [%r8]+
        ld.ub   %r3, [%r8]+
        ld.w    [%r9]+, %r1
        ld.h    [%r9]+, %r2
        ld.w    %r4, [%sp+4]
        st.w    [%sp+8], %r4
        ld.uh   %r5, [%sp+6]
        st.b    [%sp+5], %r5
        jp      loop
)";

// The same loads and stores on SRAM (wait cycles on each access).
constexpr std::string_view kFamilyLoadStoreSram = R"(
loop:   ld.w    %r1, [%r10]
        ld.h    %r2, [%r10]
        ld.ub   %r3, [%r10]
        ld.w    [%r10], %r1
        ld.h    [%r10], %r2
        ld.b    [%r10], %r3
        jp      loop
)";

void setup_memory(Cpu& c) {
  c.r[8] = 0x0800;
  c.r[9] = 0x0900;
  c.r[10] = 0x100100;
  c.r[11] = 0x0800;
  c.r[12] = 0x0900;
  c.sp = 0x1F00;
}

// Taken and untaken conditional branches, without and with a delay slot.
constexpr std::string_view kFamilyBranches = R"(
loop:   cmp     %r1, %r2
        jreq    skip1
        jrne    skip1
        nop
skip1:  cmp     %r1, 0
        jrgt    skip2
        jrle.d  skip2
        add     %r3, 1
        nop
skip2:  jrult   skip3
        jruge.d skip3
        nop
skip3:  jp.d    loop
        sub     %r4, 1
)";

// Multiplications and a division step sequence.
constexpr std::string_view kFamilyMultiplyDivide = R"(
loop:   ld.w    %r1, 25
        ld.w    %r2, 7
        mlt.h   %r1, %r2
        mltu.h  %r1, %r2
        mlt.w   %r1, %r2
        mltu.w  %r1, %r2
        ld.w    %alr, %r1
        div0u   %r2
        div1    %r2
        div1    %r2
        div1    %r2
        div1    %r2
        jp      loop
)";

// Immediates and offsets built by ext prefixes.
constexpr std::string_view kFamilyExtPrefixed = R"(
loop:   ext     0x12
        add     %r1, 3
        ext     1
        ext     2
        ld.w    %r2, 5
        ext     4
        ld.w    %r3, [%r8]
        ext     8
        add     %r4, %r1
        ext     0x40
        cmp     %r1, 1
        jp      loop
)";

BENCHMARK_CAPTURE(measure, Family_AluRegister, kFamilyAluRegister, 0x1000, nullptr, Mode::Run);
BENCHMARK_CAPTURE(measure, Family_AluImmediate, kFamilyAluImmediate, 0x1000, nullptr, Mode::Run);
BENCHMARK_CAPTURE(measure, Family_Shifts, kFamilyShifts, 0x1000, nullptr, Mode::Run);
BENCHMARK_CAPTURE(measure, Family_LoadStoreRegister, kFamilyLoadStoreRegister, 0x1000, setup_memory,
                  Mode::Run);
BENCHMARK_CAPTURE(measure, Family_LoadStoreIncrementAndStack, kFamilyLoadStoreIncrementAndStack,
                  0x1000, setup_memory, Mode::Run);
BENCHMARK_CAPTURE(measure, Family_LoadStoreSram, kFamilyLoadStoreSram, 0x1000, setup_memory,
                  Mode::Run);
BENCHMARK_CAPTURE(measure, Family_Branches, kFamilyBranches, 0x1000, nullptr, Mode::Run);
BENCHMARK_CAPTURE(measure, Family_MultiplyDivide, kFamilyMultiplyDivide, 0x1000, nullptr, Mode::Run);
BENCHMARK_CAPTURE(measure, Family_ExtPrefixed, kFamilyExtPrefixed, 0x1000, setup_memory, Mode::Run);
BENCHMARK_CAPTURE(measure, Family_AluRegisterFromFlash, kFamilyAluRegister, 0xC00000, nullptr,
                  Mode::Run);

}  // namespace

}  // namespace tavik
