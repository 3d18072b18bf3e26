/* The C library: malloc/free/calloc/realloc, string.h, stdlib.h conversions, ctype.h, snprintf. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <assert.h>

/* Runs the allocator first, leaving holes between live blocks before growing the survivors, then
   goes through formatting, conversion, character and string calls. Results are printed as they are
   made, and the fixed exit status 7 shows that main ran to its end. */
int main(void) {
  char* blocks[50];
  size_t total = 0;
  for (int i = 0; i < 50; ++i) {
    blocks[i] = malloc(17 * i + 3);
    assert(blocks[i]);
    memset(blocks[i], 'a' + i % 26, 17 * i + 3);
    total += 17 * i + 3;
  }
  /* Freeing every second block leaves gaps between the live ones, so the reallocs below work on a
     fragmented heap. */
  for (int i = 0; i < 50; i += 2) { free(blocks[i]); blocks[i] = NULL; }
  for (int i = 1; i < 50; i += 2) { blocks[i] = realloc(blocks[i], 40 * i + 1); blocks[i][40 * i] = 0; }
  int* z = calloc(100, sizeof *z);
  int zs = 0;
  for (int i = 0; i < 100; ++i) zs += z[i];
  printf("total %u calloc %d len %u first %c\n", (unsigned)total, zs, (unsigned)strlen(blocks[1]), blocks[49][0]);
  char buf[100];
  int n = snprintf(buf, sizeof buf, "%5d|%-5s|%05.1f|%x|%o|%c|%%|%10.3s|", 42, "ab", 3.14159, 255u, 8u, 'Q', "abcdef");
  printf("%s %d\n", buf, n);
  /* Only 7 characters and the terminator fit, giving "truncat", yet n is 14, the length the full
     text would have had. */
  n = snprintf(buf, 8, "%s", "truncated text");
  printf("%s %d\n", buf, n);
  printf("%ld %ld %d %d %ld\n", strtol("  -1234xyz", NULL, 10), strtol("ff", NULL, 16), atoi("987"), abs(-5), labs(-70000L));
  /* Division truncates toward zero, so -17 by 5 gives -3 and remainder -2. */
  div_t dv = div(-17, 5);
  printf("div %d %d\n", dv.quot, dv.rem);
  char s[] = "Hello, World 123";
  int up = 0, dg = 0, sp = 0;
  /* The ctype calls need an unsigned char value. Counting comes before the in-place upper-casing,
     so up is 2, not 9. */
  for (char* p = s; *p; ++p) { up += isupper((unsigned char)*p) != 0; dg += isdigit((unsigned char)*p) != 0; sp += isspace((unsigned char)*p) != 0; *p = (char)toupper((unsigned char)*p); }
  printf("%s %d %d %d\n", s, up, dg, sp);
  printf("%d %d %s %s\n", strcmp("abc", "abd") < 0, strncmp("abcd", "abcz", 3), strchr(s, 'W'), strstr(s, "LD"));
  char d[32];
  strcpy(d, "one"); strcat(d, "-two"); strncat(d, "-three", 3);
  printf("%s %u %d\n", d, (unsigned)strlen(d), memcmp(d, "one-two", 7));
  puts("puts line");
  putchar('x'); putchar('\n');
  fprintf(stderr, "to stderr, not in the compared output\n");
  return 7;
}
