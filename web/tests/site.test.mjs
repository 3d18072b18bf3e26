// The site around the player: the list of bundled programs and links to them,
// the app's manifest and icons, the service worker's offline copy and its
// replacement by a new build, and the page opened from a file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, serveSite, openPlayer, canvasPixels, runFrames, repo, site } from './browser.mjs';

const W = 128;
const version = /^project\(tavik_emu VERSION ([0-9.]+)/m.exec(readFileSync(join(repo, 'CMakeLists.txt'), 'utf8'))[1];
const listed = JSON.parse(readFileSync(join(site, 'programs.json'), 'utf8'));

let browser, server;
before(async () => {
  browser = await launchBrowser();
  server = await serveSite();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const inked = (px) => px.some((v, i) => i % 4 === 0 && i < W * 27 * 4 && v !== 255);  // the title rows are not blank

describe('the bundled programs', () => {
  test('the list names the demo, the template and the walk-through, first the demo', () => {
    assert.deepEqual(listed.slice(0, 3).map((p) => p.name), ['demo', 'template', 'walk']);
  });

  test('each has a card with its screenshot and a link ?image=NAME that starts it', async () => {
    const { page } = await openPlayer(browser, server.url);
    const cards = page.locator('#programs a');
    assert.equal(await cards.count(), listed.length);
    for (const [i, p] of listed.entries()) {
      const card = cards.nth(i);
      assert.equal(await card.getAttribute('href'), `?image=${p.name}`);
      assert.match(await card.textContent(), new RegExp(p.title));
      await card.locator('img').scrollIntoViewIfNeeded();
      await page.waitForFunction((el) => el.complete, await card.locator('img').elementHandle());
      assert.deepEqual(await card.locator('img').evaluate((img) => [img.naturalWidth, img.naturalHeight]), [128, 88],
                       `${p.name}'s screenshot`);
    }
    assert.equal(await cards.nth(0).getAttribute('aria-current'), 'true');
    // A click starts the program in place and the address names it, to share.
    const walk = listed.findIndex((p) => p.name === 'walk');
    await cards.nth(walk).click();
    await page.waitForFunction(() => /Running walk\.pfi/.test(document.getElementById('status').textContent));
    assert.equal(new URL(page.url()).search, '?image=walk');
    assert.equal(await cards.nth(walk).getAttribute('aria-current'), 'true');
    await page.close();
  });

  for (const p of listed) {
    test(`?image=${p.name} starts ${p.file}`, async () => {
      const { page } = await openPlayer(browser, `${server.url}?image=${p.name}`);
      assert.match(await page.textContent('#status'), new RegExp(`Running ${p.file.replace('.', '\\.')}`));
      assert.ok(await page.evaluate(() => document.getElementById('error').hidden));
      await page.close();
    });
  }
});

describe('installable and offline', () => {
  test('the manifest names the start page and PNG icons of the sizes it states', async () => {
    const { page } = await openPlayer(browser, server.url);
    const icons = await page.evaluate(async () => {
      const href = document.querySelector('link[rel="manifest"]').href;
      const manifest = await (await fetch(href)).json();
      const out = [];
      for (const icon of manifest.icons) {
        const r = await fetch(new URL(icon.src, href));
        const bitmap = await createImageBitmap(await r.blob());
        out.push({ sizes: icon.sizes, type: r.headers.get('content-type'), got: `${bitmap.width}x${bitmap.height}` });
      }
      return { start: manifest.start_url, display: manifest.display, icons: out };
    });
    assert.equal(icons.start, './');
    assert.equal(icons.display, 'standalone');
    assert.ok(icons.icons.some((i) => i.sizes === '512x512') && icons.icons.some((i) => i.sizes === '192x192'));
    for (const i of icons.icons) {
      assert.equal(i.got, i.sizes);
      assert.equal(i.type, 'image/png');
    }
    await page.close();
  });

  test('after one visit the player, the core and every bundled program open with the network off', async (t) => {
    // A server of its own, stopped before the second visit: nothing can come from it.
    const own = await serveSite();
    const { page } = await openPlayer(browser, own.url, { serviceWorkers: 'allow' });
    const caches = await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      return caches.keys();
    });
    assert.equal(caches.length, 1);
    assert.match(caches[0], new RegExp(`^tavik-emu-${version.replace('.', '\\.')}-[0-9a-f]{12}$`));
    await own.close();
    await page.context().setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.tavik && window.tavik.ready);
    t.diagnostic(`time to the first picture offline: ${Math.round(await page.evaluate(() => window.tavik.firstPicture))} ms`);
    assert.ok(await page.evaluate(() => document.getElementById('error').hidden), await page.textContent('#error'));
    await runFrames(page, 30);
    assert.ok(inked(await canvasPixels(page)), 'the demo\'s title is missing offline');
    for (const p of listed.slice(1)) {
      await page.goto(`${own.url}?image=${p.name}`);
      await page.waitForFunction(() => window.tavik && (window.tavik.ready || !document.getElementById('error').hidden));
      assert.match(await page.textContent('#status'), new RegExp(`Running ${p.file.replace('.', '\\.')}`), await page.textContent('#error'));
    }
    await page.close();
  });

  test('a new build\'s service worker replaces the cache and deletes the old one', async () => {
    const copy = mkdtempSync(join(tmpdir(), 'tavik-web-site-'));
    cpSync(site, copy, { recursive: true, filter: (src) => !src.includes('.cmake') });
    const own = await serveSite(copy);
    try {
      const { page } = await openPlayer(browser, own.url, { serviceWorkers: 'allow' });
      const first = await page.evaluate(async () => { await navigator.serviceWorker.ready; return caches.keys(); });
      // What a rebuild with other contents does to the worker: another cache name.
      const sw = readFileSync(join(copy, 'sw.js'), 'utf8');
      writeFileSync(join(copy, 'sw.js'), sw.replace(first[0], 'tavik-emu-9.9-rebuilt'));
      await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
      await page.waitForFunction(async () => {
        const names = await caches.keys();
        return names.length === 1 && names[0] === 'tavik-emu-9.9-rebuilt';
      }, null, { polling: 100, timeout: 20000 });
      await page.close();
    } finally {
      await own.close();
      rmSync(copy, { recursive: true, force: true });
    }
  });
});

describe('opened from a file', () => {
  test('the page says how to serve it instead of waiting for the core', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    page.on('close', () => context.close().catch(() => {}));
    await page.goto(pathToFileURL(join(site, 'index.html')).href);
    await page.waitForSelector('#error:not([hidden])');
    assert.match(await page.textContent('#error'), /scripts\/web --serve/);
    assert.doesNotMatch(await page.textContent('#status'), /Loading/);
    await page.close();
  });
});
