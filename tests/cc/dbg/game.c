// A small program for the debugger's tests (tests/cc/dbg_source_test.cpp):
// the tests name its lines, so keep them where they are.
struct Ball {
  short x;
  short y;
  unsigned char speed;
  int hits;
};

struct Ball ball = {10, 20, 3, 0};
int score;
static int counter = 7;
unsigned short table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
int other_counter(void);

static int __attribute__((noinline)) add_points(int n) {
  int total = score + n;
  score = total;
  return total;
}

void __attribute__((noinline)) move_ball(struct Ball *b) {
  b->x += b->speed;
  b->hits = add_points(b->x);
}

int main(void) {
  for (int i = 0; i < 3; i++) {
    table[i] = (unsigned short)(table[i] * 2);
  }
  move_ball(&ball);
  counter++;
  move_ball(&ball);
  return score + counter + other_counter();
}
