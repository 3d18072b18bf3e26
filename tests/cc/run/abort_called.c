/*
 * Ends in abort, so main never returns a status.
 */
#include <stdlib.h>
int main(void) { abort(); }
