/* tavik-cc's machine interface for C programs. */
#ifndef TAVIK_H
#define TAVIK_H
#include <stdint.h>

#define TAVIK_CONSOLE_SIZE 8192u
#define TAVIK_CONSOLE_ATTACHED 0x54544143u /* set by a runner before the first instruction */
#define TAVIK_CONSOLE_EXITED 0x54495845u

/* The console: the guest appends at head, the runner takes from tail. */
struct tavik_console {
  volatile uint32_t attached;
  volatile uint32_t head;
  volatile uint32_t tail;
  volatile uint32_t exited;
  volatile uint32_t status;
  char buf[TAVIK_CONSOLE_SIZE];
};

/* A variable in internal RAM (0x200..0xFFF, 3.5 KiB in all): accesses
   without wait cycles, for the hottest data. Initial values are copied there
   at start like other writable data's. */
#define TAVIK_IRAM __attribute__((section(".iram")))

/* Interrupts off and the processor halted for good (tavik-cc's start-up). */
__attribute__((noreturn)) void __tavik_halt(void);

#endif
