/*
 * Prints a line, then fails its assertion because two holds 2.
 */
#include <assert.h>
#include <stdio.h>
int main(void) { volatile int two = 2; printf("checking\n"); assert(two == 3); return 0; }
