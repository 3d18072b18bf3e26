/* The busy set of scripts/bench: C programs that keep the processor busy for
   ever, one per BUSY_* macro (built by tavik-cc at -O2 into
   build/bench/images/busy_NAME.pfi):
     BUSY_CRC        CRC-32 of 2 KiB, bit by bit (a table in SRAM would only move the work)
     BUSY_ISORT      insertion sort of 128 words, scrambled afresh each round
     BUSY_QSORT      quicksort (recursive) of 512 words, scrambled afresh each round
     BUSY_MATRIX     16 x 16 fixed-point (Q8.8) matrix multiply
     BUSY_LIST       a walk over a linked list of 1024 nodes in shuffled order
     BUSY_BLIT       masked 16 x 16 sprites blitted over a 128 x 88 byte frame buffer
   Data lives where tavik-cc puts C variables (SRAM, with its wait cycles), code in
   flash. Each round's result goes to a volatile, so nothing is optimised away. */
#include <stdint.h>

static volatile uint32_t sink;

static uint32_t seed = 12345;
static uint32_t next_random(void) { return seed = seed * 1664525u + 1013904223u; }

#if defined(BUSY_CRC)
static uint8_t data[2048];
static uint32_t crc32(const uint8_t* p, unsigned n) {
  uint32_t crc = 0xFFFFFFFFu;
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
  }
  return ~crc;
}
int main(void) {
  for (unsigned i = 0; i < sizeof data; ++i) data[i] = (uint8_t)(next_random() >> 24);
  for (unsigned r = 0;; ++r) {
    data[r % sizeof data] += 1;
    sink = crc32(data, sizeof data);
  }
}

#elif defined(BUSY_ISORT) || defined(BUSY_QSORT)
#if defined(BUSY_ISORT)
#define N 128
static void sort(int32_t* v, int n) {
  for (int i = 1; i < n; ++i) {
    const int32_t x = v[i];
    int j = i;
    while (j > 0 && v[j - 1] > x) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
}
#else
#define N 512
static void sort(int32_t* v, int n) {
  while (n > 1) {
    const int32_t pivot = v[n / 2];
    int i = 0, j = n - 1;
    for (;;) {
      while (v[i] < pivot) ++i;
      while (v[j] > pivot) --j;
      if (i >= j) break;
      const int32_t t = v[i];
      v[i++] = v[j];
      v[j--] = t;
    }
    /* The smaller side by recursion, the larger by the loop. */
    if (j + 1 < n - j - 1) {
      sort(v, j + 1);
      v += j + 1;
      n -= j + 1;
    } else {
      sort(v + j + 1, n - j - 1);
      n = j + 1;
    }
  }
}
#endif
static int32_t values[N];
int main(void) {
  for (;;) {
    for (int i = 0; i < N; ++i) values[i] = (int32_t)next_random() >> 8;
    sort(values, N);
    sink = (uint32_t)values[N / 2];
  }
}

#elif defined(BUSY_MATRIX)
#define N 16
static int32_t a[N][N], b[N][N], c[N][N];
int main(void) {
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      a[i][j] = (int32_t)(next_random() >> 20) - 2048; /* -8.0 .. 8.0 in Q8.8 */
      b[i][j] = (int32_t)(next_random() >> 20) - 2048;
    }
  for (;;) {
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        int32_t s = 0;
        for (int k = 0; k < N; ++k) s += (a[i][k] * b[k][j]) >> 8;
        c[i][j] = s;
      }
    sink = (uint32_t)c[N - 1][N - 1];
    a[0][0] += 1;
  }
}

#elif defined(BUSY_LIST)
#define N 1024
struct node {
  struct node* next;
  int32_t value;
};
static struct node nodes[N];
static uint16_t order[N];
int main(void) {
  for (int i = 0; i < N; ++i) order[i] = (uint16_t)i;
  for (int i = N - 1; i > 0; --i) { /* a shuffle: the walk jumps about in memory */
    const int j = (int)(next_random() % (uint32_t)(i + 1));
    const uint16_t t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
  for (int i = 0; i < N; ++i) {
    nodes[order[i]].next = &nodes[order[(i + 1) % N]];
    nodes[order[i]].value = i;
  }
  for (;;) {
    const struct node* p = &nodes[order[0]];
    int32_t sum = 0;
    for (int i = 0; i < N; ++i) {
      sum += p->value;
      p = p->next;
    }
    sink = (uint32_t)sum;
    nodes[order[0]].value += 1;
  }
}

#elif defined(BUSY_BLIT)
#define W 128
#define H 88
static uint8_t fb[H][W];
static uint8_t sprite[16][16], mask[16][16];
static void blit(int x, int y) {
  for (int r = 0; r < 16; ++r) {
    uint8_t* row = &fb[(y + r) % H][0];
    for (int k = 0; k < 16; ++k) {
      uint8_t* p = &row[(x + k) % W];
      *p = (uint8_t)((*p & ~mask[r][k]) | (sprite[r][k] & mask[r][k]));
    }
  }
}
int main(void) {
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 16; ++k) {
      sprite[r][k] = (uint8_t)(next_random() >> 24) & 3;
      mask[r][k] = ((r - 8) * (r - 8) + (k - 8) * (k - 8) < 64) ? 3 : 0;
    }
  for (int t = 0;; ++t) {
    for (int s = 0; s < 8; ++s) blit((t + 16 * s) % W, (t * 3 + 11 * s) % H);
    sink = fb[t % H][t % W];
  }
}

#else
#error "busy.c: define one of BUSY_CRC, BUSY_ISORT, BUSY_QSORT, BUSY_MATRIX, BUSY_LIST, BUSY_BLIT"
#endif
