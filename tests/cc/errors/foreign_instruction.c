/* Reads mcycle with the RISC-V instruction csrr in inline assembly, which the C compiler passes
   through unparsed. */
int main(void) {
  unsigned c;
  __asm__ volatile("csrr %0, mcycle" : "=r"(c));
  return c & 1;
}
