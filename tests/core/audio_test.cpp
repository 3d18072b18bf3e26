// Sound through the frame loop: PWM duty blocks moved by DMA channel 1, the
// block-end interrupt chaining blocks, and the audio the frontend receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/machine_fixture.h"

namespace tavik {

namespace {

std::string halves(const std::vector<int>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) s += (i % 12 == 0 ? "\n    .half   " : ", ") + std::to_string(values[i]);
  return s + "\n";
}

// Sets timer 1's compare A (the silence duty) to 750 and plays `block` once
// through DMA channel 1. With `chain`, the block-end interrupt (source 7,
// vector 23) restarts the same block, so blocks follow each other without a gap.
std::string player(const std::vector<int>& block, bool chain) {
  std::string s =
      "start:\n"
      "    li      %r0, 0x1800\n"
      "    ld.w    %sp, %r0\n"
      "    li      %r0, block_end\n"
      "    li      %r1, 0x45C\n"  // 0x400 + 4 x 23
      "    ld.w    [%r1], %r0\n"
      "    li      %r1, 0x48188\n"
      "    li      %r2, 750\n"
      "    ld.h    [%r1], %r2\n";
  if (chain)
    s += "    li      %r1, 0x40271\n    li      %r2, 2\n    ld.b    [%r1], %r2\n"  // enable source 7
         "    ld.w    %r3, 0x10\n    ld.w    %psr, %r3\n";
  s += "    call    play\n"
       "idle:\n    halt\n    jp      idle\n"
       "play:\n"
       "    li      %r1, 0x4823C\n    li      %r2, 0\n    ld.h    [%r1], %r2\n"  // channel 1 off
       "    li      %r1, 0x48230\n    li      %r2, " + std::to_string(block.size()) + "\n    ld.h    [%r1], %r2\n"
       "    li      %r2, samples\n"
       "    li      %r1, 0x48234\n    ld.h    [%r1], %r2\n"
       "    srl     %r2, 8\n    srl     %r2, 8\n"
       "    li      %r1, 0x48236\n    ld.h    [%r1], %r2\n"
       "    li      %r1, 0x4823C\n    li      %r2, 1\n    ld.h    [%r1], %r2\n"  // on: the block starts
       "    ret\n"
       "block_end:\n"
       "    pushn   %r2\n"
       "    li      %r1, 0x40281\n    li      %r2, 0\n    ld.b    [%r1], %r2\n"  // clear the flag (write mode 0 stores)
       "    call    play\n"
       "    popn    %r2\n"
       "    reti\n"
       "    .align  2\n"
       "samples:" + halves(block);
  return s;
}

TEST(Audio, BlockSamplesAppearInTheNextBatchConverted) {
  GuestMachine m;
  ASSERT_TRUE(m.load(player({750, 1125, 375, 0, 0x8000, 1000, 500}, false)));
  m.run();
  const std::vector<int16_t>& a = m.frontend.audio;
  ASSERT_EQ(a.size(), 2u * 533u);
  const int16_t expected[] = {0, 32767, -32768, -32768, -32768, 21845, -21845};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(a[2 * i], expected[i]) << i;
    EXPECT_EQ(a[2 * i + 1], expected[i]) << i;  // the same sample on both channels
  }
  for (size_t i = 14; i < a.size(); ++i) ASSERT_EQ(a[i], 0) << "silence after the block";
}

TEST(Audio, ChainedBlocksPlayWithoutAGap) {
  std::vector<int> block;
  for (int i = 0; i < 320; ++i) block.push_back(i % 40 < 20 ? 1000 : 500);  // a 100 Hz square wave
  GuestMachine m;
  ASSERT_TRUE(m.load(player(block, true)));
  m.run(30);
  // After the first frame every batch is full of the tune: no silent sample.
  for (int f = 0; f < 5; ++f) {
    m.run();
    ASSERT_EQ(m.frontend.audio.size() % 2, 0u);
    for (int16_t s : m.frontend.audio) ASSERT_NE(s, 0) << "frame " << f;
  }
  EXPECT_FALSE(m.cpu().faulted);
  // Blocks were scheduled back to back: 36 frames of 533.3 samples.
  EXPECT_LE(m.periph().sound.queued(), 640u);
}

TEST(Audio, WithoutAnAudioCallbackTheRingFillsAndStops) {
  std::vector<int> block(1000, 1000);
  GuestMachine m;
  m.frontend.audio_present = false;
  ASSERT_TRUE(m.load(player(block, true)));
  m.run(20);
  EXPECT_EQ(m.periph().sound.queued(), 4095u);
  EXPECT_TRUE(m.frontend.audio_batches.empty());
}

TEST(Audio, AQueueLongerThanAFrameIsTakenAFrameAtATime) {
  std::vector<int> block(1500, 1000);
  GuestMachine m;
  ASSERT_TRUE(m.load(player(block, false)));
  m.run();
  EXPECT_EQ(m.frontend.audio_batches.back(), 533u);
  EXPECT_EQ(m.periph().sound.queued(), 1500u - 533u);
  m.run(2);
  EXPECT_EQ(m.periph().sound.queued(), 1500u - 533u - 533u - 434u);  // the third frame took 434 of 534
  EXPECT_EQ(m.frontend.audio[2 * 433], 21845);
  EXPECT_EQ(m.frontend.audio[2 * 434], 0);
}

}  // namespace

namespace {

TEST(Audio, ABlockLongerThanTheRingIsPlayedWhole) {
  // 16000 duty values of an 800 Hz square wave in one block: half a second of
  // tone, every sample in order, then silence.
  std::vector<int> block;
  for (int i = 0; i < 16000; ++i) block.push_back(i % 40 < 20 ? 1000 : 500);
  GuestMachine m;
  ASSERT_TRUE(m.load(player(block, false)));
  std::vector<int16_t> mono;
  for (int f = 0; f < 45; ++f) {
    m.run();
    for (size_t i = 0; i < m.frontend.audio.size(); i += 2) mono.push_back(m.frontend.audio[i]);
  }
  size_t first = 0;
  while (first < mono.size() && mono[first] == 0) ++first;
  ASSERT_LT(first, 534u);  // the block starts in the first frame
  size_t tone = 0;
  while (first + tone < mono.size() && mono[first + tone] != 0) ++tone;
  EXPECT_EQ(tone, 16000u);  // 0.5 s at 32000 Hz
  for (size_t i = 0; i < 16000 && first + i < mono.size(); ++i)
    ASSERT_EQ(mono[first + i], i % 40 < 20 ? 21845 : -21845) << i;
  for (size_t i = first + tone; i < mono.size(); ++i) ASSERT_EQ(mono[i], 0) << i;
  EXPECT_FALSE(m.cpu().faulted);
}

}  // namespace

}  // namespace tavik
