// The register table against the machine and against the guest include file.
#include "peripherals/io_registers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "cpu/cpu.h"
#include "memory/bus.h"
#include "peripherals/peripheral_set.h"

namespace tavik {

namespace {

bool mapped(const Bus& bus, uint32_t address) {
  return bus.io_index[(io::halfword(address) - kIoBase) >> 1] != 0;
}

// Halfwords inside the register blocks that hold no named register (the
// header's list): they only store, or read 0.
bool documented_unnamed(uint32_t h) {
  return h == 0x4026E || (h >= 0x40278 && h <= 0x4027E) || (h >= 0x40288 && h <= 0x4029C) ||
         h == 0x4812C || h == 0x48138 || h == 0x4813A;
}

struct Machine {
  Bus bus{0x40000, 0x80000};
  Cpu cpu{bus};
  TavikPeripherals peripherals;
  Machine() { peripherals.attach(bus, cpu); }
};

TEST(IoRegisters, TableIsOrderedUniqueAndInTheIoArea) {
  std::set<std::string> names;
  uint32_t previous = 0;
  for (const io::Register& r : io::kRegisters) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(names.insert(r.name).second) << "name twice";
    EXPECT_GT(r.address, previous) << "addresses ascend, each once";
    previous = r.address;
    EXPECT_GE(r.address, 0x40000u);
    EXPECT_LT(r.address, 0x50000u);
    EXPECT_TRUE(r.bits == 8 || (r.bits == 16 && r.address % 2 == 0));
  }
}

// Every name has a peripheral behind it, and every halfword a peripheral
// registers holds a named register or is one of the documented stored-only ones.
TEST(IoRegisters, NamesAndAttachedHandlersCoverEachOther) {
  Machine m;
  std::set<uint32_t> named;
  for (const io::Register& r : io::kRegisters) {
    EXPECT_TRUE(mapped(m.bus, r.address)) << r.name << " is claimed by no peripheral";
    named.insert(io::halfword(r.address));
  }
  for (uint32_t h = kIoBase; h < kIoEnd; h += 2) {
    if (!mapped(m.bus, h)) continue;
    EXPECT_TRUE(named.count(h) != 0 || documented_unnamed(h))
        << fmt::format("0x{:05X} is attached but has no name", h);
  }
}

TEST(IoRegisters, ChannelTablesFollowTheHardwareStrides) {
  for (uint32_t n = 0; n < io::kTimer8.size(); ++n) {
    EXPECT_EQ(io::kTimer8[n].control, 0x40160 + 4 * n);
    EXPECT_EQ(io::kTimer8[n].reload, io::kTimer8[n].control + 1);
    EXPECT_EQ(io::kTimer8[n].counter, io::kTimer8[n].control + 2);
  }
  for (uint32_t n = 0; n < io::kTimer16.size(); ++n) {
    const io::Timer16Registers& t = io::kTimer16[n];
    EXPECT_EQ(t.compare_a, 0x48180 + 8 * n);
    EXPECT_EQ(t.compare_b, t.compare_a + 2);
    EXPECT_EQ(t.counter, t.compare_a + 4);
    EXPECT_EQ(t.control, t.compare_a + 6);
    EXPECT_EQ(t.clock_control, 0x40147 + n);
  }
  for (uint32_t c = 0; c < io::kHsdma.size(); ++c) {
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(io::kHsdma[c][i], 0x48220 + 0x10 * c + 2 * i);
  }
}

// The include file for guest programs, as the table produces it.
std::string guest_include_text() {
  std::string out =
      "; The machine's IO registers by name, for guest programs:\n"
      ";     .include \"lib/io_registers.inc\"   (relative to the including file)\n"
      "; Most registers are bytes (ld.b / ld.ub); \"(halfword)\" marks the 16-bit ones.\n"
      "; Generated from the machine's register table (peripherals/io_registers.h);\n"
      "; a test keeps the two equal: change the table, then this file.\n"
      "\n";
  for (const io::Register& r : io::kRegisters) {
    out += fmt::format(".equ {:<13} 0x{:05X}  ; {}{}\n", std::string(r.name) + ",", r.address,
                       r.long_name, r.bits == 16 ? " (halfword)" : "");
  }
  return out;
}

// The C header for guest programs (samples/c/tavik_io.h), as the table
// produces it: each register an lvalue of its width.
std::string guest_c_header_text() {
  std::string out =
      "/* The machine's IO registers by name, for C programs: #include <tavik_io.h>\n"
      "   IO_NAME is the register itself (volatile, of its width: read it, assign\n"
      "   it); IO_ADDRESS(IO_NAME) its address. Generated from the machine's\n"
      "   register table (peripherals/io_registers.h); a test keeps the two equal:\n"
      "   change the table, then this file. */\n"
      "#ifndef TAVIK_IO_H\n#define TAVIK_IO_H\n#include <stdint.h>\n\n"
      "#define IO_ADDRESS(reg) ((uint32_t)&(reg))\n\n";
  for (const io::Register& r : io::kRegisters) {
    out += fmt::format("#define IO_{:<11} (*(volatile uint{}_t*)0x{:05X}u) /* {} */\n", r.name, r.bits,
                       r.address, r.long_name);
  }
  out += "\n#endif\n";
  return out;
}

// A guest file equal to what the table produces; on a difference the
// table's version is written to the build folder.
void expect_file_matches(const std::string& path, const std::string& expected, const std::string& fresh) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str() != expected) {
    std::ofstream(fresh, std::ios::binary) << expected;
    ADD_FAILURE() << path << " differs from the register table; the table's version is in " << fresh;
  }
}

TEST(IoRegisters, GuestIncludeFilesMatchTheTable) {
  expect_file_matches(TAVIK_SOURCE_DIR "/samples/lib/io_registers.inc", guest_include_text(),
                      TAVIK_BUILD_DIR "/io_registers.inc");
  expect_file_matches(TAVIK_SOURCE_DIR "/samples/c/tavik_io.h", guest_c_header_text(),
                      TAVIK_BUILD_DIR "/tavik_io.h");
}

}  // namespace

}  // namespace tavik
