/* A call through a pointer to an odd address: the processor faults. */
#include <stdio.h>
int main(void) { printf("calling\n"); void (*volatile f)(void) = (void (*)(void))0xC00001; f(); return 0; }
