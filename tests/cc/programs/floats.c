/* Software floating point: arithmetic, conversions, math.h and printf formats. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

/* Prints float and double results side by side as text, so both the computed value and its
   formatting must match. The operands are volatile, which makes the program load them at run time. */
int main(void) {
  volatile float f = 1.0f / 3.0f, g = -2.75f;
  volatile double d = 1.0 / 7.0, e = 12345.6789;
  printf("%f %.3f %e %g\n", f, g, d, e);
  printf("%.10f %10.4f|%-10.2f|%+.1e\n", d * 3, e, -d, e * 1e10);
  printf("%g %g %g %g\n", sqrtf(2.0f), sinf(0.5f), cosf(0.5f), atan2f(1.0f, -2.0f));
  printf("%g %g %g %g\n", sqrt(2.0), sin(0.5), cos(0.5), atan2(1.0, -2.0));
  printf("%g %g %g %g\n", floorf(-2.5f), fabsf(g), floor(-2.5), fabs(-e));
  printf("%d %u %lld %d\n", (int)e, (unsigned)(d * 1e9), (long long)(e * 1e6), (int)g);
  double acc = 0;
  for (int i = 1; i <= 100; ++i) acc += 1.0 / (i * (double)i);
  printf("%.12f\n", acc);
  float fa = 0;
  for (int i = 1; i <= 100; ++i) fa += 1.0f / (float)i;
  printf("%.6f %d %d\n", fa, fa > 5.0f, d < f);
  printf("%a %g %g\n", 1.0, 1e300 * 10, -0.0);
  /* This is 2^53 + 1, which a double cannot hold; under round-to-nearest-even both prints show
     9007199254740992. */
  int64_t big = 9007199254740993LL;
  printf("%.1f %lld\n", (double)big, (long long)(double)big);
  return 0;
}
