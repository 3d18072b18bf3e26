/* Structs and unions by value, bit-fields, struct copies, arrays of structs. */
#include <stdio.h>
#include <string.h>
#include <stdint.h>

/* Passes and returns structs by value, reads one union member through another, and stores values
   into bit-fields too narrow for some of them. main prints the originals next to the changed
   copies, so an argument that was shared instead of copied would show up. */
struct point { int x, y; };
struct big { char name[20]; struct point p[5]; double d; int64_t q; };
union u { uint32_t w; uint16_t h[2]; uint8_t b[4]; float f; };
struct bits { unsigned a : 3; signed b : 5; unsigned c : 12; signed d : 11; unsigned e : 1; };

static struct point add(struct point a, struct point b) { struct point r = {a.x + b.x, a.y + b.y}; return r; }
/* b is a copy, so the caller's name stays "tavik". Each call adds one character, which name[20]
   must have room for. */
static struct big grow(struct big b, int k) {
  for (int i = 0; i < 5; ++i) b.p[i] = add(b.p[i], (struct point){k, -k});
  b.d *= 1.5; b.q = b.q * 3 - k;
  strcat(b.name, "!");
  return b;
}
static int sum_bits(struct bits s) { return s.a + s.b + s.c + s.d + s.e; }

int main(void) {
  struct big b = {"tavik", {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, 2.25, -5};
  struct big c = grow(b, 3);
  struct big d = grow(c, -100);
  printf("%s %s %s\n", b.name, c.name, d.name);
  for (int i = 0; i < 5; ++i) printf("(%d,%d) ", d.p[i].x, d.p[i].y);
  printf("\n%g %lld\n", d.d, (long long)d.q);
  union u v; v.w = 0x11223344;
  /* On a little-endian machine this prints 3344 1122 44 11. */
  printf("%x %x %x %x\n", v.h[0], v.h[1], v.b[0], v.b[3]);
  v.f = -2.5f; printf("%08x\n", (unsigned)v.w);
  struct bits s = {5, -9, 4000, -1000, 1};
  printf("%d %d %d %d %d %d\n", s.a, s.b, s.c, s.d, s.e, sum_bits(s));
  /* c has 12 bits, so 12000 is stored modulo 4096 as 3808; the other results fit their fields. */
  s.b += 20; s.c = s.c * 3; s.d = ~s.d; s.a++;
  printf("%d %d %d %d %d\n", s.a, s.b, s.c, s.d, s.e);
  struct point arr[40];
  for (int i = 0; i < 40; ++i) arr[i] = (struct point){i * i, -i};
  /* Rotates the array by one. The last element is saved first because the move overwrites it, and
     the overlapping ranges need memmove. */
  struct point t = arr[39]; memmove(arr + 1, arr, 39 * sizeof arr[0]); arr[0] = t;
  int sum = 0;
  for (int i = 0; i < 40; ++i) sum += arr[i].x * (i + 1) + arr[i].y;
  printf("%d\n", sum);
  return 0;
}
