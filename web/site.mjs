// Finishes the site scripts/web lays out in build-web/: the list of bundled
// programs (programs.json, from web/programs.list and the images copied next
// to it), the app's icons (PNG, drawn here), and the service worker (sw.js
// with its cache name and the files it keeps).
//   node web/site.mjs SITE VERSION
//   node web/site.mjs --list    (the programs: NAME FILE FRAME, tab-separated)
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));

// ---- PNG (8-bit RGB, no filtering: small pictures of flat colours compress well anyway) ----
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
export function encodePng(width, height, rgb) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    raw[y * (width * 3 + 1)] = 0;
    rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// ---- the icon: the handheld seen from the front, in the LCD's four greys on its green ----
// Shapes in a 32 x 32 unit square; `full` fills the whole square (a maskable
// icon, which the system crops to its own shape) and keeps the drawing within
// the middle 80%.
function drawIcon(size, full) {
  const rgb = Buffer.alloc(size * size * 3);
  const colour = (hex) => [hex >> 16, (hex >> 8) & 0xff, hex & 0xff];
  const bg = colour(0x1b1d1a), body = colour(0x3b5b3b), bezel = colour(0x1d1f1c);
  const greys = [colour(0xffffff), colour(0xadadad), colour(0x525252), colour(0x000000)];
  const lcd = colour(0xc6cfb0), key = colour(0x9cc59c);
  const scale = full ? 0.8 : 1, offset = full ? 3.2 : 0;
  const u = size / 32;
  const inRound = (x, y, x0, y0, x1, y1, r) => {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    const cx = Math.min(Math.max(x, x0 + r), x1 - r), cy = Math.min(Math.max(y, y0 + r), y1 - r);
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
  };
  for (let py = 0; py < size; ++py) {
    for (let px = 0; px < size; ++px) {
      // The pixel's middle in units of the drawing.
      const x = ((px + 0.5) / u - offset) / scale, y = ((py + 0.5) / u - offset) / scale;
      let c = full ? body : bg;
      if (inRound(x, y, 1, 5, 31, 27, 4)) c = body;
      if (inRound(x, y, 9, 7.5, 23, 18.5, 1)) c = bezel;
      if (x >= 10 && x < 22 && y >= 8.5 && y < 17.5) {
        // The screen: a band of each grey and a small sprite.
        c = lcd;
        const band = Math.floor((x - 10) / 3);
        if (y >= 15) c = greys[band];
        if (x >= 14 && x < 18 && y >= 10 && y < 14) c = greys[3];
      }
      // D-pad and two buttons.
      if ((Math.abs(x - 5) < 0.9 && Math.abs(y - 20) < 2.7) || (Math.abs(y - 20) < 0.9 && Math.abs(x - 5) < 2.7)) c = bezel;
      if ((x - 25.5) ** 2 + (y - 21) ** 2 < 2.3) c = key;
      if ((x - 28.5) ** 2 + (y - 18.5) ** 2 < 2.3) c = key;
      if (!full && !inRound(x, y, 0, 0, 32, 32, 6)) c = bg;
      rgb.set(c, (py * size + px) * 3);
    }
  }
  return encodePng(size, size, rgb);
}

// ---- the programs ----
export function readProgramList(text) {
  const programs = [];
  for (const line of text.split('\n')) {
    if (!line.trim() || line.trimStart().startsWith('#')) continue;
    const fields = line.split(' | ').map((f) => f.trim());
    if (fields.length !== 5) throw new Error(`programs.list: five fields split by " | " expected: ${line}`);
    const [name, file, frame, title, text] = fields;
    if (!/^[a-z0-9][a-z0-9_-]*$/.test(name)) throw new Error(`programs.list: a name of letters, digits, - and _: ${name}`);
    if (!/^[1-9][0-9]*$/.test(frame)) throw new Error(`programs.list: the screenshot's frame is a number: ${line}`);
    programs.push({ name, file, frame: Number(frame), title, text });
  }
  return programs;
}

function main() {
  if (process.argv[2] === '--list') {  // for scripts/web: NAME FILE FRAME, tab-separated
    for (const p of readProgramList(readFileSync(join(here, 'programs.list'), 'utf8'))) {
      console.log([p.name, p.file, p.frame].join('\t'));
    }
    return;
  }
  const [site, version] = process.argv.slice(2);
  if (!site || !version) {
    console.error('usage: node web/site.mjs SITE VERSION');
    process.exit(2);
  }
  const listed = readProgramList(readFileSync(join(here, 'programs.list'), 'utf8'));
  const programs = listed.filter((p) => existsSync(join(site, `${p.name}.pfi`)))
    .map((p) => ({ name: p.name, file: `${p.name}.pfi`, title: p.title, text: p.text, shot: `shots/${p.name}.png` }));
  writeFileSync(join(site, 'programs.json'), JSON.stringify(programs, null, 1) + '\n');

  writeFileSync(join(site, 'icon-192.png'), drawIcon(192, false));
  writeFileSync(join(site, 'icon-512.png'), drawIcon(512, false));
  writeFileSync(join(site, 'icon-maskable-512.png'), drawIcon(512, true));

  const files = ['index.html', 'player.js', 'player.css', 'audio-worklet.js', 'tavik_core.js', 'tavik_core.wasm',
                 'manifest.webmanifest', 'icon-192.png', 'icon-512.png', 'icon-maskable-512.png', 'programs.json',
                 ...programs.flatMap((p) => [p.file, p.shot])];
  const hash = createHash('sha256');
  for (const f of files) hash.update(f).update(readFileSync(join(site, f)));
  const cache = `${version}-${hash.digest('hex').slice(0, 12)}`;
  const sw = readFileSync(join(here, 'sw.js'), 'utf8')
    .replace('@VERSION@', cache)
    .replace('/*@FILES@*/', ['./', ...files].map((f) => JSON.stringify(f)).join(', '));
  writeFileSync(join(site, 'sw.js'), sw);
  console.log(`web: ${programs.length} programs (${programs.map((p) => p.name).join(', ')}), cache tavik-emu-${cache}`);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();
