/* Prints nothing and reports through its status whether 0 to 999 summed correctly. */
int main(void) { volatile int x = 0; for (int i = 0; i < 1000; ++i) x += i; return x == 499500 ? 0 : 1; }
