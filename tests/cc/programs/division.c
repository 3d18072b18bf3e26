/* Division and remainder, signed and unsigned, at 32 and 64 bits, over a table of operands with divisors of every size (the top bit set included), and 64-bit shifts. */
#include <stdio.h>
#include <stdint.h>
static volatile uint64_t v[] = {0, 1, 2, 3, 7, 0xFFFFFFFFull, 0x100000000ull, 0x123456789ABCDEF0ull, 0xE53F33685CF9A775ull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, 12345678901234ull, 0x00000001FFFFFFFFull, 0xFFFFFFFF00000000ull};
int main(void) {
  for (unsigned i = 0; i < sizeof v / 8; ++i)
    for (unsigned j = 0; j < sizeof v / 8; ++j) {
      uint64_t a = v[i], b = v[j];
      if (!b) continue;
      printf("%u %u %llx %llx %lld %lld\n", i, j, (unsigned long long)(a / b), (unsigned long long)(a % b), (long long)((int64_t)a / (int64_t)(b == ~0ull && a == 1ull << 63 ? 1 : b)), (long long)((int64_t)a % (int64_t)(b == ~0ull && a == 1ull << 63 ? 1 : b)));
      uint32_t x = (uint32_t)a, y = (uint32_t)b;
      if (y) printf(" %x %x %d %d\n", x / y, x % y, (int32_t)x / (int32_t)(y == 0xFFFFFFFF && x == 0x80000000 ? 1 : y), (int32_t)x % (int32_t)(y == 0xFFFFFFFF && x == 0x80000000 ? 1 : y));
      printf(" %llx %llx %llx\n", (unsigned long long)(a << (j & 63)), (unsigned long long)(a >> (j & 63)), (unsigned long long)((int64_t)a >> (j * 5 & 63)));
    }
  return 0;
}
