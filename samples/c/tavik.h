/* tavik-cc's machine interface for C programs. */
#ifndef TAVIK_H
#define TAVIK_H
#include <stdint.h>

#define TAVIK_RING_SIZE 4096u
#define TAVIK_CONSOLE_ATTACHED 0x54544143u /* set by a runner before the first instruction */
#define TAVIK_CONSOLE_EXITED 0x54495845u

/* One stream's ring: the guest appends at head, the runner takes from tail. */
struct tavik_ring {
  volatile uint32_t head;
  volatile uint32_t tail;
  char buf[TAVIK_RING_SIZE];
};

/* The console: standard output and standard error, and how the program ended. */
struct tavik_console {
  volatile uint32_t attached;
  volatile uint32_t exited;
  volatile uint32_t status;
  uint32_t reserved;
  struct tavik_ring out; /* stdout */
  struct tavik_ring err; /* stderr */
};

/* A variable in internal RAM (0x200..0xFFF, 3.5 KiB in all): accesses
   without wait cycles, for the hottest data. Initial values are copied there
   at start like other writable data's. */
#define TAVIK_IRAM __attribute__((section(".iram")))

/* Interrupts off and the processor halted for good (tavik-cc's start-up). */
__attribute__((noreturn)) void __tavik_halt(void);

/* ------------------------------------------------------------------------
   The machine for C programs: the frame, the screen, the keys, the sound,
   saves, the clock. Implemented in samples/c/lib/ (tavik.c and tavik.s, on
   the routine library of samples/lib/), linked by tavik-cc when used.
   docs/c.md ("The machine from C: tavik.h") lists what each costs. */
#include <stdbool.h>
#include <stddef.h>

/* ---- Frame and interrupts */
/* Trap table in RAM, 60 Hz frame timer (trap 30), the sound's block end
   (trap 23), keys, interrupts on. Call it first. */
void tavik_init(void);
/* Sleeps (halt) until the next frame tick; returns the ticks missed since the
   previous call (0 when the frame's work fitted in 1/60 s). Reads the keys. */
unsigned tavik_wait_frame(void);
/* Frame ticks since tavik_init. */
uint32_t tavik_frame_count(void);

/* A C handler for an interrupt (or another trap): traps 16-71 are the
   interrupt controller's sources (docs/machine.md), 0-15 the processor's.
   The handler gets the trap number; every register of the interrupted code
   is kept around it. The source itself is enabled with tavik_irq_enable.
   Traps 23 and 30 are the library's: false for those, and for numbers past
   71. NULL puts back the default (an unexpected trap ends the program, 134). */
typedef void (*tavik_handler)(unsigned trap);
bool tavik_on_interrupt(unsigned trap, tavik_handler handler);
/* Lets a source through the interrupt controller: its enable register and
   bit, its priority register and the level already in its field (for timer 1
   compare B: TAVIK_IO(IEN_T16_01), 0x40, ... see tavik_io.h). */
void tavik_irq_enable(uint32_t ien, unsigned bit, uint32_t pri, unsigned level_in_field);
/* Interrupts off (returns what to give back) and back on. */
uint32_t tavik_irq_off(void);
void tavik_irq_restore(uint32_t state);

/* ---- Screen: 128 x 88, four greys, in the frame buffer at TAVIK_FB
   (16 strips of 8 columns x 88 rows, high plane byte then low plane byte,
   bit 0 the leftmost pixel: the LCD's own layout). Drawing is clipped at
   every edge. */
#define TAVIK_WIDTH 128
#define TAVIK_HEIGHT 88
#define TAVIK_FB ((uint8_t*)0x100000)
enum { TAVIK_WHITE = 0, TAVIK_LIGHT = 1, TAVIK_DARK = 2, TAVIK_BLACK = 3 };
void tavik_clear(int grey);
void tavik_pixel(int x, int y, int grey);
int tavik_get_pixel(int x, int y); /* 0..3; -1 off the screen */
void tavik_hline(int x, int y, int w, int grey);
void tavik_vline(int x, int y, int h, int grey);
void tavik_line(int x0, int y0, int x1, int y1, int grey);
void tavik_rect(int x, int y, int w, int h, int grey);      /* outline */
void tavik_fill_rect(int x, int y, int w, int h, int grey);
/* A sprite in tavik-conv's layout (--layout sprite; masked with --mask):
   width 1..255, height 1..255. */
void tavik_sprite(const void* sprite, int x, int y, int w, int h, bool masked);
/* Text in the library's 5 x 7 font (space ! - . / : 0-9 A-Z; lower case is
   drawn as upper case, others blank), 6 pixels a character, at any pixel
   position; '\n' starts a line 8 rows lower. Returns x after the last one. */
int tavik_text(int x, int y, const char* text, int grey);
int tavik_number(int x, int y, long value, int grey);
#define TAVIK_CHAR_W 6
#define TAVIK_CHAR_H 8
/* The frame buffer to the LCD over DMA channel 0; returns when it is out. */
void tavik_present(void);

/* ---- Keys: as of the last tavik_wait_frame (or tavik_keys_update) */
enum {
  TAVIK_RIGHT = 0x01, TAVIK_LEFT = 0x02, TAVIK_DOWN = 0x04, TAVIK_UP = 0x08,
  TAVIK_B = 0x10, TAVIK_A = 0x20, TAVIK_SELECT = 0x40, TAVIK_START = 0x80,
};
unsigned tavik_keys_held(void);
unsigned tavik_keys_pressed(void);  /* down now, up at the update before */
unsigned tavik_keys_released(void); /* up now, down at the update before */
void tavik_keys_update(void);

/* ---- Sound: duty values at 32000 a second (tavik-conv sound's output) on
   DMA channel 1; the block-end interrupt (trap 23) is the library's. */
/* Plays a sound of any length (1..), cutting short the one playing;
   `times` 1 once, n n times, 0 for ever (TAVIK_LOOP). False: length 0. */
#define TAVIK_LOOP 0u
bool tavik_sound_play(const uint16_t* duty, uint32_t count, unsigned times);
void tavik_sound_stop(void);
bool tavik_sound_playing(void);
/* A square wave of `hz` (20..8000) for `ms` milliseconds (1..10000). */
void tavik_beep(unsigned hz, unsigned ms);

/* ---- Saving: one block of up to TAVIK_SAVE_MAX bytes in the flash sector
   kept for it (the last 4 KiB of the flash the image declares). */
#define TAVIK_SAVE_MAX 4080u
/* Erases the sector and programs a header (length, checksum) and the bytes.
   False when it did not read back as written or n is too large. */
bool tavik_save_write(const void* data, size_t n);
/* The saved block's length (its bytes to `out`, at most `max`), or -1 when
   none was ever written or the last write was torn (bad checksum). */
int tavik_save_read(void* out, size_t max);
/* The sector's address; 0 when the program reaches into it (then every
   write fails and every read gives -1). */
uint32_t tavik_save_address(void);

/* ---- The clock timer and random numbers */
struct tavik_time {
  unsigned day;  /* days counted by the clock timer (0..65535) */
  unsigned hour, minute, second;
};
void tavik_time(struct tavik_time* t);
/* A xorshift generator: tavik_seed (0 is made 1), tavik_random 32 bits,
   tavik_random_below(n) 0..n-1. Seeded from the clock at tavik_init. */
void tavik_seed(uint32_t seed);
uint32_t tavik_random(void);
uint32_t tavik_random_below(uint32_t n);

/* ---- The on-screen console: with it on, stdout and stderr also go to the
   frame buffer as text (scrolling, 21 x 11 characters) and are presented
   at each newline. */
void tavik_console(bool on);

#endif
