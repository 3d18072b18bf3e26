/* Compiles from the declaration alone; the call leaves a symbol for linking to resolve. */
extern int nothere(int);
int main(void) { return nothere(3); }
