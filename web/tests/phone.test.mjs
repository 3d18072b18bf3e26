// The player on a phone: Chromium with touch emulation (a 390 x 844 screen at
// three device pixels per CSS pixel), fingers put down through the DevTools
// protocol (Input.dispatchTouchEvent) as a touch screen sends them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, serveSite, openPlayer, canvasPixels, runFrames, phone } from './browser.mjs';

const W = 128, H = 88;
const kLightGrey = 173;  // red value of the LCD's light grey: the demo's sprite alone above the status bar
const NAMES = ['Up', 'Down', 'Left', 'Right', 'A', 'B', 'Start', 'Select'];

let browser, server;
before(async () => {
  browser = await launchBrowser();
  server = await serveSite();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// The demo's sprite: the bounding box of its light grey pixels above the status bar.
function sprite(px) {
  let x0 = W, top = H;
  for (let y = 0; y <= 64; ++y)
    for (let x = 0; x < W; ++x)
      if (px[(y * W + x) * 4] === kLightGrey) { x0 = Math.min(x0, x); top = Math.min(top, y); }
  return { x0, top };
}
// The play field (y 27..64) on its white background: the left edge of what is
// drawn on it (the sprite), and how many of its pixels are light and dark grey
// (A inverts the sprite: mostly light grey, then mostly dark grey).
function field(px) {
  const out = { x0: W, light: 0, dark: 0 };
  for (let y = 27; y <= 64; ++y) {
    for (let x = 0; x < W; ++x) {
      const v = px[(y * W + x) * 4];
      if (v !== 255) out.x0 = Math.min(out.x0, x);
      if (v === 173) ++out.light;
      if (v === 82) ++out.dark;
    }
  }
  return out;
}
// Waits until the player holds exactly these keys (libretro joypad ids).
const holds = (page, ids) => page.waitForFunction((mask) => window.tavik.keys === mask,
                                                   ids.reduce((m, id) => m | (1 << id), 0));
const KEY = { B: 0, START: 3, UP: 4, RIGHT: 7, A: 8 };

async function openPhone(viewport = phone.viewport) {
  const { page } = await openPlayer(browser, server.url, { ...phone, viewport });
  const cdp = await page.context().newCDPSession(page);
  // The fingers on the screen now, by id: each call sends them all, as the screen does.
  const fingers = new Map();
  const send = (type) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: [...fingers].map(([id, p]) => ({ id, x: p.x, y: p.y, radiusX: 4, radiusY: 4 })),
  });
  // A button by its name, or any element by a selector.
  const centre = async (name) => {
    const target = name.startsWith('#') ? page.locator(name) : page.getByRole('button', { name, exact: true });
    const b = await target.boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const touch = {
    down: async (id, name) => { fingers.set(id, await centre(name)); await send('touchStart'); },
    move: async (id, name) => { fingers.set(id, await centre(name)); await send('touchMove'); },
    up: async (id) => { fingers.delete(id); await send('touchEnd'); },
  };
  return { page, touch };
}

describe('on a touch screen', () => {
  const layouts = [
    // The least scale each should reach: what a layout that wastes no room gives.
    { what: 'upright', viewport: { width: 390, height: 844 }, least: 8 },
    { what: 'sideways', viewport: { width: 844, height: 390 }, least: 10 },
    { what: 'upright on a small phone', viewport: { width: 320, height: 568 }, least: 6 },
    { what: 'sideways on a small phone', viewport: { width: 568, height: 320 }, least: 6 },
  ];
  for (const { what, viewport, least } of layouts) {
    test(`${what}: eight named buttons for thumbs around the picture, at the largest whole scale that fits`, async () => {
      const { page } = await openPhone(viewport);
      const dpr = phone.deviceScaleFactor;
      const boxes = {};
      for (const name of NAMES) {
        const button = page.getByRole('button', { name, exact: true });
        assert.equal(await button.evaluate((b) => b.tagName), 'BUTTON');
        boxes[name] = await button.boundingBox();
        assert.ok(boxes[name] && boxes[name].width >= 44 && boxes[name].height >= 44,
                  `${name} is too small for a thumb: ${JSON.stringify(boxes[name])}`);
      }
      const screen = await page.locator('#screen').boundingBox();
      // Layout rounds to 1/64 of a CSS pixel.
      const scale = Math.round((screen.width * dpr) / W);
      assert.ok(Math.abs(screen.width * dpr - W * scale) < 0.1, `not a whole scale: ${screen.width} CSS px at ${dpr}x`);
      assert.ok(Math.abs(screen.height * dpr - H * scale) < 0.1, `not the screen's shape: ${JSON.stringify(screen)}`);
      // The next scale up would not fit in the screen's part of the layout.
      const room = await page.evaluate(() => {
        const box = document.getElementById('screen-box'), cs = getComputedStyle(box);
        return { w: box.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight),
                 h: box.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom) };
      });
      assert.ok(((scale + 1) * W) / dpr > room.w || ((scale + 1) * H) / dpr > room.h,
                `scale ${scale} leaves room for ${scale + 1}: ${JSON.stringify(room)}`);
      assert.ok(scale >= least, `a small picture (${scale}x) on a ${viewport.width} x ${viewport.height} screen`);
      // All within the window, nothing over the picture.
      const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
      for (const [name, b] of Object.entries(boxes)) {
        assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= viewport.width && b.y + b.height <= viewport.height,
                  `${name} is off the window: ${JSON.stringify(b)}`);
        assert.ok(!overlap(b, screen), `${name} covers the picture`);
        for (const [other, c] of Object.entries(boxes)) assert.ok(other === name || !overlap(b, c), `${name} and ${other} overlap`);
      }
      if (what.startsWith('upright')) {
        assert.ok(boxes.Left.y > screen.y + screen.height && boxes.A.y > screen.y + screen.height, 'buttons not under the picture');
      } else {
        assert.ok(boxes.Right.x + boxes.Right.width <= screen.x, 'the D-pad is not left of the picture');
        assert.ok(boxes.A.x >= screen.x + screen.width, 'A is not right of the picture');
      }
      await page.close();
    });
  }

  test('holding Right moves the sprite right; sliding the finger to Up turns it upward', async () => {
    const { page, touch } = await openPhone();
    await runFrames(page, 5);
    const start = sprite(await canvasPixels(page));
    await touch.down(0, 'Right');
    await holds(page, [KEY.RIGHT]);
    await runFrames(page, 8);
    const right = sprite(await canvasPixels(page));
    assert.ok(right.x0 >= start.x0 + 3 && right.top === start.top, `Right: ${JSON.stringify(start)} -> ${JSON.stringify(right)}`);
    await touch.move(0, 'Up');
    await holds(page, [KEY.UP]);
    await runFrames(page, 2);  // the frame in flight when the finger moved may still have had Right
    const turned = sprite(await canvasPixels(page));
    await runFrames(page, 8);
    const up = sprite(await canvasPixels(page));
    // Upward, where the sprite stays in sight (the status bar is below it).
    assert.ok(up.top <= turned.top - 3, `slid to Up: ${JSON.stringify(turned)} -> ${JSON.stringify(up)}`);
    assert.equal(up.x0, turned.x0, 'still moving sideways after the slide');
    await touch.up(0);
    await runFrames(page, 2);
    assert.equal(await page.evaluate(() => window.tavik.keys), 0, 'a key stays held after the finger left');
    await page.close();
  });

  test('two fingers, one on Right and one on A, reach the program together', async () => {
    const { page, touch } = await openPhone();
    await runFrames(page, 5);
    const before = field(await canvasPixels(page));
    assert.ok(before.light > before.dark, `the sprite starts inverted: ${JSON.stringify(before)}`);
    await touch.down(0, 'Right');
    await touch.down(1, 'A');
    await holds(page, [KEY.RIGHT, KEY.A]);
    await runFrames(page, 8);
    await touch.up(1);
    await touch.up(0);
    await holds(page, []);
    await runFrames(page, 2);
    const after = field(await canvasPixels(page));
    assert.ok(after.x0 >= before.x0 + 3, `the sprite did not move right: ${before.x0} -> ${after.x0}`);
    assert.ok(after.dark > after.light, `A did not invert the sprite: ${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
    await page.close();
  });

  test('a press vibrates once, where the browser can', async () => {
    const { page, touch } = await openPhone();
    await page.evaluate(() => { window.buzzes = []; navigator.vibrate = (ms) => { window.buzzes.push(ms); return true; }; });
    await touch.down(0, 'A');
    await runFrames(page, 3);
    await touch.down(1, 'Start');
    await runFrames(page, 3);
    await touch.up(1);
    await touch.up(0);
    assert.equal((await page.evaluate(() => window.buzzes)).length, 2, 'one buzz per button pressed');
    await page.close();
  });

  // A gamepad is what navigator.getGamepads() reports: here one with its D-pad's Right held.
  const players = [
    { what: 'a key of the keyboard', play: (page) => page.keyboard.press('ArrowLeft') },
    { what: 'a gamepad\'s button', play: (page) => page.evaluate(() => {
      const buttons = Array.from({ length: 17 }, (_, i) => ({ pressed: i === 15, value: i === 15 ? 1 : 0 }));
      navigator.getGamepads = () => [{ connected: true, buttons, axes: [0, 0, 0, 0] }];
    }) },
  ];
  for (const { what, play } of players) {
    test(`${what} hides the buttons; the next touch brings them back`, async () => {
      const { page, touch } = await openPhone();
      const width = async () => (await page.locator('#screen').boundingBox()).width;
      const withButtons = await width();
      await play(page);
      await page.waitForFunction(() => document.getElementById('touch').hidden);
      assert.ok(!(await page.getByRole('button', { name: 'Up', exact: true }).isVisible()));
      await page.evaluate(() => { navigator.getGamepads = () => []; });
      await touch.down(0, '#screen');  // any touch
      await touch.up(0);
      await page.waitForFunction(() => !document.getElementById('touch').hidden);
      assert.ok(await page.getByRole('button', { name: 'Up', exact: true }).isVisible());
      assert.equal(await width(), withButtons);
      await page.close();
    });
  }
});

describe('with a mouse and no touch screen', () => {
  test('the on-screen buttons stay hidden', async () => {
    const { page } = await openPlayer(browser, server.url);
    assert.ok(await page.evaluate(() => document.getElementById('touch').hidden));
    assert.ok(!(await page.getByRole('button', { name: 'Start', exact: true }).isVisible()));
    await page.close();
  });
});
