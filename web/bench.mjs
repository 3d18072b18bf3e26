// The whole-frame benchmark in Chromium (scripts/bench --web): runs images on
// the WebAssembly core of build-web/ for FRAMES frames each, as tavik-frames
// runs them natively, and prints one JSON line per image:
//   {"name":"demo","frames":1800,"seconds":0.123}   (the fastest of three runs)
// Usage: node web/bench.mjs FRAMES LIST.json
//   LIST.json: [{"name": ..., "image": PATH, "input": SCRIPT_PATH or null, "from": N}, ...]
// First the image runs untimed for half a second (the engine's optimised code
// takes over). Each run then loads the image afresh, runs the `from` frames first
// (with the input script's buttons, unmeasured), then times FRAMES frames in one
// call into the core.
import { readFileSync } from 'node:fs';
import { launchBrowser, serveSite } from './tests/browser.mjs';

const [framesText, listPath] = process.argv.slice(2);
const frames = Number(framesText);
if (!Number.isInteger(frames) || frames < 1 || !listPath) {
  console.error('usage: node web/bench.mjs FRAMES LIST.json');
  process.exit(2);
}
const list = JSON.parse(readFileSync(listPath, 'utf8'));

// A page with the core alone: no player, so that nothing runs frames between the calls.
const page_html = '<!doctype html><meta charset="utf-8"><title>bench</title><script src="tavik_core.js"></script>';

const browser = await launchBrowser();
const site = await serveSite();
try {
  const context = await browser.newContext({ serviceWorkers: 'block' });
  const page = await context.newPage();
  await page.route('**/bench.html', (route) => route.fulfill({ contentType: 'text/html', body: page_html }));
  await page.goto(`${site.url}bench.html`);
  await page.evaluate(async () => {
    window.core = await createTavikCore({ print: () => {}, printErr: () => {} });
    window.core._web_init();
  });
  for (const entry of list) {
    const bytes = Array.from(readFileSync(entry.image));
    const script = entry.input ? readFileSync(entry.input, 'utf8') : '';
    const result = await page.evaluate(({ bytes, script, from, frames }) => {
      const core = window.core;
      const p = core._malloc(bytes.length);
      core.HEAPU8.set(bytes, p);
      // The engine compiles the core with its baseline compiler first and
      // with its optimising one in the background, once the code has run a
      // while: half a second of untimed frames lets the optimised code take
      // over before the timed runs (each browser run starts afresh).
      if (!core._web_load(p, bytes.length)) return { error: 'the core refused the image' };
      for (const t = performance.now(); performance.now() - t < 500;) core._web_bench_frames(60);
      let best = Infinity;
      for (let run = 0; run < 3; ++run) {
        if (!core._web_load(p, bytes.length)) return { error: 'the core refused the image' };
        const n = core.lengthBytesUTF8(script) + 1, s = core._malloc(n);
        core.stringToUTF8(script, s, n);
        const why = core.UTF8ToString(core._web_set_input(s));
        core._free(s);
        if (why) return { error: `input script ${why}` };
        if (from > 0) core._web_bench_frames(from);
        const t0 = performance.now();
        core._web_bench_frames(frames);
        best = Math.min(best, (performance.now() - t0) / 1000);
      }
      core._free(p);
      return { seconds: best };
    }, { bytes, script, from: entry.from || 0, frames });
    console.log(JSON.stringify({ name: entry.name, frames, ...result }));
  }
} finally {
  await site.close();
  await browser.close();
}
