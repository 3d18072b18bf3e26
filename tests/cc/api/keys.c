/* Each frame's keys (held | pressed << 8 | released << 16) logged in internal
   RAM at 0xE00 for tests/cc/api_test.cpp, which drives the buttons. */
#include <tavik.h>

#define LOG ((volatile uint32_t*)0xE00)

int main(void) {
  tavik_init();
  for (int f = 0; f < 100; ++f) {
    tavik_wait_frame();
    LOG[f] = tavik_keys_held() | tavik_keys_pressed() << 8 | tavik_keys_released() << 16;
  }
  return 0;
}
