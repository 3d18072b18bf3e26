/* More output than the console's ring holds (8 KiB), in lines and in one
   large write: everything arrives, in order. */
#include <stdio.h>
#include <string.h>
int main(void) {
  for (int i = 0; i < 1500; ++i) printf("line %4d %s\n", i, (i % 7) ? "abcdefghij" : "");
  static char block[20000];
  for (unsigned i = 0; i < sizeof block - 1; ++i) block[i] = (char)('a' + i % 26);
  fwrite(block, 1, sizeof block - 1, stdout);
  putchar('\n');
  return 0;
}
