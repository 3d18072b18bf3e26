/*
 * Prints one line, then loops with no exit condition.
 */
#include <stdio.h>
int main(void) { printf("spinning\n"); for (volatile int i = 0;; ++i) {} }
