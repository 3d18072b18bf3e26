/* Stack frames past what one add/sub of sp reaches (4092 bytes), negative
   offsets from a frame pointer, alloca and variable-length arrays. */
#include <alloca.h>
#include <stdio.h>
#include <string.h>

static int walk(int n) {
  volatile unsigned char big[6000];
  for (int i = 0; i < 6000; i += 97) big[i] = (unsigned char)(i + n);
  unsigned s = 0;
  for (int i = 0; i < 6000; i += 97) s += big[i];
  return n == 0 ? (int)s : (int)s + walk(n - 1);
}

static int vla(int n) {
  int a[n];
  char* b = alloca((size_t)n * 3);
  for (int i = 0; i < n; ++i) a[i] = i * i;
  memset(b, 7, (size_t)n * 3);
  int s = 0;
  for (int i = 0; i < n; ++i) s += a[i] - b[i * 3];
  return s;
}

int main(void) {
  printf("%d %d %d\n", walk(3), vla(10), vla(1500));
  return 0;
}
