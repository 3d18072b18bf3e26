// Shared by the browser tests: Debian's Chromium driven by playwright-core,
// the built site (build-web/) served on a free loopback port.
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from '../serve.mjs';

export const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const site = process.env.TAVIK_WEB_SITE || join(repo, 'build-web');
export const nativeBuild = process.env.TAVIK_BUILD || join(repo, 'build');

// Chromium with no network of its own: no background services, no updates,
// and a fresh profile (playwright makes one per launch). Each test opens its
// own context, so that no storage (the saves in IndexedDB) leaks between tests.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

export async function serveSite(dir = site) {
  const { server, port } = await startServer(dir, 0);
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((r) => { server.close(r); server.closeAllConnections(); }),
  };
}

// A phone held upright: what playwright's device list gives a recent one.
export const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

// Opens the player and waits until its image runs (or its error shows). The
// service worker stays off unless asked for (contextOptions.serviceWorkers):
// with it, requests would bypass the tests' own routes.
export async function openPlayer(browser, url, contextOptions = {}) {
  const context = await browser.newContext({ acceptDownloads: true, serviceWorkers: 'block', ...contextOptions });
  const page = await context.newPage();
  page.on('close', () => context.close().catch(() => {}));  // the browser may already be closing
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(url);
  await page.waitForFunction(() => window.tavik && (window.tavik.ready || !document.getElementById('error').hidden));
  return { page, requests };
}

// The canvas's own pixels (128 x 88, RGBA), straight from its backing store.
export async function canvasPixels(page) {
  const data = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  return Uint8Array.from(data);
}

// Waits until the player has run at least n more frames.
export async function runFrames(page, n) {
  const start = await page.evaluate(() => window.tavik.frames);
  await page.waitForFunction((target) => window.tavik.frames >= target, start + n, { timeout: 30000 });
}
