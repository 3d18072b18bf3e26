#include "memory/sst39vf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory/bus.h"

namespace tavik {

namespace {

using State = Sst39vf::State;

// Command cycles are written at word addresses; the chip sees byte offsets.
void cmd(Sst39vf& f, uint32_t word_address, uint16_t value) { f.write16(word_address * 2, value); }
void unlock(Sst39vf& f) {
  cmd(f, 0x5555, 0xAA);
  cmd(f, 0x2AAA, 0x55);
}
void command(Sst39vf& f, uint8_t c) {
  unlock(f);
  cmd(f, 0x5555, c);
}
// The six-cycle erase; the last write goes to `offset` (a byte offset).
void erase(Sst39vf& f, uint8_t kind, uint32_t offset) {
  command(f, 0x80);
  unlock(f);
  f.write16(offset, kind);
}
uint16_t word_at(const Sst39vf& f, uint32_t offset) {
  return static_cast<uint16_t>(f.mem[offset] | f.mem[offset + 1] << 8);
}
std::vector<uint32_t> dirty_list(const Sst39vf& f) {
  std::vector<uint32_t> out;
  auto* p = &out;
  f.for_each_dirty([p](uint32_t s) { p->push_back(s); });
  return out;
}
// A recognisable, non-erased fill: byte i holds i ^ (i >> 8), never all 0xFF over a sector.
void fill_pattern(Sst39vf& f) {
  std::vector<uint8_t> bytes(f.size());
  for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ 0x5A);
  f.load_image(0, bytes.data(), f.size());
}

TEST(Sst39vfTest, ConstructionAcceptsPowersOfTwoFrom4K) {
  struct Case {
    uint32_t size;
    uint16_t device_id;
    uint8_t size_exp;
    uint16_t sectors_m1, blocks_m1;
  };
  for (const Case& c : {Case{0x1000, 0x2780, 12, 0x0000, 0xFFFF}, Case{0x80000, 0x2780, 19, 0x7F, 7},
                        Case{0x100000, 0x2781, 20, 0xFF, 0xF}, Case{0x200000, 0x2782, 21, 0x1FF, 0x1F}}) {
    SCOPED_TRACE(c.size);
    Sst39vf f(c.size);
    EXPECT_EQ(f.size(), c.size);
    EXPECT_EQ(f.device_id, c.device_id);
    EXPECT_EQ(f.cfi_size_exp, c.size_exp);
    EXPECT_EQ(f.cfi_sectors_m1, c.sectors_m1);
    EXPECT_EQ(f.cfi_blocks_m1, c.blocks_m1);
    EXPECT_EQ(f.state, State::Read);
    EXPECT_TRUE(f.in_read_mode());
    EXPECT_FALSE(f.has_dirty());
    EXPECT_EQ(f.sector_size(), 0x1000u);
    EXPECT_EQ(f.read16(0), 0xFFFF);
    EXPECT_EQ(f.data()[c.size - 1], 0xFF);
  }
}

TEST(Sst39vfTest, ConstructionRefusesOtherSizes) {
  for (uint32_t size : {0u, 0x800u, 0x3000u, 0xFFFu, 0x80001u}) {
    SCOPED_TRACE(size);
    try {
      Sst39vf f(size);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Sst39vf: mem_size must be a power of two >= 4 KB");
    }
  }
}

TEST(Sst39vfTest, WordProgramStoresTheWholeHalfwordAndReturnsToRead) {
  Sst39vf f(0x80000);
  std::vector<uint32_t> announced;
  auto* a = &announced;
  f.set_dirty_listener([a](uint32_t s) { a->push_back(s); });

  command(f, 0xA0);
  EXPECT_EQ(f.state, State::Program);
  EXPECT_FALSE(f.in_read_mode());
  f.write16(0x100, 0x1234);
  EXPECT_EQ(word_at(f, 0x100), 0x1234);
  EXPECT_EQ(f.state, State::Read);
  EXPECT_EQ(dirty_list(f), std::vector<uint32_t>{0});
  EXPECT_EQ(announced, std::vector<uint32_t>{0});

  // Programming replaces bits outright (it can turn 0s back into 1s), and 0xF0
  // is data here, not the reset command.
  command(f, 0xA0);
  f.write16(0x100, 0x00F0);
  EXPECT_EQ(word_at(f, 0x100), 0x00F0);
  command(f, 0xA0);
  f.write16(0x101, 0xFFFF);  // an odd offset programs its halfword
  EXPECT_EQ(word_at(f, 0x100), 0xFFFF);

  // A second program in an already dirty sector is not announced again; a new sector is.
  command(f, 0xA0);
  f.write16(0x5002, 0xBEEF);
  EXPECT_EQ(announced, (std::vector<uint32_t>{0, 5}));
  EXPECT_EQ(dirty_list(f), (std::vector<uint32_t>{0, 5}));
}

TEST(Sst39vfTest, OutOfSequenceCyclesReturnToRead) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint16_t>> cycles;  // word address, value
    State after;
  };
  const std::vector<Case> cases = {
      {"unlock at wrong address", {{0x5554, 0xAA}}, State::Read},
      {"second cycle wrong value", {{0x5555, 0xAA}, {0x2AAA, 0x56}}, State::Read},
      {"second cycle wrong address", {{0x5555, 0xAA}, {0x2AAB, 0x55}}, State::Read},
      {"command at wrong address", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5554, 0xA0}}, State::Read},
      {"unknown command", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x77}}, State::Read},
      // A restarted unlock: the second 0xAA sends the chip back to Read.
      {"restarted unlock", {{0x5555, 0xAA}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}}, State::Read},
      {"erase confirmation broken",
       {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x54}},
       State::Read},
      {"chip erase away from 0x5555",
       {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x1234, 0x10}},
       State::Read},
      {"0xF0 in the middle of an unlock", {{0x5555, 0xAA}, {0x0000, 0xF0}}, State::Read},
      {"only the low byte is the command", {{0x5555, 0x12AA}, {0x2AAA, 0xAB55}, {0x5555, 0x0090}}, State::SoftwareId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sst39vf f(0x80000);
    fill_pattern(f);
    const std::vector<uint8_t> before = f.mem;
    for (auto [w, v] : c.cycles) cmd(f, w, v);
    EXPECT_EQ(f.state, c.after);
    // Whatever the sequence did, a data write afterwards does not program.
    f.write16(0x100, 0x0000);
    EXPECT_EQ(f.mem, before);
    EXPECT_FALSE(f.has_dirty());
  }
}

TEST(Sst39vfTest, SoftwareIdShowsTheCodesUntilF0) {
  for (auto [size, id] : {std::pair<uint32_t, uint16_t>{0x80000, 0x2780}, {0x200000, 0x2782}}) {
    SCOPED_TRACE(size);
    Sst39vf f(size);
    fill_pattern(f);
    const uint16_t array0 = word_at(f, 0);
    command(f, 0x90);
    EXPECT_FALSE(f.in_read_mode());
    EXPECT_EQ(f.read16(0), 0x00BF);
    EXPECT_EQ(f.read16(2), id);
    EXPECT_EQ(f.read16(4), 0);
    EXPECT_EQ(f.read16(size + 2), id);  // offsets wrap at the chip size
    EXPECT_EQ(f.read8(2), id & 0xFF);
    EXPECT_EQ(f.read8(3), id >> 8);
    cmd(f, 0x5555, 0xA0);  // other writes are ignored here
    f.write16(0x10, 0x1234);
    EXPECT_EQ(f.state, State::SoftwareId);
    f.write16(0x7776, 0x00F0);  // any address
    EXPECT_EQ(f.state, State::Read);
    EXPECT_EQ(f.read16(0), array0);
    EXPECT_FALSE(f.has_dirty());
  }
}

TEST(Sst39vfTest, CfiQueryTableForBothSizes) {
  struct Row {
    uint32_t w;
    uint16_t small, large;  // 0x80000 and 0x200000 bytes
  };
  const Row rows[] = {
      {0x0F, 0, 0},           {0x10, 0x51, 0x51},     {0x11, 0x52, 0x52}, {0x12, 0x59, 0x59},
      {0x13, 0x01, 0x01},     {0x14, 0x07, 0x07},     {0x15, 0, 0},       {0x1B, 0x27, 0x27},
      {0x1C, 0x36, 0x36},     {0x1F, 0x04, 0x04},     {0x20, 0, 0},       {0x21, 0x04, 0x04},
      {0x22, 0x06, 0x06},     {0x23, 0x01, 0x01},     {0x24, 0, 0},       {0x25, 0x01, 0x01},
      {0x26, 0x01, 0x01},     {0x27, 0x13, 0x15},     {0x28, 0x01, 0x01}, {0x2C, 0x02, 0x02},
      {0x2D, 0x7F, 0xFF},     {0x2E, 0x00, 0x01},     {0x2F, 0x10, 0x10}, {0x30, 0, 0},
      {0x31, 0x07, 0x1F},     {0x32, 0x00, 0x00},     {0x33, 0, 0},       {0x34, 0x01, 0x01},
      {0x35, 0, 0},           {0x5555, 0, 0},
  };
  Sst39vf small(0x80000), large(0x200000);
  command(small, 0x98);
  command(large, 0x98);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.w);
    EXPECT_EQ(small.read16(2 * r.w), r.small);
    EXPECT_EQ(large.read16(2 * r.w), r.large);
  }
  // The three-cycle exit works too: its first two writes are ignored here.
  command(small, 0xF0);
  EXPECT_EQ(small.state, State::Read);
  EXPECT_EQ(small.read16(0x20), 0xFFFF);
}

TEST(Sst39vfTest, ErasesClearTheirRangeAndMarkItsSectors) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t offset;  // where the last cycle is written
    uint32_t from, to;  // erased byte range [from, to)
  };
  const Case cases[] = {
      {"sector", 0x30, 0x3456, 0x3000, 0x4000},
      {"block", 0x50, 0x3456, 0x0000, 0x10000},
      {"block high", 0x50, 0x7FFFE, 0x70000, 0x80000},
      {"chip", 0x10, 0x5555 * 2, 0, 0x80000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sst39vf f(0x80000);
    fill_pattern(f);
    const std::vector<uint8_t> before = f.mem;
    erase(f, c.kind, c.offset);
    EXPECT_EQ(f.state, State::Read);
    for (uint32_t i = 0; i < f.size(); ++i) {
      const uint8_t want = (i >= c.from && i < c.to) ? 0xFF : before[i];
      if (f.mem[i] != want) {
        ADD_FAILURE() << "byte 0x" << std::hex << i << " is 0x" << int{f.mem[i]};
        break;
      }
    }
    std::vector<uint32_t> sectors;
    for (uint32_t s = c.from >> 12; s < c.to >> 12; ++s) sectors.push_back(s);
    EXPECT_EQ(dirty_list(f), sectors);
  }
}

TEST(Sst39vfTest, ErasesAfterScatteredWritesLeaveWhatAFullRewriteWould) {
  // Word programs and image loads anywhere (across line, sector and block
  // edges, at the chip's last byte), then every kind of erase, again and
  // again, on a chip of one block and one of two: the array must always equal
  // a plain copy where each erase rewrites its whole range, whatever the chip
  // skips as already erased.
  for (const uint32_t size : {0x10000u, 0x20000u}) {
    SCOPED_TRACE(size);
    Sst39vf f(size);
    std::vector<uint8_t> model(size, 0xFF);
    std::mt19937 rng(size);
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    for (int step = 0; step < 3000; ++step) {
      const uint32_t op = pick(20);
      if (op < 12) {  // word program
        const uint32_t o = pick(size) & ~1u;
        const uint16_t v = static_cast<uint16_t>(rng());
        command(f, 0xA0);
        f.write16(o, v);
        model[o] = static_cast<uint8_t>(v);
        model[o + 1] = static_cast<uint8_t>(v >> 8);
      } else if (op < 14) {  // image load of 1..9000 bytes
        const uint32_t o = pick(size);
        const uint32_t n = 1 + pick(std::min(9000u, size - o));
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        f.load_image(o, bytes.data(), n);
        std::copy(bytes.begin(), bytes.end(), model.begin() + o);
      } else {
        const uint8_t kinds[] = {0x30, 0x30, 0x30, 0x50, 0x50, 0x10};
        const uint8_t kind = kinds[op - 14];
        const uint32_t o = kind == 0x10 ? 0x5555 * 2 : pick(size) & ~1u;
        erase(f, kind, o);
        const uint32_t range = kind == 0x30 ? 0x1000 : kind == 0x50 ? 0x10000 : size;
        const uint32_t from = o & ~(std::min(range, size) - 1);
        std::fill(model.begin() + from, model.begin() + std::min(from + range, size), 0xFF);
      }
      if (f.mem != model) {
        ADD_FAILURE() << "step " << step << " (operation " << op << ")";
        break;
      }
    }
  }
}

TEST(Sst39vfTest, DirtyListenerHearsEachSectorOnceExceptOnChipErase) {
  Sst39vf f(0x80000);
  std::vector<uint32_t> announced;
  auto* a = &announced;
  f.set_dirty_listener([a](uint32_t s) { a->push_back(s); });

  erase(f, 0x30, 0x3000);
  erase(f, 0x30, 0x3FFE);  // the same sector again: not announced
  EXPECT_EQ(announced, std::vector<uint32_t>{3});
  erase(f, 0x50, 0x2000);  // block 0: sectors 0-15 except the dirty 3
  std::vector<uint32_t> want = {3, 0, 1, 2};
  for (uint32_t s = 4; s < 16; ++s) want.push_back(s);
  EXPECT_EQ(announced, want);

  // Chip erase announces every sector, dirty before or not.
  announced.clear();
  erase(f, 0x10, 0x5555 * 2);
  ASSERT_EQ(announced.size(), 128u);
  for (uint32_t s = 0; s < 128; ++s) EXPECT_EQ(announced[s], s);
  EXPECT_EQ(dirty_list(f).size(), 128u);

  f.clear_dirty();
  EXPECT_FALSE(f.has_dirty());
  EXPECT_TRUE(dirty_list(f).empty());
  // Cleared sectors are announced again when they change.
  announced.clear();
  command(f, 0xA0);
  f.write16(0x3002, 0);
  EXPECT_EQ(announced, std::vector<uint32_t>{3});
  EXPECT_TRUE(f.has_dirty());

  // Removing the listener: changes are still tracked.
  f.set_dirty_listener(SectorFn{});
  erase(f, 0x30, 0x7F000);
  EXPECT_EQ(dirty_list(f), (std::vector<uint32_t>{3, 127}));
  EXPECT_EQ(announced, std::vector<uint32_t>{3});
}

TEST(Sst39vfTest, LoadImageChecksBoundsAndBypassesCommands) {
  Sst39vf f(0x80000);
  const std::vector<uint8_t> bytes(0x101, 0x42);
  f.load_image(0x7FF00, bytes.data(), 0x100);
  EXPECT_EQ(f.mem[0x7FF00], 0x42);
  EXPECT_EQ(f.mem[0x7FFFF], 0x42);
  EXPECT_EQ(f.mem[0x7FEFF], 0xFF);
  EXPECT_FALSE(f.has_dirty());

  const std::vector<uint8_t> before = f.mem;
  for (auto [offset, length] : {std::pair<uint32_t, uint32_t>{0x7FF00, 0x101},
                                {0x80000, 1},
                                {0xFFFFFFFF, 2}}) {  // would wrap in 32 bits
    SCOPED_TRACE(offset);
    try {
      f.load_image(offset, bytes.data(), length);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Sst39vf::load_image: offset+size exceeds device size");
    }
  }
  EXPECT_EQ(f.mem, before);

  // Loading leaves the command state alone.
  command(f, 0x90);
  f.load_image(0, bytes.data(), 4);
  EXPECT_EQ(f.state, State::SoftwareId);
  EXPECT_EQ(f.mem[0], 0x42);
}

TEST(Sst39vfTest, ThroughTheBus) {
  Bus bus(0x40000, 0x80000);
  bus.install_flash(std::make_unique<Sst39vf>(0x80000));
  auto& f = static_cast<Sst39vf&>(*bus.flash);

  // A byte write carries the byte in both halves: programming stores it twice.
  bus.write16(0xC0AAAA, 0xAA);
  bus.write16(0xC05554, 0x55);
  bus.write16(0xC0AAAA, 0xA0);
  bus.write8(0xC00201, 0x3C);
  EXPECT_EQ(bus.read16(0xC00200), 0x3C3C);

  // In ID mode data reads go through the command logic, fetches do not.
  bus.write8(0xC0AAAB, 0xAA);  // odd byte addresses still hit word 0x5555
  bus.write8(0xC05555, 0x55);
  bus.write8(0xC0AAAB, 0x90);
  ASSERT_EQ(f.state, State::SoftwareId);
  EXPECT_EQ(bus.read16(0xC00000), 0x00BF);
  EXPECT_EQ(bus.read32(0xC00000), 0x278000BFu);
  EXPECT_EQ(bus.read8(0xC00003), 0x27);
  EXPECT_EQ(bus.fetch16(0xC00200), 0x3C3C);
  bus.write16(0xC00000, 0xF0);
  EXPECT_EQ(bus.read16(0xC00200), 0x3C3C);
}

}  // namespace

}  // namespace tavik
