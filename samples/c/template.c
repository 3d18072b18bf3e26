/* template.c - a place to start in C: a box that the D-pad moves, a beep on A.
   Build and run:
       build/tavik-cc samples/c/template.c -o my.pfi
       scripts/run my.pfi --frames 300 --screenshot shot.png --scale 4
   tavik.h lists what the machine offers (docs/c.md, "The machine from C"). */
#include <tavik.h>

int main(void) {
  int x = 60, y = 40;  /* the box's top left corner */
  tavik_init();
  for (;;) {
    tavik_wait_frame();  /* once per 1/60 s; reads the keys */
    const unsigned keys = tavik_keys_held();
    if ((keys & TAVIK_RIGHT) && x < TAVIK_WIDTH - 8) x++;
    if ((keys & TAVIK_LEFT) && x > 0) x--;
    if ((keys & TAVIK_DOWN) && y < TAVIK_HEIGHT - 8) y++;
    if ((keys & TAVIK_UP) && y > 0) y--;
    if (tavik_keys_pressed() & TAVIK_A) tavik_beep(880, 100);

    tavik_clear(TAVIK_WHITE);
    tavik_text(8, 4, "Hello!", TAVIK_BLACK);
    tavik_fill_rect(x, y, 8, 8, TAVIK_LIGHT);
    tavik_rect(x, y, 8, 8, TAVIK_BLACK);
    tavik_present();
  }
}
