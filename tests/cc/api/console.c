/* The on-screen console: printf's lines on the LCD, the oldest scrolled away. */
#include <stdio.h>
#include <tavik.h>

int main(void) {
  tavik_console(true);
  for (int i = 1; i <= 12; ++i) printf("line %d\n", i);  /* 11 rows: line 1 scrolls off */
  printf("a long line that wraps at 21\n");
  fprintf(stderr, "err 7\n");
  return 0;
}
