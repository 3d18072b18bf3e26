/* bump_b raises shared by one and returns its private counter, 210 first. */
extern int shared;
static int counter = 200;
static int bump(void) { return counter += 10; }
int bump_b(void) { shared++; return bump(); }
