/* The atomic operations clang calls for a processor without atomic
   instructions. One core: each is the plain operation. A routine that an
   interrupt handler shares with the main program still needs the handler held
   off around it (our assembly's business). */
#include <stdbool.h>
#include <stdint.h>

/* Generates, for each operand size, the plain load, store, exchange, compare-exchange and
   read-modify-write functions that compiled code reaches by the __atomic_ symbol names. The asm
   label on each declaration sets the linker symbol, while the C name keeps its tavik_ prefix.
   Memory-order arguments are ignored. Compare-exchange leaves *p alone on a mismatch and puts the
   value found into *expected, so a caller's retry loop can go on from it. FETCH may be defined
   below because it is expanded only where ATOMIC is used. */
#define ATOMIC(N, T)                                                                        \
  T tavik_load_##N(const volatile T* p, int m) __asm__("__atomic_load_" #N);                \
  T tavik_load_##N(const volatile T* p, int m) { (void)m; return *p; }                      \
  void tavik_store_##N(volatile T* p, T v, int m) __asm__("__atomic_store_" #N);            \
  void tavik_store_##N(volatile T* p, T v, int m) { (void)m; *p = v; }                      \
  T tavik_exchange_##N(volatile T* p, T v, int m) __asm__("__atomic_exchange_" #N);         \
  T tavik_exchange_##N(volatile T* p, T v, int m) { (void)m; T o = *p; *p = v; return o; }  \
  bool tavik_cas_##N(volatile T* p, T* expected, T desired, int s, int f)                   \
      __asm__("__atomic_compare_exchange_" #N);                                             \
  bool tavik_cas_##N(volatile T* p, T* expected, T desired, int s, int f) {                 \
    (void)s, (void)f;                                                                       \
    if (*p == *expected) { *p = desired; return true; }                                     \
    *expected = *p;                                                                         \
    return false;                                                                           \
  }                                                                                         \
  FETCH(N, T, add, +) FETCH(N, T, sub, -) FETCH(N, T, and, &) FETCH(N, T, or, |)            \
  FETCH(N, T, xor, ^)                                                                       \
  T tavik_fetch_nand_##N(volatile T* p, T v, int m) __asm__("__atomic_fetch_nand_" #N);     \
  T tavik_fetch_nand_##N(volatile T* p, T v, int m) { (void)m; T o = *p; *p = (T)~(o & v); return o; }

/* The fetch_OP form returns the value before the operation, OP_fetch the value stored. The cast to
   T drops the bits that integer promotion adds: for uint8_t, 250 + 10 stores 4, and the two forms
   return 250 and 4. */
#define FETCH(N, T, OP, C)                                                                  \
  T tavik_fetch_##OP##_##N(volatile T* p, T v, int m) __asm__("__atomic_fetch_" #OP "_" #N); \
  T tavik_fetch_##OP##_##N(volatile T* p, T v, int m) { (void)m; T o = *p; *p = (T)(o C v); return o; } \
  T tavik_##OP##_fetch_##N(volatile T* p, T v, int m) __asm__("__atomic_" #OP "_fetch_" #N); \
  T tavik_##OP##_fetch_##N(volatile T* p, T v, int m) { (void)m; T n = (T)(*p C v); *p = n; return n; }

/* N is the operand size in bytes and becomes the symbol's suffix, so it must match the width of T. */
ATOMIC(1, uint8_t)
ATOMIC(2, uint16_t)
ATOMIC(4, uint32_t)
ATOMIC(8, uint64_t)
