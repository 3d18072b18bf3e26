/* setjmp/longjmp through several frames, and calls through function pointers
   held in structs and passed as arguments. */
#include <setjmp.h>
#include <stdio.h>

/* dive recurses until n is 25, then longjmp returns to the setjmp in main with 25 * 2 + 25 - 25 =
   50. main starts again from there, so three dives begin at 5, 10 and 15 before the shapes are
   printed and 50 is returned. */
static jmp_buf env;
static int depth_reached;

static void dive(int n) {
  volatile char frame[64];
  frame[0] = (char)n;
  depth_reached = n;
  if (n == 25) longjmp(env, n * 2 + frame[0] - n);
  dive(n + 1);
}

struct shape { const char* name; int (*area)(int, int); };
static int rect(int w, int h) { return w * h; }
static int tri(int w, int h) { return w * h / 2; }
static int apply(int (*f)(int, int), int a, int b) { return f(a, b) + f(b, a); }

int main(void) {
  /* volatile keeps the count defined after longjmp, as it changes after setjmp was called. */
  volatile int rounds = 0;
  int v = setjmp(env);
  printf("setjmp returned %d after %d rounds\n", v, rounds);
  if (rounds++ < 3) dive(rounds * 5);
  printf("depth %d\n", depth_reached);
  const struct shape shapes[] = {{"rect", rect}, {"tri", tri}};
  for (int i = 0; i < 2; ++i) printf("%s %d %d\n", shapes[i].name, shapes[i].area(7, 9), apply(shapes[i].area, 3, 11));
  return v;
}
