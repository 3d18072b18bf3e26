/* More of the C library: parsing numbers and text, searching, tokens, math. */
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Feeds fixed text and numbers through parsing, searching, formatting and math calls and prints
   each result at limited precision. No input is read, so the output depends on the library alone. */
int main(void) {
  int a = 0, b = 0;
  char word[16] = "";
  double d = 0;
  /* The width 15 leaves room for the terminator in word[16]; n is 4 when every field converts. */
  int n = sscanf("  42 -17 tavik 3.25", "%d %d %15s %lf", &a, &b, word, &d);
  printf("%d: %d %d %s %.3f\n", n, a, b, word, d);
  char* end;
  printf("%.6g %.6g %lu %lld\n", strtod("1.5e3xyz", &end), atof("-0.125"), strtoul("4294967295", NULL, 10),
         strtoll("-9000000000000", NULL, 10));
  /* end is read in a separate call because argument evaluation order is unspecified; it points at
     "xyz". */
  printf("rest '%s'\n", end);
  char text[] = "alpha, beta;gamma  delta";
  /* strtok writes terminators into text, so it must be a writable array. Runs of delimiters count
     as one and yield no empty token. */
  for (char* t = strtok(text, " ,;"); t; t = strtok(NULL, " ,;")) printf("[%s]", t);
  printf("\n%s %s %u %u\n", strrchr("a/b/c", '/'), (char*)memchr("abcdef", 'd', 6), (unsigned)strspn("aabbcxy", "abc"),
         (unsigned)strcspn("hello world", " "));
  char buf[64];
  sprintf(buf, "%-8s|%8.3s|%+05d|%#x|%#o|%e", "left", "truncate", 42, 255, 8, 12345.678);
  puts(buf);
  printf("%.4f %.4f %.4f %.4f %.4f\n", exp(1.0), log(10.0), pow(2.0, 0.5), fmod(10.5, 3.0), tan(0.7));
  printf("%.4f %.4f %.4f %.4f\n", expf(1.0f), logf(10.0f), powf(2.0f, 10.0f), roundf(-2.5f));
  printf("%d %d %d\n", isalpha('q') != 0, ispunct('!') != 0, tolower('Q'));
  long long big = llabs(-123456789012345LL);
  lldiv_t q = lldiv(big, 1000);
  printf("%lld %lld %lld\n", big, q.quot, q.rem);
  return 0;
}
