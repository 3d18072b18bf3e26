/* Frame pacing and a C interrupt handler: 16-bit timer 2's compare B (trap
   38) interrupts the main program about every 2000 cycles while it computes
   with most registers live, ALR/AHR (multiplication, division) included; the
   results must equal those computed with the timer off. */
#include <stdio.h>
#include <tavik.h>
#include <tavik_io.h>

static volatile unsigned ticks, last_trap;
static volatile uint32_t mess = 12345;

static void on_timer2(unsigned trap) {
  IO_ISR_T16_23 = 0x04; /* acknowledge compare B */
  ++ticks;
  last_trap = trap;
  mess = mess * 2654435761u / 7u + (uint32_t)(((uint64_t)mess * 40503u) >> 7) % 1000u;
}

static volatile uint32_t salt = 5; /* read by work: no call may be folded */

/* Division, 64-bit products and many values live at once. */
static uint32_t __attribute__((noinline)) work(uint32_t seed) {
  uint32_t a = seed + salt, b = seed ^ 0x9E3779B9u, c = 7, d = 0, e = 1, f = 3;
  for (int i = 0; i < 400; ++i) {
    a = a * 1103515245u + 12345u;
    b ^= a / (c | 1);
    c += b % 97u;
    d += (uint32_t)(((uint64_t)a * b) >> 32);
    e = e * 3 + (d >> 5);
    f ^= e + c * (uint32_t)i;
  }
  return a ^ b ^ c ^ d ^ e ^ f;
}

int main(void) {
  tavik_init();
  uint32_t expected[8];
  for (int i = 0; i < 8; ++i) expected[i] = work((uint32_t)i * 77u);

  printf("register %d %d %d\n", tavik_on_interrupt(38, on_timer2), tavik_on_interrupt(30, on_timer2),
         tavik_on_interrupt(72, on_timer2));
  IO_T16_CC2 = 0x0B;   /* 24 MHz / 16 */
  IO_T16_CR2B = 124;   /* every 125 counts: 2000 cycles */
  IO_T16_CR2A = 0;
  IO_T16_CTL2 = 0x03;  /* run from 0 */
  tavik_irq_enable(IO_ADDRESS(IO_IEN_T16_23), 0x04, IO_ADDRESS(IO_PRI_T16_23), 0x03);

  int same = 0;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 8; ++i) same += work((uint32_t)i * 77u) == expected[i];
  }
  IO_T16_CTL2 = 0;
  printf("same %d of 32, interrupts %s, trap %u\n", same, ticks > 200 ? "many" : "few", last_trap);

  /* Pacing: frames that fit report 0 missed; a frame of three ticks' work 2. */
  unsigned missed = 0;
  tavik_wait_frame();
  const uint32_t start = tavik_frame_count();
  for (int i = 0; i < 5; ++i) missed += tavik_wait_frame();
  printf("5 frames: %u ticks, %u missed\n", (unsigned)(tavik_frame_count() - start), missed);
  const uint32_t busy = tavik_frame_count();
  while (tavik_frame_count() < busy + 3) {
  }
  printf("after 3 ticks of work: %u missed\n", tavik_wait_frame());
  return 0;
}
