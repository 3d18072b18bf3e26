/*
 * Drives a Bus from the outside and checks what a reader, a writer and an instruction fetch see at
 * each address, and how many cycles it costs. Data goes in through the host arrays, the flash
 * device or registered IO handlers and comes back through the bus, so address decoding, byte order
 * and routing are tested together. Costs are read as the growth of the bus's running cycle
 * counter. Misalignment reports land in a capturing sink, and an optional observer records data
 * accesses. Fixture tests each start with a fresh bus, so wait states, handlers and memory set in
 * one do not reach another.
 */
#include "memory/bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/capture_sink.h"

namespace tavik {

namespace {

struct BusTest : ::testing::Test {
  Bus bus{0x40000, 0x80000};
  CaptureSink sink;
  // The bus holds a plain pointer to the sink. Attaching it here lets tests check both the reports
  // that must appear and, with an empty list, that none did.
  void SetUp() override { bus.sink = &sink; }

  // Cycles one access costs.
  template <class F>
  uint32_t cost(F&& access) {
    // The counter is never reset, so the cost is a difference. Several accesses inside one
    // callable would be summed.
    const uint32_t before = bus.cycles;
    access();
    return bus.cycles - before;
  }
};

TEST_F(BusTest, DecodesRegionsAndIgnoresTopAddressBits) {
  bus.sram[0] = 0x34;
  bus.sram[1] = 0x12;
  // 0x10100000 without its top four bits is 0x100000, the first SRAM byte. The halfword is
  // little-endian: 0x34 at the lower address and 0x12 above it give 0x1234.
  EXPECT_EQ(bus.read16(0x10100000), 0x1234);  // top nibble ignored: SRAM offset 0
  bus.write32(0x0004, 0xA1B2C3D4);
  EXPECT_EQ(bus.read32(0x2004), 0xA1B2C3D4u);  // 0x2000-0x2FFF mirrors 0x0000-0x0FFF
  EXPECT_EQ(cost([&] { bus.read32(0x2004); }), 0u);
  bus.write8(0x2FFF, 0x77);
  EXPECT_EQ(bus.iram[0x0FFF], 0x77);
  EXPECT_EQ(bus.read32(0x00800000), 0xFFFFFFFFu);  // unmapped
  EXPECT_EQ(bus.read8(0xC80000), 0xFF);            // past a 512 KiB flash
  EXPECT_EQ(cost([&] { bus.read8(0xC80000); }), 0u);
  // Reading an undecoded address is no fault: the bus answers all ones and reports nothing, as
  // long as the access is aligned.
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(BusTest, CycleCostsPerRegion) {
  // The two waits differ so that a mix-up between SRAM and flash shows. A halfword or byte read
  // costs 1 + wait and a write 2 + wait: SRAM 4 and 5, flash 6 and 7. A word is charged as two
  // halfwords, so an SRAM word write is 2 * 5 = 10. IRAM, IO and unmapped areas have free data
  // accesses, but a fetch there still takes 1.
  bus.sram_wait = 3;
  bus.flash_wait = 5;
  struct Case {
    const char* what;
    uint32_t expected;
    std::function<void()> access;
  };
  const Case cases[] = {
      {"iram read16", 0, [&] { bus.read16(0x100); }},
      {"iram fetch", 1, [&] { bus.fetch16(0x100); }},
      {"io read16", 0, [&] { bus.read16(0x40000); }},
      {"io read32", 0, [&] { bus.read32(0x40000); }},
      {"io fetch", 1, [&] { bus.fetch16(0x40000); }},
      {"unmapped fetch", 1, [&] { bus.fetch16(0x900000); }},
      {"sram read8", 4, [&] { bus.read8(0x100000); }},
      {"sram read32", 8, [&] { bus.read32(0x100000); }},
      {"sram write16", 5, [&] { bus.write16(0x100000, 1); }},
      {"sram write32", 10, [&] { bus.write32(0x100000, 1); }},
      {"sram fetch", 4, [&] { bus.fetch16(0x100000); }},
      {"sram past its end", 4, [&] { bus.read8(0x140000); }},
      {"flash read16", 6, [&] { bus.read16(0xC00000); }},
      {"flash read32", 12, [&] { bus.read32(0xC00000); }},
      {"flash write8", 7, [&] { bus.write8(0xC00001, 1); }},
      {"flash fetch", 6, [&] { bus.fetch16(0xC00000); }},
  };
  for (const Case& c : cases) EXPECT_EQ(cost(c.access), c.expected) << c.what;
}

// The region query reports the map the access paths decode: every area's
// bounds, and for an address in it exactly the cycles a read or write there costs.
TEST_F(BusTest, RegionQueryMatchesTheAccessPaths) {
  bus.sram_wait = 3;
  bus.flash_wait = 5;
  struct Case {
    uint32_t address;
    BusRegion::Kind kind;
    uint32_t begin, end;
  };
  const Case cases[] = {
      {0x0000, BusRegion::kIram, 0x0000, 0x2000},
      {0x1FFE, BusRegion::kIram, 0x0000, 0x2000},
      {0x2000, BusRegion::kIramMirror, 0x2000, 0x3000},
      {0x3000, BusRegion::kUnmapped, 0x3000, 0x30000},
      {0x30000, BusRegion::kIo, 0x30000, 0x40000},
      {0x48180, BusRegion::kIo, 0x40000, 0x50000},
      {0x5FFFE, BusRegion::kIo, 0x50000, 0x60000},
      {0x60000, BusRegion::kIo, 0x60000, 0x80000},
      {0x80000, BusRegion::kUnmapped, 0x80000, 0x100000},
      {0x100000, BusRegion::kSram, 0x100000, 0x200000},
      {0x1FFFFE, BusRegion::kSram, 0x100000, 0x200000},  // past the fitted 256 KiB, same cost
      {0x200000, BusRegion::kUnmapped, 0x200000, 0xC00000},
      {0xC00000, BusRegion::kFlash, 0xC00000, 0xC80000},
      {0xC80000, BusRegion::kUnmapped, 0xC80000, 0x10000000},
      {0xFFFFFFE, BusRegion::kUnmapped, 0xC80000, 0x10000000},
      {0x10100000, BusRegion::kSram, 0x100000, 0x200000},  // top four bits ignored
  };
  for (const Case& c : cases) {
    const BusRegion r = bus.region(c.address);
    SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.begin, c.begin);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(cost([&] { bus.read8(c.address); }), r.read_cycles);
    EXPECT_EQ(cost([&] { bus.read16(c.address); }), r.read_cycles);
    // Some addresses in the table, such as 0x1FFE, are not word-aligned. The bus then uses the
    // aligned word, 0x1FFC here, which lies in the same area and so costs the same. The reports
    // this raises are not checked in this test.
    EXPECT_EQ(cost([&] { bus.read32(c.address); }), 2 * r.read_cycles);
    if (c.kind != BusRegion::kFlash) {  // keep the flash chip out of its command sequences
      EXPECT_EQ(cost([&] { bus.write16(c.address, 0); }), r.write_cycles);
      EXPECT_EQ(cost([&] { bus.write32(c.address, 0); }), 2 * r.write_cycles);
    }
  }
  EXPECT_EQ(bus.region(0x100000).wait, 3u);
  EXPECT_EQ(bus.region(0xC00000).wait, 5u);
  EXPECT_EQ(bus.region(0xC00000).write_cycles, 7u);
  // Comes last because it takes the chip away for the rest of the test. The flash bounds and costs
  // above need one installed.
  bus.install_flash(nullptr);
  EXPECT_EQ(bus.region(0xC00000).kind, BusRegion::kUnmapped);  // no chip: nothing decoded
}

// Every edge of every row of kMemoryMap, and the ends of odd-sized fitted SRAM
// and flash: region(), the data accesses, fetch16 and the fetch windows must
// tell the same story there, as all of them are derived from the same rows.
TEST(BusMap, EveryAreaEdgeAgreesAcrossRegionAccessesAndFetchWindows) {
  // The last SRAM byte is at 0x140002 and the last flash byte at 0xC7FFFE, so a halfword read at
  // either address has its upper byte outside the array.
  Bus bus(0x40003, 0x7FFFF);  // odd sizes: the last halfword is half outside
  CaptureSink sink;
  bus.sink = &sink;
  bus.sram_wait = 3;
  bus.flash_wait = 6;
  // Each memory gets its own pattern with an odd multiplier, so neighbouring bytes differ. A read
  // from the wrong array or a slightly wrong offset then gives a wrong value instead of passing by
  // luck.
  for (uint32_t i = 0; i < kIramSize; ++i) bus.iram[i] = static_cast<uint8_t>(i * 7 + 1);
  for (uint32_t i = 0; i < bus.sram_size(); ++i) bus.sram[i] = static_cast<uint8_t>(i * 5 + 2);
  std::vector<uint8_t> image(bus.flash_size());
  for (uint32_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3 + 3);
  bus.flash->load_image(0, image.data(), bus.flash_size());

  // These two are the cut halfwords at the fitted ends. They are added by hand because the map's
  // rows describe whole areas, not the sizes chosen above.
  std::vector<uint32_t> edges = {kSramBase + 0x40002, kFlashBase + 0x7FFFE};
  for (const MapArea& row : kMemoryMap) {
    // Takes the first two and last two halfwords of the row. Ends are exclusive, so end - 2 is the
    // last halfword inside.
    for (const uint32_t a : {row.begin, row.begin + 2, row.end - 4, row.end - 2}) edges.push_back(a);
  }
  for (const uint32_t a : edges) {
    SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << a);
    const BusRegion r = bus.region(a);
    ASSERT_LE(r.begin, a);
    ASSERT_LT(a, r.end);
    EXPECT_EQ(bus.region(r.begin).begin, r.begin);  // the area reports the same bounds throughout
    // The end is exclusive, so end - 1 is the last address of the area. Asking there catches
    // bounds that depend on where in the area the question was put.
    EXPECT_EQ(bus.region(r.end - 1).end, r.end);
    const auto cost = [&](auto access) {
      const uint32_t before = bus.cycles;
      access();
      return bus.cycles - before;
    };
    EXPECT_EQ(cost([&] { bus.read8(a); }), r.read_cycles);
    EXPECT_EQ(cost([&] { bus.read16(a); }), r.read_cycles);
    // Half of the edges are only halfword-aligned. Masking keeps the word access aligned, since a
    // misaligned one would add a report and break the empty-sink check at the end.
    EXPECT_EQ(cost([&] { bus.read32(a & ~3u); }), 2 * r.read_cycles);
    // A fetch costs the same as a read but never less than one cycle: IRAM reads cost 0 and
    // fetches 1, while SRAM with a wait of 3 costs 4 for both.
    const uint32_t fetch_cost = std::max(1u, r.read_cycles);
    uint16_t fetched = 0;
    EXPECT_EQ(cost([&] { fetched = bus.fetch16(a); }), fetch_cost);
    // IO is left out because a fetch there does not ask the register handlers. The flash halfword
    // cut by the odd size is left out too: for 0xC7FFFE, a + 2 is 0xC80000, past the area's end at
    // 0xC7FFFF.
    const bool data_like_fetch = r.kind == BusRegion::kIram || r.kind == BusRegion::kIramMirror ||
                                 r.kind == BusRegion::kSram || r.kind == BusRegion::kUnmapped ||
                                 (r.kind == BusRegion::kFlash && a + 2 <= r.end);
    if (data_like_fetch) {
      EXPECT_EQ(fetched, bus.read16(a));
    }

    FetchWindow w;
    const bool windowed = bus.fetch_window(a, w);
    // Windows hold whole halfwords of a host array: not the odd last byte.
    const bool fitted = r.kind == BusRegion::kIram || r.kind == BusRegion::kIramMirror ||
                        (r.kind == BusRegion::kFlash && a + 2 <= r.end) ||
                        (r.kind == BusRegion::kSram && a + 2 <= kSramBase + bus.sram_size());
    EXPECT_EQ(windowed, fitted);
    if (windowed) {
      EXPECT_LE(r.begin, w.begin);  // a window never reaches past its area
      EXPECT_LE(w.end, r.end);
      EXPECT_LT(a, w.end);
      EXPECT_EQ(w.cost(), fetch_cost);
      // The host pointer stands for the address w.begin, so the bytes of address a lie a - w.begin
      // further on. Reading them directly must give what fetch16 returned.
      EXPECT_EQ(bus_detail::le16(w.host + (a - w.begin)), fetched);
    }
    if (r.kind != BusRegion::kFlash) {  // keep the flash chip out of its command sequences
      // Writes back the byte just read, so the patterns stay intact for the edges still to come.
      // The measured cost therefore covers one read and one write.
      EXPECT_EQ(cost([&] { bus.write8(a, bus.read8(a)); }), r.write_cycles + r.read_cycles);
      EXPECT_EQ(cost([&] { bus.write32(a & ~3u, bus.read32(a & ~3u)); }), 2 * (r.write_cycles + r.read_cycles));
    }
  }
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(BusTest, SramPastItsSizeReadsOnesAndDropsWrites) {
  // With 256 KiB fitted, 0x140000 is the first address past the array but still inside the SRAM
  // area.
  EXPECT_EQ(bus.read8(0x140000), 0xFF);
  bus.write8(0x140000, 0x12);
  EXPECT_EQ(bus.read32(0x140000), 0xFFFFFFFFu);
}

TEST(BusEdges, AccessStraddlingTheEndOfSramStaysInsideTheArray) {
  Bus bus(0x40002, 0x80000);  // not a multiple of 4: a word at 0x140000 is half inside
  // The low two bytes, 0x11 and 0x22, land in the last two array bytes and the upper two are
  // dropped. Reading the word back fills the missing half with ones, giving 0xFFFF2211. The array
  // must not grow.
  bus.write32(0x140000, 0x44332211);
  EXPECT_EQ(bus.sram.size(), 0x40002u);
  EXPECT_EQ(bus.sram[0x40000], 0x11);
  EXPECT_EQ(bus.sram[0x40001], 0x22);
  EXPECT_EQ(bus.read32(0x140000), 0xFFFF2211u);
  EXPECT_EQ(bus.read16(0x140000), 0x2211);
}

TEST(BusEdges, SramLargerThanTheWindowIsClampedAndFlashIsBounded) {
  // SRAM is cut to the 1 MiB between 0x100000 and 0x200000. A negative flash size ends up as the
  // largest chip, not as an empty one.
  Bus big(0x7FFFFFFF, -5);
  EXPECT_EQ(big.sram.size(), 0x100000u);
  EXPECT_EQ(big.flash->size(), kMaxFlashSize);
  Bus huge_flash(0, 0x7FFFFFFF);
  EXPECT_EQ(huge_flash.flash->size(), kMaxFlashSize);
  EXPECT_EQ(huge_flash.read8(0x100000), 0xFF);  // no SRAM at all
}

TEST_F(BusTest, IoByteLanes) {
  std::vector<std::pair<uint32_t, uint16_t>> writes16;
  std::vector<std::pair<uint32_t, uint8_t>> writes8;
  IoHandler h;
  h.read16 = [](uint32_t) -> uint16_t { return 0x1234; };
  h.write16 = [&writes16](uint32_t a, uint16_t v) { writes16.emplace_back(a, v); };
  bus.map_io(0x40000, h);
  // A byte read calls the halfword handler and bit 0 of the address picks the half: from 0x1234
  // the odd address gets 0x12 and the even one 0x34.
  EXPECT_EQ(bus.read8(0x40001), 0x12);
  EXPECT_EQ(bus.read8(0x40000), 0x34);
  EXPECT_EQ(bus.read8(0x50001), 0x12);  // 0x50000-0x5FFFF folds onto 0x40000
  EXPECT_EQ(bus.read8(0x30001), 0x12);
  bus.write8(0x40001, 0x5A);  // no write8: the halfword handler sees the odd address
  ASSERT_EQ(writes16.size(), 1u);
  // The byte arrives in the low half, not shifted into its lane. A handler without write8 must
  // look at bit 0 of the address to know which half was meant.
  EXPECT_EQ(writes16[0], std::make_pair(0x40001u, uint16_t{0x005A}));

  IoHandler b;
  b.write8 = [&writes8](uint32_t a, uint8_t v) { writes8.emplace_back(a, v); };
  b.write16 = [&writes16](uint32_t a, uint16_t v) { writes16.emplace_back(a, v); };
  bus.map_io(0x40002, b);
  bus.write8(0x50003, 0x77);  // write8 gets the canonical address, bit 0 kept
  bus.write16(0x40002, 0xBEEF);
  ASSERT_EQ(writes8.size(), 1u);
  EXPECT_EQ(writes8[0], std::make_pair(0x40003u, uint8_t{0x77}));
  // Once write8 is registered, byte writes no longer reach write16, so the newest halfword entry
  // is the real halfword write.
  EXPECT_EQ(writes16.back(), std::make_pair(0x40002u, uint16_t{0xBEEF}));
}

TEST_F(BusTest, UnregisteredIoReadsOnesAndFetchNeverCallsHandlers) {
  EXPECT_EQ(bus.read16(0x40100), 0xFFFF);
  EXPECT_EQ(bus.read8(0x40101), 0xFF);
  bus.write16(0x40100, 1);  // nothing happens
  int calls = 0;
  IoHandler h;
  // Each call changes the counter, as reading a real register may have side effects. A fetch that
  // reached the handler would show up in the count.
  h.read16 = [&calls](uint32_t) -> uint16_t { return static_cast<uint16_t>(++calls); };
  bus.map_io(0x40000, h);
  EXPECT_EQ(bus.fetch16(0x40000), 0xFFFF);
  EXPECT_EQ(calls, 0);
}

TEST_F(BusTest, WordAccessOnIoIsTwoHalfwordsLowFirst) {
  std::vector<uint32_t> order;
  for (uint32_t a : {0x48134u, 0x48136u}) {
    IoHandler h;
    h.read16 = [&order, a](uint32_t) -> uint16_t {
      order.push_back(a);
      return static_cast<uint16_t>(a);
    };
    // Packs address and value into one log entry. The shift drops the address bits above 16:
    // 0x48134 with value 0x0012 is logged as 0x81340012. Reads log the bare address, so the two
    // kinds can be told apart.
    h.write16 = [&order, a](uint32_t, uint16_t v) { order.push_back(a << 16 | v); };
    bus.map_io(a, h);
  }
  // Each handler returns the low 16 bits of its own address, so the result shows which register
  // filled which half: 0x8134 low and 0x8136 high.
  EXPECT_EQ(bus.read32(0x48134), 0x81368134u);
  bus.write32(0x48134, 0x00560012);
  EXPECT_EQ(order, (std::vector<uint32_t>{0x48134, 0x48136, 0x81340012, 0x81360056}));
}

TEST_F(BusTest, MisalignedAccessesReportAndProceedAligned) {
  bus.sram[2] = 0xCD;
  bus.sram[3] = 0xAB;
  struct Case {
    const char* id;
    const char* message;
    std::function<void()> access;
  };
  const Case cases[] = {
      {"misalign_read16", "misaligned halfword read at 0x100003", [&] { EXPECT_EQ(bus.read16(0x100003), 0xABCD); }},
      {"misalign_read32", "misaligned word read at 0x000002", [&] { bus.read32(0x2); }},
      {"misalign_write16", "misaligned halfword write at 0x000011", [&] { bus.write16(0x11, 0xBEEF); }},
      // The report shows the address with the undecoded top bits masked off.
      {"misalign_write32", "misaligned word write at 0x000006", [&] { bus.write32(0x10000006, 1); }},
  };
  for (const Case& c : cases) {
    sink.reports.clear();
    // Nothing in this loop but this line lowers the flag. Without it, the first case would leave
    // it set and the later ones would pass even if they raised no fault.
    bus.fault_pending = false;
    c.access();
    ASSERT_EQ(sink.reports.size(), 1u) << c.id;
    const Diagnostic& d = sink.reports[0];
    EXPECT_STREQ(d.id, c.id);
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(d.severity, Diagnostic::Fault);
    EXPECT_EQ(d.pc, 0u);
    EXPECT_TRUE(d.details.empty());
    EXPECT_TRUE(bus.fault_pending);
  }
  EXPECT_EQ(bus.read16(0x10), 0xBEEF);  // the write went to the aligned address
  sink.reports.clear();
  // Bytes have no alignment to break. An odd fetch address also goes unreported, unlike an odd
  // halfword read.
  bus.read8(0x101);
  bus.write8(0x103, 1);
  bus.fetch16(0x101);
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(BusTest, MisalignedCostIsThatOfTheAlignedAccess) {
  bus.sram_wait = 1;
  // With a wait of 1, one aligned halfword costs 1 + 1 = 2. A bus that split the access into two
  // halfwords would charge 4.
  EXPECT_EQ(cost([&] { bus.read16(0x100003); }), 2u);
}

TEST_F(BusTest, FlashWritesReachTheDeviceWithByteRepeated) {
  struct RecordingFlash final : FlashDevice {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x80000, 0xFF);
    std::vector<std::pair<uint32_t, uint16_t>> writes;
    bool read_mode = true;
    uint32_t size() const override { return 0x80000; }
    uint16_t read16(uint32_t) override { return 0x5151; }
    uint8_t read8(uint32_t o) override { return static_cast<uint8_t>(read16(o & ~1u) >> (8 * (o & 1))); }
    void write16(uint32_t o, uint16_t v) override { writes.emplace_back(o, v); }
    void load_image(uint32_t, const uint8_t*, uint32_t) override {}
    const uint8_t* data() const override { return mem.data(); }
    bool in_read_mode() const override { return read_mode; }
    uint32_t sector_size() const override { return 0; }
    bool has_dirty() const override { return false; }
    void for_each_dirty(const SectorFn&) const override {}
    void clear_dirty() override {}
    void set_dirty_listener(SectorFn) override {}
  };
  auto dev = std::make_unique<RecordingFlash>();
  // Ownership moves to the bus on the next line, so this plain pointer is kept to inspect the
  // device. It is valid while the bus keeps this chip installed.
  RecordingFlash* flash = dev.get();
  bus.install_flash(std::move(dev));
  bus.write8(0xC0AAAB, 0xAA);
  bus.write32(0xC00010, 0x22221111);
  // The device sees offsets from the flash base. The byte write keeps its odd offset 0xAAAB and
  // carries 0xAA in both halves, and the word becomes two halfword writes, low half first.
  EXPECT_EQ(flash->writes, (std::vector<std::pair<uint32_t, uint16_t>>{
                               {0xAAAB, 0xAAAA}, {0x10, 0x1111}, {0x12, 0x2222}}));
  EXPECT_EQ(bus.read16(0xC00000), 0xFFFF);  // read mode: the array
  flash->read_mode = false;
  EXPECT_EQ(bus.read16(0xC00000), 0x5151);  // command mode: the device
  EXPECT_EQ(bus.read32(0xC00000), 0x51515151u);
  EXPECT_EQ(bus.fetch16(0xC00000), 0xFFFF);  // fetch always reads the array
}

TEST_F(BusTest, MapIoFoldsAndRejects) {
  IoHandler h;
  h.read16 = [](uint32_t) -> uint16_t { return 0xABCD; };
  bus.map_io(0x0120, h);  // folds to 0x40120
  EXPECT_EQ(bus.read16(0x40120), 0xABCD);
  struct Bad {
    uint32_t address;
    const char* message;
  };
  // One address for each rule: 0x48121 is odd, and 0x80000 lies just past the last register,
  // 0x7FFFE. The whole message is compared, including the non-ASCII dash.
  const Bad bad[] = {
      {0x48121, "invalid IO register address 0x048121 (must be even, in 0x040000\u20130x07FFFE)"},
      {0x80000, "invalid IO register address 0x080000 (must be even, in 0x040000\u20130x07FFFE)"},
  };
  for (const Bad& b : bad) {
    try {
      bus.map_io(b.address, h);
      ADD_FAILURE() << "no exception for " << b.address;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
}

// Tools learn of the accesses as the bus makes them: the address aligned as
// the bus aligned it, the size and the value, for every area.
struct Recorder final : BusObserver {
  std::vector<BusAccess> seen;
  void bus_access(const BusAccess& a) override { seen.push_back(a); }
};

// BusAccess is compared field by field, so a wrong address, value, size or direction each makes a
// case fail.
bool operator==(const BusAccess& a, const BusAccess& b) {
  return a.address == b.address && a.value == b.value && a.size == b.size && a.write == b.write;
}

TEST_F(BusTest, ObserverSeesEveryDataAccessAsItHappened) {
  uint16_t reg = 0x5AA5;
  IoHandler h;
  h.read16 = [&](uint32_t) { return reg; };
  h.write16 = [&](uint32_t, uint16_t v) { reg = v; };
  bus.map_io(0x48184, h);
  bus.iram[0x100] = 0x11;
  bus.sram[0x10] = 0x22;
  const uint8_t flash_byte = 0x33;
  bus.flash->load_image(0x20, &flash_byte, 1);
  Recorder r;
  bus.observer = &r;
  struct Case {
    const char* what;
    std::function<void()> access;
    BusAccess expected;
  };
  // The order of the rows matters. The mirror write at 0x2100 changes IRAM at 0x100, which the
  // misaligned read later returns, and the IO read must see 0x5AA5 before the IO write replaces
  // it. Addresses are reported without folding: 0x2100 and 0x38184 stay as they are, with just the
  // top four bits dropped.
  const Case cases[] = {
      {"iram read8", [&] { bus.read8(0x100); }, {0x100, 0x11, 1, false}},
      {"iram mirror write32, top bits dropped", [&] { bus.write32(0x10002100, 0xA1B2C3D4); },
       {0x2100, 0xA1B2C3D4, 4, true}},
      {"sram read16", [&] { bus.read16(0x100010); }, {0x100010, 0x0022, 2, false}},
      {"sram write8", [&] { bus.write8(0x100013, 0x7E); }, {0x100013, 0x7E, 1, true}},
      {"flash read32", [&] { bus.read32(0xC00020); }, {0xC00020, 0xFFFFFF33, 4, false}},
      {"io read16 through an image of the area", [&] { bus.read16(0x38184); }, {0x38184, 0x5AA5, 2, false}},
      {"io write16", [&] { bus.write16(0x48184, 0x1234); }, {0x48184, 0x1234, 2, true}},
      {"misaligned read32 as the bus aligned it", [&] { bus.read32(0x103); }, {0x100, 0xA1B2C3D4, 4, false}},
      {"unmapped write16", [&] { bus.write16(0x900000, 0xBEEF); }, {0x900000, 0xBEEF, 2, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.seen.clear();
    c.access();
    // Exactly one record per access, also for words, although the bus charges those as two
    // halfwords. The assertion also protects the index below.
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_TRUE(r.seen[0] == c.expected) << std::hex << r.seen[0].address << " " << r.seen[0].value << " "
                                         << int(r.seen[0].size) << " " << r.seen[0].write;
  }
  // The observer only listens: the IO write must still have reached its handler.
  EXPECT_EQ(reg, 0x1234);
  // Fetches are not data accesses.
  r.seen.clear();
  bus.fetch16(0x100);
  EXPECT_TRUE(r.seen.empty());
}

TEST_F(BusTest, ObservedAccessesCostAndDoWhatUnobservedOnesDo) {
  Bus plain{0x40000, 0x80000};
  plain.sink = &sink;
  Recorder r;
  bus.observer = &r;
  // Runs the same accesses on both buses, through pointers so that the real objects change and not
  // copies. The four accesses cover a word and a byte write and a halfword and a word read, over
  // SRAM, IRAM and flash.
  for (Bus* b : {&bus, &plain}) {
    b->sram_wait = 3;
    b->write32(0x100100, 0x01020304);
    b->write8(0x200, 0x99);
    b->read16(0x100102);
    b->read32(0xC00000);
  }
  EXPECT_EQ(bus.cycles, plain.cycles);
  EXPECT_EQ(bus.sram, plain.sram);
  EXPECT_EQ(bus.iram, plain.iram);
  EXPECT_EQ(r.seen.size(), 4u);
  // Without an observer nothing is told.
  bus.observer = nullptr;
  bus.read32(0x100100);
  EXPECT_EQ(r.seen.size(), 4u);
}

TEST(FlatFlashRom, ReadsWrapAndLoadIsBounded) {
  FlatFlashRom rom(0x1000);
  const uint8_t bytes[] = {0x11, 0x22};
  rom.load_image(0x10, bytes, 2);
  EXPECT_EQ(rom.read16(0x10), 0x2211);
  EXPECT_EQ(rom.read16(0x1010), 0x2211);  // wraps at the size
  EXPECT_EQ(rom.read8(0x11), 0x22);
  rom.load_image(0xFFF, bytes, 2);        // runs past the end: nothing copied
  // A two-byte load at 0xFFF would end one past the 0x1000 bytes. It is dropped whole, even the
  // byte that would have fitted, and no exception is thrown.
  EXPECT_EQ(rom.bytes[0xFFF], 0xFF);
  FlatFlashRom odd(0x1001);               // never a chip size, but must stay in bounds
  // The halfword at 0x1000 has its low byte in the last array element and its high byte beyond it.
  // The read must not touch memory past the array.
  EXPECT_EQ(odd.read16(0x1000), 0xFFFF);
}

}  // namespace

}  // namespace tavik
