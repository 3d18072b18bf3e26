/* A handler taken away again: the trap falls back to the default, which
   ends the program with status 134. */
#include <stdio.h>
#include <tavik.h>
#include <tavik_io.h>

static void on_timer2(unsigned trap) { (void)trap; IO_ISR_T16_23 = 0x04; }

int main(void) {
  tavik_init();
  tavik_on_interrupt(38, on_timer2);
  tavik_on_interrupt(38, NULL);
  printf("armed\n");
  IO_T16_CC2 = 0x0B;
  IO_T16_CR2B = 124;
  IO_T16_CTL2 = 0x03;
  tavik_irq_enable(IO_ADDRESS(IO_IEN_T16_23), 0x04, IO_ADDRESS(IO_PRI_T16_23), 0x03);
  for (int i = 0; i < 10; ++i) tavik_wait_frame();
  printf("not reached\n");
  return 0;
}
