/*
 * Decodes the word at the PC and lists the data accesses it will make, without running it. The
 * operand form settles ordinary loads, stores and bit operations; stack, trap and mac instructions
 * are told apart by their handler instead. Addresses come from the current registers, so the
 * prediction has to be made before the instruction changes them.
 */
#include "tools/dbg/memory_accesses.h"

#include "cpu/cpu.h"
#include "cpu/isa.h"
#include "cpu/opcode_table.h"
#include "cpu/operands.h"
#include "memory/bus.h"

namespace {

constexpr uint64_t kSpace = uint64_t{kAddressMask} + 1;

void add(std::vector<MemoryAccess>& out, uint32_t address, uint32_t bytes, bool write) {
  uint32_t a = address & kAddressMask;
  if (bytes == 2 || bytes == 4) a &= ~(bytes - 1);  // the bus aligns a misaligned access down
  out.push_back({a, bytes, write});
}

// Vectors are 4 bytes each, so trap 3 reads ttbr + 12.
void trap_entry(const Cpu& c, int no, std::vector<MemoryAccess>& out) {
  add(out, c.ttbr + 4 * static_cast<uint32_t>(no), 4, false);
  add(out, c.sp - 4, 4, true);
  add(out, c.sp - 8, 4, true);
}

}  // namespace

// Distances are taken modulo the space, so a range may run over its end: 4 bytes at 0x0FFFFFFE and
// 1 byte at 0 overlap, as the distance up to b is 2, less than 4.
bool overlaps(uint32_t a, uint64_t abytes, uint32_t b, uint64_t bbytes) {
  // Distance from a up to b, round the space.
  const uint64_t ab = (uint64_t{b} - a) & (kSpace - 1);
  const uint64_t ba = (uint64_t{a} - b) & (kSpace - 1);
  return ab < abytes || ba < bbytes;
}

void predict_accesses(const Cpu& c, Bus& bus, std::vector<MemoryAccess>& out) {
  using namespace insn;
  uint32_t cost = 0;
  const uint16_t w = bus.fetch16(c.pc, cost);
  const Form& f = form_of(w);
  if (f.handler == ops::undefined) return;
  const uint32_t rb = c.r[insn::rs(w)];
  switch (f.operands) {
    case Ops::RdMem: add(out, rb + operands::reg_offset(c), f.size, false); return;
    case Ops::MemRd: add(out, rb + operands::reg_offset(c), f.size, true); return;
    case Ops::RdMemInc: add(out, rb, f.size, false); return;
    case Ops::MemIncRd: add(out, rb, f.size, true); return;
    case Ops::RdSp6: add(out, c.sp + operands::sp_offset(c, imm6(w), f.size), f.size, false); return;
    case Ops::Sp6Rd: add(out, c.sp + operands::sp_offset(c, imm6(w), f.size), f.size, true); return;
    case Ops::MemImm3: {
      const uint32_t a = rb + operands::reg_offset(c);
      add(out, a, 1, false);
      // btst only reads its byte; the other bit operations write it back.
      if (f.handler != ops::btst) add(out, a, 1, true);
      return;
    }
    default: break;
  }
  if (f.handler == ops::pushn) {
    // rd names the last register, so rd = 3 means four words, from sp - 4 down to sp - 16. popn
    // reads as many upward from sp.
    for (uint32_t i = 0; i <= rd(w); ++i) add(out, c.sp - 4 * (i + 1), 4, true);
  } else if (f.handler == ops::popn) {
    for (uint32_t i = 0; i <= rd(w); ++i) add(out, c.sp + 4 * i, 4, false);
  } else if (f.handler == ops::call_rb || f.handler == ops::call_sign8) {
    add(out, c.sp - 4, 4, true);
  } else if (f.handler == ops::ret) {
    add(out, c.sp, 4, false);
  } else if (f.handler == ops::retd || f.handler == ops::reti) {
    add(out, c.sp, 4, false);
    add(out, c.sp + 4, 4, false);
  } else if (f.handler == ops::int_) {
    trap_entry(c, kTrapSoftware + static_cast<int>(imm2(w)), out);
  } else if (f.handler == ops::brk) {
    trap_entry(c, kTrapBrk, out);
  } else if (f.handler == ops::mac) {
    const uint32_t n = rs(w);
    const uint32_t count = c.r[n];
    if (count == 0) return;
    // A count above half the space covers all of it. The cap also keeps 2 * count from overflowing
    // 32 bits.
    const uint32_t bytes = count > kSpace / 2 ? static_cast<uint32_t>(kSpace) : 2 * count;
    // Register numbers wrap: with n = 15 the streams start at r0 and r1.
    add(out, c.r[(n + 1) & 15] & ~1u, bytes, false);
    add(out, c.r[(n + 2) & 15] & ~1u, bytes, false);
  }
}
