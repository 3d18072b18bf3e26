// The core in the real RetroArch, headless: the picture a user would see, the
// flash persisting through RetroArch's save file, a core option read from
// RetroArch's options file, and the installed core named by its info file.
// RetroArch that cannot start fails these tests with its log; nothing is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/retroarch_session.h"
#include "tests/support/command.h"
#include "tests/support/flash_program.h"
#include "tools/as/assembler.h"

namespace tavik {

namespace {

constexpr unsigned kWidth = 128, kHeight = 88;

// Assembles one of the guest programs kept next to these tests with tavik-as.
std::string assemble(const TempDir& dir, const std::string& name) {
  const std::string image = dir.file(name + ".pfi");
  const CommandResult r = run_command(shell_quote(build_path("tavik-as")) + " " +
                                      shell_quote(source_path("tests/e2e/" + name + ".s")) + " -o " +
                                      shell_quote(image));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return image;
}

// Runs `image` and returns the grey levels of the last frame's screenshot;
// empty (with the test failed and RetroArch's log shown) when that did not work.
std::vector<int> picture_after(const RetroArchSetup& setup, const std::string& image, unsigned frames,
                               const std::string& shot_name) {
  const std::string shot = setup.dir + "/" + shot_name;
  const RetroArchRun run = run_retroarch(setup, image, frames, shot);
  if (!run.ok) {
    ADD_FAILURE() << "RetroArch failed\n" << run.report;
    return {};
  }
  RgbImage picture;
  const std::string error = picture.load_png(shot);
  if (!error.empty()) {
    ADD_FAILURE() << "no screenshot: " << error << "\n" << run.report;
    return {};
  }
  return sample_core_picture(picture);
}

TEST(RetroArch, ShowsThePictureTheGuestDrew) {
  TempDir dir;
  const std::string image = assemble(dir, "picture");
  RetroArchSetup setup(dir.path);
  const std::vector<int> got = picture_after(setup, image, 10, "picture.png");
  ASSERT_EQ(got.size(), kWidth * kHeight);
  // picture.s: the 8 x 8 block of LCD page p in rows 8b..8b+7 has grey level
  // (p + b) mod 4; the LCD shows RAM row 79 - x (mod 128), page = RAM row / 8.
  std::vector<int> expected(kWidth * kHeight);
  for (unsigned y = 0; y < kHeight; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) {
      const unsigned page = ((79 + 128 - x) % 128) / 8;
      expected[y * kWidth + x] = static_cast<int>((page + y / 8) % 4);
    }
  }
  EXPECT_TRUE(got == expected) << picture_differences(expected, got);
}

uint16_t halfword_at(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

TEST(RetroArch, FlashWritesSurviveInTheSaveFile) {
  TempDir dir;
  // A boot counter in flash at 0xC10000: every start reads it, erases its
  // sector and programs the count plus one.
  const tavik_as::Program program = tavik_as::assemble_image(boot_counter_program());
  ASSERT_TRUE(program.ok()) << program.error_text();
  const std::vector<uint8_t> image = tavik_as::make_pfi(program);
  write_file(dir.file("counter.pfi"), image);
  RetroArchSetup setup(dir.path);
  const std::string srm = setup.saves() + "/counter.srm";
  constexpr size_t kHeader = 40, kCounter = kHeader + 0x10000;

  for (uint16_t boot = 1; boot <= 2; ++boot) {
    SCOPED_TRACE("start " + std::to_string(boot));
    const RetroArchRun run = run_retroarch(setup, dir.file("counter.pfi"), 5);
    ASSERT_TRUE(run.ok) << run.report;
    const std::vector<uint8_t> save = read_file(srm);
    // The save file: the image's header, then the whole 512 KiB flash.
    ASSERT_EQ(save.size(), kHeader + 0x80000) << run.report;
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kHeader, save.begin()));
    EXPECT_EQ(halfword_at(save, kCounter), boot);
    EXPECT_EQ(halfword_at(save, kCounter + 2), 0xFFFF);  // the rest of the sector is erased
    // The program itself is untouched.
    EXPECT_TRUE(std::equal(image.begin() + kHeader, image.end(), save.begin() + kHeader));
  }
}

// tick_probe.s shows the number of timer interrupts it counted over 1/256 s as
// the number of black rows from the top, the rest white. Returns that number,
// or -1 when the picture is no such bar.
int bar_rows(const std::vector<int>& picture) {
  if (picture.size() != kWidth * kHeight) return -1;
  unsigned rows = 0;
  while (rows < kHeight && picture[rows * kWidth] == 3) ++rows;
  for (unsigned i = 0; i < kWidth * kHeight; ++i) {
    if (picture[i] != (i / kWidth < rows ? 3 : 0)) return -1;
  }
  return static_cast<int>(rows);
}

TEST(RetroArch, TickBurstFromItsCoreOptionsFileTakesEffect) {
  TempDir dir;
  const std::string image = assemble(dir, "tick_probe");
  // A timer interrupt is due every 192 cycles, so one arrives per service of
  // the peripherals: 93750 / burst of them in 1/256 s, give or take one.
  struct Case {
    const char* burst;
    int low, high;
  };
  const Case cases[] = {{"2000", 44, 49}, {"16000", 4, 7}};
  int rows[2] = {};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(std::string("tavik_tick_burst ") + cases[i].burst);
    RetroArchSetup setup(dir.path + "/" + cases[i].burst);
    setup.core_options = {{"tavik_swap_ab", "off"}, {"tavik_tick_burst", cases[i].burst}};
    const std::vector<int> picture = picture_after(setup, image, 10, "probe.png");
    rows[i] = bar_rows(picture);
    EXPECT_GE(rows[i], cases[i].low);
    EXPECT_LE(rows[i], cases[i].high);
  }
  EXPECT_GT(rows[0], 4 * rows[1]);
}

TEST(RetroArch, InstalledCoreIsNamedByItsInfoFile) {
  TempDir dir;
  const std::string prefix = dir.file("prefix");
  const CommandResult install = run_command(std::string(TAVIK_CMAKE_COMMAND) + " --install " +
                                            shell_quote(TAVIK_BUILD_DIR) + " --prefix " + shell_quote(prefix));
  ASSERT_EQ(install.exit_code, 0) << install.output;
  const std::string lib = prefix + "/lib/libretro";
  ASSERT_TRUE(std::filesystem::exists(lib + "/tavik_libretro.so")) << install.output;
  ASSERT_TRUE(std::filesystem::exists(lib + "/tavik_libretro.info")) << install.output;
  EXPECT_EQ(read_file(lib + "/tavik_libretro.info"), read_file(source_path("tavik_libretro.info")));

  const std::string image = assemble(dir, "picture");
  RetroArchSetup setup(dir.file("retroarch"));
  setup.core = lib + "/tavik_libretro.so";
  setup.core_directory = lib;
  setup.info_directory = lib;
  const RetroArchRun run = run_retroarch(setup, image, 2);
  ASSERT_TRUE(run.ok) << run.report;
  // RetroArch records the content with the core's display name from the info
  // file (without it, it would fall back to the library name "tavik-emu").
  const std::vector<uint8_t> history = read_file(setup.content_history());
  const std::string text(history.begin(), history.end());
  EXPECT_NE(text.find("\"core_name\": \"P/ECE (tavik-emu)\""), std::string::npos) << text << run.report;
  EXPECT_NE(text.find("\"core_path\": \"" + setup.core + "\""), std::string::npos) << text;
}

}  // namespace

}  // namespace tavik
