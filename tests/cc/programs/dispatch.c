/* A function with a jump table and a tail call through a pointer in the same
   body (the translation tells the two register jumps apart by their target),
   and tail calls to functions with stack arguments. */
#include <stdio.h>

typedef int (*op)(int, int);
static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }
static op volatile ops[] = {add, sub, mul};

__attribute__((noinline)) static int run(int k, int a, int b) {
  switch (k) {
    case 0: return a + 1;
    case 1: return b * 3;
    case 2: return a ^ b;
    case 3: return a - 7;
    case 4: return b << 2;
    case 5: return a | 16;
    case 6: return -a;
    default: return ops[k % 3](a, b); /* a tail call through a register */
  }
}

__attribute__((noinline)) static int eight(int a, int b, int c, int d, int e, int f, int g, int h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
__attribute__((noinline)) static int forward(int a, int b, int c, int d, int e, int f, int g, int h) {
  return eight(h, g, f, e, d, c, b, a); /* a tail call with stack arguments */
}

int main(void) {
  int s = 0;
  for (int k = 0; k < 12; ++k) {
    int v = run(k, 100 + k, 7 - k);
    printf("%d ", v);
    s += v;
  }
  printf("\n%d %d\n", s, forward(1, 2, 3, 4, 5, 6, 7, 8));
  return 0;
}
