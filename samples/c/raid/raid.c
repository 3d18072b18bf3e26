/* raid.c - Raid, a side-scrolling shooter on tavik.h.
   Fly right through waves of drones, chasers and bombers; they come faster
   and thicker as you go. D-pad: fly; A (or B): fire; START: begin, pause.
   Three ships; the best score is kept in the flash's save block.

   Build (CMake does it as build/samples/raid.pfi, docs/c.md "A game: Raid"):
       for each picture and sound: tavik-conv ... --c DIR/NAME.h --label NAME
       build/tavik-cc samples/c/raid/raid.c samples/c/raid/stream.s -I DIR -o raid.pfi

   Sound: the tune and up to three effects are mixed here into blocks of
   duty values that stream.s hands to DMA channel 1 one after the other. */
#include <string.h>
#include <tavik.h>

/* Converted by tavik-conv --c at build time. */
#include "blast.h"   /* 12 x 12, four frames stacked */
#include "boom.h"    /* an enemy goes up */
#include "enemies.h" /* 12 x 10, three kinds x two frames stacked */
#include "hurt.h"    /* the player is hit */
#include "jingle.h"  /* a game or a level begins */
#include "ship.h"
#include "shot.h"
#include "title.h"   /* 128 x 88, the frame buffer's layout */

/* ---- The sound stream (stream.s): a ring of blocks that the main loop
   mixes and the block-end interrupt hands to the channel. */
#define STREAM_LEN 256    /* duty values a block: 8 ms */
#define STREAM_BLOCKS 8   /* the ring */
#define STREAM_AHEAD 4    /* blocks made ahead of the channel */
#define SILENCE 750
void stream_init(void);
void stream_start(const uint16_t* first, const uint16_t* second);
static uint16_t stream_buf[STREAM_BLOCKS][STREAM_LEN] __attribute__((aligned(4)));
static volatile uint32_t stream_made, stream_handed; /* blocks mixed; given to the channel */
static volatile bool stream_idle = true;             /* the channel stopped: start it again */

/* The next block mixed and not handed over, or NULL. From stream.s's refill
   routine (inside trap 23: `playing` 0 when the channel has stopped) and
   from feed_sound with interrupts off. */
const uint16_t* stream_next_block(unsigned playing) {
  if (!playing) {
    stream_idle = true;
    return 0;
  }
  if (stream_handed == stream_made) return 0;
  const uint16_t* b = stream_buf[stream_handed % STREAM_BLOCKS];
  stream_handed = stream_handed + 1;
  return b;
}

/* A converted sound playing: where it is and what is left. */
struct voice {
  const uint16_t* at;
  uint32_t left;
};
static struct voice fx[3];

static void play(const uint16_t* sound, uint32_t count) {
  /* A free voice, or the one nearest its end. */
  struct voice* v = &fx[0];
  for (int i = 1; i < 3; ++i)
    if (fx[i].left < v->left) v = &fx[i];
  v->at = sound;
  v->left = count;
}

/* The tune: a melody over a bass line, square waves, one step every
   TUNE_STEP blocks (96 ms); 0 is a rest. Notes as phase steps per duty value
   (the frequency x 65536 / 32000). */
#define N(hz) ((uint16_t)((hz) * 65536.0 / 32000.0 + 0.5))
#define C4 N(261.63)
#define D4 N(293.66)
#define E4 N(329.63)
#define G4 N(392.00)
#define A4 N(440.00)
#define C5 N(523.25)
#define D5 N(587.33)
#define E5 N(659.26)
#define G5 N(783.99)
#define A2 N(110.00)
#define C3 N(130.81)
#define F2 N(87.31)
#define G2 N(98.00)
#define TUNE_STEP 12
static const uint16_t melody[64] = {
    E4, 0, G4, A4, 0, A4, G4, E4, D4, 0, E4, 0, C4, 0, 0, 0,
    E4, 0, G4, A4, 0, C5, A4, G4, A4, 0, D5, 0, C5, 0, 0, 0,
    E5, 0, D5, C5, 0, A4, C5, 0, D5, 0, C5, A4, G4, 0, 0, 0,
    A4, 0, C5, D5, 0, E5, D5, C5, A4, 0, G4, 0, A4, 0, 0, 0,
};
static const uint16_t bass[16] = {A2, A2, A2, A2, F2, F2, G2, G2, A2, A2, C3, C3, F2, G2, A2, A2};

static bool music_on;
static unsigned tune_pos, tune_tick;
static uint16_t mel_phase, bass_phase, mel_step, bass_step;

/* One block: the tune (quiet, so that the effects stand out), the effects
   added on, the sum clamped to the duty values' range. */
static void mix_block(uint16_t* out) {
  static int16_t acc[STREAM_LEN];
  if (music_on) {
    if (tune_tick == 0) {
      mel_step = melody[tune_pos];
      bass_step = bass[tune_pos >> 2];
    }
    const int mel_amp = 44 - 3 * (int)tune_tick, bass_amp = 30;
    for (int i = 0; i < STREAM_LEN; ++i) {
      int v = 0;
      if (mel_step) {
        mel_phase += mel_step;
        v += mel_phase & 0x8000 ? mel_amp : -mel_amp;
      }
      bass_phase += bass_step;
      v += bass_phase & 0x8000 ? bass_amp : -bass_amp;
      acc[i] = (int16_t)v;
    }
    if (++tune_tick == TUNE_STEP) {
      tune_tick = 0;
      tune_pos = (tune_pos + 1) & 63;
    }
  } else {
    memset(acc, 0, sizeof acc);
  }
  for (int k = 0; k < 3; ++k) {
    struct voice* v = &fx[k];
    const uint32_t n = v->left < STREAM_LEN ? v->left : STREAM_LEN;
    for (uint32_t i = 0; i < n; ++i) acc[i] = (int16_t)(acc[i] + v->at[i] - SILENCE);
    v->at += n;
    v->left -= n;
  }
  for (int i = 0; i < STREAM_LEN; ++i) {
    int v = acc[i];
    if (v > SILENCE / 2) v = SILENCE / 2;
    if (v < -SILENCE / 2) v = -SILENCE / 2;
    out[i] = (uint16_t)(SILENCE + v);
  }
}

/* Once a frame: blocks mixed until STREAM_AHEAD wait, the channel started
   when it has stopped (at the beginning, or after a frame too long). */
static void feed_sound(void) {
  while (stream_made - stream_handed < STREAM_AHEAD) {
    mix_block(stream_buf[stream_made % STREAM_BLOCKS]);
    stream_made = stream_made + 1;
  }
  if (stream_idle) {
    const uint32_t irq = tavik_irq_off();
    stream_idle = false;
    const uint16_t* first = stream_next_block(1);
    stream_start(first, stream_next_block(1));
    tavik_irq_restore(irq);
  }
}

/* ---- The high score, in the save block */
#define SAVE_MAGIC 0x44494152u /* "RAID" */
struct save {
  uint32_t magic;
  uint32_t high;
};
static uint32_t high_score;

static void load_high(void) {
  struct save s;
  if (tavik_save_read(&s, sizeof s) == (int)sizeof s && s.magic == SAVE_MAGIC) high_score = s.high;
}

static void save_high(void) {
  const struct save s = {SAVE_MAGIC, high_score};
  tavik_save_write(&s, sizeof s);
}

/* ---- The game */
#define TOP 9                       /* the playfield below the score line */
#define SUB 16                      /* positions in 1/16 pixel */
#define MAX_ENEMIES 10
#define MAX_SHOTS 4
#define MAX_BOMBS 10
#define MAX_BLASTS 6
#define STARS 24
enum { DRONE, CHASER, BOMBER };
static const uint8_t kind_hp[3] = {1, 1, 3};
static const uint8_t kind_points[3] = {10, 20, 50};
static const int8_t wobble[16] = {0, 3, 6, 8, 9, 8, 6, 3, 0, -3, -6, -8, -9, -8, -6, -3};

struct enemy {
  bool on;
  uint8_t kind, hp, flash;
  int x, y, base_y, vx; /* in 1/16 pixel */
  unsigned t;           /* frames since it came */
};
struct shot {
  bool on;
  int x, y, vx, vy; /* in 1/16 pixel */
};
struct blast {
  bool on;
  int x, y;
  unsigned t;
};
struct star {
  uint8_t x, y, speed;
};

static enum { TITLE, PLAY, PAUSED, OVER } state;
static struct enemy foes[MAX_ENEMIES];
static struct shot shots[MAX_SHOTS], bombs[MAX_BOMBS];
static struct blast blasts[MAX_BLASTS];
static struct star stars[STARS];
static int ship_x, ship_y; /* in pixels */
static unsigned lives, level, kills, spawn_wait, invulnerable, fire_wait, level_banner, over_wait;
static uint32_t score;
static bool new_record;
static unsigned ticks; /* frames since the state began */

static bool overlap(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

static void boom_at(int x, int y) {
  for (int i = 0; i < MAX_BLASTS; ++i)
    if (!blasts[i].on) {
      blasts[i] = (struct blast){true, x, y, 0};
      return;
    }
}

static void new_game(void) {
  memset(foes, 0, sizeof foes);
  memset(shots, 0, sizeof shots);
  memset(bombs, 0, sizeof bombs);
  memset(blasts, 0, sizeof blasts);
  ship_x = 8;
  ship_y = 44;
  lives = 3;
  level = 1;
  kills = 0;
  score = 0;
  spawn_wait = 60;
  invulnerable = 90;
  fire_wait = 0;
  level_banner = 90;
  new_record = false;
  tavik_seed(tavik_frame_count() * 2654435761u); /* the moment START was pressed */
  music_on = true;
  tune_pos = tune_tick = 0;
  play(jingle, jingle_samples);
  state = PLAY;
  ticks = 0;
}

/* Level n: enemies every 64 - 6n frames (at least 16), 1 + n/8 pixels a
   frame and faster; chasers from level 2, bombers from level 3. */
static void spawn(void) {
  if (spawn_wait > 0) {
    --spawn_wait;
    return;
  }
  const int gap = 64 - 6 * (int)level;
  spawn_wait = gap < 16 ? 16 : (unsigned)gap;
  for (int i = 0; i < MAX_ENEMIES; ++i) {
    struct enemy* e = &foes[i];
    if (e->on) continue;
    const unsigned r = tavik_random_below(10);
    const uint8_t kind = level >= 3 && r < 2 ? BOMBER : level >= 2 && r < 5 ? CHASER : DRONE;
    const int y = TOP + 10 + (int)tavik_random_below(TAVIK_HEIGHT - TOP - 30);
    *e = (struct enemy){true, kind, kind_hp[kind], 0, 130 * SUB, y * SUB, y * SUB, 0, 0};
    e->vx = -(SUB + 2 * (int)level) * (kind == BOMBER ? 2 : 3) / 3;
    return;
  }
}

static void fire_bomb(const struct enemy* e) {
  for (int i = 0; i < MAX_BOMBS; ++i) {
    struct shot* b = &bombs[i];
    if (b->on) continue;
    /* Towards the ship, about 1.5 pixels a frame. */
    const int dx = (ship_x + 8) * SUB - e->x, dy = (ship_y + 4) * SUB - (e->y + 5 * SUB);
    const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int len = adx > ady ? adx + ady / 2 : ady + adx / 2;
    if (len == 0) return;
    *b = (struct shot){true, e->x, e->y + 5 * SUB, dx * 24 / len, dy * 24 / len};
    return;
  }
}

static void ship_hit(void) {
  boom_at(ship_x + 2, ship_y - 2);
  play(hurt, hurt_samples);
  invulnerable = 120;
  if (--lives == 0) {
    state = OVER;
    ticks = 0;
    over_wait = 90;
    music_on = false;
    if (score > high_score) {
      high_score = score;
      new_record = true;
      save_high();
    }
  }
}

static void update_play(void) {
  const unsigned held = tavik_keys_held();
  if (held & TAVIK_UP && ship_y > TOP) ship_y--;
  if (held & TAVIK_DOWN && ship_y < TAVIK_HEIGHT - 8) ship_y++;
  if (held & TAVIK_LEFT && ship_x > 0) ship_x--;
  if (held & TAVIK_RIGHT && ship_x < TAVIK_WIDTH - 40) ship_x++;
  if (fire_wait) fire_wait--;
  if (held & (TAVIK_A | TAVIK_B) && fire_wait == 0) {
    for (int i = 0; i < MAX_SHOTS; ++i)
      if (!shots[i].on) {
        shots[i] = (struct shot){true, (ship_x + 14) * SUB, (ship_y + 3) * SUB, 4 * SUB, 0};
        play(shot, shot_samples);
        fire_wait = 8;
        break;
      }
  }
  for (int i = 0; i < STARS; ++i) {
    struct star* s = &stars[i];
    if (ticks % s->speed == 0 && s->x-- == 0) s->x = TAVIK_WIDTH - 1;
  }
  spawn();
  for (int i = 0; i < MAX_SHOTS; ++i) {
    struct shot* s = &shots[i];
    if (!s->on) continue;
    s->x += s->vx;
    if (s->x >= TAVIK_WIDTH * SUB) s->on = false;
  }
  for (int i = 0; i < MAX_BOMBS; ++i) {
    struct shot* b = &bombs[i];
    if (!b->on) continue;
    b->x += b->vx;
    b->y += b->vy;
    const int x = b->x / SUB, y = b->y / SUB;
    if (x < -2 || x > TAVIK_WIDTH || y < TOP - 2 || y > TAVIK_HEIGHT) b->on = false;
    else if (!invulnerable && overlap(x, y, 2, 2, ship_x + 2, ship_y + 2, 11, 4)) {
      b->on = false;
      ship_hit();
    }
  }
  for (int i = 0; i < MAX_ENEMIES; ++i) {
    struct enemy* e = &foes[i];
    if (!e->on) continue;
    e->t++;
    if (e->flash) e->flash--;
    e->x += e->vx;
    if (e->kind == DRONE) {
      e->y = e->base_y + wobble[(e->t >> 2) & 15] * SUB;
    } else if (e->kind == CHASER) {
      const int want = ship_y * SUB;
      e->y += e->y < want ? 6 : e->y > want ? -6 : 0;
    } else {
      const unsigned every = 96 - 6 * (level < 10 ? level : 10); /* frames between bombs */
      if (e->t % every == every / 2) fire_bomb(e);
    }
    const int x = e->x / SUB, y = e->y / SUB;
    if (x < -12) {
      e->on = false;
      continue;
    }
    for (int k = 0; k < MAX_SHOTS; ++k) {
      struct shot* s = &shots[k];
      if (!s->on || !overlap(s->x / SUB, s->y / SUB, 4, 1, x, y, 12, 10)) continue;
      s->on = false;
      e->flash = 4;
      if (--e->hp == 0) {
        e->on = false;
        boom_at(x, y - 1);
        play(boom, boom_samples);
        score += kind_points[e->kind] * level;
        if (++kills % 8 == 0) {
          level++;
          level_banner = 90;
          play(jingle, jingle_samples);
        }
      }
      break;
    }
    if (e->on && !invulnerable && overlap(x + 1, y + 1, 10, 8, ship_x + 2, ship_y + 2, 11, 4)) {
      e->on = false;
      boom_at(x, y - 1);
      ship_hit();
    }
  }
  for (int i = 0; i < MAX_BLASTS; ++i)
    if (blasts[i].on && ++blasts[i].t == 16) blasts[i].on = false;
  if (invulnerable) invulnerable--;
  if (level_banner) level_banner--;
}

/* ---- Drawing */
static void draw_number(int x, int y, uint32_t n, int digits, int grey) {
  char text[12];
  text[digits] = 0;
  for (int i = digits - 1; i >= 0; --i, n /= 10) text[i] = (char)('0' + n % 10);
  tavik_text(x, y, text, grey);
}

static void draw_field(void) {
  tavik_clear(TAVIK_BLACK);
  for (int i = 0; i < STARS; ++i)
    tavik_pixel(stars[i].x, stars[i].y, stars[i].speed == 1 ? TAVIK_WHITE : TAVIK_DARK);
  for (int i = 0; i < MAX_ENEMIES; ++i) {
    const struct enemy* e = &foes[i];
    if (!e->on) continue;
    const int frame = e->kind * 2 + ((e->t >> 3) & 1);
    const int x = e->x / SUB, y = e->y / SUB;
    if (e->flash & 2) tavik_fill_rect(x + 1, y + 1, 10, 8, TAVIK_WHITE);
    else tavik_sprite(enemies + frame * (enemies_bytes / 6), x, y, enemies_width, 10, true);
  }
  for (int i = 0; i < MAX_SHOTS; ++i)
    if (shots[i].on) tavik_hline(shots[i].x / SUB, shots[i].y / SUB, 4, TAVIK_WHITE);
  for (int i = 0; i < MAX_BOMBS; ++i)
    if (bombs[i].on) tavik_fill_rect(bombs[i].x / SUB, bombs[i].y / SUB, 2, 2, TAVIK_LIGHT);
  if (state != PLAY || !invulnerable || (invulnerable & 4))
    if (state != OVER) tavik_sprite(ship, ship_x, ship_y, ship_width, ship_height, ship_masked);
  for (int i = 0; i < MAX_BLASTS; ++i)
    if (blasts[i].on)
      tavik_sprite(blast + blasts[i].t / 4 * (blast_bytes / 4), blasts[i].x, blasts[i].y, blast_width, 12, true);
  /* The score line: score, ships left, the best. */
  tavik_fill_rect(0, 0, TAVIK_WIDTH, TOP - 1, TAVIK_WHITE);
  draw_number(1, 0, score, 6, TAVIK_BLACK);
  for (unsigned i = 1; i < lives; ++i) tavik_fill_rect(42 + 5 * (int)i, 2, 3, 3, TAVIK_DARK);
  tavik_text(74, 0, "HI", TAVIK_DARK);
  draw_number(91, 0, high_score > score ? high_score : score, 6, TAVIK_DARK);
  tavik_hline(0, TOP - 1, TAVIK_WIDTH, TAVIK_DARK);
}

static void draw_centered(int y, const char* text, int grey) {
  const int w = (int)strlen(text) * TAVIK_CHAR_W - 1;
  tavik_fill_rect((TAVIK_WIDTH - w) / 2 - 2, y - 2, w + 4, 11, TAVIK_BLACK);
  tavik_text((TAVIK_WIDTH - w) / 2, y, text, grey);
}

static void draw_title(void) {
  memcpy(TAVIK_FB, title, title_bytes);
  if ((ticks >> 5) & 1 || ticks < 32) tavik_text(4, 64, "PRESS START", TAVIK_WHITE);
  tavik_text(4, 76, "HI", TAVIK_LIGHT);
  draw_number(20, 76, high_score, 6, TAVIK_WHITE);
}

int main(void) {
  tavik_init();
  stream_init();
  load_high();
  for (int i = 0; i < STARS; ++i)
    stars[i] = (struct star){(uint8_t)tavik_random_below(TAVIK_WIDTH),
                             (uint8_t)(TOP + tavik_random_below(TAVIK_HEIGHT - TOP)), (uint8_t)(1 + i % 3)};
  state = TITLE;
  for (;;) {
    tavik_wait_frame();
    const unsigned pressed = tavik_keys_pressed();
    ticks++;
    switch (state) {
      case TITLE:
        if (pressed & (TAVIK_START | TAVIK_A)) new_game();
        break;
      case PLAY:
        if (pressed & TAVIK_START) {
          state = PAUSED;
          music_on = false;
          break;
        }
        update_play();
        break;
      case PAUSED:
        if (pressed & TAVIK_START) {
          state = PLAY;
          music_on = true;
        }
        break;
      case OVER:
        for (int i = 0; i < MAX_BLASTS; ++i)
          if (blasts[i].on && ++blasts[i].t == 16) blasts[i].on = false;
        if (over_wait) over_wait--;
        else if (pressed & (TAVIK_START | TAVIK_A)) {
          state = TITLE;
          ticks = 0;
        }
        break;
    }
    feed_sound();

    if (state == TITLE) {
      draw_title();
    } else {
      draw_field();
      if (state == PAUSED) draw_centered(40, "PAUSED", TAVIK_WHITE);
      if (state == PLAY && level_banner) {
        char text[12] = "LEVEL ";
        int n = 6;
        for (unsigned d = level >= 100 ? 100 : level >= 10 ? 10 : 1; d; d /= 10) text[n++] = (char)('0' + level / d % 10);
        text[n] = 0;
        draw_centered(40, level == 1 ? "GO!" : text, TAVIK_WHITE);
      }
      if (state == OVER) {
        draw_centered(30, "GAME OVER", TAVIK_WHITE);
        draw_centered(46, new_record ? "NEW HIGH SCORE!" : "PRESS START", TAVIK_LIGHT);
      }
    }
    tavik_present();
  }
}
