/* The save block across runs: prints what it finds, then saves the count of
   runs (and a line of text) for the next one. */
#include <stdio.h>
#include <string.h>
#include <tavik.h>

struct state {
  uint32_t runs;
  char note[40];
};

int main(void) {
  struct state s;
  const int n = tavik_save_read(&s, sizeof s);
  if (n == (int)sizeof s) {
    printf("found runs %u: %s\n", (unsigned)s.runs, s.note);
  } else {
    printf("found none (%d)\n", n);
    memset(&s, 0, sizeof s);
  }
  s.runs++;
  snprintf(s.note, sizeof s.note, "written by run %u", (unsigned)s.runs);
  static uint8_t big[TAVIK_SAVE_MAX + 1];
  printf("too big %d\n", tavik_save_write(big, sizeof big));
  printf("write %d at 0x%X\n", tavik_save_write(&s, sizeof s), (unsigned)tavik_save_address());
  return 0;
}
