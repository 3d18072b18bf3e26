/*
 * Drives the port controller from both sides, by register writes over the bus and by the key input
 * setters, and checks what comes out in three places: the registers read back, the key flags in
 * the interrupt controller, and the CPU clocks that clock control announces. The fixture connects
 * a real interrupt controller and clock control to the same bus, so each check covers the path
 * through them too. The table-driven tests reuse one fixture for all their rows, so state a row
 * leaves behind must be reset, cleared or counted on by the next.
 */
#include "peripherals/ports.h"

#include <gtest/gtest.h>

#include <vector>

#include "memory/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/io_registers.h"

namespace tavik {

namespace {

struct PortsTest : ::testing::Test {
  Bus bus{0x40000, 0x80000};
  InterruptController itc;
  ClockControl clock;
  PortCtrl ports;
  std::vector<unsigned> announced;  // CPU clocks announced by clock control

  void SetUp() override {
    // The empty request callback means raised interrupts only show up as flags; a test that wants
    // to see offers installs its own callback later.
    itc.attach(bus, {});
    clock.attach(bus);
    auto* a = &announced;
    clock.on_cpu_clock_change = [a](unsigned hz) { a->push_back(hz); };
    ports.attach(bus, itc, &clock);
  }
  // Clears the flags of key inputs 0 and 1 directly in the register array, so the result does not
  // depend on the flag write mode, and the other flags sharing the byte are kept.
  void clear_key_flags() {
    for (int s : {4, 5}) {
      const IrqSource& src = irq_sources[s];
      itc.regs[src.flag_byte] &= static_cast<uint8_t>(~(1u << src.flag_bit));
    }
  }
};

TEST_F(PortsTest, ConstructionAndResetValues) {
  EXPECT_EQ(bus.read16(io::K5_CFP), 0xFF00);  // K5: no key pressed
  EXPECT_EQ(bus.read16(io::K6_D), 0x00FF);  // K6
  EXPECT_EQ(bus.read16(io::P0_CFP), 0x8000);  // 24 MHz base clock
  for (uint32_t a = io::SPT_01; a <= io::SMPK0; a += 2) EXPECT_EQ(bus.read16(a), 0) << std::hex << a;

  // 0x5A has bit 7 clear, so this sweep also switches the base clock away from 24 MHz through
  // P0_D. The clock flag is therefore put back by hand and the announcements dropped before the
  // reset, leaving the list to show only what reset itself announces.
  for (uint32_t a = io::K5_CFP; a <= io::P3_IOC; a += 2) bus.write16(a, 0x5A5A);
  ports.set_k5_input(0x12);
  ports.set_k6_input(0x34);
  clock.base_clock_24mhz = true;
  announced.clear();
  ports.reset();
  EXPECT_EQ(ports.k5_input, 0xFF);
  EXPECT_EQ(ports.k6_input, 0xFF);
  for (uint32_t a = io::K5_CFP; a <= PortCtrl::kLast; ++a) {
    const uint8_t want = a == io::K5_D || a == io::K6_D ? 0xFF : a == io::P0_D ? 0x80 : 0;
    EXPECT_EQ(ports.port_byte(a), want) << std::hex << a;
  }
  EXPECT_TRUE(announced.empty());  // reset writes the clock byte directly
}

TEST_F(PortsTest, RegisterMapAndReadOnlyBytes) {
  constexpr uint32_t kK6Half = io::halfword(io::K6_CFP);  // 0x402C2: nothing, then K6_CFP
  // A byte row passes its value in the low eight bits even for an odd address, where it lands in
  // the upper half of the halfword: 0x99 written to SPPK + 1 reads back as 0x9900.
  struct Case {
    const char* name;
    uint32_t address;
    bool byte;
    uint16_t value;
    uint32_t read_address;  // halfword read afterwards
    uint16_t reads;
  };
  const Case cases[] = {
      {"byte to port 0", io::K5_CFP, true, 0x3C, io::K5_CFP, 0xFF3C},
      {"byte to K5 is ignored", io::K5_D, true, 0x00, io::K5_CFP, 0xFF00},
      {"halfword to port 0 keeps K5", io::K5_CFP, false, 0x0011, io::K5_CFP, 0xFF11},
      {"halfword to 0x402C2 takes its high byte", kK6Half, false, 0xAB00, kK6Half, 0xAB00},
      {"byte to 0x402C2 is ignored", kK6Half, true, 0x77, kK6Half, 0x0000},
      {"byte to 0x402C3", io::K6_CFP, true, 0x77, kK6Half, 0x7700},
      {"halfword to K6 is ignored", io::K6_D, false, 0x0000, io::K6_D, 0x00FF},
      {"byte to K6 is ignored", io::K6_D, true, 0x00, io::K6_D, 0x00FF},
      {"byte to 0x402C5 is ignored", io::K6_D + 1, true, 0x00, io::K6_D, 0x00FF},
      {"halfword to key compare", io::SCPK0, false, 0x1234, io::SCPK0, 0x1234},
      {"byte to the upper byte of a pair", io::SPPK + 1, true, 0x99, io::SPPK, 0x9900},
      {"general port halfword", io::P2_CFP, false, 0x0201, io::P2_CFP, 0x0201},
      {"general port byte", io::P3_IOC + 1, true, 0xEE, io::P3_IOC, 0xEE00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from reset values, so the half of the register that was not written has a
    // known content, such as 0xFF for K5.
    ports.reset();
    if (c.byte) {
      bus.write8(c.address, static_cast<uint8_t>(c.value));
    } else {
      bus.write16(c.address, c.value);
    }
    EXPECT_EQ(bus.read16(c.read_address), c.reads);
    EXPECT_EQ(ports.k5_input, 0xFF);
    EXPECT_EQ(ports.k6_input, 0xFF);
  }
  bus.write16(io::P2_CFP, 0x0201);
  EXPECT_EQ(ports.port_byte(io::P2_D), 0x02);  // the LCD's data/command line
  EXPECT_EQ(ports.port_byte(0x402E0), 0);
}

// An interrupt matches when input and compare agree in all bits whose mask bit is 0. With compare
// 0x1E and mask 0xE0, input 0xFE gives 0x1E in the low five bits and matches, while 0xFC gives
// 0x1C and does not.
TEST_F(PortsTest, KeyInterruptsCompareMaskedInputs) {
  struct Case {
    const char* name;
    uint8_t select, compare0, mask0, compare1, mask1;
    uint8_t k5, k6;
    bool key0, key1;
  };
  // Rows about interrupt 0 mostly use select 0x08 or similar, which gives interrupt 1 the constant
  // 0; its compare value 0x01 then keeps it quiet.
  const Case cases[] = {
      // Interrupt 0 watches the low five bits of K5 for "only bit 0 pressed".
      {"K5 match", 0x08, 0x1E, 0xE0, 0x01, 0x00, 0xFE, 0xFF, true, false},
      {"K5 match whatever the masked bits", 0x08, 0x1E, 0xE0, 0x01, 0x00, 0x1E, 0xFF, true, false},
      {"K5 no key", 0x08, 0x1E, 0xE0, 0x01, 0x00, 0xFF, 0xFF, false, false},
      {"K5 two keys", 0x08, 0x1E, 0xE0, 0x01, 0x00, 0xFC, 0xFF, false, false},
      {"unmasked top bit decides", 0x08, 0x7E, 0x00, 0x01, 0x00, 0xFE, 0xFF, false, false},
      {"K6 selected", 0x09, 0xF0, 0x00, 0x01, 0x00, 0xFF, 0xF0, true, false},
      // Selects 2 and 3 compare a constant 0.
      {"constant input, compare 0", 0x0A, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, true, false},
      {"constant input, compare 1", 0x0B, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, false, false},
      {"constant input, compare masked off", 0x0B, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, true, false},
      // Interrupt 1 takes bits 2-3 of the select byte.
      {"interrupt 1 on K6", 0x06, 0x01, 0x00, 0xAA, 0x00, 0xFF, 0xAA, false, true},
      {"interrupt 1 on K5", 0x02, 0x01, 0x00, 0x0F, 0xF0, 0x3F, 0xFF, false, true},
      {"both", 0x0A, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.write8(io::SPPK, c.select);
    bus.write16(io::SCPK0, static_cast<uint16_t>(c.compare0 | c.compare1 << 8));
    bus.write16(io::SMPK0, static_cast<uint16_t>(c.mask0 | c.mask1 << 8));
    // K5 is stored straight into the field, which runs no comparison. The flags are cleared after
    // the register writes, so the set_k6_input call below makes the one comparison that counts,
    // with both inputs in place.
    ports.k5_input = c.k5;
    clear_key_flags();
    ports.set_k6_input(c.k6);
    EXPECT_EQ(itc.flag_set(4), c.key0);
    EXPECT_EQ(itc.flag_set(5), c.key1);
  }
}

TEST_F(PortsTest, KeyInterruptIsALevelRaisedOnEveryStore) {
  std::vector<int> offered;
  auto* o = &offered;
  itc.request = [o](int vector, int) { o->push_back(vector); };
  bus.write8(io::PRI_K01, 0x03);  // key input 0 at level 3
  bus.write8(io::IEN_K_P, 0x10);  // enable key input 0
  bus.write8(io::SPPK, 0x00);
  bus.write8(io::SCPK0, 0x00);
  bus.write8(io::SMPK0, 0xFE);  // only bit 0 compared: K5 bit 0 pressed
  bus.write8(io::SCPK1, 0xFF);  // interrupt 1 on K5 never matches
  ports.set_k5_input(0xFE);
  // K6 is not selected here, but storing it compares again, and K5 bit 0 is still low, so vector
  // 20 is offered a second time.
  ports.set_k6_input(0xFF);
  EXPECT_EQ(offered, (std::vector<int>{20, 20}));  // once after each key byte
  // Bit 0 is high again, so interrupt 0 no longer matches; interrupt 1 is not enabled and offers
  // nothing.
  ports.set_k5_input(0xFF);
  EXPECT_EQ(offered.size(), 2u);

  // Without an interrupt controller nothing happens.
  PortCtrl loose;
  loose.set_k5_input(0x00);
  EXPECT_EQ(loose.k5_input, 0x00);
}

TEST_F(PortsTest, BaseClockFollowsBit7Of0x402D1) {
  struct Step {
    const char* name;
    uint32_t address;
    bool byte;
    uint16_t value;
    bool base_24mhz;
    std::vector<unsigned> announced;  // total so far
  };
  // The steps build on each other and must stay in order. An announcement is expected only when
  // bit 7 changes: writing 0x7F after 0x00 leaves it clear and adds nothing, while the halfword
  // 0x8000 sets it through the upper byte and adds 24000000.
  const std::vector<Step> steps = {
      {"clear the bit", io::P0_D, true, 0x00, false, {48000000}},
      {"set it again", io::P0_D, true, 0x80, true, {48000000, 24000000}},
      {"clear it", io::P0_D, true, 0x00, false, {48000000, 24000000, 48000000}},
      {"other bits only", io::P0_D, true, 0x7F, false, {48000000, 24000000, 48000000}},
      {"low byte write keeps the bit", io::P0_CFP, true, 0xFF, false, {48000000, 24000000, 48000000}},
      {"halfword write", io::P0_CFP, false, 0x8000, true, {48000000, 24000000, 48000000, 24000000}},
      {"neighbouring port", io::P0_IOC + 1, true, 0x00, true, {48000000, 24000000, 48000000, 24000000}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.byte) {
      bus.write8(s.address, static_cast<uint8_t>(s.value));
    } else {
      bus.write16(s.address, s.value);
    }
    EXPECT_EQ(clock.base_clock_24mhz, s.base_24mhz);
    EXPECT_EQ(announced, s.announced);
  }
}

}  // namespace

}  // namespace tavik
