/* 32- and 64-bit integer edge cases: arithmetic, division, shifts, compares. */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

/* Every pair from each table goes through the operators, and the results are folded into one
   running hash per table, so a single wrong result changes the printed value. The volatile tables
   force the operands to be read at run time. The u32 and s64 passes also print individual results. */
static volatile int32_t s32[] = {0, 1, -1, 2, -2, 7, -7, 100, INT32_MAX, INT32_MIN, 0x12345678, -0x789abcd};
static volatile uint32_t u32[] = {0, 1, 2, 3, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0xDEADBEEFu, 1000000007u};
static volatile int64_t s64[] = {0, 1, -1, 3, -3, INT64_MAX, INT64_MIN, 0x123456789ABCDEFLL, -1000000000000LL, 4294967296LL};

int main(void) {
  uint32_t h = 0;
  for (unsigned i = 0; i < sizeof s32 / sizeof s32[0]; ++i) {
    for (unsigned j = 0; j < sizeof s32 / sizeof s32[0]; ++j) {
      int32_t a = s32[i], b = s32[j];
      h = h * 31 + (uint32_t)(a + b) + (uint32_t)(a - b) * 3u + (uint32_t)a * (uint32_t)b;
      /* Packs four compares into bits 0 to 3. For a = -1 and b = 1 the signed tests give 1 and 2
         and the unsigned one gives 0, so 3 is mixed in. */
      h ^= (a < b) | (a <= b) << 1 | (a == b) << 2 | ((uint32_t)a < (uint32_t)b) << 3;
      /* Skips a zero divisor and INT32_MIN / -1, whose quotient 2147483648 does not fit. */
      if (b != 0 && !(a == INT32_MIN && b == -1)) h = h * 7 + (uint32_t)(a / b) + (uint32_t)(a % b);
      h += (uint32_t)(a >> (b & 31)) + ((uint32_t)a >> (b & 31)) + ((uint32_t)a << (b & 31));
      h += (uint32_t)(((int64_t)a * b) >> 32);
    }
  }
  printf("s32 %08" PRIx32 "\n", h);
  h = 0;
  for (unsigned i = 0; i < sizeof u32 / sizeof u32[0]; ++i) {
    for (unsigned j = 0; j < sizeof u32 / sizeof u32[0]; ++j) {
      uint32_t a = u32[i], b = u32[j];
      if (b) h = h * 13 + a / b + a % b;
      h += (uint32_t)(((uint64_t)a * b) >> 32) + (a > b) + (a >= b) * 2;
      /* Setting the low bit rules out division by zero: b = 0 divides by 1, b = 2 by 3. */
      printf("%" PRIu32 " ", a / (b | 1));
    }
  }
  printf("\nu32 %08" PRIx32 "\n", h);
  uint64_t g = 0;
  for (unsigned i = 0; i < sizeof s64 / sizeof s64[0]; ++i) {
    for (unsigned j = 0; j < sizeof s64 / sizeof s64[0]; ++j) {
      int64_t a = s64[i], b = s64[j];
      g = g * 1099511628211ULL + (uint64_t)a * (uint64_t)b + (uint64_t)(a < b) + ((uint64_t)a >> (b & 63));
      if (b != 0 && !(a == INT64_MIN && b == -1)) {
        g += (uint64_t)(a / b) ^ (uint64_t)(a % b);
        g += (uint64_t)a / (uint64_t)b + (uint64_t)a % (uint64_t)b;
      }
      printf("%lld ", (long long)(a >> (j * 7 % 64)));
    }
  }
  printf("\ns64 %016llx %llu %lld %llx\n", (unsigned long long)g, (unsigned long long)g,
         (long long)s64[6], (unsigned long long)s64[7]);
  /* h was reset after the s32 pass, so the status, 0 to 127, reflects only the u32 table. */
  return (int)(h & 0x7F);
}
