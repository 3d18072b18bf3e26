// Guest programs that push the machine to its edges on purpose: DMA from
// unmapped, odd and wrapping addresses with the largest counts, mac over the
// ends of memory, stacks at the ends of the address space, jumps into IO and
// unmapped space, random flash command sequences, and many load, reset and
// unload cycles of good and bad images. None of them may crash, touch memory
// outside the machine's buffers, leak, or take more than a moment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "peripherals/lcd_controller.h"
#include "tests/support/image_builder.h"
#include "tests/support/mac_reference.h"
#include "tests/support/machine_fixture.h"

namespace tavik {

namespace {

// Counts reports instead of printing them: some programs here cause millions.
struct CountingSink final : DiagSink {
  uint64_t reports = 0;
  uint64_t faults = 0;
  void report(const Diagnostic& d) override {
    ++reports;
    if (d.severity == Diagnostic::Fault) ++faults;
  }
};

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// Halfword store of a constant to an IO address (clobbers r1, r2).
std::string store16(uint32_t address, uint32_t value) {
  return "    li      %r1, " + hex(address) + "\n"
         "    li      %r2, " + hex(value) + "\n"
         "    ld.h    [%r1], %r2\n";
}

std::string store8(uint32_t address, uint32_t value) {
  return "    li      %r1, " + hex(address) + "\n"
         "    li      %r2, " + hex(value) + "\n"
         "    ld.b    [%r1], %r2\n";
}

// Sets the word at internal RAM 0x100 to 1 and waits: the end of a program.
const char* kDone =
    "    ld.w    %r1, 0\n"
    "    li      %r1, 0x100\n"
    "    ld.w    %r2, 1\n"
    "    ld.w    [%r1], %r2\n"
    "idle:\n"
    "    halt\n"
    "    jp      idle\n";

// Loads a program and routes the machine's reports to `sink`.
bool load_quiet(GuestMachine& m, const std::string& source, CountingSink& sink,
                const tavik_as::PfiOptions& options = {}) {
  if (!m.load(source, options)) return false;
  m.bus().sink = &sink;
  m.cpu().sink = &sink;
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---------------------------------------------------------------------------
// DMA channel 0: the LCD stream from any source

struct Ch0Case {
  const char* name;
  uint32_t source;
  uint32_t count;
};

class DmaChannel0Edges : public testing::TestWithParam<Ch0Case> {};

TEST_P(DmaChannel0Edges, StreamsEveryByteFromWhereTheBusDecodesIt) {
  const Ch0Case& c = GetParam();
  GuestMachine m;
  CountingSink sink;
  // The display takes data bytes; one byte written to the transmitter starts
  // the transfer, which the LCD receives after that byte.
  ASSERT_TRUE(load_quiet(m,
                         "start:\n" + store8(0x402D9, 2) + store16(0x48220, c.count & 0xFFFF) +
                             store16(0x48222, c.count >> 16) + store16(0x48224, c.source & 0xFFFF) +
                             store16(0x48226, c.source >> 16) + store16(0x4822C, 1) +
                             store8(0x401F5, 0x11) + kDone,
                         sink));
  // Known bytes wherever the source can land.
  for (uint32_t i = 0; i < kIramSize; ++i) m.bus().iram[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t i = 0; i < m.bus().sram.size(); ++i) m.bus().sram[i] = static_cast<uint8_t>(i * 13 + 5);
  // What the last byte of the block must be, read through the bus as the DMA does.
  const uint8_t last = c.count ? m.bus().read8(c.source + c.count - 1) : 0x11;

  m.run(2);
  EXPECT_EQ(m.iram32(0x100), 1u);
  EXPECT_FALSE(m.cpu().faulted);
  EXPECT_EQ(sink.reports, 0u);
  const Hsdma& dma = m.periph().hsdma;
  EXPECT_FALSE(dma.ch[0].enabled);
  EXPECT_EQ(dma.ch[0].count, 0u);
  EXPECT_EQ(dma.regs[0][Hsdma::kEnable] & 1, 0);
  // Byte k of the stream (the written one is byte 0) lands in column k mod 256 of page 0.
  const LcdController& lcd = m.periph().lcd;
  EXPECT_EQ(lcd.lcd_ram[0][c.count & 0xFF], reverse_bits(last));
}

INSTANTIATE_TEST_SUITE_P(
    Hardening, DmaChannel0Edges,
    testing::Values(Ch0Case{"unmapped", 0x00800000, 300}, Ch0Case{"odd_sram", 0x00100001, 5},
                    Ch0Case{"wraps_past_the_top", 0x0FFFFFF0, 0x20},
                    Ch0Case{"end_of_sram_window", 0x001FFFF0, 0x40},
                    Ch0Case{"end_of_flash", 0x00C7FFF8, 0x10},
                    Ch0Case{"largest_count", 0x00100000, 0xFFFFFF},
                    Ch0Case{"largest_count_from_the_top", 0x0FFFFFFF, 0xFFFFFF}),
    [](const testing::TestParamInfo<Ch0Case>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// DMA channel 1: sound blocks with the largest counts and odd sources

struct Ch1Case {
  const char* name;
  uint32_t source;
  uint32_t count;
  bool misaligned;
};

class DmaChannel1Edges : public testing::TestWithParam<Ch1Case> {};

TEST_P(DmaChannel1Edges, ReadsTheWholeBlockAndKeepsTheRingBounded) {
  const Ch1Case& c = GetParam();
  GuestMachine m;
  CountingSink sink;
  ASSERT_TRUE(load_quiet(m,
                         "start:\n" + store16(0x48230, c.count & 0xFFFF) +
                             store16(0x48232, c.count >> 16) + store16(0x48234, c.source & 0xFFFF) +
                             store16(0x48236, c.source >> 16) + store16(0x4823C, 1) + kDone,
                         sink));
  const auto t0 = std::chrono::steady_clock::now();
  m.run(3);
  EXPECT_LT(seconds_since(t0), 5.0);
  const Sound& sound = m.periph().sound;
  EXPECT_LT(sound.ring_write, Sound::kRingSize);
  EXPECT_LT(sound.ring_read, Sound::kRingSize);
  EXPECT_TRUE(sound.block_active);  // a block this long is still playing
  if (c.misaligned) {
    // The block's reads are reported and the processor stops after the enabling write.
    EXPECT_TRUE(m.cpu().faulted);
    EXPECT_GE(sink.faults, 2u);
    EXPECT_EQ(m.iram32(0x100), 0u);
  } else {
    EXPECT_FALSE(m.cpu().faulted);
    EXPECT_EQ(sink.reports, 0u);
    EXPECT_EQ(m.iram32(0x100), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hardening, DmaChannel1Edges,
    testing::Values(Ch1Case{"largest_count_in_sram", 0x00100000, 0xFFFFFF, false},
                    Ch1Case{"largest_count_wrapping", 0x0FFFFF00, 0xFFFFFF, false},
                    Ch1Case{"largest_count_in_io", 0x00040000, 0xFFFFFF, false},
                    Ch1Case{"odd_source", 0x00100001, 0x1000, true},
                    Ch1Case{"odd_source_largest_count", 0x00100001, 0xFFFFFF, true},
                    Ch1Case{"odd_source_at_the_top", 0x0FFFFFFF, 0xFFFFFF, true}),
    [](const testing::TestParamInfo<Ch1Case>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// mac over the ends of memory

// Steps the processor up to the instruction at `address`, then that instruction;
// returns its cycles.
unsigned step_through(GuestMachine& m, uint32_t address) {
  for (int i = 0; i < 1000 && m.cpu().pc != address; ++i) m.cpu().step();
  EXPECT_EQ(m.cpu().pc, address);
  return m.cpu().step();
}

// The date and time registers follow the host clock, which can move between a
// reference computed by the test and the guest's run: they read as nothing.
void freeze_clock_registers(GuestMachine& m) {
  for (const uint32_t a : {0x40154u, 0x40156u, 0x40158u}) m.bus().map_io(a, IoHandler{});
}

struct MacCase {
  const char* name;
  uint32_t sram_size;  // SRAM of the image: sram_limit - sram_base
  uint32_t count, p, q;
};

class MacEdges : public testing::TestWithParam<MacCase> {};

TEST_P(MacEdges, AccumulatesWhatTheBusReads) {
  const MacCase& c = GetParam();
  GuestMachine m;
  CountingSink sink;
  tavik_as::PfiOptions options;
  options.sram_limit = options.sram_base + c.sram_size;
  ASSERT_TRUE(load_quiet(m,
                         "start:\n"
                         "    li      %r4, " + hex(c.count) + "\n"
                         "    li      %r5, " + hex(c.p) + "\n"
                         "    li      %r6, " + hex(c.q) + "\n"
                         "mac:\n"
                         "    mac     %r4\n" + kDone,
                         sink, options));
  ASSERT_EQ(m.bus().sram_size(), c.sram_size);
  for (uint32_t i = 0; i < kIramSize; ++i) m.bus().iram[i] = static_cast<uint8_t>(i * 29 + 1);
  for (size_t i = 0; i < m.bus().sram.size(); ++i) m.bus().sram[i] = static_cast<uint8_t>(i * 31 + 7);
  freeze_clock_registers(m);
  // The same products, read one by one through the bus, and their cycles.
  uint64_t expected = 0;
  const uint32_t cycles0 = m.bus().cycles;
  uint32_t unit_cycles = 0;
  for (uint32_t i = 0; i < c.count; ++i) {
    expected += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(m.bus().read16(c.p + 2 * i)) *
                                                           static_cast<int16_t>(m.bus().read16(c.q + 2 * i))));
    unit_cycles += mac_read_floor(c.p + 2 * i) + mac_read_floor(c.q + 2 * i);
  }
  // and the fetch from flash
  const uint32_t expected_cycles = m.bus().cycles - cycles0 + unit_cycles + 3;
  m.bus().fault_pending = false;
  EXPECT_EQ(step_through(m, m.label("mac")), expected_cycles);
  m.run(1);
  EXPECT_EQ(m.iram32(0x100), 1u);
  EXPECT_FALSE(m.cpu().faulted);
  EXPECT_EQ(sink.reports, 0u);
  EXPECT_EQ(m.cpu().r[4], 0u);
  EXPECT_EQ(m.cpu().r[5] & kAddressMask, (c.p + 2 * c.count) & kAddressMask);
  EXPECT_EQ(m.cpu().r[6] & kAddressMask, (c.q + 2 * c.count) & kAddressMask);
  EXPECT_EQ(uint64_t{m.cpu().ahr} << 32 | m.cpu().alr, expected);
  EXPECT_EQ(m.cpu().psr & kPsrMO, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Hardening, MacEdges,
    testing::Values(MacCase{"wraps_past_the_top", 0x40000, 16, 0x0FFFFFF0, 0x0FFFFFF8},
                    MacCase{"top_bits_set", 0x40000, 16, 0xFFFFFFF0, 0x00000100},
                    MacCase{"across_sram_end_size_3_mod_4", 0x1003, 16, 0x100FF8, 0x100FF0},
                    MacCase{"across_sram_end_size_2_mod_4", 0x1002, 16, 0x100FF8, 0x100FF4},
                    MacCase{"across_sram_end_size_1_mod_4", 0x1001, 16, 0x100FFC, 0x100000},
                    MacCase{"both_ranges_end_at_sram_end", 0x1003, 1, 0x101002, 0x101002},
                    MacCase{"across_the_sram_window", 0x100000, 32, 0x1FFFF0, 0x100000},
                    MacCase{"across_the_end_of_flash", 0x40000, 16, 0xC7FFF8, 0xC7FFF0},
                    MacCase{"from_flash_end_to_the_top", 0x40000, 0x800, 0x0FFFFF00, 0xC80000},
                    // Millions of products through every area, the pointers entering each at
                    // different times; and more than one trip round the whole address space.
                    MacCase{"through_every_area", 0x1003, 0x700000, 0x0FFFF000, 0x000FF000},
                    // IO against IO: its images at 0x30000, 0x40000 and 0x50000 show the same
                    // registers; only those with a read handler give more than 0xFFFF.
                    MacCase{"io_against_io", 0x40000, 0x28000, 0x30000, 0x40010},
                    MacCase{"io_images_offset", 0x40000, 0x20000, 0x3FF00, 0x5FFF0},
                    MacCase{"io_against_unmapped", 0x40000, 0x28000, 0x30000, 0x800000},
                    MacCase{"io_against_sram", 0x40000, 0x28000, 0x47FF0, 0x100000},
                    MacCase{"past_one_trip", 0x40000, 0x8000100, 0x100, 0x0FFFFF00}),
    [](const testing::TestParamInfo<MacCase>& i) { return std::string(i.param.name); });

TEST(Hardening, MacWithTheLargestCountTakesAMoment) {
  GuestMachine m;
  CountingSink sink;
  ASSERT_TRUE(load_quiet(m,
                         "start:\n"
                         "    li      %r4, 0xFFFFFFFF\n"
                         "    li      %r5, 0x0\n"
                         "    li      %r6, 0x800\n"
                         "    mac     %r4\n" + std::string(kDone),
                         sink));
  const auto t0 = std::chrono::steady_clock::now();
  m.run(1);
  EXPECT_LT(seconds_since(t0), 5.0);
  EXPECT_EQ(m.cpu().r[4], 0u);
  EXPECT_EQ(m.cpu().r[5], 0xFFFFFFFEu);  // 0 + 2 x (2^32 - 1), wrapped
  EXPECT_EQ(m.cpu().r[6], 0x7FEu);
  EXPECT_FALSE(m.cpu().faulted);
}

TEST(Hardening, MacLongerThanOneTripRoundMemoryEqualsTheTripsOneByOne) {
  // A mac of 2 x 2^27 + 3 products against three: 2^27, 2^27 and 3. Started at
  // 0x7FFFFFFF_F0000000 the accumulator overflows (MO) in the second trip;
  // started at 0 it does not. Both paths are in one program, so both read the
  // same flash.
  for (const uint32_t start_high : {0x7FFFFFFFu, 0u}) {
    SCOPED_TRACE(hex(start_high));
    const std::string program =
        "start:\n"
        "    li      %r7, 0xF0000000\n"
        "    ld.w    %alr, %r7\n"
        "    li      %r7, " + hex(start_high) + "\n"
        "    ld.w    %ahr, %r7\n"
        "    li      %r5, 0x1234\n"
        "    li      %r6, 0x101000\n"
        "whole:\n"
        "    li      %r4, 0x10000003\n"
        "whole0:\n"
        "    mac     %r4\n"
        "    jp      done\n"
        "parts:\n"
        "    li      %r4, 0x8000000\n"
        "parts0:\n"
        "    mac     %r4\n"
        "    li      %r4, 0x8000000\n"
        "parts1:\n"
        "    mac     %r4\n"
        "    ld.w    %r4, 3\n"
        "parts2:\n"
        "    mac     %r4\n"
        "done:\n" + std::string(kDone);
    struct Result {
      uint32_t alr, ahr, psr, r5, r6;
      unsigned cycles;
    };
    auto run = [&](const std::string& path, int macs) {
      GuestMachine m;
      CountingSink sink;
      EXPECT_TRUE(load_quiet(m, program, sink));
      for (uint32_t i = 0; i < kIramSize; ++i) m.bus().iram[i] = static_cast<uint8_t>(i * 29 + 1);
      for (size_t i = 0; i < m.bus().sram.size(); ++i) m.bus().sram[i] = static_cast<uint8_t>(i * 31 + 7);
      // The date and time registers follow the host clock, which moves between
      // the runs: they read as nothing here.
      for (const uint32_t a : {0x40154u, 0x40156u, 0x40158u}) m.bus().map_io(a, IoHandler{});
      for (int i = 0; i < 1000 && m.cpu().pc != m.label("whole"); ++i) m.cpu().step();
      m.cpu().pc = m.label(path);
      Result r{};
      for (int i = 0; i < macs; ++i) r.cycles += step_through(m, m.label(path + std::to_string(i)));
      r.alr = m.cpu().alr;
      r.ahr = m.cpu().ahr;
      r.psr = m.cpu().psr;
      r.r5 = m.cpu().r[5];
      r.r6 = m.cpu().r[6];
      EXPECT_EQ(sink.reports, 0u);
      return r;
    };
    const Result whole = run("whole", 1);
    const Result parts = run("parts", 3);
    EXPECT_EQ(whole.alr, parts.alr);
    EXPECT_EQ(whole.ahr, parts.ahr);
    EXPECT_EQ(whole.psr, parts.psr);
    EXPECT_EQ((whole.psr & kPsrMO) != 0, start_high != 0);
    EXPECT_EQ(whole.r5, parts.r5);
    EXPECT_EQ(whole.r6, parts.r6);
    EXPECT_EQ(whole.cycles + 2 * 3, parts.cycles);  // two fewer fetches from flash (wait 2)
  }
}

TEST(Hardening, MacWithOddPointersAndALargeCountReportsBriefly) {
  GuestMachine m;
  CountingSink sink;
  ASSERT_TRUE(load_quiet(m,
                         "start:\n"
                         "    li      %r4, 0x1000000\n"
                         "    li      %r5, 0x1\n"
                         "    li      %r6, 0x100801\n"
                         "mac:\n"
                         "    mac     %r4\n" + std::string(kDone),
                         sink));
  for (uint32_t i = 0; i < kIramSize; ++i) m.bus().iram[i] = static_cast<uint8_t>(i * 29 + 1);
  for (size_t i = 0; i < m.bus().sram.size(); ++i) m.bus().sram[i] = static_cast<uint8_t>(i * 31 + 7);
  freeze_clock_registers(m);
  // The bus reads the halfwords below the odd addresses.
  uint64_t expected = 0;
  const uint32_t cycles0 = m.bus().cycles;
  uint32_t unit_cycles = 0;
  for (uint32_t i = 0; i < 0x1000000; ++i) {
    expected += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(m.bus().read16(2 * i)) *
                                                           static_cast<int16_t>(m.bus().read16(0x100800 + 2 * i))));
    unit_cycles += mac_read_floor(2 * i) + mac_read_floor(0x100800 + 2 * i);
  }
  const uint32_t expected_cycles = m.bus().cycles - cycles0 + unit_cycles + 3;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(step_through(m, m.label("mac")), expected_cycles);
  EXPECT_LT(seconds_since(t0), 5.0);
  EXPECT_TRUE(m.cpu().faulted);
  EXPECT_EQ(m.cpu().r[4], 0u);  // the loop completed before the fault stopped the processor
  EXPECT_EQ(m.cpu().r[5], 0x2000001u);
  EXPECT_EQ(uint64_t{m.cpu().ahr} << 32 | m.cpu().alr, expected);
  EXPECT_EQ(sink.reports, Bus::kMaxMisalignedReports + 1);  // the bus's reports, then bus_fault
}

// ---------------------------------------------------------------------------
// Stacks at the ends of memory

struct StackCase {
  const char* name;
  uint32_t sram_size;
  uint32_t sp;
  bool r3_kept;   // the word pushed at sp - 4 reads back whole
  bool r0_kept;   // the word pushed at sp - 16 reads back whole
  uint32_t r3_back;  // what r3 holds after popn otherwise
};

class StackEdges : public testing::TestWithParam<StackCase> {};

TEST_P(StackEdges, PushnPopnAndCallWorkWhereverMemoryIs) {
  const StackCase& c = GetParam();
  GuestMachine m;
  CountingSink sink;
  tavik_as::PfiOptions options;
  options.sram_limit = options.sram_base + c.sram_size;
  // r0..r3 are pushed and popped around a clobber; then a call and return
  // (the return address goes to the same stack).
  ASSERT_TRUE(load_quiet(m,
                         "start:\n"
                         "    li      %r0, 0x11111111\n"
                         "    li      %r1, 0x22222222\n"
                         "    li      %r2, 0x33333333\n"
                         "    li      %r3, 0x44444444\n"
                         "    li      %r8, " + hex(c.sp) + "\n"
                         "    ld.w    %sp, %r8\n"
                         "    pushn   %r3\n"
                         "    ld.w    %r0, 0\n"
                         "    ld.w    %r3, 0\n"
                         "    popn    %r3\n"
                         "    ld.w    %r9, %sp\n"
                         "    ld.w    %sp, %r8\n"
                         "    li      %r10, 0x100\n"
                         "    ld.w    %r11, 1\n"
                         "    ld.w    [%r10], %r11\n"
                         "idle:\n"
                         "    halt\n"
                         "    jp      idle\n",
                         sink, options));
  m.run(1);
  EXPECT_EQ(m.iram32(0x100), 1u);
  EXPECT_FALSE(m.cpu().faulted);
  EXPECT_EQ(sink.reports, 0u);
  EXPECT_EQ(m.cpu().r[9], c.sp);  // popn restores the stack pointer
  EXPECT_EQ(m.cpu().r[0], c.r0_kept ? 0x11111111u : 0xFFFFFFFFu);
  EXPECT_EQ(m.cpu().r[3], c.r3_kept ? 0x44444444u : c.r3_back);
}

INSTANTIATE_TEST_SUITE_P(
    Hardening, StackEdges,
    testing::Values(
        StackCase{"sp_zero_pushes_into_unmapped_space", 0x40000, 0x0, false, false, 0xFFFFFFFF},
        StackCase{"sp_at_the_top", 0x40000, 0xFFFFFFFC, false, false, 0xFFFFFFFF},
        StackCase{"sp_at_the_end_of_internal_ram", 0x40000, 0x2000, true, true, 0},
        StackCase{"sp_at_the_end_of_the_mirror", 0x40000, 0x3000, true, true, 0},
        StackCase{"sp_at_the_end_of_sram", 0x40000, 0x140000, true, true, 0},
        StackCase{"sp_past_an_sram_of_size_2_mod_4", 0x1002, 0x101004, false, true, 0xFFFF4444},
        StackCase{"sp_past_an_sram_of_size_1_mod_4", 0x1001, 0x101004, false, true, 0xFFFFFF44},
        StackCase{"sp_at_the_sram_window_end", 0x100000, 0x200000, true, true, 0},
        StackCase{"sp_at_the_end_of_io", 0x40000, 0x80000, false, false, 0xFFFFFFFF}),
    [](const testing::TestParamInfo<StackCase>& i) { return std::string(i.param.name); });

TEST(Hardening, CallAndTrapEntryWithTheStackAtTheEndsOfMemory) {
  for (const uint32_t sp : {0x0u, 0xFFFFFFFCu, 0x0FFFFFFCu, 0x2000u, 0x140000u}) {
    SCOPED_TRACE(hex(sp));
    GuestMachine m;
    CountingSink sink;
    // The trap table stays at 0x400 in internal RAM: int 0 goes through 0x430.
    ASSERT_TRUE(load_quiet(m,
                           "start:\n"
                           "    li      %r0, handler\n"
                           "    li      %r1, 0x430\n"
                           "    ld.w    [%r1], %r0\n"
                           "    li      %r8, " + hex(sp) + "\n"
                           "    ld.w    %sp, %r8\n"
                           "    call    sub\n"
                           "    int     0\n"
                           "idle:\n"
                           "    halt\n"
                           "    jp      idle\n"
                           "sub:\n"
                           "    li      %r10, 0x104\n"
                           "    ld.w    [%r10], %r8\n"
                           "    ret\n"
                           "handler:\n"
                           "    li      %r10, 0x100\n"
                           "    ld.w    %r11, 1\n"
                           "    ld.w    [%r10], %r11\n"
                           "    jp      idle\n",
                           sink));
    m.run(2);
    EXPECT_EQ(m.iram32(0x104), sp);  // the call arrived
    // Where the stack holds memory, ret came back and int 0 reached the handler;
    // where it does not, ret went to 0xFFFFFFFF and the processor ran into what
    // reads there, faulting or not, without harm to the host.
    const bool mapped = sp == 0x2000 || sp == 0x140000;
    if (mapped) {
      EXPECT_EQ(m.iram32(0x100), 1u);
      EXPECT_FALSE(m.cpu().faulted);
    }
  }
}

// ---------------------------------------------------------------------------
// Jumps into IO and unmapped space

TEST(Hardening, JumpsIntoIoAndUnmappedSpaceFetchWithoutTouchingHandlers) {
  for (const uint32_t target : {0x40000u, 0x401F4u, 0x48220u, 0x7FFFEu, 0x800000u, 0x0FFFFFFEu,
                                0xFFFFFFFEu, 0xC7FFFEu, 0x1FFFFEu}) {
    SCOPED_TRACE(hex(target));
    GuestMachine m;
    CountingSink sink;
    ASSERT_TRUE(load_quiet(m,
                           "start:\n"
                           "    li      %r9, " + hex(target) + "\n"
                           "    jp      %r9\n",
                           sink));
    const auto t0 = std::chrono::steady_clock::now();
    m.run(3);
    EXPECT_LT(seconds_since(t0), 5.0);
    // Fetching runs no IO handler: the serial transmitter sent nothing and the
    // DMA registers are as they were.
    EXPECT_EQ(m.periph().hsdma.regs[0][Hsdma::kEnable], 0);
    EXPECT_FALSE(m.machine().frame_ready);
  }
}

// ---------------------------------------------------------------------------
// The flash chip under random command sequences

// Runs from internal RAM at 0x200 (the flash may be erased under it): 6000
// pseudo-random halfword writes into the flash range, laid out as 1000
// six-cycle command sequences of two kinds, chosen at random: a word program
// of a random value at a random address followed by random writes, or unlock,
// unlock, a random command, unlock, unlock, a random confirmation at a random
// address. Each cycle is replaced by a random address or value one time in
// eight. Then the reset command and the end marker.
const char* kFlashChaos = R"(
    li      %r10, 0x12345678        ; generator state
    li      %r11, 1664525
    li      %r12, 1013904223
    li      %r13, 6000
    ld.w    %r15, 0                 ; cycle of the sequence, 0-5
loop:
    mltu.w  %r10, %r11
    ld.w    %r10, %alr
    add     %r10, %r12
    ld.w    %r7, %r10               ; r7: a random even address in the chip
    ld.w    %r1, 4
    srl     %r7, %r1
    li      %r1, 0x7FFFE
    and     %r7, %r1
    li      %r1, 0xC00000
    add     %r7, %r1
    cmp     %r15, 0                 ; r14: the kind of sequence, 0 or 24
    jrne    kind_set
    ld.w    %r14, %r10
    ld.w    %r1, 9
    srl     %r14, %r1
    ld.w    %r1, 1
    and     %r14, %r1
    ld.w    %r1, 24
    mlt.h   %r14, %r1
    ld.w    %r14, %alr
kind_set:
    ld.w    %r0, %r15               ; r5: the cycle's address (0: random)
    ld.w    %r1, 2
    sll     %r0, %r1
    add     %r0, %r14
    li      %r1, addrs
    add     %r0, %r1
    ld.w    %r5, [%r0]
    ld.w    %r0, %r10               ; one time in eight any address
    ld.w    %r1, 21
    srl     %r0, %r1
    ld.w    %r1, 7
    and     %r0, %r1
    jrne    addr_kept
    ld.w    %r5, 0
addr_kept:
    cmp     %r5, 0
    jrne    addr_set
    ld.w    %r5, %r7
addr_set:
    ld.w    %r0, %r15               ; r6: the cycle's value
    ld.w    %r1, 2
    sll     %r0, %r1
    add     %r0, %r14
    li      %r1, vals
    add     %r0, %r1
    ld.w    %r6, [%r0]
    ld.w    %r2, %r10               ; r2: a random index 0-7
    ld.w    %r1, 12
    srl     %r2, %r1
    ld.w    %r1, 7
    and     %r2, %r1
    li      %r1, 0x100
    cmp     %r6, %r1
    jrne    not_command
    li      %r1, commands
    add     %r1, %r2
    ld.ub   %r6, [%r1]
not_command:
    li      %r1, 0x200
    cmp     %r6, %r1
    jrne    not_confirmation
    li      %r1, confirmations
    add     %r1, %r2
    ld.ub   %r6, [%r1]
not_confirmation:
    li      %r1, 0x300
    cmp     %r6, %r1
    jreq    value_random
    ld.w    %r0, %r10               ; one time in eight any value
    ld.w    %r1, 24
    srl     %r0, %r1
    ld.w    %r1, 7
    and     %r0, %r1
    jrne    value_kept
value_random:
    ld.w    %r6, %r10
value_kept:
    ld.h    [%r5], %r6
    add     %r15, 1
    cmp     %r15, 6
    jrne    next
    ld.w    %r15, 0
next:
    sub     %r13, 1
    jrne    loop
    li      %r5, 0xC00000
    ld.w    %r6, 0xF0
    ld.h    [%r5], %r6
    li      %r1, 0x100
    ld.w    %r2, 1
    ld.w    [%r1], %r2
idle:
    halt
    jp      idle
    .align  4
addrs:                              ; 0: a random address
    .word   0xC0AAAA, 0xC05554, 0xC0AAAA, 0xC0AAAA, 0xC05554, 0
    .word   0xC0AAAA, 0xC05554, 0xC0AAAA, 0, 0, 0
vals:                               ; 0x100: a command, 0x200: a confirmation, 0x300: random
    .word   0xAA, 0x55, 0x100, 0xAA, 0x55, 0x200
    .word   0xAA, 0x55, 0xA0, 0x300, 0x300, 0x300
commands:
    .byte   0x80, 0xA0, 0x90, 0x98, 0xF0, 0x80, 0xA0, 0x80
confirmations:
    .byte   0x30, 0x50, 0x30, 0x10, 0x30, 0x50, 0x30, 0x12
)";

TEST(Hardening, RandomFlashCommandsKeepSaveMemoryEqualToTheChip) {
  const tavik_as::Program ram = tavik_as::assemble(kFlashChaos, 0x200);
  ASSERT_TRUE(ram.ok()) << ram.error_text("chaos.s");
  ASSERT_LT(ram.image.size(), 0x1000u);
  const std::string boot = "start:\n    li      %r9, 0x200\n    jp      %r9\n";

  GuestMachine m;
  CountingSink sink;
  ASSERT_TRUE(load_quiet(m, boot, sink));
  std::memcpy(&m.bus().iram[0x200], ram.image.data(), ram.image.size());
  Machine& f = m.machine();
  for (int frame = 0; frame < 8 && m.iram32(0x100) != 1; ++frame) {
    m.run(1);
    ASSERT_FALSE(m.cpu().faulted);
    ASSERT_EQ(f.save_ram.size(), f.save_header_len + f.save_flash_len);
    ASSERT_EQ(std::memcmp(f.save_ram.data() + f.save_header_len, m.bus().flash->data(), f.save_flash_len), 0)
        << "frame " << frame;
    EXPECT_FALSE(m.bus().flash->has_dirty());
  }
  EXPECT_EQ(m.iram32(0x100), 1u);
  EXPECT_EQ(sink.reports, 0u);
  // The sequences did program words (the image itself is a few bytes at the start).
  size_t programmed = 0;
  for (uint32_t i = 0x1000; i < f.save_flash_len; i += 2) programmed += m.bus().flash->data()[i] != 0xFF;
  EXPECT_GT(programmed, 50u);
  const std::vector<uint8_t> saved = f.save_ram;
  const std::vector<uint8_t> chip(m.bus().flash->data(), m.bus().flash->data() + f.save_flash_len);

  // The save memory brings the same contents back into a freshly loaded machine.
  GuestMachine again;
  CountingSink quiet;
  ASSERT_TRUE(load_quiet(again, boot, quiet));
  ASSERT_EQ(again.machine().save_ram.size(), saved.size());
  std::memcpy(again.machine().save_ram.data(), saved.data(), saved.size());
  again.run(1);
  EXPECT_EQ(std::memcmp(again.bus().flash->data(), chip.data(), chip.size()), 0);
}

// ---------------------------------------------------------------------------
// Loading, resetting and unloading many images

TEST(Hardening, LoadResetUnloadCyclesOfGoodAndBadImages) {
  // Each load replaces the machine; under LeakSanitizer nothing may be left over.
  RecordingFrontend fe;
  fe.connect();
  const tavik_as::Program loop = tavik_as::assemble_image("start:\n    add %r1, 1\n    jp start\n");
  ASSERT_TRUE(loop.ok());
  struct Image {
    std::vector<uint8_t> bytes;
    bool good;
  };
  std::vector<Image> images;
  for (const uint32_t sram : {0x40000u, 0x1003u, 0x100000u, 0x200000u}) {
    for (const uint32_t pffs : {0xC80000u, 0xC80001u, 0xE00000u, 0xC00100u}) {
      tavik_as::PfiOptions o;
      o.sram_limit = o.sram_base + sram;
      o.pffs_end = pffs;
      images.push_back({tavik_as::make_pfi(loop, o), true});
    }
  }
  std::vector<uint8_t> bad = images[0].bytes;
  bad[1] = 'X';  // signature
  images.push_back({bad, false});
  images.push_back({std::vector<uint8_t>(images[0].bytes.begin(), images[0].bytes.begin() + 39), false});
  images.push_back({std::vector<uint8_t>(images[0].bytes.begin(), images[0].bytes.begin() + 40), false});
  bad = images[0].bytes;
  bad[4] = 0xFF;  // offset_to_flash past the end
  images.push_back({bad, false});
  bad = images[0].bytes;
  bad[36] = bad[37] = bad[38] = 0;  // pffs_end below the flash
  bad[39] = 0;
  images.push_back({bad, false});

  testing::internal::CaptureStderr();
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE(i);
      const bool loaded = fe.load(images[i].bytes);
      EXPECT_EQ(loaded, images[i].good);
      if (fe.core.machine.cpu) fe.core.machine.cpu->sink = nullptr;
      if (fe.core.machine.bus) fe.core.machine.bus->sink = nullptr;
      // A frontend runs only what loaded; the core must also survive the rest.
      fe.run(1);
      fe.core.reset();
      fe.run(1);
      if ((i + round) % 3 == 0) fe.core.unload_game();
    }
  }
  fe.core.unload_game();
  fe.core.init();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fe.core.memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
  EXPECT_EQ(fe.core.memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
}

TEST(Hardening, RunningAfterAFailedLoadOfASmallerImageKeepsToTheChip) {
  // A 2 MiB image loads (its save memory is waiting to be restored), then an
  // image with a 512 KiB chip fails in the loader: the machine objects stay,
  // and so does the old save memory. A frame then must not restore 2 MiB into
  // the smaller chip.
  RecordingFrontend fe;
  fe.connect();
  const tavik_as::Program loop = tavik_as::assemble_image("start:\n    jp start\n");
  tavik_as::PfiOptions big;
  big.pffs_end = 0xE00000;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(fe.load(tavik_as::make_pfi(loop, big)));
  ASSERT_EQ(fe.core.machine.save_flash_len, 0x200000u);
  std::vector<uint8_t> small = tavik_as::make_pfi(loop, {});
  small.resize(40);  // no flash contents: the loader refuses it after the machine is built
  EXPECT_FALSE(fe.load(small));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(fe.core.machine.loaded());
  ASSERT_EQ(fe.core.machine.bus->flash->size(), 0x80000u);
  fe.run(2);
  fe.core.reset();
  fe.run(1);
  EXPECT_EQ(fe.core.machine.save_ram.size(), 40u + 0x200000u);
}

// ---------------------------------------------------------------------------
// Misalignment reports

TEST(Hardening, MisalignedAccessesOfOneInstructionAreReportedAFewTimesOnly) {
  Bus bus(0x1000, 0x80000);
  CountingSink sink;
  bus.sink = &sink;
  for (int i = 0; i < 1000; ++i) bus.read16(0x100001 + 2 * i);
  EXPECT_EQ(sink.reports, Bus::kMaxMisalignedReports);
  EXPECT_TRUE(bus.fault_pending);
  // The processor clears the flag after the instruction: the next one reports again.
  bus.fault_pending = false;
  bus.write32(0x2, 0);
  EXPECT_EQ(sink.reports, Bus::kMaxMisalignedReports + 1);
}

// ---------------------------------------------------------------------------
// Inputs the fuzzers found (tests/fuzz/corpus/fuzz_core holds them too)

TEST(Hardening, FuzzerFoundMacOverAlmostTwoToThe32Products) {
  // An image whose program runs mac with a count of 0xFFFFFFEA from 0xC05554
  // and 0xC40000: once 2^32 bus reads in one instruction, tens of seconds.
  const std::vector<uint8_t> image = {
      0x00, 0x49, 0x46, 0x50, 0x28, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x01,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x36, 0x6E, 0x01, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x10, 0x00, 0x31, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xC8, 0x00, 0x04, 0x00, 0xC0, 0x00, 0x18, 0xC0, 0xAA, 0x3D,
      0xA4, 0x6E, 0x18, 0xC0, 0x55, 0xC1, 0x45, 0x6D, 0x18, 0xC0, 0x00, 0xD0,
      0x06, 0x6C, 0x02, 0xC0, 0xA0, 0x6E, 0x01, 0xC0, 0x51, 0x6D, 0x00, 0xC0,
      0x02, 0xC0, 0x02, 0x6E, 0x40, 0x38, 0x51, 0x38, 0x42, 0xB2, 0xB2, 0xB2,
      0x38, 0x00, 0xC0, 0x48, 0xC0, 0x43, 0x6F, 0x63, 0x38, 0x00, 0xC0, 0x02,
      0xC0, 0x02, 0x6C, 0x38, 0x00, 0xC0, 0x02, 0xC0, 0x02, 0x7D, 0x40, 0x38,
      0x51, 0x38, 0x42, 0x38, 0x18, 0xFF, 0x1E, 0xD7,
  };
  RecordingFrontend fe;
  fe.connect();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(fe.load(image));
  const auto t0 = std::chrono::steady_clock::now();
  fe.run(1);
  fe.core.reset();
  fe.run(2);
  testing::internal::GetCapturedStderr();
  EXPECT_LT(seconds_since(t0), 5.0);
  EXPECT_TRUE(fe.core.machine.cpu->faulted);  // it ran on into an undefined instruction
}

TEST(Hardening, FuzzerFoundPlaceholderFlashOfAnUnevenSizeReadingOtherBytes) {
  // pffs_end 0xC84000 gives a placeholder flash of 0x84000 bytes. Its byte reads
  // masked the offset with size - 1 = 0x83FFF, so 0xC04000 read the byte at
  // 0xC00000 while the halfword read there gave the right one.
  Bus bus(0x40000, 0x84000);
  std::vector<uint8_t> contents(0x84000);
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 7 + i / 251);
  bus.flash->load_image(0, contents.data(), static_cast<uint32_t>(contents.size()));
  for (const uint32_t o : {0x0u, 0x3FFFu, 0x4000u, 0x4001u, 0x7FFFFu, 0x80000u, 0x83FFEu, 0x83FFFu}) {
    SCOPED_TRACE(hex(o));
    EXPECT_EQ(bus.read8(kFlashBase + o), contents[o]);
    EXPECT_EQ(bus.flash->read16(o & ~1u), contents[o & ~1u] | contents[o | 1] << 8);
  }
  EXPECT_EQ(bus.read8(kFlashBase + 0x84000), 0xFF);  // past the placeholder: unmapped
}

// ---------------------------------------------------------------------------
// Block operations repeated from memory that costs no wait cycles

struct RepeatCase {
  const char* name;
  const char* body;  // one block operation, repeated by the loop around it
  uint32_t max_blocks_per_frame;
};

class RepeatedBlocks : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedBlocks, TakeMachineTimeSoAFrameStaysShort) {
  const RepeatCase& c = GetParam();
  GuestMachine m;
  CountingSink sink;
  ASSERT_TRUE(load_quiet(m,
                         "start:\n" + store8(0x402D9, 2) +
                             "    li      %r3, 0x48220\n"
                             "    li      %r4, 0x401F5\n"
                             "    li      %r7, 0x100\n"
                             "again:\n" + c.body +
                             "    ld.w    %r9, [%r7]\n"
                             "    add     %r9, 1\n"
                             "    ld.w    [%r7], %r9\n"
                             "    jp      again\n",
                         sink));
  const auto t0 = std::chrono::steady_clock::now();
  m.run(2);
  EXPECT_LT(seconds_since(t0), 3.0);
  EXPECT_FALSE(m.cpu().faulted);
  EXPECT_GE(m.iram32(0x100), 1u);
  EXPECT_LE(m.iram32(0x100), 2 * c.max_blocks_per_frame);
}

INSTANTIATE_TEST_SUITE_P(
    Hardening, RepeatedBlocks,
    testing::Values(
        // 1 M bytes from internal RAM to the LCD: each byte is a bus cycle, so
        // a block outlasts a frame (it once cost no time, 8000 blocks a frame).
        RepeatCase{"lcd_stream_from_internal_ram",
                   "    li      %r5, 0x10\n"
                   "    ld.w    %r8, 0\n"
                   "    ld.h    [%r3], %r8\n"
                   "    ld.h    [%r3+2], %r5\n"
                   "    ld.h    [%r3+4], %r8\n"
                   "    ld.h    [%r3+6], %r8\n"
                   "    ld.w    %r8, 1\n"
                   "    ld.h    [%r3+12], %r8\n"
                   "    ld.b    [%r4], %r8\n",
                   1},
        // 16 M samples from unmapped space, switched off and on again: the
        // samples past the full ring are not read one by one.
        RepeatCase{"sound_blocks_from_unmapped_space",
                   "    li      %r5, 0xFFFF\n"
                   "    li      %r6, 0xFF\n"
                   "    ld.w    %r8, 0\n"
                   "    ld.h    [%r3+28], %r8\n"
                   "    ld.h    [%r3+16], %r5\n"
                   "    ld.h    [%r3+18], %r6\n"
                   "    ld.h    [%r3+20], %r8\n"
                   "    li      %r8, 0x20\n"
                   "    ld.h    [%r3+22], %r8\n"
                   "    ld.w    %r8, 1\n"
                   "    ld.h    [%r3+28], %r8\n",
                   100000},
        // mac over the whole IO area again and again: the bus charges nothing
        // there, the mac unit a cycle a read, so one mac is most of a frame
        // (it once took one cycle: 100000 a frame).
        RepeatCase{"mac_over_io",
                   "    li      %r10, 0x28000\n"
                   "    li      %r11, 0x30000\n"
                   "    li      %r12, 0x30010\n"
                   "    mac     %r10\n",
                   2},
        // the same over internal RAM and its mirror
        RepeatCase{"mac_over_internal_ram",
                   "    li      %r10, 0x1800\n"
                   "    ld.w    %r11, 0\n"
                   "    li      %r12, 0x10\n"
                   "    mac     %r10\n",
                   400000 / (2 * 0x1800) + 1}),
    [](const testing::TestParamInfo<RepeatCase>& i) { return std::string(i.param.name); });

}  // namespace

}  // namespace tavik
