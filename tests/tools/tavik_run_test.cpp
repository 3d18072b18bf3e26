// tavik-run driving the built core through dlopen, as users run it from scripts.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/command.h"
#include "tests/support/flash_program.h"
#include "tests/support/image_builder.h"
#include "tools/as/assembler.h"
#include "tools/run/input_script.h"

namespace tavik {

namespace {

std::string tavik_run() { return shell_quote(build_path("tavik-run")); }

TEST(TavikRun, RunsAnImageAndPrintsItsSummary) {
  TempDir dir;
  const std::string image = dir.file("loop.pfi");
  write_file(image, ImageBuilder::looping().build());
  const CommandResult r = run_command(tavik_run() + " --frames 120 " + shell_quote(image));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // At 60 frames a second, 120 frames are 2.000 s of emulated time. Wall time and speed differ
  // from run to run, so they are matched only by their form.
  EXPECT_TRUE(std::regex_search(
      r.output, std::regex("tavik-run: 120 frames, 2\\.000 s emulated, [0-9.]+ s wall, [0-9.]+x real time\n")))
      << r.output;
}

TEST(TavikRun, QuietPrintsNothingForAGoodImageAndStillTheCoresReasonForABadOne) {
  TempDir dir;
  write_file(dir.file("loop.pfi"), ImageBuilder::looping().build());
  const CommandResult good = run_command(tavik_run() + " --quiet --frames 5 " + shell_quote(dir.file("loop.pfi")));
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.output, "");
  write_text(dir.file("junk.pfi"), "this is not an image at all, not even close");
  // No --frames is needed here, as the image is refused before a frame is run. The reason comes
  // from the core itself, so --quiet must silence only tavik-run's own summary.
  const CommandResult bad = run_command(tavik_run() + " --quiet " + shell_quote(dir.file("junk.pfi")));
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.output.find("tavik_libretro: PFI header parse failed: pfi_blob: invalid PFI signature"),
            std::string::npos)
      << bad.output;
}

TEST(TavikRun, WritesScreenshotWavAndSave) {
  TempDir dir;
  const std::string image = dir.file("loop.pfi");
  write_file(image, ImageBuilder::looping().build());
  const CommandResult r = run_command(tavik_run() + " --quiet --frames 3 --scale 2 --screenshot " +
                                      shell_quote(dir.file("shot.png")) + " --wav " +
                                      shell_quote(dir.file("out.wav")) + " --save " +
                                      shell_quote(dir.file("game.srm")) + " " + shell_quote(image));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto png = read_file(dir.file("shot.png"));
  // The size reads below go up to byte 23, so a shorter file has to end the test here.
  ASSERT_GT(png.size(), 24u);
  // Byte 0 of a PNG's signature is 0x89; the letters follow in bytes 1 to 3.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // PNG stores numbers high byte first. The top byte is widened to unsigned before the shift,
  // since 0x80 or more shifted by 24 does not fit in an int. Width and height lie at 16 and 20,
  // after the 8-byte signature and the length and type of the first chunk.
  auto be32 = [&](size_t o) { return uint32_t{png[o]} << 24 | png[o + 1] << 16 | png[o + 2] << 8 | png[o + 3]; };
  EXPECT_EQ(be32(16), 256u);  // width 128 x 2
  EXPECT_EQ(be32(20), 176u);  // height 88 x 2
  const auto wav = read_file(dir.file("out.wav"));
  // 44 bytes of header and 1600 frames of 4 bytes make 6444. A video frame is 533 1/3 audio frames
  // long, so three of them come out at exactly 1600.
  ASSERT_EQ(wav.size(), 44u + 1600u * 4);  // 533 + 533 + 534 stereo frames of 16-bit samples
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
  const auto save = read_file(dir.file("game.srm"));
  EXPECT_EQ(save.size(), 40u + 0x80000u);
}

TEST(TavikRun, BadInputGivesOneLineAndNonZeroExit) {
  TempDir dir;
  // The signature is read as a little-endian word, so the letters "this" (74 68 69 73) appear in
  // the expected message as 0x73696874.
  write_text(dir.file("junk.pfi"), "this is not an image at all, not even close");
  write_text(dir.file("bad.input"), "0 up\n10 jump\n");
  write_file(dir.file("ok.pfi"), ImageBuilder::looping().build());
  write_file(dir.file("empty.pfi"), {});
  struct Case {
    const char* what;
    std::string args;
    std::string expected;  // regular expression the output must contain
  };
  // The paths lie in a temporary folder, so .* stands for the part that varies, and literal
  // parentheses are escaped. /dev/zero never ends: those two rows finish only because reading
  // stops at a size limit.
  const Case cases[] = {
      {"missing image", shell_quote(dir.file("nope.pfi")),
       "tavik-run: cannot read image '.*nope.pfi': No such file or directory"},
      {"refused image", shell_quote(dir.file("junk.pfi")),
       "tavik_libretro: PFI header parse failed: pfi_blob: invalid PFI signature \\(got 0x73696874\\)\n"
       "tavik-run: the core refused the image '.*junk.pfi'"},
      {"missing core", "--core " + shell_quote(dir.file("none.so")) + " " + shell_quote(dir.file("ok.pfi")),
       "tavik-run: cannot load core '.*none.so': "},
      {"bad input script", "--input " + shell_quote(dir.file("bad.input")) + " " + shell_quote(dir.file("ok.pfi")),
       "tavik-run: input script '.*bad.input' line 2: unknown button 'jump'"},
      {"unknown option key", "--option nope=1 " + shell_quote(dir.file("ok.pfi")),
       "tavik-run: the core has no option 'nope' \\(it has: tavik_swap_ab tavik_tick_burst\\)"},
      {"no image", "", "tavik-run: no image given"},
      {"empty image", shell_quote(dir.file("empty.pfi")), "tavik-run: cannot run image '.*empty.pfi': the file is empty"},
      {"folder as image", shell_quote(dir.path), "tavik-run: cannot read image '.*': is a directory, not a file"},
      {"endless image", "/dev/zero", "tavik-run: cannot read image '/dev/zero': is larger than 64 MiB, more than this can be"},
      {"endless input script", "--input /dev/zero " + shell_quote(dir.file("ok.pfi")),
       "tavik-run: cannot read input script '/dev/zero': is larger than 16 MiB, more than this can be"},
      {"folder as save", "--save " + shell_quote(dir.path) + " " + shell_quote(dir.file("ok.pfi")),
       "tavik-run: cannot write '.*': is a directory"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run_command(tavik_run() + " " + c.args);
    EXPECT_NE(r.exit_code, 0) << c.what;
    // A crash is reported as -1, which the check for a non-zero code alone would accept as a
    // proper refusal.
    EXPECT_NE(r.exit_code, -1) << c.what << ": crashed\n" << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex(c.expected))) << c.what << ":\n" << r.output;
  }
}

TEST(TavikRun, ScreenshotsAtChosenFramesAndEveryNth) {
  TempDir dir;
  const std::string image = dir.file("demo.pfi");
  write_file(image, read_file(build_path("samples/demo.pfi")));
  // A step holds until the next one, so this single line keeps right pressed for the whole run and
  // makes the first and last pictures differ.
  write_text(dir.file("right.input"), "0 right\n");  // the demo's sprite moves
  // One run takes pictures in all three ways: at a given frame, at the end with no number, and at
  // every third frame, whose number is put behind the prefix with six digits.
  const CommandResult r = run_command(
      tavik_run() + " --quiet --frames 7 --input " + shell_quote(dir.file("right.input")) + " --screenshot 1:" + shell_quote(dir.file("first.png")) +
      " --screenshot 7:" + shell_quote(dir.file("seventh.png")) + " --screenshot " + shell_quote(dir.file("last.png")) +
      " --screenshot-every 3 " + shell_quote(dir.file("every-")) + " " + shell_quote(image));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* name : {"first.png", "seventh.png", "last.png", "every-000003.png", "every-000006.png"}) {
    const auto png = read_file(dir.file(name));
    ASSERT_GT(png.size(), 8u) << name;
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG") << name;
  }
  // Frame 7 is no multiple of 3, so there is no such file; read_file gives an empty result for a
  // missing one.
  EXPECT_TRUE(read_file(dir.file("every-000007.png")).empty());
  // The plain form is still the last frame; the first picture is another.
  EXPECT_EQ(read_file(dir.file("seventh.png")), read_file(dir.file("last.png")));
  EXPECT_NE(read_file(dir.file("first.png")), read_file(dir.file("last.png")));

  const CommandResult late = run_command(tavik_run() + " --frames 5 --screenshot 6:" +
                                         shell_quote(dir.file("x.png")) + " " + shell_quote(image));
  // Frames are counted from 1, so 6 can never come in a run of 5. This mistake on the command line
  // exits with 2, apart from 1 for an image that is refused and 3 for a fault.
  EXPECT_EQ(late.exit_code, 2);
  EXPECT_NE(late.output.find("is past the last frame (5)"), std::string::npos) << late.output;
}

TEST(TavikRun, ExitsWithThreeWhenTheProcessorFaulted) {
  TempDir dir;
  const std::string image = dir.file("fault.pfi");
  // Register 1 is loaded before the bad instruction so that the report has a known value to show:
  // R 1=00000007.
  const tavik_as::Program p = tavik_as::assemble_image(
      "start:\n"
      "    ld.w    %r1, 7\n"
      "    .half   0xE000\n");  // an undefined instruction
  ASSERT_TRUE(p.ok());
  write_file(image, tavik_as::make_pfi(p));
  const CommandResult r = run_command(tavik_run() + " --frames 3 " + shell_quote(image));
  EXPECT_EQ(r.exit_code, 3);
  // The report still reaches standard error as the core wrote it, and the summary follows.
  EXPECT_NE(r.output.find("--- FAULT [undef] at 0xC00006"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("R 1=00000007"), std::string::npos) << r.output;
  // The fault does not cut the run short: all 3 frames are still counted.
  EXPECT_NE(r.output.find("tavik-run: 3 frames"), std::string::npos) << r.output;
  // Asked to leave standard error alone, it reports the run as it went.
  const CommandResult plain = run_command(tavik_run() + " --no-fault-status --frames 3 " + shell_quote(image));
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_NE(plain.output.find("--- FAULT [undef] at 0xC00006"), std::string::npos) << plain.output;

  // The counter-check: an image without a fault at the same path exits with 0, so the 3 above came
  // from the fault.
  write_file(image, ImageBuilder::looping().build());
  EXPECT_EQ(run_command(tavik_run() + " --quiet --frames 3 " + shell_quote(image)).exit_code, 0);
}

TEST(InputScript, ParsesStepsAndReportsLines) {
  InputScript s;
  std::string error;
  // The script mixes the accepted forms: a colon after the frame or none, names in any case joined
  // by +, blank lines, comments on their own or behind a step, and both "none" and "-" for
  // releasing all.
  ASSERT_TRUE(parse_input_script("# demo\n0 none\n60: Right+A\n\n90 -   # release\n", s, error)) << error;
  EXPECT_EQ(s.buttons_at(0), 0);
  // Frames 59 and 89 are the last ones before a step, so they still have the buttons of the step
  // before.
  EXPECT_EQ(s.buttons_at(59), 0);
  EXPECT_EQ(s.buttons_at(60), (1 << 7) | (1 << 8));  // RIGHT and A joypad ids
  EXPECT_EQ(s.buttons_at(89), (1 << 7) | (1 << 8));
  // The last step stays in force however far the run goes on.
  EXPECT_EQ(s.buttons_at(1000), 0);
  struct Bad {
    std::string text;
    std::string error;
  };
  // Blank lines count towards the line number, as the "fly" row shows. The largest frame is 2^64 -
  // 1. The last text is built with its length, 15, because a plain literal would end at its zero
  // byte; its J comes back as j since names are put in lower case before they are looked up.
  const Bad bad[] = {
      {"x up\n", "line 1: expected a frame number at the start, not 'x'"},
      {"10 up\n5 down\n", "line 2: frame 5 comes before frame 10"},
      {"0 up\n\n3 fly\n", "line 3: unknown button 'fly' (use up down left right a b start select, or none)"},
      {"7\n", "line 1: no buttons given (write 'none' to release all)"},
      {"99999999999999999999999 up\n",
       "line 1: frame number 99999999999999999999999 is too large (at most 18446744073709551615)"},
      // Bytes that are no text are shown escaped, never raw.
      {std::string("0 up\n1 u\0p\x1b[2J\n", 15), "line 2: unknown button 'u\\x00p\\x1b[2j' (use up down left right a b start select, or none)"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(parse_input_script(b.text, s, error)) << b.text;
    // The whole message is compared, so a change of its wording has to be made here too.
    EXPECT_EQ(error, b.error) << b.text;
  }
}

TEST(CoreLibrary, ExportsExactlyTheLibretroEntryPoints) {
  // nm lists the symbols the library exports, awk keeps the names and sort gives them a fixed
  // order, so one symbol too many fails the test as surely as a missing one.
  const CommandResult r =
      run_command("nm -D --defined-only " + shell_quote(build_path("tavik_libretro.so")) + " | awk '{print $3}' | sort");
  // A pipeline's status is that of its last command, sort. If nm fails, it shows in the comparison
  // of the output below.
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output,
            "retro_api_version\nretro_cheat_reset\nretro_cheat_set\nretro_deinit\nretro_get_memory_data\n"
            "retro_get_memory_size\nretro_get_region\nretro_get_system_av_info\nretro_get_system_info\n"
            "retro_init\nretro_load_game\nretro_load_game_special\nretro_reset\nretro_run\nretro_serialize\n"
            "retro_serialize_size\nretro_set_audio_sample\nretro_set_audio_sample_batch\n"
            "retro_set_controller_port_device\nretro_set_environment\nretro_set_input_poll\n"
            "retro_set_input_state\nretro_set_video_refresh\nretro_unload_game\nretro_unserialize\n");
}

}  // namespace

namespace {

TEST(TavikRun, FlashWritesPersistThroughTheSaveFile) {
  TempDir dir;
  const tavik_as::Program p = tavik_as::assemble_image(boot_counter_program());
  ASSERT_TRUE(p.ok()) << p.error_text();
  write_file(dir.file("counter.pfi"), tavik_as::make_pfi(p));
  // The same command is run each time. The image file stays as it is, so only the save can carry
  // the count from one run to the next.
  const std::string cmd = tavik_run() + " --quiet --frames 2 --save " + shell_quote(dir.file("counter.srm")) + " " +
                          shell_quote(dir.file("counter.pfi"));
  // The first round starts with no save file and each later one with what the round before wrote.
  // A failed round would upset the counts after it, so the ASSERTs end the test there.
  for (uint16_t boot = 1; boot <= 3; ++boot) {
    const CommandResult r = run_command(cmd);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto save = read_file(dir.file("counter.srm"));
    ASSERT_EQ(save.size(), 40u + 0x80000u);
    // The counter lies 0x10000 into the flash, behind the 40 header bytes, low byte first: after
    // the third run the two bytes are 03 00.
    EXPECT_EQ(save[40 + 0x10000] | save[40 + 0x10001] << 8, boot) << "after run " << boot;
  }
}

}  // namespace

}  // namespace tavik
