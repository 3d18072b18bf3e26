/* The C half of tavik.h's API; the assembly half (interrupt entries, the LCD,
   sprites, sound and flash through the routine library) is tavik.s. tavik-cc
   compiles this file with every program; only what a program uses is linked. */
#include <string.h>

#include "tavik.h"
#include "tavik_io.h"

/* tavik.s */
void __tavik_setup(uint32_t* traps, tavik_handler* handlers);
uint32_t __tavik_frames(void);
uint32_t __tavik_sleep(uint32_t seen);
uint32_t __tavik_irq_entry(unsigned trap);
uint32_t __tavik_trap_default(void);
uint32_t __tavik_di(void);
void __tavik_ei(uint32_t psr);
void __tavik_sprite(const void* sprite, int x, int y, uint32_t size);
const uint8_t* __tavik_font(void);
int __tavik_sound(const uint16_t* duty, uint32_t count, unsigned times);
void __tavik_square(uint16_t* block, uint32_t count, uint32_t step);
int __tavik_flash_erase(uint32_t address);
int __tavik_flash_write(uint32_t flash, const void* data, uint32_t bytes);
uint32_t __tavik_code_end_address(void);

/* ---- Frame and interrupts */
static uint32_t traps[72] __attribute__((aligned(4)));
static tavik_handler handlers[72];
static uint32_t frames_seen;

void tavik_init(void) {
  __tavik_setup(traps, handlers);
  frames_seen = 0;
  tavik_keys_update();
  tavik_keys_update(); /* keys held at start count as held, not pressed */
  struct tavik_time t;
  tavik_time(&t);
  tavik_seed(((t.day * 24u + t.hour) * 60u + t.minute) * 60u + t.second + ((uint32_t)IO_CT_DIV << 24));
}

unsigned tavik_wait_frame(void) {
  const uint32_t now = __tavik_sleep(frames_seen);
  const unsigned missed = now - frames_seen - 1;
  frames_seen = now;
  tavik_keys_update();
  return missed;
}

uint32_t tavik_frame_count(void) { return __tavik_frames(); }

bool tavik_on_interrupt(unsigned trap, tavik_handler handler) {
  if (trap >= 72 || trap == 23 || trap == 30) return false;
  const uint32_t psr = __tavik_di();
  handlers[trap] = handler;
  traps[trap] = handler ? __tavik_irq_entry(trap) : __tavik_trap_default();
  __tavik_ei(psr);
  return true;
}

void tavik_irq_enable(uint32_t ien, unsigned bit, uint32_t pri, unsigned level_in_field) {
  volatile uint8_t* e = (volatile uint8_t*)ien;
  volatile uint8_t* p = (volatile uint8_t*)pri;
  e[0x10] = (uint8_t)bit; /* a stale flag cleared (flags clear by writing 1) */
  *p = (uint8_t)(*p | level_in_field);
  *e = (uint8_t)(*e | bit);
}

uint32_t tavik_irq_off(void) { return __tavik_di(); }
void tavik_irq_restore(uint32_t state) { __tavik_ei(state); }

/* ---- Screen */
static inline uint8_t* row_at(int x, int y) { return TAVIK_FB + (x >> 3) * 176 + y * 2; }

void tavik_clear(int grey) {
  const uint32_t hi = grey & 2 ? 0x00FF00FFu : 0, lo = grey & 1 ? 0xFF00FF00u : 0;
  const uint32_t w = hi | lo;
  uint32_t* p = (uint32_t*)TAVIK_FB;
  for (int i = 0; i < 704; i += 4) {
    p[i] = w;
    p[i + 1] = w;
    p[i + 2] = w;
    p[i + 3] = w;
  }
}

void tavik_pixel(int x, int y, int grey) {
  if ((unsigned)x >= TAVIK_WIDTH || (unsigned)y >= TAVIK_HEIGHT) return;
  uint8_t* r = row_at(x, y);
  const uint8_t m = (uint8_t)(1u << (x & 7));
  r[0] = grey & 2 ? r[0] | m : r[0] & (uint8_t)~m;
  r[1] = grey & 1 ? r[1] | m : r[1] & (uint8_t)~m;
}

int tavik_get_pixel(int x, int y) {
  if ((unsigned)x >= TAVIK_WIDTH || (unsigned)y >= TAVIK_HEIGHT) return -1;
  const uint8_t* r = row_at(x, y);
  const int b = x & 7;
  return ((r[0] >> b) & 1) * 2 + ((r[1] >> b) & 1);
}

/* Strip by strip (8 columns), down its rows: a row of a strip is one
   halfword (high plane byte, low plane byte), whole when all 8 columns are in. */
void tavik_fill_rect(int x, int y, int w, int h, int grey) {
  int x1 = x + w, y1 = y + h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x1 > TAVIK_WIDTH) x1 = TAVIK_WIDTH;
  if (y1 > TAVIK_HEIGHT) y1 = TAVIK_HEIGHT;
  if (x >= x1 || y >= y1) return;
  const unsigned both = (grey & 2 ? 0x00FFu : 0) | (grey & 1 ? 0xFF00u : 0);
  const int rows = y1 - y;
  for (int s = x >> 3; s <= (x1 - 1) >> 3; ++s) {
    const int a = s * 8 < x ? x - s * 8 : 0, b = s * 8 + 8 > x1 ? x1 - s * 8 : 8;
    const unsigned m8 = (0xFFu << a) & (0xFFu >> (8 - b)), m = m8 | m8 << 8;
    uint16_t* p = (uint16_t*)(TAVIK_FB + s * 176 + y * 2);
    if (m == 0xFFFFu) {
      for (int r = 0; r < rows; ++r) p[r] = (uint16_t)both;
    } else {
      const unsigned keep = ~m & 0xFFFFu, set = both & m;
      for (int r = 0; r < rows; ++r) p[r] = (uint16_t)((p[r] & keep) | set);
    }
  }
}

void tavik_hline(int x, int y, int w, int grey) { tavik_fill_rect(x, y, w, 1, grey); }
void tavik_vline(int x, int y, int h, int grey) { tavik_fill_rect(x, y, 1, h, grey); }

void tavik_rect(int x, int y, int w, int h, int grey) {
  if (w <= 0 || h <= 0) return;
  tavik_hline(x, y, w, grey);
  tavik_hline(x, y + h - 1, w, grey);
  tavik_vline(x, y + 1, h - 2, grey);
  tavik_vline(x + w - 1, y + 1, h - 2, grey);
}

void tavik_line(int x0, int y0, int x1, int y1, int grey) {
  const int dx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x0 < x1 ? 1 : -1;
  const int dy = y1 > y0 ? y0 - y1 : y1 - y0, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    tavik_pixel(x0, y0, grey);
    if (x0 == x1 && y0 == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void tavik_sprite(const void* sprite, int x, int y, int w, int h, bool masked) {
  if (w <= 0 || h <= 0 || w > 255 || h > 255) return;
  if (x >= TAVIK_WIDTH || y >= TAVIK_HEIGHT || x + w <= 0 || y + h <= 0) return;
  __tavik_sprite(sprite, x, y, (uint32_t)w + 256u * (uint32_t)h + (masked ? 0x10000u : 0));
}

/* The font entry of a character: seven rows, bits 6..2 the pixels from the
   left. An index by character (codes 32..95) is made at the first use;
   characters the font lacks get the blank rows of its end. */
static const uint8_t* font_index[65];

static const uint8_t* glyph(char c) {
  if (!font_index[64]) {
    const uint8_t* f = __tavik_font();
    const uint8_t* end = f;
    while (end[0] != 0) end += 8;
    for (int i = 0; i < 65; ++i) font_index[i] = end + 1;
    for (; f != end; f += 8) {
      if (f[0] >= 32 && f[0] < 96) font_index[f[0] - 32] = f + 1;
    }
  }
  if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  const unsigned i = (unsigned char)c - 32u;
  return font_index[i < 64 ? i : 64];
}

/* Some pixels (m, bit 0 leftmost) of strip s's row y to a grey; clipped. */
static void plot8(int s, int y, unsigned m, int grey) {
  if ((unsigned)s >= TAVIK_WIDTH / 8 || (unsigned)y >= TAVIK_HEIGHT || !(m & 0xFF)) return;
  uint8_t* r = TAVIK_FB + s * 176 + y * 2;
  r[0] = (uint8_t)(grey & 2 ? r[0] | m : r[0] & ~m);
  r[1] = (uint8_t)(grey & 1 ? r[1] | m : r[1] & ~m);
}

int tavik_text(int x, int y, const char* text, int grey) {
  const int left = x;
  for (; *text; ++text) {
    if (*text == '\n') {
      x = left;
      y += TAVIK_CHAR_H;
      continue;
    }
    if (x < TAVIK_WIDTH && x + 5 > 0 && y < TAVIK_HEIGHT && y + 7 > 0) {
      const uint8_t* g = glyph(*text);
      const int s = x >> 3, shift = x & 7; /* x >> 3 rounds down for x < 0 too */
      for (int r = 0; r < 7; ++r) {
        /* bits 6..2 (leftmost first) to bits 0..4 */
        const unsigned b = g[r];
        const unsigned m = ((b >> 6 & 1) | (b >> 4 & 2) | (b >> 2 & 4) | (b & 8) | (b << 2 & 16)) << shift;
        plot8(s, y + r, m & 0xFF, grey);
        plot8(s + 1, y + r, m >> 8, grey);
      }
    }
    x += TAVIK_CHAR_W;
  }
  return x;
}

int tavik_number(int x, int y, long value, int grey) {
  char buf[16];
  char* p = buf + sizeof buf;
  *--p = 0;
  unsigned long v = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
  do {
    *--p = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0) *--p = '-';
  return tavik_text(x, y, p, grey);
}

/* ---- Keys: two input ports, a key reading 0 while held: K6_D bits 0-5
   right, left, down, up, B, A; K5_D bits 3, 4 SELECT, START. */
static unsigned keys_now, keys_before;

void tavik_keys_update(void) {
  keys_before = keys_now;
  keys_now = (~(unsigned)IO_K6_D & 0x3Fu) | ((~(unsigned)IO_K5_D & 0x18u) << 3);
}
unsigned tavik_keys_held(void) { return keys_now; }
unsigned tavik_keys_pressed(void) { return keys_now & ~keys_before; }
unsigned tavik_keys_released(void) { return keys_before & ~keys_now; }

/* ---- Sound */
bool tavik_sound_play(const uint16_t* duty, uint32_t count, unsigned times) {
  if (count == 0) return false;
  return __tavik_sound(duty, count, times) == 0;
}

/* The beep's wave: 50 ms of whole periods, repeated. */
static uint16_t beep_block[1600];

void tavik_beep(unsigned hz, unsigned ms) {
  if (hz < 20) hz = 20;
  if (hz > 8000) hz = 8000;
  if (ms < 1) ms = 1;
  if (ms > 10000) ms = 10000;
  const uint32_t total = ms * 32u;                /* duty values */
  const uint32_t period = 32000u / hz;            /* duty values a period */
  uint32_t block = 1600u / period * period;       /* whole periods */
  if (block == 0) block = period;
  if (block > total) block = total;
  __tavik_square(beep_block, block, hz * 65536u / 32000u);
  const uint32_t times = (total + block / 2) / block;
  tavik_sound_play(beep_block, block, times ? times : 1);
}

/* ---- Saving: the last sector of the flash the image declares (tavik-as
   sets its end to the program's end rounded up to 512 KiB). Header: magic,
   length, checksum of the length and the bytes. */
#define SAVE_MAGIC 0x45564153u /* "SAVE" */
struct save_header {
  uint32_t magic, length, sum, spare;
};

uint32_t tavik_save_address(void) {
  const uint32_t end = __tavik_code_end_address();
  const uint32_t flash_end = 0xC00000u + ((end - 0xC00000u + 0x7FFFFu) & ~0x7FFFFu);
  return flash_end - 4096u >= end ? flash_end - 4096u : 0; /* 0: the program fills it */
}

static uint32_t save_sum(uint32_t length, const uint8_t* p, size_t n) {
  uint32_t a = 1 + length, b = 0x5A17u; /* Fletcher-like over the bytes */
  for (size_t i = 0; i < n; ++i) {
    a = (a + p[i]) % 65521u;
    b = (b + a) % 65521u;
  }
  return b << 16 | a;
}

bool tavik_save_write(const void* data, size_t n) {
  if (n > TAVIK_SAVE_MAX) return false;
  static uint8_t buf[4096] __attribute__((aligned(4)));
  struct save_header h = {SAVE_MAGIC, (uint32_t)n, save_sum((uint32_t)n, data, n), 0};
  memcpy(buf, &h, sizeof h);
  memcpy(buf + sizeof h, data, n);
  const uint32_t at = tavik_save_address();
  if (!at || __tavik_flash_erase(at) != 0) return false;
  /* The bytes first, the header last: a write cut short leaves no header. */
  const uint32_t body = (uint32_t)(n + 1) & ~1u;
  if (__tavik_flash_write(at + sizeof h, buf + sizeof h, body) != 0) return false;
  return __tavik_flash_write(at, buf, sizeof h) == 0;
}

int tavik_save_read(void* out, size_t max) {
  const uint8_t* at = (const uint8_t*)tavik_save_address();
  if (!at) return -1;
  struct save_header h;
  memcpy(&h, at, sizeof h);
  if (h.magic != SAVE_MAGIC || h.length > TAVIK_SAVE_MAX) return -1;
  if (save_sum(h.length, at + sizeof h, h.length) != h.sum) return -1;
  memcpy(out, at + sizeof h, h.length < max ? h.length : max);
  return (int)h.length;
}

/* ---- The clock timer, read until two readings agree (a carry between the
   registers' reads would mix two times). */
void tavik_time(struct tavik_time* t) {
  struct tavik_time a;
  do {
    a.second = IO_CT_SEC;
    a.minute = IO_CT_MIN;
    a.hour = IO_CT_HOUR;
    a.day = IO_CT_DAYL | (unsigned)IO_CT_DAYH << 8;
    t->second = IO_CT_SEC;
    t->minute = IO_CT_MIN;
    t->hour = IO_CT_HOUR;
    t->day = IO_CT_DAYL | (unsigned)IO_CT_DAYH << 8;
  } while (memcmp(&a, t, sizeof a) != 0);
}

static uint32_t rng = 2463534242u;
void tavik_seed(uint32_t seed) { rng = seed ? seed : 1; }
uint32_t tavik_random(void) {
  rng ^= rng << 13;
  rng ^= rng >> 17;
  rng ^= rng << 5;
  return rng;
}
uint32_t tavik_random_below(uint32_t n) {
  if (n == 0) return 0;
  return (uint32_t)(((uint64_t)tavik_random() * n) >> 32);
}

/* ---- The on-screen console: tavik_crt.c hands it every byte written to
   stdout and stderr while __tavik_screen_out is set. */
extern void (*__tavik_screen_out)(const char* p, size_t n);
#define CON_COLS (TAVIK_WIDTH / TAVIK_CHAR_W)
#define CON_ROWS (TAVIK_HEIGHT / TAVIK_CHAR_H)
static char con_text[CON_ROWS][CON_COLS];
static int con_col, con_row;

static void con_draw(void) {
  tavik_clear(TAVIK_WHITE);
  char line[CON_COLS + 1];
  for (int r = 0; r < CON_ROWS; ++r) {
    memcpy(line, con_text[r], CON_COLS);
    line[CON_COLS] = 0;
    tavik_text(1, r * TAVIK_CHAR_H, line, TAVIK_BLACK);
  }
  tavik_present();
}

static void con_newline(void) {
  con_col = 0;
  if (++con_row == CON_ROWS) {
    memmove(con_text[0], con_text[1], sizeof con_text - CON_COLS);
    memset(con_text[CON_ROWS - 1], ' ', CON_COLS);
    con_row = CON_ROWS - 1;
  }
}

static void con_out(const char* p, size_t n) {
  bool newline = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\n') {
      con_newline();
      newline = true;
      continue;
    }
    if (c == '\r') { con_col = 0; continue; }
    if (con_col == CON_COLS) con_newline();
    con_text[con_row][con_col++] = c == '\t' ? ' ' : c;
  }
  if (newline) con_draw();
}

void tavik_console(bool on) {
  if (on && !__tavik_screen_out) {
    memset(con_text, ' ', sizeof con_text);
    con_col = con_row = 0;
    con_draw();
  }
  __tavik_screen_out = on ? con_out : 0;
}
