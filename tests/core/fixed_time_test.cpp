// TAVIK_FIXED_TIME: the clock timer reads a pinned time instead of the host's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "peripherals/calendar.h"
#include "core/libretro_core.h"
#include "core/fixed_time.h"
#include "tests/support/image_builder.h"
#include "tests/support/recording_frontend.h"

namespace tavik {

namespace {

// Sets an environment variable for one test and restores the old value.
struct ScopedEnv {
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string before set() runs, since changing the environment can invalidate the
    // pointer from getenv. had_ tells an unset variable from an empty one.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    set(value);
  }
  ~ScopedEnv() { set(had_ ? old_.c_str() : nullptr); }
  void set(const char* value) {
#ifdef _WIN32
    // An empty value removes the variable here, so null and "" have the same effect on Windows.
    _putenv_s(name_, value ? value : "");
#else
    if (value) setenv(name_, value, 1);
    else unsetenv(name_);
#endif
  }
  const char* name_;
  std::string old_;
  bool had_ = false;
};

struct FixedTimeLoad : ::testing::Test {
  RecordingFrontend fe;
  void TearDown() override { fe.disconnect(); }
  uint64_t clock_seconds_after_load() {
    fe.connect();
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a non-void function
    // cannot do.
    EXPECT_TRUE(fe.load(ImageBuilder::looping().build()));
    return fe.core.machine.periph->clock_timer.clock_seconds();
  }
};

TEST_F(FixedTimeLoad, PinnedTimeReplacesTheHostsAndStandsStill) {
  ScopedEnv env(kFixedTimeVariable, "2024-02-29T23:59:58");
  const uint64_t seconds = clock_seconds_after_load();
  const uint64_t expected = calendar::seconds_since_2000(*calendar::parse("2024-02-29T23:59:58"));
  EXPECT_EQ(seconds, expected);
  // 120 frames of 400000 cycles at 24 MHz are two seconds, enough to carry a running clock from
  // 23:59:58 past midnight into March.
  fe.run(120);
  EXPECT_EQ(fe.core.machine.periph->clock_timer.clock_seconds(), expected);
}

TEST_F(FixedTimeLoad, InvalidValueIsReportedOnceAndTheHostsTimeUsed) {
  ScopedEnv env(kFixedTimeVariable, "tomorrow");
  ::testing::internal::CaptureStderr();
  const uint64_t seconds = clock_seconds_after_load();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "tavik_libretro: ignoring TAVIK_FIXED_TIME='tomorrow': expected YYYY-MM-DDTHH:MM:SS (years 2000-2099)\n";
  const size_t at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err;
  // The search resumes after the first report. If that was missing, npos + line.size() wraps to
  // line.size() - 1, still a valid argument to find.
  EXPECT_EQ(err.find("TAVIK_FIXED_TIME", at + line.size()), std::string::npos) << "reported more than once:\n" << err;
  ClockTimer host;  // no callable: the host's local time
  // The two clock readings happen at different moments, hence the tolerance of five seconds.
  EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(host.host_seconds()), 5.0);
}

}  // namespace

}  // namespace tavik
