/* Variables in internal RAM (TAVIK_IRAM): initial values copied at start,
   zero-initialised ones zero, usable like any others. */
#include <stdio.h>
#include <stdint.h>
#ifdef __riscv
#include "tavik.h"
#else
#define TAVIK_IRAM
#endif

TAVIK_IRAM static uint32_t table[64] = {1, 2, 3, 0xDEADBEEF};
TAVIK_IRAM static uint16_t zeros[33];
TAVIK_IRAM int counter = -7;
static int ordinary = 5;

int main(void) {
  uint32_t s = 0;
  for (int i = 4; i < 64; ++i) table[i] = table[i - 1] * 3 + table[i - 4];
  for (int i = 0; i < 64; ++i) s ^= table[i] + (uint32_t)i;
  int z = 0;
  for (int i = 0; i < 33; ++i) z += zeros[i];
  counter += ordinary;
  printf("%08x %d %d\n", (unsigned)s, z, counter);
#ifdef __riscv
  if ((uintptr_t)&table[0] >= 0x1000 || (uintptr_t)&counter >= 0x1000) return 1;
#endif
  return 0;
}
