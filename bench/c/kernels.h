/* The benchmarked routines, in C (kernels.c) and hand-written in our assembly
   (kernels.s), with the same arguments in %r12.. and results in %r12. */
#include <stdint.h>

/* n words from src to dst */
namespace tavik {

void copy_words(uint32_t* dst, const uint32_t* src, unsigned n);
/* Fletcher-style sums over n bytes: (b << 16) | a, each mod 65536 */
uint32_t checksum(const uint8_t* p, unsigned n);
/* n words sorted ascending, signed */
void insertion_sort(int32_t* v, unsigned n);
/* an 8-pixel-wide sprite of `rows` rows (per row: mask, high plane, low plane)
   into the frame buffer's strip layout at byte column `strip`, row y */
/* the n-th Fibonacci number, recursively: the cost of calls */
int fib(int n);
void blit8(uint8_t* fb, const uint8_t* sprite, unsigned strip, unsigned y, unsigned rows);

}  // namespace tavik
