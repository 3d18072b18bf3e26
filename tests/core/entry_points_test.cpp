// The libretro entry points: the adapter behind them driven in-process call for
// call, and the exported C functions themselves.
#include <gtest/gtest.h>
#include <libretro.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/libretro_core.h"
#include "tests/support/image_builder.h"
#include "tests/support/recording_frontend.h"

namespace tavik {

namespace {

// Most tests drive a core through a recording frontend, which supplies the callbacks and keeps
// what the core asked for, declared and presented; two call the exported C functions directly. The
// usual order is connect, load, run, then disconnect, and options or presence flags must be set on
// the frontend before connect if they are to count from the start. TearDown disconnects even when
// a test never connected the fixture's own frontend, so disconnect has to accept that.
struct EntryPoints : ::testing::Test {
  RecordingFrontend fe;
  void TearDown() override { fe.disconnect(); }
  bool load_looping() { return fe.load(ImageBuilder::looping().build()); }
  bool declared_options() const {
    for (unsigned c : fe.commands)
      if (c == RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2) return true;
    return false;
  }
};

// The test itself makes no init or load call first, so these answers must not depend on a loaded
// image.
TEST_F(EntryPoints, SystemAndAvInfo) {
  retro_system_info si;
  retro_get_system_info(&si);
  EXPECT_STREQ(si.library_name, "tavik-emu");
  EXPECT_STREQ(si.library_version, "0.3");
  EXPECT_STREQ(si.valid_extensions, "pfi");
  EXPECT_FALSE(si.need_fullpath);
  EXPECT_FALSE(si.block_extract);
  retro_system_av_info av;
  retro_get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_width, 128u);
  EXPECT_EQ(av.geometry.base_height, 88u);
  EXPECT_EQ(av.geometry.max_width, 128u);
  EXPECT_EQ(av.geometry.max_height, 88u);
  EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 128.0f / 88.0f);
  EXPECT_EQ(av.timing.fps, 60.0);
  EXPECT_EQ(av.timing.sample_rate, 32000.0);
  EXPECT_EQ(retro_api_version(), 1u);
  EXPECT_EQ(retro_get_region(), 0u);
  // Size 0 tells a frontend that there are no save states. The calls below pass a real buffer, so
  // they must be refused for that reason and not because of a null pointer.
  EXPECT_EQ(retro_serialize_size(), 0u);
  char buf[4];
  EXPECT_FALSE(retro_serialize(buf, sizeof buf));
  EXPECT_FALSE(retro_unserialize(buf, sizeof buf));
  EXPECT_FALSE(retro_load_game_special(0, nullptr, 0));
}

// The texts are compared literally, so rewording an option in the core means changing this test as
// well. The keys and value strings matter more than the wording, since frontends store them with
// the user's settings.
TEST_F(EntryPoints, DeclaresVersion2OptionsWithTheirExactTexts) {
  fe.connect();
  ASSERT_NE(fe.options_v2, nullptr);
  EXPECT_EQ(fe.options_v2->categories, nullptr);
  const retro_core_option_v2_definition* d = fe.options_v2->definitions;
  ASSERT_STREQ(d[0].key, "tavik_swap_ab");
  EXPECT_STREQ(d[0].desc, "Swap A/B Buttons");
  EXPECT_STREQ(d[0].default_value, "off");
  EXPECT_STREQ(d[0].info,
               "Swap the mapping between RetroArch's A/B buttons and the P/ECE A/B buttons.  Off (default): "
               "A=P/ECE A, B=P/ECE B (RetroArch standard).  On: A=P/ECE B, B=P/ECE A.");
  EXPECT_STREQ(d[0].values[1].label, "On (Swapped)");
  // A null value ends the list of choices, so this also proves that the option has exactly two.
  EXPECT_EQ(d[0].values[2].value, nullptr);
  ASSERT_STREQ(d[1].key, "tavik_tick_burst");
  EXPECT_STREQ(d[1].desc, "Timer Tick Granularity");
  EXPECT_STREQ(d[1].default_value, "4000");
  EXPECT_NE(std::strstr(d[1].info, "coarsely \xE2\x80\x94 set too large"), nullptr);  // em dash
  EXPECT_STREQ(d[1].values[2].label, "4000 (default, \xE2\x89\x88 real P/ECE)");
  EXPECT_STREQ(d[1].values[6].value, "16000");
  EXPECT_EQ(d[1].values[7].value, nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(d[i].desc_categorized, nullptr);
    EXPECT_EQ(d[i].info_categorized, nullptr);
    EXPECT_EQ(d[i].category_key, nullptr);
  }
  // A null key ends the definition array; a frontend walking it would read past the end without
  // one.
  EXPECT_EQ(d[2].key, nullptr);
  EXPECT_EQ(fe.pixel_format, static_cast<unsigned>(RETRO_PIXEL_FORMAT_RGB565));
}

TEST_F(EntryPoints, OlderFrontendsGetNoDefinitionsButAreStillAsked) {
  // Neither reported version reaches 2, so neither may receive the version 2 command. The
  // variables are still looked up, which lets a value set by other means take effect.
  for (int version : {1, -1}) {
    RecordingFrontend old;
    old.options_version = version;
    old.variables = {{"tavik_swap_ab", "on"}};
    old.connect();
    EXPECT_FALSE(std::count(old.commands.begin(), old.commands.end(),
                            unsigned{RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2}))
        << version;
    ASSERT_TRUE(old.load(ImageBuilder::looping().build()));
    // The full list is compared, so each key is queried exactly once, in this order, over connect
    // and load together.
    EXPECT_EQ(old.variable_queries, (std::vector<std::string>{"tavik_swap_ab", "tavik_tick_burst"}));
    EXPECT_TRUE(old.core.swap_ab);
    // The frontend has no value for this key, so the default applies.
    EXPECT_EQ(old.core.machine.tick_burst, 4000u);
    old.disconnect();
  }
}

// With no environment callback the core can neither declare options nor read them, and it must
// treat that as an ordinary case: the image loads and each run still presents a frame.
TEST_F(EntryPoints, WithoutAnEnvironmentLoadingStillWorks) {
  fe.environment_present = false;
  fe.connect();
  ASSERT_TRUE(load_looping());
  EXPECT_FALSE(fe.descriptors_set);
  EXPECT_TRUE(fe.commands.empty());
  fe.run(2);
  EXPECT_EQ(fe.frames_presented, 2u);
}

TEST_F(EntryPoints, OptionValues) {
  struct Case {
    const char* swap;
    const char* burst;
    bool swap_ab;
    uint64_t tick_burst;
  };
  // The swap value is case-sensitive, so "On" counts as off. For the burst, 500 is accepted while
  // 499 and text without digits fall back to 4000; digits followed by other text are used up to
  // that text, so "6000x" gives 6000.
  const Case cases[] = {
      {"on", "500", true, 500},       {"On", "100000", false, 100000},
      {"off", "499", false, 4000},    {"on", "abc", true, 4000},
      {"on", "6000x", true, 6000},    {nullptr, nullptr, false, 4000},
      // Past any sensible granularity: the largest the machine takes.
      {"off", "18446744073709551000", false, kMaxTickBurst},
      {"off", "99999999999999999999999", false, kMaxTickBurst},
      {"off", "1600001", false, kMaxTickBurst},
  };
  for (const Case& c : cases) {
    // A new frontend for each case keeps one case's options and core from leaking into the next.
    RecordingFrontend f;
    // A null entry leaves the key unset, which differs from setting it to an unknown value.
    if (c.swap) f.variables["tavik_swap_ab"] = c.swap;
    if (c.burst) f.variables["tavik_tick_burst"] = c.burst;
    f.connect();
    ASSERT_TRUE(f.load(ImageBuilder::looping().build()));
    EXPECT_EQ(f.core.swap_ab, c.swap_ab) << (c.swap ? c.swap : "(none)");
    EXPECT_EQ(f.core.machine.tick_burst, c.tick_burst) << (c.burst ? c.burst : "(none)");
    f.disconnect();
  }
}

// The core rereads its options only when the frontend reports a change. The middle run shows that
// altering the stored value alone has no effect, and the last that the new value is in use once a
// flagged frame has run.
TEST_F(EntryPoints, ChangedOptionsAreReadAtTheNextFrame) {
  fe.connect();
  ASSERT_TRUE(load_looping());
  fe.run();
  EXPECT_FALSE(fe.core.swap_ab);
  fe.variables["tavik_swap_ab"] = "on";
  fe.run();
  EXPECT_FALSE(fe.core.swap_ab);  // not reported as changed
  fe.variables_updated = true;
  fe.run();
  EXPECT_TRUE(fe.core.swap_ab);
}

// The failed load comes first on the same frontend, which also shows that a refused image does not
// prevent a later good one from loading.
TEST_F(EntryPoints, DescriptorsOnlyAfterASuccessfulLoad) {
  fe.connect();
  ImageBuilder bad;
  bad.signature = 0;
  // The refusal prints to stderr; capturing it keeps the test log readable, and the text is
  // dropped because RefusedImages checks it.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(fe.load(bad.build()));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fe.descriptors_set);
  ASSERT_TRUE(load_looping());
  // Stops the test on a wrong count, since the loop below indexes eight entries.
  ASSERT_EQ(fe.descriptors.size(), 8u);
  const char* names[] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right",
                         "A Button", "B Button",   "Start",      "Select"};
  const unsigned ids[] = {RETRO_DEVICE_ID_JOYPAD_UP,    RETRO_DEVICE_ID_JOYPAD_DOWN,
                          RETRO_DEVICE_ID_JOYPAD_LEFT,  RETRO_DEVICE_ID_JOYPAD_RIGHT,
                          RETRO_DEVICE_ID_JOYPAD_A,     RETRO_DEVICE_ID_JOYPAD_B,
                          RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_SELECT};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_STREQ(fe.descriptors[i].description, names[i]);
    EXPECT_EQ(fe.descriptors[i].id, ids[i]);
    EXPECT_EQ(fe.descriptors[i].port, 0u);
    EXPECT_EQ(fe.descriptors[i].device, static_cast<unsigned>(RETRO_DEVICE_JOYPAD));
    EXPECT_EQ(fe.descriptors[i].index, 0u);
  }
}

// Each bad image is refused at a different stage: too short for a header, a header with the wrong
// size field, and a valid header with no flash contents. The whole captured text is compared, so a
// second line would fail too.
TEST_F(EntryPoints, RefusedImagesPrintOneLine) {
  fe.connect();
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    std::string expected;
  };
  ImageBuilder bad_size = ImageBuilder::looping();
  bad_size.info_size = 40;
  ImageBuilder empty;  // header only
  const Case cases[] = {
      {"short", std::vector<uint8_t>(10, 0),
       "tavik_libretro: PFI header parse failed: pfi_blob: blob too short to read header (10 < 40)\n"},
      {"size", bad_size.build(),
       "tavik_libretro: PFI header parse failed: pfi_blob: SYSTEMINFO.size mismatch (expected 32, got 40)\n"},
      {"empty flash", empty.build(), "tavik_libretro: PFI load failed: pfi_load_blob: flash image is empty\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fe.load(c.image)) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.what;
  }
  testing::internal::CaptureStderr();
  // Value-initialised, so its data pointer is null and its size 0. Such a request is refused
  // without a message, just like a null pointer.
  retro_game_info none{};
  EXPECT_FALSE(fe.core.load_game(nullptr));
  EXPECT_FALSE(fe.core.load_game(&none));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Save memory exists only between load and unload; outside that span the pointer is null and the
// size 0. Other memory ids get the same answer even while a game is loaded.
TEST_F(EntryPoints, SaveMemoryApi) {
  fe.connect();
  EXPECT_EQ(fe.core.memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
  EXPECT_EQ(fe.core.memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
  ASSERT_TRUE(load_looping());
  EXPECT_NE(fe.core.memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
  // The size is 40 bytes more than the flash: 40 + 524288 = 524328 here.
  // DamagedSizesNeverEscapeAsExceptions shows the same 40 on top of a larger flash.
  EXPECT_EQ(fe.core.memory_size(RETRO_MEMORY_SAVE_RAM), 40u + 0x80000u);
  EXPECT_EQ(fe.core.memory_data(1), nullptr);
  EXPECT_EQ(fe.core.memory_size(1), 0u);
  fe.core.unload_game();
  EXPECT_EQ(fe.core.memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
  EXPECT_EQ(fe.core.memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
}

namespace exported {
// The exported setters take plain function pointers with no user data, so the callback has to
// count in a variable outside the test.
unsigned frames = 0;
void video(const void*, unsigned, unsigned, size_t) { ++frames; }
size_t audio(const int16_t*, size_t n) { return n; }
void poll() {}
int16_t input(unsigned, unsigned, unsigned, unsigned) { return 0; }
}  // namespace exported

// Nothing is passed from one exported call to the next, so they must all reach the same core.
// Callbacks are set before the load, as a frontend would do.
TEST(ExportedEntryPoints, ReachOneCoreFromLoadToUnload) {
  retro_set_environment(nullptr);
  retro_init();
  retro_set_video_refresh(&exported::video);
  retro_set_audio_sample_batch(&exported::audio);
  retro_set_input_poll(&exported::poll);
  retro_set_input_state(&exported::input);
  const std::vector<uint8_t> image = ImageBuilder::looping().build();
  retro_game_info game{};
  // game only points into image, so the vector must outlive the load call.
  game.data = image.data();
  game.size = image.size();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(retro_load_game(&game));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 40u + 0x80000u);
  EXPECT_NE(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
  retro_run();
  retro_reset();
  retro_run();
  // Two runs give two frames; the reset between them presents none itself.
  EXPECT_EQ(exported::frames, 2u);
  retro_unload_game();
  // Running after unload must be harmless, so the count stays at 2.
  retro_run();
  EXPECT_EQ(exported::frames, 2u);
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
  retro_deinit();
}

// The callbacks are connected but no image is loaded, so silence here comes from the missing
// machine and not from a missing callback.
TEST_F(EntryPoints, RunAndResetWithoutAMachineDoNothing) {
  fe.connect();
  fe.core.run();
  fe.core.reset();
  EXPECT_EQ(fe.frames_presented, 0u);
  EXPECT_TRUE(fe.audio_batches.empty());
}

// Sizes in the header are taken from the image and may be absurd. The load is expected to succeed
// with both memories cut to a maximum, 1 MiB of SRAM and 2 MiB of flash, instead of attempting
// allocations of up to 4 GiB.
TEST_F(EntryPoints, DamagedSizesNeverEscapeAsExceptions) {
  fe.connect();
  ImageBuilder b = ImageBuilder::looping();
  b.sram_base = 0;
  b.sram_limit = 0xFFFFFFFF;  // 4 GiB of "SRAM"
  b.pffs_end = 0xFFFFFFFF;    // and a flash far beyond the largest chip
  testing::internal::CaptureStderr();
  EXPECT_TRUE(fe.load(b.build()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fe.core.machine.bus->sram.size(), 0x100000u);
  EXPECT_EQ(fe.core.machine.bus->flash->size(), 0x200000u);
  EXPECT_EQ(fe.core.memory_size(RETRO_MEMORY_SAVE_RAM), 40u + 0x200000u);
  // Runs a frame to show that the machine works with the reduced sizes, not merely that it loads.
  fe.run();
}

}  // namespace

}  // namespace tavik
