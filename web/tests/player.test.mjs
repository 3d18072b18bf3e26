// The web player in a real browser (Debian's Chromium), against the native
// tools: tavik-as assembles the test images, tavik-run makes the reference frames.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, serveSite, openPlayer, canvasPixels, runFrames, repo, nativeBuild } from './browser.mjs';

const W = 128, H = 88;
const kLightGrey = 173;  // red value of the LCD's light grey
const work = mkdtempSync(join(tmpdir(), 'tavik-web-test-'));
const tool = (name) => join(nativeBuild, name);

function assemble(source, name) {
  const out = join(work, name);
  execFileSync(tool('tavik-as'), [source, '-o', out]);
  return out;
}
// The native frontend's last frame as a PNG at scale 1.
function nativeShot(image, name, extra = []) {
  const png = join(work, name);
  execFileSync(tool('tavik-run'), [image, '--quiet', '--scale', '1', '--screenshot', png, ...extra]);
  return readFileSync(png);
}

// Decodes a PNG into RGBA pixels with the browser's own decoder.
async function decodePng(page, png) {
  const data = await page.evaluate(async (b64) => {
    const blob = await (await fetch(`data:image/png;base64,${b64}`)).blob();
    const bitmap = await createImageBitmap(blob);
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = c.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    return { w: bitmap.width, h: bitmap.height, px: Array.from(g.getImageData(0, 0, c.width, c.height).data) };
  }, png.toString('base64'));
  return { w: data.w, h: data.h, px: Uint8Array.from(data.px) };
}

const rows = (px, y0, y1) => px.subarray(y0 * W * 4, (y1 + 1) * W * 4);
const sameRows = (a, b, y0, y1) => Buffer.compare(Buffer.from(rows(a, y0, y1)), Buffer.from(rows(b, y0, y1))) === 0;

// Bounding box of the pixels in rows y0..y1 that are not white (or, given a
// level, of that red value: light grey 173 is the sprite's alone above the status bar).
function inkBox(px, y0, y1, only = null) {
  let x0 = W, x1 = -1, top = H, bottom = -1;
  for (let y = y0; y <= y1; ++y)
    for (let x = 0; x < W; ++x)
      if (only === null ? px[(y * W + x) * 4] !== 255 : px[(y * W + x) * 4] === only) {
        x0 = Math.min(x0, x); x1 = Math.max(x1, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
      }
  return { x0, x1, top, bottom };
}

// Serves test images under the site's address (an image given by ?image=).
async function serveImage(page, name, bytes) {
  await page.route(`**/${name}`, (route) => route.fulfill({ body: bytes, contentType: 'application/octet-stream' }));
}

let browser, server;
before(async () => {
  browser = await launchBrowser();
  server = await serveSite();
});
after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

// Demo screen: title y 3..26, play field y 27..64, "BOOT n" in y 66..76, the clock below.
describe('the demo', () => {
  test('starts by default, shows its title as the native frontend does, and loads nothing from elsewhere', async (t) => {
    const demo = join(nativeBuild, 'samples', 'demo.pfi');
    const want = nativeShot(demo, 'demo.png', ['--frames', '60']);
    const { page, requests } = await openPlayer(browser, server.url);
    // A figure to watch, not a bound: bench/ and scripts/bench measure speed.
    t.diagnostic(`time to the first picture: ${Math.round(await page.evaluate(() => window.tavik.firstPicture))} ms`);
    await runFrames(page, 30);
    const got = await canvasPixels(page);
    const ref = await decodePng(page, want);
    assert.ok(inkBox(got, 3, 26).x1 >= 0, 'the title area is blank');
    assert.ok(sameRows(got, ref.px, 0, 26), 'the title differs from tavik-run\'s frame');
    for (const r of requests) assert.ok(r.startsWith(server.url), `request outside the site: ${r}`);
    await page.close();
  });

  const moves = [
    { key: 'ArrowRight', axis: 'x0', sign: +1 },
    { key: 'ArrowLeft', axis: 'x0', sign: -1 },
    { key: 'ArrowDown', axis: 'top', sign: +1 },
    { key: 'ArrowUp', axis: 'top', sign: -1 },
  ];
  for (const { key, axis, sign } of moves) {
    test(`a held ${key} moves the sprite that way`, async () => {
      const { page } = await openPlayer(browser, server.url);
      await runFrames(page, 5);
      const sprite = async () => inkBox(await canvasPixels(page), 0, 64, kLightGrey);
      const before = await sprite();
      await page.keyboard.down(key);
      await runFrames(page, 8);
      await page.keyboard.up(key);
      await runFrames(page, 2);
      const after = await sprite();
      const other = axis === 'x0' ? 'top' : 'x0';
      assert.ok(Math.sign(after[axis] - before[axis]) === sign && Math.abs(after[axis] - before[axis]) >= 3,
                `sprite ${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
      assert.equal(after[other], before[other]);
      await page.close();
    });
  }

  test('the flash boot counter survives a reload, and the save downloads as tavik-run writes it', async () => {
    const demo = join(nativeBuild, 'samples', 'demo.pfi');
    const srm = join(work, 'demo.srm');
    const boot1 = nativeShot(demo, 'boot1.png', ['--frames', '30', '--save', srm]);
    const boot2 = nativeShot(demo, 'boot2.png', ['--frames', '30', '--save', srm]);
    const { page } = await openPlayer(browser, server.url);
    const ref1 = await decodePng(page, boot1), ref2 = await decodePng(page, boot2);
    assert.ok(!sameRows(ref1.px, ref2.px, 66, 76), 'BOOT 1 and BOOT 2 look alike');

    await runFrames(page, 30);
    assert.ok(sameRows(await canvasPixels(page), ref1.px, 66, 76), 'first start: not BOOT 1');
    await page.waitForFunction(() => window.tavik.saveWrites > 0);
    await page.reload();
    await page.waitForFunction(() => window.tavik && window.tavik.ready);
    await runFrames(page, 30);
    assert.ok(sameRows(await canvasPixels(page), ref2.px, 66, 76), 'after a reload: not BOOT 2');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-download')]);
    assert.equal(download.suggestedFilename(), 'demo.srm');
    const saved = readFileSync(await download.path());
    assert.ok(Buffer.compare(saved, readFileSync(srm)) === 0, 'the downloaded save differs from tavik-run\'s');
    await page.close();
  });

  test('an uploaded save is used from the next start', async () => {
    const demo = join(nativeBuild, 'samples', 'demo.pfi');
    const srm = join(work, 'upload.srm'), copy = join(work, 'upload-copy.srm');
    nativeShot(demo, 'up1.png', ['--frames', '30', '--save', srm]);  // the save now holds boot 1
    copyFileSync(srm, copy);
    const boot2 = nativeShot(demo, 'up2.png', ['--frames', '30', '--save', copy]);
    const { page } = await openPlayer(browser, server.url);
    await page.setInputFiles('#save-upload', { name: 'upload.srm', mimeType: 'application/octet-stream',
                                               buffer: readFileSync(srm) });
    await page.waitForFunction(() => /upload\.srm in use/.test(document.getElementById('save-status').textContent));
    await runFrames(page, 30);
    assert.ok(sameRows(await canvasPixels(page), (await decodePng(page, boot2)).px, 66, 76), 'not BOOT 2');
    await page.close();
  });

  test('an uploaded file that is no save memory of this image is refused and nothing is stored', async () => {
    const demo = join(nativeBuild, 'samples', 'demo.pfi');
    const srm = join(work, 'check.srm');
    rmSync(srm, { force: true });
    nativeShot(demo, 'check.png', ['--frames', '30', '--save', srm]);
    const good = readFileSync(srm);
    const noise = Buffer.alloc(good.length, 0x5a);
    const { page } = await openPlayer(browser, server.url);
    // The demo's own write at boot (its counter) is stored first, so that its
    // message and count cannot mix with the refusals'.
    await page.waitForFunction(() => window.tavik.saveWrites > 0);
    const before = await page.evaluate(() => window.tavik.saveWrites);
    for (const [name, buffer, reason] of [['short.srm', good.subarray(0, 1000), /is 1000 bytes; this image's save memory is \d+/],
                                          ['noise.srm', noise, /does not start with an image header/]]) {
      await page.setInputFiles('#save-upload', { name, mimeType: 'application/octet-stream', buffer });
      await page.waitForFunction((n) => document.getElementById('save-status').textContent.includes(n), name);
      const text = await page.textContent('#save-status');
      assert.match(text, new RegExp(`${name.replace('.', '\\.')} is not used: `));
      assert.match(text, reason);
    }
    assert.equal(await page.evaluate(() => window.tavik.saveWrites), before, 'a refused upload was stored');
    await page.close();
  });

  test('sound reaches the audio worklet at 32 kHz after the first click', async () => {
    const { page } = await openPlayer(browser, server.url);
    assert.equal(await page.evaluate(() => window.tavik.audioStats()), null, 'sound started without a gesture');
    await page.click('#screen');
    let s = null;
    for (let tries = 0; tries < 100 && !(s && s.received >= 32000); ++tries) {
      await page.waitForTimeout(100);
      s = await page.evaluate(() => window.tavik.audioStats());
    }
    assert.ok(s && s.received >= 32000, `the worklet received ${JSON.stringify(s)}`);
    assert.equal(s.rate, 32000);
    assert.ok(s.peak > 0.05, `the tune is silent (peak ${s.peak})`);
    await page.close();
  });

  test('the swap option exchanges A and B', async () => {
    // A (X key) inverts the sprite; B (Z key) changes the background of the play field.
    const press = async (page, key) => {
      await page.keyboard.down(key);
      await runFrames(page, 3);
      await page.keyboard.up(key);
      await runFrames(page, 3);
    };
    const fieldInk = (px) => { let n = 0; for (let y = 27; y <= 64; ++y) for (let x = 0; x < W; ++x) n += px[(y * W + x) * 4] !== 255; return n; };
    const { page } = await openPlayer(browser, server.url);
    await runFrames(page, 5);
    const plain = fieldInk(await canvasPixels(page));
    await page.selectOption('#option-tavik_swap_ab', 'on');
    await page.focus('#screen');
    await press(page, 'KeyX');
    const swapped = fieldInk(await canvasPixels(page));
    assert.ok(swapped > plain * 4, `X with the swap on should change the background (${plain} -> ${swapped})`);
    await page.close();
  });
});

describe('a deterministic image', () => {
  test('shows pixel for pixel what tavik-run shows, on the canvas and on the screen at scale 1', async () => {
    const image = assemble(join(repo, 'tests', 'e2e', 'picture.s'), 'picture.pfi');
    const want = nativeShot(image, 'picture.png', ['--frames', '30']);
    const context = await browser.newContext({ serviceWorkers: 'block' });
    const page = await context.newPage();
    page.on('close', () => context.close().catch(() => {}));  // the browser may already be closing
    await serveImage(page, 'picture.pfi', readFileSync(image));
    await page.goto(`${server.url}?image=picture.pfi&scale=1`);
    await page.waitForFunction(() => window.tavik && window.tavik.ready);
    await runFrames(page, 30);
    const ref = await decodePng(page, want);
    assert.deepEqual([ref.w, ref.h], [W, H]);
    const canvas = await canvasPixels(page);
    assert.ok(Buffer.compare(Buffer.from(canvas), Buffer.from(ref.px)) === 0, 'the canvas differs');
    const box = await page.locator('#screen').boundingBox();
    const clip = { x: Math.round(box.x), y: Math.round(box.y), width: W, height: H };
    const shown = await decodePng(page, await page.screenshot({ clip }));
    assert.deepEqual([shown.w, shown.h], [W, H]);
    assert.ok(Buffer.compare(Buffer.from(shown.px), Buffer.from(ref.px)) === 0, 'the screen differs');
    await page.close();
  });
});

describe('bad files', () => {
  const cases = [
    { what: 'not an image', name: 'notes.txt', bytes: Buffer.from('hello, this is text and no image\n'.repeat(4)),
      message: /notes\.txt cannot be started: .*invalid PFI signature/ },
    { what: 'an image cut short', name: 'short.pfi', bytes: Buffer.from([0x50, 0x46, 0x49, 0x00, 0x20]),
      message: /short\.pfi cannot be started: .*too short/ },
  ];
  for (const { what, name, bytes, message } of cases) {
    test(`${what}, opened by the file picker, shows the core's message`, async () => {
      const { page } = await openPlayer(browser, server.url);
      await page.setInputFiles('#open-image', { name, mimeType: 'application/octet-stream', buffer: bytes });
      await page.waitForSelector('#error:not([hidden])');
      assert.match(await page.textContent('#error'), message);
      await page.close();
    });
  }

  test('a refused image dropped on the page shows the error; a good one dropped afterwards clears it', async () => {
    const { page } = await openPlayer(browser, server.url);
    const drop = (name, b64) => page.evaluate(({ name, b64 }) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], name));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, { name, b64 });
    await drop('junk.pfi', Buffer.from('junk'.repeat(40)).toString('base64'));
    await page.waitForSelector('#error:not([hidden])');
    assert.match(await page.textContent('#error'), /junk\.pfi cannot be started: .*invalid PFI signature/);
    const picture = readFileSync(assemble(join(repo, 'tests', 'e2e', 'picture.s'), 'dropped.pfi'));
    await drop('dropped.pfi', picture.toString('base64'));
    await page.waitForSelector('#error[hidden]', { state: 'attached' });
    assert.match(await page.textContent('#status'), /Running dropped\.pfi/);
    await page.close();
  });

  test('?image= naming a missing file says so', async () => {
    const { page } = await openPlayer(browser, `${server.url}?image=missing.pfi`);
    assert.match(await page.textContent('#error'), /missing\.pfi could not be fetched: HTTP 404/);
    await page.close();
  });
});
