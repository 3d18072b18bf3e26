/*
 * Carries 3 << 20 = 3145728 constant bytes; the index from argc keeps the read from being folded.
 */
#include <stdio.h>
static const char big[3 << 20] = {1, 2, 3};
int main(int argc, char** argv) { (void)argv; printf("%d\n", big[argc * 1000]); return 0; }
