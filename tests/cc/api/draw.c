/* Every drawing call of tavik.h once, hanging over each edge where it can;
   the picture is checked pixel by pixel by tests/cc/api_test.cpp, which
   draws the same scene by the rules each call states. */
#include <tavik.h>

/* 10 x 3, two bytes a plane row, mask first: row 0 all drawn black, row 1
   drawn light at the ends (x 0, 9) and left out between, row 2 dark at odd x
   and left out at even x. */
static const uint8_t masked[] = {
    0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03,  /* row 0: mask, high, low */
    0x01, 0x02, 0x00, 0x00, 0x01, 0x02,  /* row 1 */
    0xAA, 0x02, 0xAA, 0x02, 0x00, 0x00,  /* row 2 */
};
/* 3 x 2 without a mask: row 0 white, light, dark; row 1 black, white, black. */
static const uint8_t plain[] = {0x04, 0x02, 0x05, 0x05};

int main(void) {
  tavik_clear(TAVIK_LIGHT);
  tavik_fill_rect(-3, -2, 10, 6, TAVIK_BLACK);
  tavik_fill_rect(120, 84, 20, 20, TAVIK_DARK);
  tavik_rect(60, 10, 9, 5, TAVIK_BLACK);
  tavik_rect(-2, 70, 6, 30, TAVIK_WHITE);
  tavik_hline(10, 30, 3, TAVIK_DARK);
  tavik_vline(126, 20, 200, TAVIK_WHITE);
  tavik_line(20, 40, 29, 44, TAVIK_BLACK);
  tavik_line(100, -5, 90, 60, TAVIK_WHITE);
  tavik_pixel(127, 0, TAVIK_WHITE);
  tavik_pixel(128, 0, TAVIK_BLACK);
  tavik_pixel(-1, 5, TAVIK_BLACK);
  tavik_text(3, 50, "Az-09", TAVIK_BLACK);
  tavik_text(125, 60, "HI", TAVIK_DARK);
  tavik_number(40, 60, -305, TAVIK_WHITE);
  tavik_sprite(masked, 122, 40, 10, 3, true);
  tavik_sprite(masked, -4, 20, 10, 3, true);
  tavik_sprite(plain, 50, 86, 3, 2, false);
  tavik_sprite(plain, 70, -1, 3, 2, false);
  tavik_present();
  return 0;
}
