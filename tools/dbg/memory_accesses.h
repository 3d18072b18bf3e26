// The memory accesses the instruction at the processor's PC is about to make,
// worked out from the instruction form and the registers before it runs: what
// the debugger's read and write watchpoints on memory compare against.
//
// Covered: loads and stores in every addressing form (with their ext prefixes),
// the bit operations on [%rb], pushn/popn, call/ret/retd/reti and the trap
// entry of int and brk (the vector read and the two pushes), and mac's two
// halfword streams. Not covered: DMA transfers (the DMA controller is not the
// processor) and the pushes of an interrupt's entry, which the debugger adds
// itself where it sees the interrupt taken.
#pragma once

#include <cstdint>
#include <vector>

class Cpu;
class Bus;

struct MemoryAccess {
  uint32_t address;  // bus address, top four bits cleared; aligned as the bus aligns it
  uint32_t bytes;    // 1, 2 or 4; mac's streams: their whole length
  bool write;
};

// Appends the accesses of the instruction at cpu.pc (the word the bus holds
// there) to `out`. Nothing for instructions that do not reach data memory.
void predict_accesses(const Cpu& cpu, Bus& bus, std::vector<MemoryAccess>& out);

// Whether [a, a + abytes) and [b, b + bbytes) share a byte in the 28-bit bus space.
bool overlaps(uint32_t a, uint64_t abytes, uint32_t b, uint64_t bbytes);
