/* Several translation units: static names kept apart, globals shared. */
#include <stdio.h>
int shared = 5;
static int counter = 100;
int bump_b(void);
static int bump(void) { return ++counter; }
int main(void) {
  int a = bump(), b = bump_b(), c = bump();
  printf("%d %d %d %d\n", a, b, c, shared);
  return 0;
}
