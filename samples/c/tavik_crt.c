/* The C run time of tavik-cc: entry, exit, standard output and the system
   calls picolibc asks for. Compiled with the program and translated with it.

   Standard output and standard error go to the console: a ring each in SRAM
   that a runner on the host (tavik-cc's run_guest, tavik-dbg --run) drains at
   each frame end. The runner marks the console attached before the program starts;
   unattached (in a frontend), output is dropped at the cost of one compare a
   call. The console's address is in the image's descriptor at 0xC00004. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavik.h"

struct tavik_console __tavik_console __attribute__((section(".noinit.console"), aligned(4)));

int main(int argc, char** argv);

/* The on-screen console (tavik_console in lib/tavik.c) while it is on. */
void (*__tavik_screen_out)(const char* p, size_t n);

static void console_put(struct tavik_ring* r, const char* p, size_t n) {
  if (__tavik_screen_out) __tavik_screen_out(p, n);
  if (__tavik_console.attached != TAVIK_CONSOLE_ATTACHED) return;
  uint32_t head = r->head;
  while (n--) {
    /* Full: wait for the runner to drain it at the frame's end. */
    while (head - r->tail >= TAVIK_RING_SIZE) {
    }
    r->buf[head % TAVIK_RING_SIZE] = *p++;
    r->head = ++head;
  }
}

static int out_putc(char ch, FILE* f) {
  (void)f;
  console_put(&__tavik_console.out, &ch, 1);
  return (unsigned char)ch;
}

static int err_putc(char ch, FILE* f) {
  (void)f;
  console_put(&__tavik_console.err, &ch, 1);
  return (unsigned char)ch;
}

static FILE out_file = FDEV_SETUP_STREAM(out_putc, NULL, NULL, _FDEV_SETUP_WRITE);
static FILE err_file = FDEV_SETUP_STREAM(err_putc, NULL, NULL, _FDEV_SETUP_WRITE);
FILE* const stdin = &out_file;
FILE* const stdout = &out_file;
FILE* const stderr = &err_file;

ssize_t write(int fd, const void* buf, size_t n) {
  if (fd != 1 && fd != 2) {
    errno = EBADF;
    return -1;
  }
  console_put(fd == 1 ? &__tavik_console.out : &__tavik_console.err, buf, n);
  return (ssize_t)n;
}

ssize_t read(int fd, void* buf, size_t n) {
  (void)fd, (void)buf, (void)n;
  return 0;
}

void _exit(int status) {
  __tavik_console.status = (uint32_t)status;
  __tavik_console.exited = TAVIK_CONSOLE_EXITED;
  __tavik_halt();
}

int close(int fd) { (void)fd; errno = ENOSYS; return -1; }
off_t lseek(int fd, off_t o, int w) { (void)fd, (void)o, (void)w; errno = ENOSYS; return -1; }
int fstat(int fd, struct stat* s) { (void)fd, (void)s; errno = ENOSYS; return -1; }
int getpid(void) { return 1; }
int kill(int pid, int sig) { (void)pid; if (sig) _exit(128 + sig); return 0; }

void _init(void) {}
void _fini(void) {}
void __libc_init_array(void);

/* Called by the start-up after data, the thread block and .bss are ready. */
__attribute__((section(".text.__tavik_entry"), noreturn, used)) void __tavik_entry(void) {
  static char name[] = "program";
  static char* argv[] = {name, 0};
  __libc_init_array();
  exit(main(1, argv));
}
