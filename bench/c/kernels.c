/*
 * Plain C routines that keep no state between calls; a count of zero leaves the caller's buffers
 * untouched.
 */
#include "kernels.h"

void copy_words(uint32_t* dst, const uint32_t* src, unsigned n) {
  while (n--) *dst++ = *src++;
}

uint32_t checksum(const uint8_t* p, unsigned n) {
  uint32_t a = 0, b = 0;
  while (n--) {
    a = (a + *p++) & 0xFFFF;
    /* b sums the running values of a, so order counts: bytes 1, 2 give b = 4, while 2, 1 give 5. */
    b = (b + a) & 0xFFFF;
  }
  return (b << 16) | a;
}

void insertion_sort(int32_t* v, unsigned n) {
  for (unsigned i = 1; i < n; ++i) {
    int32_t x = v[i];
    unsigned j = i;
    while (j > 0 && v[j - 1] > x) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
}

void blit8(uint8_t* fb, const uint8_t* sprite, unsigned strip, unsigned y, unsigned rows) {
  uint8_t* row = fb + strip * 176 + y * 2;
  while (rows--) {
    const uint8_t mask = sprite[0];
    /* Where a mask bit is 0, the frame buffer keeps its own bit. */
    row[0] = (uint8_t)((row[0] & ~mask) | (sprite[1] & mask));
    row[1] = (uint8_t)((row[1] & ~mask) | (sprite[2] & mask));
    sprite += 3;
    row += 2;
  }
}

int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
