/*
 * exit is called 50 calls below main, so bye still runs and the status is 42, not 1.
 */
#include <stdio.h>
#include <stdlib.h>
static void bye(void) { puts("atexit ran"); }
static void deep(int n) { if (n == 0) { printf("exit from depth\n"); exit(42); } deep(n - 1); }
int main(void) { atexit(bye); deep(50); return 1; }
