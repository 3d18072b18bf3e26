#!/usr/bin/env python3
"""Draws Raid's pictures and synthesises its sounds: the PNG and WAV files
next to this script, which the build converts with tavik-conv --c. Only the
standard library; the output is the same on every run (fixed seeds).

    python3 samples/c/raid/make_assets.py      # rewrites *.png and *.wav here
"""
import math
import os
import random
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The LCD's greys: level 0 white .. 3 black; None is transparent.
GREY = {0: 255, 1: 170, 2: 85, 3: 0}
CHARS = {'.': None, 'w': 0, 'l': 1, 'd': 2, 'b': 3}


def write_png(name, width, height, levels):
    """levels[y][x]: 0..3 or None (transparent); 8-bit grey + alpha."""
    raw = b''
    for row in levels:
        raw += b'\0' + b''.join(
            bytes((255, 0)) if v is None else bytes((GREY[v], 255)) for v in row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 4, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9))
    png += chunk(b'IEND', b'')
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(png)


def from_art(rows):
    return [[CHARS[c] for c in row] for row in rows]


def write_wav(name, rate, samples):
    with wave.open(os.path.join(HERE, name), 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b''.join(
            struct.pack('<h', max(-32767, min(32767, int(round(s * 32767))))) for s in samples))


# ---------------------------------------------------------------------------
# Sprites
# ---------------------------------------------------------------------------
SHIP = [
    "....ll..........",
    "...lwwl.........",
    "ddllwwwwwll.....",
    "dlwwddwwwwwwwl..",
    "dlwwddwwwwwwwwl.",
    "ddllwwwwwll.....",
    "...lwwl.........",
    "....ll..........",
]

# Three kinds of enemy, two frames each, 12 x 10, stacked into one sheet
# (the sprite layout is row by row, so frame k starts k x 10 rows down).
ENEMIES = [
    # drone, frame 0 and 1
    "....llll....",
    "..llwwwwll..",
    ".lwwddddwwl.",
    "lwwd.ww.dwwl",
    "lwdddddddwwl",
    ".lwwwwwwwwl.",
    "..l.l..l.l..",
    ".l..l..l..l.",
    "............",
    "............",
    "....llll....",
    "..llwwwwll..",
    ".lwwddddwwl.",
    "lwwdw..wdwwl",
    "lwwdddddddwl",
    ".lwwwwwwwwl.",
    "..l.l..l.l..",
    "...l.ll.l...",
    "............",
    "............",
    # chaser, frame 0 and 1
    "........lll.",
    "......llwwl.",
    "...lllwwwl..",
    ".llwwwwwdd..",
    "lwwwdddwwwl.",
    "lwwwdddwwwl.",
    ".llwwwwwdd..",
    "...lllwwwl..",
    "......llwwl.",
    "........lll.",
    ".........ll.",
    "......llwwl.",
    "...lllwwwl..",
    ".llwwwwwdd..",
    "lwwwddwwwwl.",
    "lwwwddwwwwl.",
    ".llwwwwwdd..",
    "...lllwwwl..",
    "......llwwl.",
    ".........ll.",
    # bomber, frame 0 and 1
    "..dddddddd..",
    ".dllllllwwd.",
    "dlwwwwwwwwld",
    "lwwddwwddwwl",
    "lwwddwwddwwl",
    "lwwwwwwwwwwl",
    "dlwwwwwwwwld",
    ".dllllllwwd.",
    "..dddddddd..",
    "...l....l...",
    "..dddddddd..",
    ".dwwlllllld.",
    "dlwwwwwwwwld",
    "lwwddwwddwwl",
    "lwwddwwddwwl",
    "lwwwwwwwwwwl",
    "dlwwwwwwwwld",
    ".dwwllllllld",
    "..dddddddd..",
    "....l..l....",
]


def blast_frames():
    """Four 12 x 12 frames of an explosion: a bright core that grows into a
    ring of sparks and fades."""
    rnd = random.Random(7)
    frames = []
    for k in range(4):
        f = [[None] * 12 for _ in range(12)]
        outer = 2.2 + 1.4 * k
        inner = -1 if k < 2 else 1.2 * (k - 1)
        for y in range(12):
            for x in range(12):
                d = math.hypot(x - 5.5, y - 5.5)
                if inner < d <= outer and rnd.random() < (0.95 - 0.18 * k):
                    edge = (d - inner) / max(0.1, outer - inner)
                    f[y][x] = 0 if edge < 0.5 and k < 3 else (1 if k < 3 else 2)
        frames.extend(f)
    return frames


# ---------------------------------------------------------------------------
# The title screen: 128 x 88
# ---------------------------------------------------------------------------
LOGO_FONT = {
    'R': ["1111.", "1...1", "1...1", "1111.", "1.1..", "1..1.", "1...1"],
    'A': [".111.", "1...1", "1...1", "11111", "1...1", "1...1", "1...1"],
    'I': ["11111", "..1..", "..1..", "..1..", "..1..", "..1..", "11111"],
    'D': ["1111.", "1...1", "1...1", "1...1", "1...1", "1...1", "1111."],
}


def title_screen():
    rnd = random.Random(1)
    p = [[3] * 128 for _ in range(88)]
    # stars
    for _ in range(70):
        x, y = rnd.randrange(128), rnd.randrange(60)
        p[y][x] = rnd.choice((0, 1, 1, 2, 2))
    # a planet's edge low on the right, lit from the left
    for y in range(88):
        for x in range(128):
            d = math.hypot(x - 150, y - 140)
            if d < 95:
                p[y][x] = 2 if d > 92 else 3
                if 89 < d <= 92 and x < 110:
                    p[y][x] = 1
    # the logo, 4 x 4 pixels a dot, with a dark shadow and light scan lines
    scale, top, left = 4, 8, 18
    for shadow in (True, False):
        x0 = left + (2 if shadow else 0)
        for ch in "RAID":
            for r, bits in enumerate(LOGO_FONT[ch]):
                for c, b in enumerate(bits):
                    if b != '1':
                        continue
                    for dy in range(scale):
                        for dx in range(scale):
                            y, x = top + r * scale + dy + (2 if shadow else 0), x0 + c * scale + dx
                            p[y][x] = 2 if shadow else (1 if dy == scale - 1 else 0)
            x0 += 6 * scale
    # the ship, twice its size, flying out of the logo's lower left
    for r, row in enumerate(SHIP):
        for c, ch in enumerate(row):
            v = CHARS[ch]
            if v is not None:
                for dy in range(2):
                    for dx in range(2):
                        p[42 + 2 * r + dy][6 + 2 * c + dx] = v
    # its trail
    for x in range(0, 6):
        p[49][x] = 2 if x % 2 else 1
        p[50][x] = 1
    return p


# ---------------------------------------------------------------------------
# Sounds, at 16000 Hz (tavik-conv resamples them to 32000)
# ---------------------------------------------------------------------------
RATE = 16000


def square(phase):
    return 1.0 if (phase % 1.0) < 0.5 else -1.0


def shot():
    out, phase = [], 0.0
    n = int(0.12 * RATE)
    for i in range(n):
        t = i / n
        phase += (1800 - 1400 * t) / RATE
        out.append(0.45 * (1 - t) * square(phase))
    return out


def boom():
    rnd = random.Random(3)
    out, held = [], 0.0
    n = int(0.45 * RATE)
    for i in range(n):
        t = i / n
        hold = 1 + int(t * 10)  # the noise gets lower as it fades
        if i % hold == 0:
            held = rnd.uniform(-1, 1)
        out.append(0.7 * (1 - t) ** 2 * held)
    return out


def hurt():
    rnd = random.Random(4)
    out, phase = [], 0.0
    n = int(0.6 * RATE)
    for i in range(n):
        t = i / n
        phase += (700 * (1 - t) + 60) / RATE
        out.append(0.6 * (1 - t) * (0.7 * square(phase) + 0.3 * rnd.uniform(-1, 1)))
    return out


def jingle():
    out, phase = [], 0.0
    for hz in (523.25, 659.25, 783.99, 1046.5):
        n = int(0.09 * RATE)
        for i in range(n):
            phase += hz / RATE
            out.append(0.35 * (1 - 0.5 * i / n) * square(phase))
    return out


def main():
    write_png("ship.png", 16, 8, from_art(SHIP))
    write_png("enemies.png", 12, 60, from_art(ENEMIES))
    write_png("blast.png", 12, 48, blast_frames())
    write_png("title.png", 128, 88, title_screen())
    write_wav("shot.wav", RATE, shot())
    write_wav("boom.wav", RATE, boom())
    write_wav("hurt.wav", RATE, hurt())
    write_wav("jingle.wav", RATE, jingle())


if __name__ == "__main__":
    main()
