/* A sound played three times (queued behind itself), is-playing while it
   plays and after, a stop, then a beep. tests/cc/api_test.cpp listens. */
#include <stdio.h>
#include <tavik.h>

/* 200 Hz square wave, 0.1 s: 3200 duty values around silence (750). */
static uint16_t wave[3200];

static void wait(int frames) {
  while (frames--) tavik_wait_frame();
}

int main(void) {
  tavik_init();
  for (int i = 0; i < 3200; ++i) wave[i] = (i / 80) % 2 ? 900 : 600;
  printf("empty %d\n", tavik_sound_play(wave, 0, 1));
  tavik_sound_play(wave, 3200, 3);     /* frames 0..17: 0.3 s */
  wait(9);
  const int mid = tavik_sound_playing();
  wait(30);                            /* silence to frame 39 */
  printf("playing %d then %d\n", mid, tavik_sound_playing());
  tavik_sound_play(wave, 3200, TAVIK_LOOP);  /* frames 39..: stopped at 69 */
  wait(30);
  tavik_sound_stop();
  wait(30);                            /* silence, frames 69..99 */
  printf("stopped %d\n", tavik_sound_playing());
  tavik_beep(1000, 250);               /* frames 99..114 */
  wait(30);
  printf("beep done %d\n", !tavik_sound_playing());
  return 0;
}
