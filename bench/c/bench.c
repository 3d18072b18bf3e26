/* One benchmark: BENCH_COPY, BENCH_CHECKSUM, BENCH_SORT, BENCH_BLIT or BENCH_FIB, run
   REPS times on fixed data; prints a digest of the results so that the C and
   the hand-written routines are checked against each other. With NO_KERNEL
   the routine is not called: the difference in cycles is the routine's. */
#include <stdio.h>
#include <string.h>

#include "kernels.h"

#ifndef REPS
#define REPS 20
#endif
#ifdef NO_KERNEL
#define KERNEL(call) ((void)0)
#else
#define KERNEL(call) call
#endif

static uint32_t src[256], dst[256];
static uint8_t bytes[1024];
static int32_t values[64];
static uint8_t fb[16 * 176];
static uint8_t sprite[3 * 16];

static uint32_t digest(const void* p, unsigned n) {
  const uint8_t* b = p;
  uint32_t h = 2166136261u;
  while (n--) h = (h ^ *b++) * 16777619u;
  return h;
}

int main(void) {
  uint32_t seed = 12345, h = 0;
  for (unsigned i = 0; i < 256; ++i) src[i] = seed = seed * 1664525u + 1013904223u;
  for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = (uint8_t)(src[i % 256] >> (i % 24));
  for (unsigned i = 0; i < 3 * 16; ++i) sprite[i] = (uint8_t)(src[i] >> 8);
  for (int r = 0; r < REPS; ++r) {
#if defined(BENCH_COPY)
    src[r] += 1;
    KERNEL(copy_words(dst, src, 256));
#elif defined(BENCH_CHECKSUM)
    bytes[r] += 1;
    KERNEL(h += checksum(bytes, sizeof bytes));
#elif defined(BENCH_SORT)
    for (unsigned i = 0; i < 64; ++i) values[i] = (int32_t)(src[(i + r) % 256] >> 4) - 100000000;
    KERNEL(insertion_sort(values, 64));
    h += values[r % 64];
#elif defined(BENCH_FIB)
    KERNEL(h += (uint32_t)fib(12 + (r & 1)));
#elif defined(BENCH_BLIT)
    KERNEL(blit8(fb, sprite, (unsigned)r & 15, ((unsigned)r * 4) & 63, 16));
#endif
  }
  h += digest(dst, sizeof dst) + digest(fb, sizeof fb);
  printf("%08x\n", (unsigned)h);
  return 0;
}
