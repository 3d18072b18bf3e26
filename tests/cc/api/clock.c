/* The clock timer's time (the test pins the machine's clock) and the random
   generator: the same seed, the same numbers; bounds kept. */
#include <stdio.h>
#include <tavik.h>

int main(void) {
  struct tavik_time t;
  tavik_time(&t);
  printf("day %u %02u:%02u:%02u\n", t.day, t.hour, t.minute, t.second);
  tavik_seed(42);
  const uint32_t a = tavik_random(), b = tavik_random();
  tavik_seed(42);
  printf("repeat %d, differ %d\n", tavik_random() == a && tavik_random() == b, a != b);
  unsigned seen[6] = {0}, out = 0;
  for (int i = 0; i < 6000; ++i) {
    const uint32_t r = tavik_random_below(6);
    if (r < 6) seen[r]++;
    else out++;
  }
  int even = 1;
  for (int i = 0; i < 6; ++i) even &= seen[i] > 850 && seen[i] < 1150;
  printf("below 6: out %u, even %d\n", out, even);
  return 0;
}
