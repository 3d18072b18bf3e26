/* The heap ends below the stack: requests beyond it fail with NULL, memory
   handed out stays usable, and freed memory is handed out again. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void* volatile keep; /* a result only compared may be folded away by the compiler */

int main(void) {
  keep = malloc(1u << 30);
  printf("huge %s\n", keep ? "allocated" : "NULL");
  size_t got = 0;
  char* last = NULL;
  for (;;) {
    char* p = malloc(4096);
    if (!p) break;
    memset(p, 0x5A, 4096);
    *(char**)p = last;
    last = p;
    got += 4096;
  }
  volatile char probe[256]; /* the stack still works after the heap ran out */
  for (int i = 0; i < 256; ++i) probe[i] = (char)i;
  printf("heap ran out past 150 KiB: %d, stack ok: %d\n", got > 150u * 1024, probe[255] == (char)255);
  int intact = 1;
  while (last) {
    char* next = *(char**)last;
    for (int i = sizeof(char*); i < 4096; ++i) intact &= last[i] == 0x5A;
    free(last);
    last = next;
  }
  keep = malloc(100000);
  printf("intact %d again %s\n", intact, keep ? "allocated" : "NULL");
  return 0;
}
