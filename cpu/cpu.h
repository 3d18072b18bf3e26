// The processor core: an S1C33-family 32-bit RISC with 16-bit instructions,
// ext immediate prefixes, delayed branches and a multiply-accumulate unit.
// Memory and all cycle accounting go through the Bus.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "memory/bus.h"
#include "memory/diagnostics.h"

namespace tavik {

// PSR bits.
constexpr uint32_t kPsrN = 1u << 0;
constexpr uint32_t kPsrZ = 1u << 1;
constexpr uint32_t kPsrV = 1u << 2;
constexpr uint32_t kPsrC = 1u << 3;
constexpr uint32_t kPsrIE = 1u << 4;
constexpr uint32_t kPsrDS = 1u << 6;
constexpr uint32_t kPsrMO = 1u << 7;
constexpr unsigned kPsrILShift = 8;
constexpr uint32_t kPsrIL = 0xFu << kPsrILShift;

constexpr uint32_t kResetTtbr = 0x400;
constexpr uint32_t kResetVector = 0xC00000;  // the first word of flash

// Trap numbers the processor enters by itself.
constexpr int kTrapBrk = 0;
constexpr int kTrapZeroDivide = 4;
constexpr int kTrapNmi = 7;
constexpr int kTrapSoftware = 12;  // int 0..3 -> 12..15
constexpr int kTrapFirstMaskable = 16;

// Values of halt_mode: which instruction halted the processor. A trap entry
// makes it kNotHalted again.
enum HaltMode : uint8_t {
  kNotHalted = 0,
  kHaltedByHalt = 1,
  kHaltedBySlp = 2,  // the frame loop wakes it only at the clock timer's ticks
};

// Values of delay_kind: the delayed branch whose slot runs (ret.d and call.d
// have moved SP already).
enum DelayKind : uint8_t {
  kDelayPlain = 0,
  kDelayRet = 1,   // ret.d
  kDelayCall = 2,  // call.d
};

// The processor's state as plain data: registers, the ext prefix, a pending
// trap, halt and fault, the delay slot, the trap table base and the frame's
// count of described warnings. What a checkpoint keeps of the processor;
// the bus it runs on, where it reports and the host's settings (strict,
// breakpoints) belong to the Cpu around it.
struct CpuState {
  uint32_t r[16] = {};
  uint32_t pc = 0;
  uint32_t sp = 0;
  uint32_t alr = 0;
  uint32_t ahr = 0;
  uint32_t psr = 0;
  uint32_t ext_imm[2] = {};
  int32_t ext_count = 0;  // 0-2
  bool trap_pending = false;
  // Set whenever the processor leaves plain sequence (a prefix pending, a
  // delay slot, halt or slp, a fault, a held trap) so that run's fast loop
  // tests one flag per instruction; run clears it.
  bool needs_checks = false;
  int32_t pending_trap_no = 0;
  int32_t pending_trap_level = 0;
  bool halted = false;
  HaltMode halt_mode = kNotHalted;
  bool faulted = false;
  bool in_delay_slot = false;
  uint32_t delay_target = 0;
  DelayKind delay_kind = kDelayPlain;
  uint32_t ttbr = kResetTtbr;
  // Warnings described this frame (see Cpu::kDescribedWarnings).
  uint32_t described_warnings = 0;
};

struct Cpu : CpuState {
  // cpu.cpp: construction, reset, trap entry
  // step.h: step and run, inline so the frame loop can inline fetch and dispatch
  // isa.h: the instruction forms, one row each, from which opcode_table.cpp
  // builds the handler table; instructions_*.cpp (handlers.h): one file per
  // instruction family, as free functions ops::*(Cpu&, word)
  explicit Cpu(Bus& bus);

  void reset();
  // Executes one instruction (an ext prefix counts as one) and returns the CPU
  // cycles it took, at least 1.
  inline unsigned step();
  // Runs instructions until at least `budget` cycles have passed or the
  // processor halts or faults; adds the instructions run to `executed` and
  // returns the cycles they took. The same as calling step in a loop, with the
  // checks that only delay slots, prefixes and traps need kept off the common path.
  inline uint32_t run(uint32_t budget, uint64_t& executed);
  // window_loop.cpp: run's fast loop over the fetch window that holds PC, with
  // `left` cycles of budget; returns the instructions run. It stops at the
  // window's edge, when the budget is spent, or where run must take over
  // (halt, a fault, a held trap, N and Z both set, new wait cycles).
  uint64_t run_window(const FetchWindow& window, uint32_t left);
  // Where the fast loop sends a word it does not run itself. Natively it calls
  // the word's handler and goes on. In WebAssembly it leaves with PC at the
  // word and `handler_next` set, and run takes the word through its handler:
  // the engine's calls save no register, so every value the loop carries
  // across a call in it would live in memory, and the loop runs faster
  // without any (docs/fuzzing-and-benchmarks.md). Host-side, never set between
  // calls of run.
#if defined(TAVIK_HANDLERS_OUTSIDE_LOOP) || defined(__wasm__)
  static constexpr bool kHandlersInLoop = false;
#else
  static constexpr bool kHandlersInLoop = true;
#endif
  bool handler_next = false;
  // Steps through a prefixed instruction or a delay slot while `left` cycles
  // last; returns the instructions stepped.
  [[gnu::noinline]] uint64_t step_to_plain_sequence(uint64_t left);
  // What one data access of run_window's in SRAM or flash costs, by kind (in
  // SRAM a byte or halfword read, a word read, a byte or halfword write, a
  // word write; in flash a byte or halfword read, a word read): its cycles,
  // and twice the whole instructions they make at the fetch cost, rounded up
  // (the offsets the window's limit moves back by). Worked out for one SRAM
  // wait, flash wait and fetch cost, kept until any changes (host-side data,
  // not state).
  static constexpr int kDataCharges = 6;
  struct DataCharges {
    uint32_t wait = ~0u;
    uint32_t flash_wait = ~0u;
    uint32_t cost = 0;
    uint32_t cycles[kDataCharges] = {};
    int64_t units[kDataCharges] = {};
  };
  DataCharges data_charges;
  [[gnu::noinline]] void set_data_charges(uint32_t wait, uint32_t flash_wait, uint32_t cost);
  // Requests trap `no` at interrupt level `level` (no > 15: maskable interrupt).
  void raise_trap(int no, int level);

  // checks.cpp: hardware-rule checks and their reports
  void fault(const char* id, uint32_t pc, const std::string& message);
  void warn(const char* id, uint32_t pc, const std::string& message);

  // disassembler.cpp: one line "0x{:06X}: {:04X}  text" for the word at address
  std::string disassemble(uint32_t address);

  // The state (CpuState) is the base; the rest is wiring and host settings.
  std::unordered_set<uint32_t> breakpoints;
  StderrDiagSink stderr_sink;
  DiagSink* sink = &stderr_sink;
  bool strict = false;
  Bus* bus = nullptr;

  // checks.cpp: the cold paths of step. Each returns after reporting; the
  // caller looks at `halted` to see whether a fault stopped the processor.
  void check_delay_slot(uint16_t w, uint32_t address);
  // After the instruction at `address`: a bus fault's report, the end of a
  // delayed branch whose slot this was, a trap the instruction requested.
  void finish_instruction(uint32_t address, bool was_in_slot);
  void report_ext_incompat(uint16_t w, uint32_t address);
  void report_bus_fault(uint32_t address);
  void report_ext_triple(uint32_t address);
  void report_jp_d_rb(unsigned rb, uint32_t address);
  void report_undefined(uint16_t w, uint32_t address);
  void report_breakpoint(uint32_t address) const;
  // The register dump that follows every fault report.
  std::string register_dump(uint32_t fault_pc) const;

  // The text of the warnings last reported, by address (a slot for each
  // halfword of an 8 KiB stretch: all of internal RAM): a loop that draws the
  // same warnings each time round formats each once. Created with the first
  // warning. The texts depend only on what the slot records: not state.
  struct WarningText {
    const char* id = nullptr;
    uint32_t pc = 0;
    uint32_t key = 0;  // what else the text depends on: the word there
    std::string text;
  };
  struct WarningTexts {
    static constexpr uint32_t kSlots = 4096;
    std::unique_ptr<WarningText[]> slots;
    WarningText& at(uint32_t address) {
      if (!slots) slots = std::make_unique<WarningText[]>(kSlots);
      return slots[(address >> 1) % kSlots];
    }
  };
  WarningTexts warning_texts;
  // Warning texts are formatted for at most kDescribedWarnings reports a frame
  // that the slots above do not already hold: a program running through
  // hundreds of thousands of different warning places a frame would spend the
  // frame formatting texts nobody reads (a frame prints 100 reports at most).
  // The rest keep their id and address and the text kNotDescribed. The frame
  // loop sets the count (CpuState::described_warnings) back to 0 as each
  // frame begins.
  static constexpr uint32_t kDescribedWarnings = 10000;
  static constexpr const char* kNotDescribed =
      "(not described: more than 10000 new warning texts this frame)";
  // The record warnings are reported in, kept so that its text's storage is
  // reused from one warning to the next.
  Diagnostic warning_record;

  // Wired to one bus: not copied (a checkpoint copies the CpuState).
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;
};

}  // namespace tavik
#include "cpu/step.h"
