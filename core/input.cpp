// Input: the joypad as the two active-low key bytes the guest reads from K5 and K6.
#include "core/core_front.h"

namespace {
constexpr uint8_t kK6Right = 1u << 0, kK6Left = 1u << 1, kK6Down = 1u << 2, kK6Up = 1u << 3;
constexpr uint8_t kK6ButtonB = 1u << 4, kK6ButtonA = 1u << 5;
constexpr uint8_t kK5Select = 1u << 3, kK5Start = 1u << 4;
}  // namespace

void CoreFront::sample_input() {
  // Both bytes start with every bit set, which means nothing is pressed, so without an input
  // callback the ports still receive 0xFF. With swap_ab off, Right and A held together give k6 =
  // 0xFF & ~0x01 & ~0x20 = 0xDE.
  uint8_t k5 = 0xFF, k6 = 0xFF;
  if (input_state_cb) {
    auto pressed = [this](unsigned id) { return input_state_cb(0, RETRO_DEVICE_JOYPAD, 0, id) != 0; };
    if (pressed(RETRO_DEVICE_ID_JOYPAD_RIGHT)) k6 &= ~kK6Right;
    if (pressed(RETRO_DEVICE_ID_JOYPAD_LEFT)) k6 &= ~kK6Left;
    if (pressed(RETRO_DEVICE_ID_JOYPAD_DOWN)) k6 &= ~kK6Down;
    if (pressed(RETRO_DEVICE_ID_JOYPAD_UP)) k6 &= ~kK6Up;
    // Swapping changes which frontend button is asked for, not the guest's bit: when on, the
    // frontend's A clears bit 4.
    if (pressed(swap_ab ? RETRO_DEVICE_ID_JOYPAD_A : RETRO_DEVICE_ID_JOYPAD_B)) k6 &= ~kK6ButtonB;
    if (pressed(swap_ab ? RETRO_DEVICE_ID_JOYPAD_B : RETRO_DEVICE_ID_JOYPAD_A)) k6 &= ~kK6ButtonA;
    if (pressed(RETRO_DEVICE_ID_JOYPAD_SELECT)) k5 &= ~kK5Select;
    if (pressed(RETRO_DEVICE_ID_JOYPAD_START)) k5 &= ~kK5Start;
  }
  periph->ports.set_k5_input(k5);
  periph->ports.set_k6_input(k6);
}
