// The handheld's numbers as a frontend sees them: the screen, the frame rate,
// the sound's sample rate, the processor's clock, the buttons. The machine,
// the libretro adapter, the tools and the web player (through the glue's
// web_machine(), see web/glue.cpp) all read them from here. No includes, so
// anything may include it.
#pragma once

#include <cstdint>

namespace tavik {

constexpr unsigned kScreenWidth = 128;
constexpr unsigned kScreenHeight = 88;
constexpr double kFramesPerSecond = 60.0;
constexpr double kAudioRate = 32000.0;
constexpr double kSamplesPerFrame = 533.3333333333334;  // 32000 / 60
constexpr unsigned kAudioCap = 4096;                    // stereo frames per frame at most
constexpr uint32_t kDefaultCpuHz = 24000000;
constexpr uint64_t kDefaultTickBurst = 4000;
constexpr uint64_t kMinTickBurst = 500;
// The largest tick burst the machine uses: four frames of the nominal clock
// (services then come at least every 16 frames). Past a frame the timers'
// interrupts already arrive whole frames late; larger values mean nothing
// more to a program and only bring the schedule's sums near overflow.
constexpr uint64_t kMaxTickBurst = 4 * kDefaultCpuHz / 60;

// The handheld's buttons as a bit mask. The low six bits are the K6 key lines
// in order, the top two the K5 lines of SELECT and START.
enum Button : uint8_t {
  kButtonRight = 1u << 0,
  kButtonLeft = 1u << 1,
  kButtonDown = 1u << 2,
  kButtonUp = 1u << 3,
  kButtonB = 1u << 4,
  kButtonA = 1u << 5,
  kButtonSelect = 1u << 6,
  kButtonStart = 1u << 7,
};

}  // namespace tavik
