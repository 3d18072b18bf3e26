// Save memory through the frame loop: preparation at load, the one-time restore
// at the first frame, and the per-frame copy of the flash sectors a guest changed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/flash_program.h"
#include "tests/support/machine_fixture.h"

namespace tavik {

namespace {

// Programs 0x1234 at flash offset 0x3010 (sector 3) once A is held.
const std::string kProgramOnA =
    "start:\n"
    "    li      %r7, 0x402C4\n"
    "wait:\n"
    "    ld.ub   %r6, [%r7]\n"
    "    ld.w    %r8, 0x20\n"
    "    and     %r6, %r8\n"
    "    jrne    wait\n"
    "    li      %r5, 0xC03010\n"
    "    li      %r6, 0x1234\n" + flash_program_r5_r6() +
    "idle:\n    halt\n    jp      idle\n";

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(SaveMemory, LayoutIsHeaderThenFlash) {
  GuestMachine m;
  ASSERT_TRUE(m.load("start:\n    halt\n    jp      start\n"));
  Machine& f = m.machine();
  ASSERT_EQ(f.save_header_len, 40u);
  ASSERT_EQ(f.save_flash_len, 0x80000u);
  ASSERT_EQ(f.save_ram.size(), 40u + 0x80000u);
  EXPECT_EQ(std::memcmp(f.save_ram.data() + 1, "IFP", 3), 0);
  EXPECT_EQ(std::memcmp(f.save_ram.data() + 40, m.bus().flash->data(), 0x80000), 0);
  m.run();
  EXPECT_FALSE(f.restore_pending);
  EXPECT_FALSE(m.bus().flash->has_dirty());  // restoring its own contents marks nothing
}

TEST(SaveMemory, OnlyChangedSectorsAreCopied) {
  GuestMachine m;
  ASSERT_TRUE(m.load(kProgramOnA));
  m.run();
  Machine& f = m.machine();
  uint8_t* flash_part = f.save_ram.data() + f.save_header_len;
  flash_part[5 * 4096] = 0x5A;  // the frontend's copy differs in sector 5 ...
  m.frontend.buttons = 1u << RETRO_DEVICE_ID_JOYPAD_A;
  m.run();
  EXPECT_EQ(le16(flash_part + 0x3010), 0x1234);  // ... sector 3 was copied after the frame
  EXPECT_EQ(flash_part[5 * 4096], 0x5A);         // ... sector 5 was not
  EXPECT_EQ(std::memcmp(flash_part + 0x3000, m.bus().flash->data() + 0x3000, 4096), 0);
  EXPECT_FALSE(m.bus().flash->has_dirty());
}

TEST(SaveMemory, ASavedCopyIsRestoredAtTheFirstFrame) {
  GuestMachine m;
  ASSERT_TRUE(m.load("start:\n    halt\n    jp      start\n"));
  Machine& f = m.machine();
  std::memcpy(f.save_ram.data() + 40 + 0x20000, "saved by the frontend", 21);
  m.run();
  EXPECT_EQ(std::memcmp(m.bus().flash->data() + 0x20000, "saved by the frontend", 21), 0);
  EXPECT_FALSE(m.bus().flash->has_dirty());
  // Only once per load: a later change by the frontend is not taken over.
  std::memcpy(f.save_ram.data() + 40 + 0x20000, "later", 5);
  m.run();
  EXPECT_EQ(std::memcmp(m.bus().flash->data() + 0x20000, "saved", 5), 0);
}

TEST(SaveMemory, ACopyWithABadHeaderIsIgnored) {
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {{"signature", 1, 0}, {"info size", 8, 33}};
  for (const Case& c : cases) {
    GuestMachine m;
    ASSERT_TRUE(m.load("start:\n    halt\n    jp      start\n"));
    Machine& f = m.machine();
    std::memset(f.save_ram.data() + 40 + 0x20000, 0x11, 16);
    f.save_ram[c.offset] = c.value;
    m.run();
    EXPECT_EQ(m.bus().flash->data()[0x20000], 0xFF) << c.what;
  }
}

// One session of a frontend: the image loaded, `save` (when given) handed over
// as the save memory before the first frame, `frames` frames run; returns the
// save memory as the frontend writes it to its file afterwards.
struct Session {
  std::vector<uint8_t> save;
  bool faulted = false;
  uint32_t marker = 0;  // internal RAM word 0x100
};
Session run_session(const std::vector<uint8_t>& image, const std::vector<uint8_t>& save, unsigned frames) {
  RecordingFrontend fe;
  fe.connect();
  testing::internal::CaptureStderr();
  const bool loaded = fe.load(image);
  Session s;
  if (loaded) {
    uint8_t* memory = static_cast<uint8_t*>(fe.core.memory_data(RETRO_MEMORY_SAVE_RAM));
    const size_t size = fe.core.memory_size(RETRO_MEMORY_SAVE_RAM);
    EXPECT_TRUE(save.empty() || save.size() == size);
    if (!save.empty()) std::memcpy(memory, save.data(), std::min(size, save.size()));
    fe.run(frames);
    s.save.assign(memory, memory + fe.core.memory_size(RETRO_MEMORY_SAVE_RAM));
    s.faulted = fe.core.machine.cpu->faulted;
    std::memcpy(&s.marker, &fe.core.machine.bus->iram[0x100], 4);
  }
  testing::internal::GetCapturedStderr();
  fe.disconnect();
  EXPECT_TRUE(loaded);
  return s;
}

std::vector<uint8_t> image_of(const std::string& source) {
  const tavik_as::Program p = tavik_as::assemble_image(source);
  EXPECT_TRUE(p.ok()) << p.error_text("guest.s");
  return p.ok() ? tavik_as::make_pfi(p) : std::vector<uint8_t>{};
}

// The boot counter the program keeps at flash offset 0x10000, in a save memory.
uint16_t boot_count(const std::vector<uint8_t>& save) { return le16(save.data() + 40 + 0x10000); }

TEST(SaveMemory, ARefusedCopyBecomesTheImagesOwnSoLaterWritesPersist) {
  // A frontend hands over save memory whose header the restore refuses (a
  // damaged file, another core's): the first frame makes it the image's
  // header and flash again, so the counter the program writes then comes
  // back in the next session.
  const std::vector<uint8_t> image = image_of(boot_counter_program());
  ASSERT_FALSE(image.empty());
  const size_t size = 40 + 0x80000;
  std::vector<uint8_t> random(size);
  std::mt19937 rng(25);
  for (uint8_t& b : random) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> bad_signature(image.begin(), image.end());
  bad_signature.resize(size, 0xFF);
  bad_signature[1] = 'X';
  std::vector<uint8_t> bad_info_size(bad_signature);
  bad_info_size[1] = image[1];
  bad_info_size[8] = 33;
  struct Case {
    const char* what;
    const std::vector<uint8_t>& save;
  };
  const Case cases[] = {{"random bytes", random}, {"signature", bad_signature}, {"info size", bad_info_size}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Session first = run_session(image, c.save, 2);
    ASSERT_EQ(first.save.size(), size);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 40, first.save.begin()));  // the image's header
    EXPECT_TRUE(std::equal(image.begin() + 40, image.end(), first.save.begin() + 40));  // its program
    EXPECT_EQ(boot_count(first.save), 1);
    EXPECT_EQ(first.save[40 + 0x40000], 0xFF);  // nothing of the refused copy is left
    const Session second = run_session(image, first.save, 2);
    EXPECT_EQ(boot_count(second.save), 2);
  }
}

TEST(SaveMemory, AnOldBuildsSaveStartsTheOldProgram) {
  // Build A counts boots and marks 0xA; build B has its entry further on and
  // marks 0xB. A's save holds A's whole flash: loaded with B, the first frame
  // puts A back and A starts from its own reset vector (B's entry is erased
  // flash in A's copy).
  std::string counter = boot_counter_program();
  counter.replace(0, counter.find('\n'), "count:");
  const std::vector<uint8_t> image_a =
      image_of("start:\n    ld.w    %r1, 0xA\n    li      %r2, 0x100\n    ld.w    [%r2], %r1\n" + counter);
  const std::vector<uint8_t> image_b = image_of(
      "    .space  0x800, 0xFF\n"
      "start:\n    ld.w    %r1, 0xB\n    li      %r2, 0x100\n    ld.w    [%r2], %r1\n"
      "idle:\n    halt\n    jp      idle\n");
  ASSERT_FALSE(image_a.empty());
  ASSERT_FALSE(image_b.empty());
  const Session first = run_session(image_a, {}, 2);
  ASSERT_EQ(first.marker, 0xAu);
  ASSERT_EQ(boot_count(first.save), 1);

  const Session b_with_a = run_session(image_b, first.save, 2);
  EXPECT_FALSE(b_with_a.faulted);
  EXPECT_EQ(b_with_a.marker, 0xAu);
  EXPECT_EQ(boot_count(b_with_a.save), 2);
  EXPECT_EQ(b_with_a.save, [&] {
    std::vector<uint8_t> s = first.save;
    s[40 + 0x10000] = 2;
    return s;
  }());  // A's header and flash with the new count
}

TEST(SaveMemory, FlashWritesSurviveAReset) {
  GuestMachine m;
  ASSERT_TRUE(m.load(kProgramOnA));
  m.frontend.buttons = 1u << RETRO_DEVICE_ID_JOYPAD_A;
  m.run();
  m.core().reset();
  m.frontend.buttons = 0;
  m.run();
  EXPECT_EQ(le16(m.bus().flash->data() + 0x3010), 0x1234);
  EXPECT_EQ(le16(m.machine().save_ram.data() + 40 + 0x3010), 0x1234);
}

TEST(SaveMemory, SectorsBeyondTheImagesFlashAreaAreNotCopied) {
  // A 1 MiB flash area on a 2 MiB chip: erasing at 1.5 MiB changes the chip only.
  tavik_as::PfiOptions options;
  options.pffs_end = 0xD00000;
  GuestMachine m;
  ASSERT_TRUE(m.load("start:\n    li      %r5, 0xD80000\n" + flash_erase_sector_r5() +
                         "    li      %r5, 0xCFF000\n" + flash_erase_sector_r5() +
                         "idle:\n    halt\n    jp      idle\n",
                     options));
  Machine& f = m.machine();
  ASSERT_EQ(m.bus().flash->size(), 0x200000u);
  ASSERT_EQ(f.save_ram.size(), 40u + 0x100000u);
  std::memset(f.save_ram.data() + 40 + 0xFF000, 0x00, 4096);  // make the erase visible
  f.restore_pending = false;                                  // keep the frontend's bytes out of the chip
  m.run();
  EXPECT_EQ(f.save_ram[40 + 0xFF000], 0xFF);  // the last sector of the area was copied
  EXPECT_EQ(f.save_ram.size(), 40u + 0x100000u);
}

TEST(SaveMemory, HeaderCopyFollowsOffsetToFlash) {
  tavik_as::Program p = tavik_as::assemble_image("start:\n    halt\n    jp      start\n");
  ASSERT_TRUE(p.ok());
  std::vector<uint8_t> image = tavik_as::make_pfi(p);
  image.insert(image.begin() + 40, 24, 0xEE);  // 24 bytes nobody interprets
  image[4] = 64;
  RecordingFrontend fe;
  fe.connect();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(fe.load(image));
  testing::internal::GetCapturedStderr();
  Machine& f = fe.core.machine;
  EXPECT_EQ(f.save_header_len, 64u);
  EXPECT_EQ(f.save_ram[63], 0xEE);
  ASSERT_GT(image.size(), 64u);
  EXPECT_EQ(std::memcmp(f.save_ram.data() + 64, image.data() + 64, image.size() - 64), 0);
  fe.disconnect();
}

TEST(SaveMemory, TrapBasePairMovesTheTrapTable) {
  // The bus control unit's 0x48134/0x48136 pair sets the processor's trap table
  // base: `int 0` (trap 12) then goes through the table at 0x800.
  GuestMachine m;
  ASSERT_TRUE(m.load("start:\n"
                     "    li      %r0, 0x1800\n"
                     "    ld.w    %sp, %r0\n"
                     "    li      %r0, handler\n"
                     "    li      %r1, 0x830\n"  // 0x800 + 4 x 12
                     "    ld.w    [%r1], %r0\n"
                     "    li      %r1, 0x48134\n"
                     "    li      %r2, 0x800\n"
                     "    ld.h    [%r1], %r2\n"
                     "    li      %r1, 0x48136\n"
                     "    li      %r2, 0\n"
                     "    ld.h    [%r1], %r2\n"
                     "    int     0\n"
                     "idle:\n    halt\n    jp      idle\n"
                     "handler:\n"
                     "    li      %r1, 0x100\n"
                     "    li      %r2, 0x77\n"
                     "    ld.w    [%r1], %r2\n"
                     "    reti\n"));
  m.run();
  EXPECT_EQ(m.cpu().ttbr, 0x800u);
  EXPECT_EQ(m.iram32(0x100), 0x77u);
}

}  // namespace

}  // namespace tavik
