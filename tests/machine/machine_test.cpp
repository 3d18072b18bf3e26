// The Machine on its own: run control for tools (stops and resumes that leave
// the machine exactly as an uninterrupted run does), peeks and pokes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "peripherals/calendar.h"
#include "machine/machine.h"
#include "peripherals/sound.h"
#include "memory/sst39vf.h"
#include "tests/support/flash_program.h"
#include "tools/as/assembler.h"

namespace tavik {

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The clock timer reads the host's time of day: pin it so two machines agree.
void pin_clock(Machine& m) {
  m.periph->clock_timer.local_time = [](std::tm& out) {
    out = std::tm{};
    out.tm_year = 126;
    out.tm_mon = 11;
    out.tm_mday = 16;
    out.tm_hour = 13;
    out.tm_min = 37;
    out.tm_sec = 40;
    return true;
  };
}

// Loads the bundled demo (timers, interrupts, halt, DMA picture and sound blocks).
bool load_demo(Machine& m) {
  const std::vector<uint8_t> image = read_file(std::string(TAVIK_BUILD_DIR) + "/samples/demo.pfi");
  testing::internal::CaptureStderr();
  const bool ok = !image.empty() && m.load(image.data(), image.size());
  testing::internal::GetCapturedStderr();
  if (ok) pin_clock(m);
  return ok;
}

struct Loaded {
  Machine m;
  tavik_as::Program program;
  uint32_t label(const std::string& name) const { return program.labels.at(name); }
};

// Assembles and loads a guest program (code from 0xC00004, vector to `start`).
void load_program(Loaded& l, const std::string& source) {
  l.program = tavik_as::assemble_image(source);
  ASSERT_TRUE(l.program.ok()) << l.program.error_text("guest.s");
  const std::vector<uint8_t> image = tavik_as::make_pfi(l.program);
  testing::internal::CaptureStderr();
  const bool ok = l.m.load(image.data(), image.size());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok);
}

// Everything two machines must agree on after the same machine time.
void expect_same(Machine& a, Machine& b, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.now, b.now);
  EXPECT_EQ(a.instructions, b.instructions);
  EXPECT_EQ(a.next_service, b.next_service);
  EXPECT_EQ(std::memcmp(a.cpu->r, b.cpu->r, sizeof a.cpu->r), 0);
  EXPECT_EQ(a.cpu->pc, b.cpu->pc);
  EXPECT_EQ(a.cpu->sp, b.cpu->sp);
  EXPECT_EQ(a.cpu->psr, b.cpu->psr);
  EXPECT_EQ(a.cpu->halted, b.cpu->halted);
  EXPECT_EQ(a.bus->iram, b.bus->iram);
  EXPECT_EQ(a.bus->sram, b.bus->sram);
  EXPECT_EQ(a.frame_rgb565, b.frame_rgb565);
  EXPECT_EQ(a.save_ram, b.save_ram);
  EXPECT_EQ(a.periph->sound.ring_write, b.periph->sound.ring_write);
  EXPECT_EQ(a.periph->sound.block_end, b.periph->sound.block_end);
}

TEST(MachineRun, StoppingAnywhereAndResumingGivesTheUninterruptedMachine) {
  constexpr int kFrames = 40;
  Machine whole;
  ASSERT_TRUE(load_demo(whole));
  std::vector<std::vector<int16_t>> whole_audio;
  for (int f = 0; f < kFrames; ++f) {
    whole.run_frame(f >= 20 ? kButtonRight | kButtonA : 0);
    const uint32_t n = whole.take_frame_audio();
    whole_audio.emplace_back(whole.audio_stereo.begin(), whole.audio_stereo.begin() + 2 * n);
  }
  ASSERT_FALSE(whole.cpu->faulted);

  // Stops every k instructions, at machine times, or after every instruction
  // through the hook: each must land on the same machine.
  for (const uint64_t k : {1ull, 7ull, 1000ull, 123457ull}) {
    Machine stepped;
    ASSERT_TRUE(load_demo(stepped));
    unsigned hook_calls = 0;
    int frames = 0;
    while (frames < kFrames) {
      stepped.held_buttons = frames >= 20 ? kButtonRight | kButtonA : 0;
      RunLimit limit;
      if (k == 1) {
        limit.after_step = [&hook_calls]() { return ++hook_calls % 3 == 0; };
      } else if (k == 123457) {
        limit.time = stepped.time() + k;
      } else {
        limit.instructions = stepped.instructions + k;
      }
      const Stop s = stepped.run(limit);
      ASSERT_NE(s, Stop::kFault);
      if (s == Stop::kFrameEnd) {
        const uint32_t n = stepped.take_frame_audio();
        EXPECT_EQ(std::vector<int16_t>(stepped.audio_stereo.begin(), stepped.audio_stereo.begin() + 2 * n),
                  whole_audio[static_cast<size_t>(frames)])
            << "k " << k << ", frame " << frames;
        ++frames;
      }
    }
    expect_same(whole, stepped, "stops every " + std::to_string(k));
  }
}

TEST(MachineRun, StopsBeforeAnAddressCountOrTime) {
  Loaded l;
  load_program(l,
               "start:\n"
               "    ld.w    %r1, 0\n"
               "loop:\n"
               "    add     %r1, 1\n"
               "    jp      loop\n");
  Machine& m = l.m;
  EXPECT_EQ(m.frame_rgb565[0], 0xFFFF);  // before the first frame: the blank LCD
  const std::unordered_set<uint32_t> at_loop = {l.label("loop")};
  RunLimit limit;
  limit.addresses = &at_loop;
  ASSERT_EQ(m.run(limit), Stop::kAddress);
  EXPECT_EQ(m.cpu->pc, l.label("loop"));
  EXPECT_EQ(m.cpu->r[1], 0u);  // stopped before the instruction there
  // Resuming does not stop at once at the address it stands on.
  ASSERT_EQ(m.run(limit), Stop::kAddress);
  EXPECT_EQ(m.cpu->r[1], 1u);

  RunLimit count;
  count.instructions = m.instructions + 5;
  ASSERT_EQ(m.run(count), Stop::kInstructions);
  EXPECT_EQ(m.instructions, count.instructions);
  EXPECT_EQ(m.cpu->r[1], 4u);  // add, jp, add, jp, add from 1

  RunLimit time;
  time.time = m.time() + 1000;
  ASSERT_EQ(m.run(time), Stop::kTime);
  EXPECT_GE(m.time(), time.time);
  EXPECT_LT(m.time(), time.time + 8);  // at most one instruction past

  // The rest of the frame, then whole frames.
  ASSERT_EQ(m.run(RunLimit{}), Stop::kFrameEnd);
  EXPECT_FALSE(m.in_frame);
  const uint64_t at_frame_end = m.now;
  m.run_frame(0);
  EXPECT_GE(m.now - at_frame_end, 400000u);
}

TEST(MachineRun, LimitsEndRunsAcrossFramesEvenWhileHalted) {
  Loaded l;
  load_program(l, "start:\n    halt\n    jp      start\n");  // halted for good: no interrupt is enabled
  Machine& m = l.m;
  RunLimit limit;
  limit.frame_end = false;
  limit.time = 1000000;  // two and a half frames
  EXPECT_EQ(m.run(limit), Stop::kTime);
  EXPECT_GE(m.time(), 1000000u);
  EXPECT_LE(m.time(), 1200000u);  // noticed at the end of the frame that passed it
  // An instruction count is never reached by a processor that stays halted:
  // the time bound still ends the run.
  limit.instructions = m.instructions + 1;
  limit.time = m.time() + 500000;
  EXPECT_EQ(m.run(limit), Stop::kTime);
}

TEST(MachineRun, AFaultStopsTheRunAndLaterRunsEndTheirFrames) {
  Loaded l;
  load_program(l,
               "start:\n"
               "    ld.w    %r1, 7\n"
               "    .half   0xE000\n");  // an undefined instruction
  Machine& m = l.m;
  m.diagnostics.print = false;
  RunLimit limit;
  limit.frame_end = false;
  EXPECT_EQ(m.run(limit), Stop::kFault);
  EXPECT_TRUE(m.cpu->faulted);
  EXPECT_EQ(m.cpu->r[1], 7u);
  // The report is kept for tools.
  ASSERT_EQ(m.diagnostics.count, 1u);
  EXPECT_EQ(m.diagnostics.recent.back().severity, Diagnostic::Fault);
  EXPECT_EQ(m.diagnostics.recent.back().pc, l.label("start") + 2);
  // Time no longer moves: a run that would go on for ever ends with the frame.
  const uint64_t frozen = m.now;
  EXPECT_EQ(m.run(limit), Stop::kFault);
  EXPECT_EQ(m.run(RunLimit{}), Stop::kFrameEnd);
  EXPECT_EQ(m.now, frozen);
}

TEST(MachineRun, NothingRunsWithoutAMachine) {
  Machine m;
  EXPECT_EQ(m.run(RunLimit{}), Stop::kNoMachine);
  m.run_frame(0);
  EXPECT_EQ(m.peek8(0), 0xFF);
  EXPECT_FALSE(m.poke8(0, 1));
  EXPECT_EQ(m.read_io(0x40000), 0xFFFF);
}

TEST(MachineRun, ATickBurstSetDirectlyNeverStallsTheFrame) {
  // Tools set tick_burst without the option's checks: 0 once left the next
  // service where it was, and values whose multiples pass 2^64 wrapped it.
  for (const uint64_t burst : {uint64_t{0}, uint64_t{1} << 62, UINT64_MAX / 4 + 1, UINT64_MAX}) {
    for (const char* program : {"start:\n    add     %r1, 1\n    jp      start\n",
                                "start:\n    halt\n    jp      start\n"}) {
      SCOPED_TRACE(fmt::format("{} {}", burst, program));
      Loaded l;
      load_program(l, program);
      l.m.tick_burst = burst;
      l.m.run_frame(0);
      l.m.run_frame(0);
      EXPECT_GE(l.m.time(), 2 * 400000u);
      EXPECT_LT(l.m.time(), 2 * 400000u + 16);
    }
  }
}

// A frame's share of the sound ring, taken across the ring's end: the samples
// in order on both channels, silence after them when the ring ran dry, and the
// rest left in the ring when it held more.
TEST(MachineAudio, TakesAFramesShareAcrossTheRingsEndAndPadsWithSilence) {
  for (const uint32_t held : {0u, 1u, 300u, 533u, 600u}) {
    SCOPED_TRACE(held);
    Loaded l;
    load_program(l, "start:\n    halt\n    jp      start\n");
    Sound& s = l.m.periph->sound;
    const uint32_t start = Sound::kRingSize - 100;
    s.ring_read = start;
    for (uint32_t i = 0; i < held; ++i) {
      s.sample_ring[(start + i) % Sound::kRingSize] = static_cast<int16_t>(1000 + i);
    }
    s.ring_write = (start + held) % Sound::kRingSize;
    l.m.audio_stereo.fill(-1);
    l.m.audio_carry = 0.0;
    const uint32_t n = l.m.take_frame_audio();
    ASSERT_EQ(n, 533u);  // 32000 / 60, the first frame's share rounded down
    const uint32_t taken = std::min(held, n);
    for (uint32_t i = 0; i < n; ++i) {
      const int16_t want = i < taken ? static_cast<int16_t>(1000 + i) : 0;
      ASSERT_EQ(l.m.audio_stereo[2 * i], want) << i;
      ASSERT_EQ(l.m.audio_stereo[2 * i + 1], want) << i;
    }
    EXPECT_EQ(s.ring_read, (start + taken) % Sound::kRingSize);
    EXPECT_EQ(s.queued(), held - taken);
  }
}

TEST(MachineInspect, PeeksAndPokesTakeNoTimeAndReachEveryArea) {
  Loaded l;
  load_program(l, "start:\n    halt\n    jp      start\n");
  Machine& m = l.m;
  const uint32_t cycles = m.bus->cycles;

  struct Case {
    uint32_t address;
    uint8_t value;
  };
  const Case cases[] = {
      {0x000010, 0x5A},  // internal RAM
      {0x102000, 0xA5},  // SRAM
      {0xC20001, 0x3C},  // flash array
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(m.poke8(c.address, c.value)) << std::hex << c.address;
    EXPECT_EQ(m.peek8(c.address), c.value) << std::hex << c.address;
  }
  EXPECT_EQ(m.peek8(0x2010), 0x5A);                 // the mirror of internal RAM
  EXPECT_EQ(m.peek32(0xC00000), m.bus->read32(0xC00000));  // the reset vector
  EXPECT_EQ(m.save_ram[m.save_header_len + 0x20001], 0x3C);  // the save memory follows the flash
  EXPECT_EQ(m.peek8(0x800000), 0xFF);               // unmapped
  EXPECT_FALSE(m.poke8(0x800000, 1));

  // IO: peeks call no handler, read_io reads the register, pokes write it.
  EXPECT_EQ(m.peek16(0x40260), 0xFFFF);
  EXPECT_TRUE(m.poke8(0x40260, 0x03));  // interrupt priority of port input 0
  EXPECT_EQ(m.read_io(0x40260) & 0x07, 0x03);

  m.bus->cycles = cycles;  // the read32 above went through the bus
  m.peek32(0x100000);
  m.poke8(0x100000, 1);
  m.read_io(0x40260);
  EXPECT_EQ(m.bus->cycles, cycles);
}

// Runs `frames` frames with `buttons` held from where the machine stands,
// stopping part-way first when it is inside a frame; returns the audio.
std::vector<int16_t> run_on(Machine& m, int frames, uint8_t buttons) {
  std::vector<int16_t> audio;
  m.held_buttons = buttons;
  for (int f = 0; f < frames;) {
    RunLimit limit;
    if (m.run(limit) != Stop::kFrameEnd) break;
    const uint32_t n = m.take_frame_audio();
    audio.insert(audio.end(), m.audio_stereo.begin(), m.audio_stereo.begin() + 2 * n);
    ++f;
  }
  return audio;
}

// A restored machine's picture is shown in its own colours at the next frame,
// whatever colours came with it (frames without a new picture keep theirs).
TEST(MachineCheckpoint, ARestoredPictureIsShownInItsOwnColours) {
  constexpr uint16_t kGreys[4] = {0xFFFF, 0xAD55, 0x52AA, 0x0000};
  Loaded l;
  load_program(l, "start:\n    halt\n    jp      start\n");
  l.m.run_frame(0);
  EXPECT_EQ(l.m.frame_rgb565[0], 0xFFFF);
  Checkpoint c = l.m.checkpoint();
  for (int y = 0; y < 88; ++y) {
    for (int x = 0; x < 128; ++x) c.machine.lcd_picture[y][x] = static_cast<uint8_t>((x + 3 * y) & 3);
  }
  c.machine.frame_rgb565.fill(0x1234);
  ASSERT_TRUE(l.m.restore(c));
  l.m.run_frame(0);
  for (int y = 0; y < 88; ++y) {
    for (int x = 0; x < 128; ++x) ASSERT_EQ(l.m.frame_rgb565[y * 128 + x], kGreys[(x + 3 * y) & 3]) << x << "," << y;
  }
}

TEST(MachineCheckpoint, ARestoredMachineRunsOnAsTheOriginalDid) {
  Machine m;
  ASSERT_TRUE(load_demo(m));
  for (int f = 0; f < 25; ++f) {
    m.run_frame(f >= 10 ? kButtonA : 0);
    m.take_frame_audio();
  }
  // Inside a frame, between services, with sound blocks and timers running.
  RunLimit part;
  part.instructions = m.instructions + 12345;
  ASSERT_EQ(m.run(part), Stop::kInstructions);
  const Checkpoint c = m.checkpoint();
  ASSERT_TRUE(c.valid());
  EXPECT_EQ(c.instructions(), m.instructions);

  const std::vector<int16_t> first = run_on(m, 30, kButtonRight);
  Machine reference;  // the original's state after the run, for comparison
  ASSERT_TRUE(load_demo(reference));
  for (int f = 0; f < 25; ++f) {
    reference.run_frame(f >= 10 ? kButtonA : 0);
    reference.take_frame_audio();
  }
  ASSERT_EQ(reference.run(part), Stop::kInstructions);
  run_on(reference, 30, kButtonRight);

  ASSERT_TRUE(m.restore(c));
  EXPECT_EQ(m.instructions, c.instructions());
  const std::vector<int16_t> second = run_on(m, 30, kButtonRight);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  expect_same(m, reference, "restored and run on");
  EXPECT_EQ(m.bus->cycles, reference.bus->cycles);
  EXPECT_EQ(m.periph->sound.sample_ring, reference.periph->sound.sample_ring);
}

TEST(MachineCheckpoint, CopiesTheFlashChipWithItsCommandStateAndDirtyMarks) {
  Loaded l;
  // Stops at `unlocked` with the chip half-way through a program sequence.
  load_program(l, std::string("start:\n"
                              "    li      %r5, 0xC10000\n"
                              "    li      %r6, 0x1234\n"
                              "    li      %r1, 0xC0AAAA\n"
                              "    li      %r3, 0xC05554\n"
                              "    li      %r2, 0xAA\n    ld.h    [%r1], %r2\n"
                              "    li      %r4, 0x55\n    ld.h    [%r3], %r4\n"
                              "unlocked:\n"
                              "    li      %r2, 0xA0\n    ld.h    [%r1], %r2\n"
                              "    ld.h    [%r5], %r6\n"
                              "idle:\n    halt\n    jp      idle\n"));
  Machine& m = l.m;
  const std::unordered_set<uint32_t> at = {l.label("unlocked")};
  RunLimit limit;
  limit.addresses = &at;
  ASSERT_EQ(m.run(limit), Stop::kAddress);
  auto& chip = static_cast<Sst39vf&>(*m.bus->flash);
  ASSERT_EQ(chip.state, Sst39vf::State::Unlock2);
  const FlashDevice* live = m.bus->flash.get();
  const Checkpoint c = m.checkpoint();

  const std::unordered_set<uint32_t> at_idle = {l.label("idle")};
  limit.addresses = &at_idle;
  ASSERT_EQ(m.run(limit), Stop::kAddress);
  ASSERT_EQ(m.peek16(0xC10000), 0x1234);
  ASSERT_TRUE(chip.is_dirty(0x10));
  m.poke8(0xC10000, 0x77);

  ASSERT_TRUE(m.restore(c));
  EXPECT_EQ(m.bus->flash.get(), live);  // copied into the chip in place
  EXPECT_EQ(chip.state, Sst39vf::State::Unlock2);
  EXPECT_EQ(m.peek16(0xC10000), 0xFFFF);
  EXPECT_FALSE(chip.is_dirty(0x10));
  EXPECT_EQ(m.save_ram[m.save_header_len + 0x10000], 0xFF);
  // The sequence completes from the restored state, through the bus's reads.
  m.run(RunLimit{});
  EXPECT_EQ(m.bus->read16(0xC10000), 0x1234);
}

TEST(MachineCheckpoint, RefusesCheckpointsOfAnotherMachineOrAnEarlierImage) {
  Loaded a, b;
  const std::string program = "start:\n    add %r1, 1\n    jp start\n";
  load_program(a, program);
  load_program(b, program);
  EXPECT_FALSE(Machine().checkpoint().valid());
  const Checkpoint c = a.m.checkpoint();
  EXPECT_FALSE(b.m.restore(c));
  EXPECT_FALSE(a.m.restore(Checkpoint{}));
  load_program(a, program);
  EXPECT_FALSE(a.m.restore(c));
}

TEST(MachineSaveMemory, ARefusedCopyIsReplacedByTheImagesHeaderAndFlash) {
  Loaded l;
  load_program(l, boot_counter_program());
  Machine& m = l.m;
  std::vector<uint8_t> expected = m.save_ram;  // as the load prepared it
  std::mt19937 rng(1);
  for (uint8_t& b : m.save_ram) b = static_cast<uint8_t>(rng());
  m.run_frame(0);
  expected[m.save_header_len + 0x10000] = 1;  // the counter the first frame wrote
  expected[m.save_header_len + 0x10001] = 0;
  EXPECT_EQ(m.save_ram, expected);
  EXPECT_EQ(std::memcmp(m.save_ram.data() + m.save_header_len, m.bus->flash->data(), m.save_flash_len), 0);
}

TEST(MachineSaveMemory, ARestoredFlashStartsFromItsOwnResetVector) {
  // B's entry lies where A's flash is erased: started there, B's restored
  // machine would fault at once.
  const std::string mark = "    li      %r2, 0x100\n    ld.w    [%r2], %r1\nidle:\n    halt\n    jp      idle\n";
  Loaded a, b;
  load_program(a, "start:\n    ld.w    %r1, 0xA\n" + mark);
  load_program(b, "    .space  0x800, 0xFF\nstart:\n    ld.w    %r1, 0xB\n" + mark);
  ASSERT_EQ(a.m.save_ram.size(), b.m.save_ram.size());
  ASSERT_EQ(b.m.cpu->pc, b.label("start"));
  b.m.save_ram = a.m.save_ram;
  b.m.run_frame(0);
  EXPECT_FALSE(b.m.cpu->faulted);
  uint32_t marker;
  std::memcpy(&marker, &b.m.bus->iram[0x100], 4);
  EXPECT_EQ(marker, 0xAu);
  EXPECT_EQ(b.m.peek32(kResetVector), a.label("start"));
}

TEST(MachineClock, APinnedClockAdvancesWithMachineTimeAcrossADay) {
  Loaded l;
  load_program(l, "start:\n    halt\n    jp      start\n");
  Machine& m = l.m;
  std::tm at{};
  at.tm_year = 2026 - 1900;
  at.tm_mon = 11;
  at.tm_mday = 31;
  at.tm_hour = 23;
  at.tm_min = 59;
  at.tm_sec = 59;
  m.pin_clock(at);
  const uint64_t new_year = calendar::seconds_since_2000(*calendar::parse("2027-01-01T00:00:00"));
  EXPECT_EQ(m.periph->clock_timer.host_seconds(), new_year - 1);
  for (int f = 0; f < 150; ++f) m.run_frame(0);  // 2.5 s
  EXPECT_EQ(m.periph->clock_timer.host_seconds(), new_year + 1);
  // The pin survives loading another image.
  load_program(l, "start:\n    halt\n    jp      start\n");
  EXPECT_TRUE(m.clock_pinned());
  EXPECT_EQ(m.periph->clock_timer.host_seconds(), new_year - 1);
}

}  // namespace

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// A program that draws a warning with every few instructions must not take a
// frame seconds printing them: the same report is printed a few times, a frame
// prints a bounded number, a fault is always printed, and all are counted.
TEST(MachineDiagnostics, RepeatedReportsArePrintedALimitedNumberOfTimes) {
  Loaded l;
  load_program(l,
               "start:\n"
               "    ld.w    %r1, 1\n"  // div0s by zero would trap
               "loop:\n"
               "    jp.d    loop\n"
               "    div0s   %r1\n");  // not safe in a delay slot: a warning each time round
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) l.m.run_frame(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(err, "WARNING [delay_slot_soft]"), DiagnosticLog::kPrintedRepeats) << err;
  EXPECT_EQ(occurrences(err, "[delay_slot_soft] at 0xC00008: printed 10 times, not printed again"), 1u) << err;
  EXPECT_GT(l.m.diagnostics.count, 100000u);
  EXPECT_EQ(l.m.diagnostics.recent.size(), DiagnosticLog::kKept);
}

// A frame formats the texts of at most Cpu::kDescribedWarnings warnings it has
// not met before; the rest are counted and kept with their id and address.
TEST(MachineDiagnostics, AFrameDescribesABoundedNumberOfNewWarnings) {
  const uint32_t places = Cpu::kDescribedWarnings + 50;
  std::string source = "start:\n    ld.w    %r1, 1\n";
  for (uint32_t i = 0; i < places; ++i) source += fmt::format("    jp.d    l{0}\n    div0s   %r1\nl{0}:\n", i);
  source += "idle:\n    jp      idle\n";
  Loaded l;
  load_program(l, source);
  const auto last_place = [&] { return l.label(fmt::format("l{}", places - 1)) - 2; };
  testing::internal::CaptureStderr();
  l.m.run_frame(0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(l.m.diagnostics.count, places);
  const Diagnostic& late = l.m.diagnostics.recent.back();
  EXPECT_STREQ(late.id, "delay_slot_soft");
  EXPECT_EQ(late.pc, last_place());
  EXPECT_EQ(late.message, Cpu::kNotDescribed);

  // The next frame starts a new allowance: the last 60 places run again and
  // are described.
  l.m.cpu->pc = l.label(fmt::format("l{}", places - 61));
  testing::internal::CaptureStderr();
  l.m.run_frame(0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(l.m.diagnostics.count, places + 60);
  const Diagnostic& again = l.m.diagnostics.recent.back();
  EXPECT_EQ(again.pc, last_place());
  EXPECT_NE(again.message.find(fmt::format("delay slot at 0x{:06X}", last_place())), std::string::npos)
      << again.message;
}

TEST(MachineDiagnostics, AFramePrintsABoundedNumberOfReportsButAlwaysTheFault) {
  // 300 different places that warn once each, then an undefined instruction.
  std::string source = "start:\n    ld.w    %r1, 1\n";
  for (int i = 0; i < 300; ++i) source += fmt::format("    jp.d    l{0}\n    div0s   %r1\nl{0}:\n", i);
  source += "    .half   0xE000\n";
  Loaded l;
  load_program(l, source);
  testing::internal::CaptureStderr();
  l.m.run_frame(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(err, "WARNING [delay_slot_soft]"), DiagnosticLog::kPrintedPerFrame) << err;
  EXPECT_EQ(occurrences(err, "more reports this frame are not printed"), 1u);
  EXPECT_EQ(occurrences(err, "FAULT [undef]"), 1u) << err;
  EXPECT_EQ(l.m.diagnostics.count, 301u);
  // The last kKept are kept, oldest first, each with the text of its own place.
  const RecentDiagnostics& recent = l.m.diagnostics.recent;
  ASSERT_EQ(recent.size(), DiagnosticLog::kKept);
  EXPECT_EQ(recent.back().severity, Diagnostic::Fault);
  for (size_t i = 0; i + 1 < recent.size(); ++i) {
    EXPECT_STREQ(recent[i].id, "delay_slot_soft");
    if (i > 0) {
      EXPECT_EQ(recent[i].pc, recent[i - 1].pc + 4);
    }
    EXPECT_NE(recent[i].message.find(fmt::format("0x{:06X}", recent[i].pc)), std::string::npos)
        << recent[i].message;
  }
}

}  // namespace tavik
