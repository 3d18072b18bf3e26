/* switch (jump tables and sparse), function pointers, recursion, varargs, goto-free loops. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

/* Each helper yields a value that main folds into one printed line, so a line that differs points
   at one kind of code. The inputs reach defaults as well as listed cases: dense is called from -2
   to 11 while its cases stop at 9. The exit status is fib(10), which is 55. */
static int dense(int k) {
  switch (k) {
    case 0: return 11; case 1: return 22; case 2: return 35; case 3: return 47; case 4: return 51;
    case 5: return 68; case 6: return 70; case 7: return 83; case 8: return 99; case 9: return 104;
    default: return -1;
  }
}
static const char* sparse(int k) {
  switch (k) { case -1000: return "neg"; case 3: return "three"; case 77777: return "big"; default: return "other"; }
}
static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
/* Reading the volatile pad after the recursive call keeps each frame in use until its callee
   returns, so depth(3000) needs over 120000 bytes of stack. Multiplying by 0 leaves the result at
   3000. */
static int depth(int n) { volatile char pad[40]; pad[0] = (char)n; return n == 0 ? 0 : 1 + depth(n - 1) + pad[0] * 0; }
static int sum(int n, ...) {
  va_list ap; va_start(ap, n); int s = 0;
  /* Callers must alternate int and long long, starting with int, because the type is picked from
     the index alone. */
  for (int i = 0; i < n; ++i) s += (i & 1) ? (int)va_arg(ap, long long) : va_arg(ap, int);
  va_end(ap); return s;
}
static double dsum(int n, ...) {
  va_list ap; va_start(ap, n); double s = 0;
  for (int i = 0; i < n; ++i) s += va_arg(ap, double);
  va_end(ap); return s;
}
static int many(int a, int b, int c, int d, int e, int f, int g, int h, long long i) { return a - b + c - d + e - f + g - h + (int)i; }
static int twice(int x) { return 2 * x; }
static int square(int x) { return x * x; }
static int neg(int x) { return -x; }
static int (*const ops[])(int) = {twice, square, neg};
/* Plain subtraction orders correctly here because main sorts values from 0 to 999, whose
   difference cannot overflow. */
static int cmp_int(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }

int main(void) {
  int s = 0;
  for (int k = -2; k < 12; ++k) s = s * 3 + dense(k);
  printf("dense %d\n", s);
  printf("%s %s %s %s\n", sparse(-1000), sparse(3), sparse(77777), sparse(4));
  printf("fib %d depth %d\n", fib(20), depth(3000));
  printf("sum %d %g\n", sum(5, 1, 2LL, 3, 4LL, 5), dsum(3, 0.5, 1.25, -3.0));
  printf("many %d\n", many(1, 2, 3, 4, 5, 6, 7, 8, 900000000000LL));
  int acc = 3;
  /* Starting at 3 the values run 6, 36, -36, -72, 5184, -5184, -10368, 95424, -95424; the
     remainder cuts the last square, 107495424, to 95424. */
  for (int i = 0; i < 9; ++i) acc = ops[i % 3](acc) % 100000;
  printf("ops %d\n", acc);
  int v[64];
  srand(7);
  int r = rand(); /* its sequence is the library's own: only its range is compared */
  unsigned seed = 7;
  for (int i = 0; i < 64; ++i) v[i] = (int)((seed = seed * 1103515245u + 12345u) >> 16) % 1000;
  qsort(v, 64, sizeof v[0], cmp_int);
  int key = v[17];
  int* found = bsearch(&key, v, 64, sizeof v[0], cmp_int);
  printf("sorted %d %d %d found %d rand %d\n", v[0], v[31], v[63], found ? *found == key : -1, r >= 0 && r <= RAND_MAX);
  return fib(10);
}
