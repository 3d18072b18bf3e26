// A static variable named as one of game.c's.
static int counter = 100;

int __attribute__((noinline)) other_counter(void) { return counter++; }
