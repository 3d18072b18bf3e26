/* C calls a routine of our assembly (calls_assembly.s), which calls C back. */
#include <stdio.h>
int mix3(int a, int b, int c);   /* in assembly: (a + b) * twice(c) */
int twice(int x) { return 2 * x; }
int main(void) {
  printf("%d %d\n", mix3(1, 2, 3), mix3(-5, 1, 100));
  return mix3(2, 2, 2) == 16 ? 0 : 1;
}
