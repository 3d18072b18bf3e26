// The player's service worker: keeps the site (the page, its scripts, the core
// and the bundled programs) in a cache, so that a second visit works without
// the network, and the page can be installed as an app. scripts/web fills in
// the cache's name (the project's version and a hash of the files, so that a
// new build replaces the old copy) and the list of files.
'use strict';

const CACHE = 'tavik-emu-@VERSION@';
const FILES = [/*@FILES@*/];

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Fresh from the server, not from the browser's HTTP cache.
    await cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

// Older builds' caches go once this one is in charge.
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('tavik-emu-') && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The site's own files come from the cache (the page whatever its ?image=);
// anything else (an image of your own next to the player) from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const hit = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
    return hit || fetch(request);
  })());
});
