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

#endif
