#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memory/bus.h"
#include "memory/sst39vf.h"
#include "peripherals/hsdma.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/io_registers.h"
#include "peripherals/lcd_controller.h"
#include "peripherals/ports.h"
#include "peripherals/sif3.h"

namespace tavik {

namespace {

constexpr uint32_t kTx = io::TXD3;        // transmit data register
constexpr uint32_t kDataLine = io::P2_D;  // bit 1: display data, else command

struct Sif3LcdTest : ::testing::Test {
  Bus bus{0x40000, 0x80000};
  InterruptController itc;
  PortCtrl ports;
  Hsdma hsdma;
  Sif3 sif3;
  LcdController lcd;
  std::vector<uint8_t> sent;
  int frames = 0;

  void SetUp() override {
    itc.attach(bus, {});
    ports.attach(bus, itc, nullptr);
    for (int n = 0; n < 4; ++n) hsdma.register_channel(bus, n);
    sif3.attach(bus, itc, hsdma);
    lcd.ports = &ports;
    Sif3LcdTest* self = this;
    sif3.tx_sink = [self](uint8_t b) {
      self->sent.push_back(b);
      self->lcd.receive_byte(b);
    };
    hsdma.on_ch0_done = [self]() { ++self->frames; };
  }
  void data_mode(bool on) { bus.write8(kDataLine, on ? 0x02 : 0x00); }
  // A controller command as the controller sees it (after bit reversal).
  void command(uint8_t c) {
    data_mode(false);
    bus.write8(kTx, reverse_bits(c));
  }
  void goto_pair(uint8_t page, uint8_t pair) {
    command(static_cast<uint8_t>(0xB0 | page));
    command(static_cast<uint8_t>(0x10 | pair >> 4));
    command(static_cast<uint8_t>(pair & 0x0F));
  }
};

TEST_F(Sif3LcdTest, Sif3Registers) {
  bus.write16(io::halfword(io::TXD3), 0x1234);  // a halfword write sends nothing
  bus.write8(io::halfword(io::TXD3), 0x55);     // nor does a byte to the even address
  EXPECT_TRUE(sent.empty());
  bus.write8(kTx, 0x55);
  EXPECT_EQ(sent, std::vector<uint8_t>{0x55});
  EXPECT_EQ(bus.read16(io::halfword(io::TXD3)), 0);

  EXPECT_EQ(bus.read16(io::halfword(io::STATUS3)), 0x0200);  // transmit buffer always empty
  EXPECT_EQ(bus.read8(io::STATUS3), 0x02);
  EXPECT_EQ(bus.read8(io::halfword(io::STATUS3)), 0x00);
  bus.write16(io::halfword(io::STATUS3), 0xFFFF);
  EXPECT_EQ(bus.read16(io::halfword(io::STATUS3)), 0x0200);

  bus.write16(io::CTL3, 0xBEEF);
  EXPECT_EQ(bus.read16(io::CTL3), 0xBEEF);
  bus.write8(io::IRDA3, 0x12);
  bus.write8(io::CTL3, 0x34);
  EXPECT_EQ(bus.read16(io::CTL3), 0x1234);
  sif3.reset();
  EXPECT_EQ(bus.read16(io::CTL3), 0);
  EXPECT_EQ(bus.read16(io::halfword(io::STATUS3)), 0x0200);
}

TEST_F(Sif3LcdTest, BitReversal) {
  const std::pair<uint8_t, uint8_t> cases[] = {
      {0x00, 0x00}, {0x01, 0x80}, {0x0D, 0xB0}, {0x08, 0x10}, {0xF0, 0x0F},
      {0x88, 0x11}, {0x12, 0x48}, {0xA5, 0xA5}, {0x3C, 0x3C}, {0xFE, 0x7F},
  };
  for (auto [in, out] : cases) {
    EXPECT_EQ(reverse_bits(in), out) << int{in};
    EXPECT_EQ(reverse_bits(out), in) << int{out};
  }
}

TEST_F(Sif3LcdTest, CommandDecoding) {
  struct Case {
    const char* name;
    uint8_t page0, column0;      // state before
    std::vector<uint8_t> bytes;  // as sent on the line (bit-reversed commands)
    uint8_t page, column;        // state after
  };
  const std::vector<Case> cases = {
      {"0x0D is set page 0", 5, 0x40, {0x0D}, 0, 0x40},
      {"set page 15", 0, 0x40, {reverse_bits(0xBF)}, 15, 0x40},
      {"column pair 15", 0, 0x00, {0x08, 0xF0}, 0, 0x1E},
      {"column pair 16", 0, 0x00, {0x88, 0x00}, 0, 0x20},
      // The upper part keeps the lower pair bits, ignores bit 3 and clears the odd byte bit.
      {"upper part", 0, 0x0B, {reverse_bits(0x1F)}, 0, 0xEA},
      {"lower part keeps the upper bits", 0, 0xE3, {reverse_bits(0x05)}, 0, 0xEA},
      {"lower part after upper part", 0, 0x00, {reverse_bits(0x15), reverse_bits(0x0A)}, 0, 0xB4},
      {"other commands change nothing", 3, 0x47,
       {reverse_bits(0xAF), reverse_bits(0x40), reverse_bits(0xE2), reverse_bits(0x20)}, 3, 0x47},
  };
  data_mode(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lcd.page = c.page0;
    lcd.column = c.column0;
    for (uint8_t b : c.bytes) bus.write8(kTx, b);
    EXPECT_EQ(lcd.page, c.page);
    EXPECT_EQ(lcd.column, c.column);
  }
  for (const auto& page : lcd.lcd_ram) {
    for (uint8_t b : page) ASSERT_EQ(b, 0);  // commands store nothing
  }
}

TEST_F(Sif3LcdTest, DataBytesFillThePageAndWrapInsideIt) {
  goto_pair(3, 0x10);
  data_mode(true);
  bus.write8(kTx, 0x01);
  EXPECT_EQ(lcd.lcd_ram[3][0x20], 0x80);  // stored bit-reversed
  EXPECT_EQ(lcd.column, 0x21);

  // 257 data bytes come back round to where they started.
  goto_pair(7, 0x10);
  data_mode(true);
  for (int i = 0; i < 256; ++i) bus.write8(kTx, 0x00);
  bus.write8(kTx, 0x0F);
  EXPECT_EQ(lcd.page, 7);
  EXPECT_EQ(lcd.column, 0x21);
  EXPECT_EQ(lcd.lcd_ram[7][0x20], 0xF0);
  EXPECT_EQ(lcd.lcd_ram[7][0x21], 0x00);
  EXPECT_EQ(lcd.lcd_ram[8][0x20], 0x00);

  lcd.reset();
  EXPECT_EQ(lcd.page, 0);
  EXPECT_EQ(lcd.column, 0);
  EXPECT_EQ(lcd.lcd_ram[3][0x20], 0);
}

TEST_F(Sif3LcdTest, DecodeGeometry) {
  struct Case {
    const char* name;
    int page, position;
    uint8_t bits;
    int y, x;  // -1: nothing shown
    uint8_t level;
  };
  const Case cases[] = {
      {"high plane, RAM row 72", 9, 0, 0x01, 0, 7, 2},
      {"low plane, RAM row 72", 9, 1, 0x01, 0, 7, 1},
      {"RAM row 79 is the left edge", 9, 0, 0x80, 0, 0, 2},
      {"RAM row 0", 0, 2, 0x01, 1, 79, 2},
      {"RAM row 127", 15, 175, 0x80, 87, 80, 1},
      {"RAM row 80 is the right edge", 10, 4, 0x01, 2, 127, 2},
      {"positions past 175 are not shown", 3, 176, 0xFF, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lcd.reset();
    lcd.lcd_ram[c.page][c.position] = c.bits;
    LcdPicture out;
    for (auto& row : out) row.fill(0xEE);  // every element must be written
    lcd.decode_picture(out);
    for (int y = 0; y < kLcdHeight; ++y) {
      for (int x = 0; x < kLcdWidth; ++x) {
        const uint8_t want = (y == c.y && x == c.x) ? c.level : 0;
        ASSERT_EQ(out[y][x], want) << "y " << y << " x " << x;
      }
    }
  }

  // Both planes give the darkest level.
  lcd.reset();
  lcd.lcd_ram[9][0] = 0x01;
  lcd.lcd_ram[9][1] = 0x01;
  LcdPicture out{};
  lcd.decode_picture(out);
  EXPECT_EQ(out[0][7], 3);
}

TEST_F(Sif3LcdTest, DmaBlockReachesTheDisplay) {
  // The guest points the controller at page 9, pair 0, then sends one data byte
  // itself and lets DMA channel 0 send the other three.
  goto_pair(9, 0);
  const uint8_t block[] = {0x00, 0x00, 0x80};  // on the line; the controller sees 0x00, 0x00, 0x01
  for (int i = 0; i < 3; ++i) bus.sram[0x200 + i] = block[i];
  bus.write32(io::HS0_TC_L, 3);
  bus.write32(io::HS0_S_ADRL, 0x100200);
  bus.write16(io::HS0_EN, 1);
  data_mode(true);
  bus.write8(kTx, 0x80);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(lcd.column, 4);
  LcdPicture out{};
  lcd.decode_picture(out);
  EXPECT_EQ(out[0][7], 2);  // pair 0: high plane 0x01
  EXPECT_EQ(out[1][7], 1);  // pair 1: low plane 0x01
  EXPECT_EQ(out[0][6], 0);
}

TEST(LcdController, RunsAndRepeatsLeaveWhatByteByByteLeaves) {
  // Runs of every length (0, short, a page, longer than pages) and repeated
  // bytes, in data and in command mode, against the same bytes one by one.
  // Command runs mostly draw from page and column commands, so that several
  // of each kind meet in one run.
  Bus bus{0x1000, 0x80000};
  InterruptController itc;
  PortCtrl ports;
  itc.attach(bus, {});
  ports.attach(bus, itc, nullptr);
  LcdController runs, single;
  runs.ports = single.ports = &ports;
  std::mt19937 rng(3);
  auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  auto random_byte = [&]() -> uint8_t {
    const uint8_t commands[] = {0xB3, 0xBC, 0x12, 0x17, 0x05, 0x0A, 0xAE, 0xE2};
    return pick(3) == 0 ? static_cast<uint8_t>(rng()) : reverse_bits(commands[pick(8)]);
  };
  for (int step = 0; step < 2000; ++step) {
    bus.write8(io::P2_D, pick(2) ? 0x02 : 0x00);
    const uint32_t lengths[] = {0, 1, pick(300), 256, 257, 512 + pick(2000)};
    const uint32_t n = lengths[pick(6)];
    if (pick(4) == 0) {
      const uint8_t b = random_byte();
      runs.receive_repeated(b, n);
      for (uint32_t i = 0; i < n; ++i) single.receive_byte(b);
    } else {
      std::vector<uint8_t> bytes(n);
      for (uint8_t& b : bytes) b = random_byte();
      runs.receive_block(bytes.data(), n);
      for (uint8_t b : bytes) single.receive_byte(b);
    }
    if (runs.lcd_ram != single.lcd_ram || runs.page != single.page || runs.column != single.column) {
      ADD_FAILURE() << "step " << step << ": " << n << " bytes";
      break;
    }
  }
}

// Serial interface 3, the DMA controller, the ports and the LCD controller on
// a bus with an SST39VF chip, the transmitter's receiver either taking runs or
// single bytes.
struct DmaRig {
  Bus bus{0x40000, 0x80000};
  InterruptController itc;
  PortCtrl ports;
  Hsdma hsdma;
  Sif3 sif3;
  LcdController lcd;
  int done = 0;

  explicit DmaRig(bool runs) {
    bus.install_flash(std::make_unique<Sst39vf>(0x80000));
    itc.attach(bus, {});
    ports.attach(bus, itc, nullptr);
    for (int n = 0; n < 4; ++n) hsdma.register_channel(bus, n);
    sif3.attach(bus, itc, hsdma);
    lcd.ports = &ports;
    LcdController* l = &lcd;
    if (runs) {
      sif3.tx_blocks.bytes = [l](const uint8_t* bytes, uint32_t n) { l->receive_block(bytes, n); };
      sif3.tx_blocks.repeated = [l](uint8_t value, uint32_t n) { l->receive_repeated(value, n); };
    } else {
      sif3.tx_sink = [l](uint8_t b) { l->receive_byte(b); };
    }
    int* d = &done;
    hsdma.on_ch0_done = [d]() { ++*d; };
    std::mt19937 rng(9);
    for (uint8_t& b : bus.iram) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : bus.sram) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> flash(0x80000);
    for (uint8_t& b : flash) b = static_cast<uint8_t>(rng());
    bus.flash->load_image(0, flash.data(), 0x80000);
  }
  void transfer(uint32_t source, uint32_t count, bool data) {
    bus.write8(io::P2_D, data ? 0x02 : 0x00);
    bus.write32(io::HS0_TC_L, count);
    bus.write32(io::HS0_S_ADRL, source);
    bus.write16(io::HS0_EN, 1);
    bus.write8(io::TXD3, 0x5A);
  }
};

TEST(Sif3Dma, ATransferInRunsEqualsTheTransferByteByByte) {
  // From every area the bus decodes, across their ends, through the IO area
  // (whose channel 0 registers show the transfer's own progress), from the
  // chip in its identification mode, up to the largest count: what the
  // display ends with, the channel's registers and the bus cycles agree.
  struct Case {
    const char* name;
    uint32_t source, count;
    bool data;
    bool chip_id = false;
  };
  const Case cases[] = {
      {"internal_ram_its_mirror_and_beyond", 0x0, 0x3100, true},
      {"channel_registers", 0x48200, 0x100, true},
      {"channel_registers_commands", 0x48200, 0x100, false},
      {"all_of_io", 0x30000, 0x50000, true},
      {"all_of_io_commands", 0x30000, 0x50000, false},
      {"sram_past_the_fitted_part", 0x13FF01, 0x1000, true},
      {"sram_commands", 0x100003, 0x23457, false},
      {"flash_end_into_unmapped", 0xC7FF01, 0x300, true},
      {"flash_commands", 0xC00000, 0x80000, false},
      {"flash_identification", 0xC00000, 0x200, true, true},
      {"wraps_past_the_top", 0x0FFFFF00, 0x300, true},
      {"largest_count", 0x0, 0xFFFFFF, true},
      {"largest_count_commands", 0x0FFFFFFF, 0xFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DmaRig runs(true), single(false);
    for (DmaRig* r : {&runs, &single}) {
      if (c.chip_id) {
        r->bus.write16(0xC0AAAA, 0xAA);
        r->bus.write16(0xC05554, 0x55);
        r->bus.write16(0xC0AAAA, 0x90);
      }
      r->transfer(c.source, c.count, c.data);
    }
    EXPECT_EQ(runs.done, 1);
    EXPECT_EQ(single.done, 1);
    EXPECT_TRUE(runs.lcd.lcd_ram == single.lcd.lcd_ram);
    EXPECT_EQ(runs.lcd.page, single.lcd.page);
    EXPECT_EQ(runs.lcd.column, single.lcd.column);
    EXPECT_EQ(runs.hsdma.regs, single.hsdma.regs);
    EXPECT_EQ(runs.hsdma.ch[0].source_address, single.hsdma.ch[0].source_address);
    EXPECT_FALSE(runs.hsdma.ch[0].enabled);
    EXPECT_EQ(runs.bus.cycles, single.bus.cycles);
  }
}

}  // namespace

}  // namespace tavik
