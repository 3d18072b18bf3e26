// The translator: a linked RISC-V rv32em/ilp32e program (clang's code, picolibc
// and libgcc, linked by ld.lld with --emit-relocs) into the machine's assembly,
// which the tavik_as library assembles into an image.
//
// Registers: x1 (ra) -> %r0, sp -> %sp, t0-t2 -> %r3-%r5, s0/s1 -> %r6/%r7,
// a0-a3 -> %r12-%r15 (the routine library's argument registers), a4/a5 ->
// %r10/%r11; %r8, %r9, %r1 and %r2 are the translation's scratch registers (gp
// is never used without linker relaxation; tp is the thread block's fixed
// address). Calls keep the machine's `call`, which pushes the return address:
// every function starts with `popn %r0`, so sp is RISC-V's own everywhere and
// returns are `jp %r0`. Read-only data keeps its linked addresses in flash,
// writable data its addresses in SRAM (copied from flash by the start-up);
// addresses of code in code and data become labels of the translated code.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/cc/elf.h"

namespace tavik {

namespace tavik_cc {

struct TranslateOptions {
  // The C source line of a code address ("prog.c:12"), or "" when unknown:
  // names the line in errors and, with `line_comments`, heads each line's
  // instructions in the assembly.
  std::function<std::string(uint32_t address)> source_line;
  bool line_comments = false;
};

// A stretch of a translated function over which its frame keeps one shape:
// the machine code assembled from lines [first_line, end_line) of
// TranslateResult::assembly. The shape as the debugger's map gives it
// (tools/dbg/symbol_map.h): CFA, the caller's stack pointer, is %sp + cfa
// (or %r6 + cfa); the return address is in %r0 or in the word at CFA - ra_at.
struct FrameSpan {
  int first_line = 0, end_line = 0;
  bool cfa_from_r6 = false;
  int32_t cfa = 0;
  bool ra_in_r0 = true;
  int32_t ra_at = 0;
};

struct TranslateResult {
  std::string assembly;             // the whole program, start-up included
  std::vector<std::string> errors;  // constructs that cannot be translated, each naming its place
  // Symbols the program uses but no C file defines (our assembly may): name ->
  // the functions that use them.
  std::map<std::string, std::set<std::string>> external;
  std::map<std::string, uint32_t> external_first_use;  // name -> the first code address using it
  uint32_t console = 0;       // the console's address (tavik.h)
  uint32_t flash_data_end = 0;  // the end of the read-only data in flash
  // The frames of the translated functions, in the order of their lines;
  // stretches whose shape the translation cannot follow are left out.
  std::vector<FrameSpan> frames;
  bool ok() const { return errors.empty(); }
};

// The image's descriptor at 0xC00004: this magic word, the console's address,
// the address where the processor halts after exit.
inline constexpr uint32_t kDescriptorMagic = 0x43564154;  // "TAVC"
inline constexpr uint32_t kDescriptorAddress = 0xC00004;

TranslateResult translate(const Elf& elf, const TranslateOptions& options = {});

// The map's `frame` lines ("frame 0xSTART 0xEND CFA RA\n" each) for `frames`,
// given where the assembler put the translated text's lines: (line, address)
// for each instruction halfword assembled from that line of the assembly.
std::string frame_map_lines(const std::vector<FrameSpan>& frames,
                            const std::vector<std::pair<int, uint32_t>>& line_addresses);

}  // namespace tavik_cc

}  // namespace tavik
