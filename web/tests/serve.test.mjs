// The player's static file server: only regular files inside its folder, only read.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from '../serve.mjs';

const base = mkdtempSync(join(tmpdir(), 'tavik-serve-test-'));
const site = join(base, 'site');
const outside = join(base, 'outside');
let server, port;

// One request with a raw path (no client-side normalisation of '..').
function fetchRaw(method, path) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method, path }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    req.end();
  });
}

before(async () => {
  mkdirSync(join(site, 'sub'), { recursive: true });
  mkdirSync(outside);
  writeFileSync(join(site, 'index.html'), 'the index');
  writeFileSync(join(site, 'sub', 'game.pfi'), 'an image');
  writeFileSync(join(site, '.hidden'), 'hidden');
  writeFileSync(join(outside, 'secret.txt'), 'secret');
  symlinkSync(join(outside, 'secret.txt'), join(site, 'leak.txt'));
  symlinkSync(outside, join(site, 'out'));
  symlinkSync(join(site, 'sub', 'game.pfi'), join(site, 'alias.pfi'));
  execFileSync('mkfifo', [join(site, 'pipe.pfi')]);
  ({ port } = await startServer(site, 0).then(({ server: s, port: p }) => { server = s; return { port: p }; }));
});
after(async () => {
  await new Promise((r) => server.close(r));
  rmSync(base, { recursive: true, force: true });
});

describe('the static file server', () => {
  test('serves files of its folder, the index for a folder, and HEAD without a body', async () => {
    assert.deepEqual([(await fetchRaw('GET', '/')).body, (await fetchRaw('GET', '/sub/game.pfi')).body],
      ['the index', 'an image']);
    const head = await fetchRaw('HEAD', '/index.html');
    assert.equal(head.status, 200);
    assert.equal(head.body, '');
    // A link that stays inside the folder is served.
    assert.equal((await fetchRaw('GET', '/alias.pfi')).body, 'an image');
  });

  const refused = [
    ['a symbolic link to a file outside', '/leak.txt'],
    ['a file under a symbolic link to a folder outside', '/out/secret.txt'],
    ['a path climbing out with ..', '/../outside/secret.txt'],
    ['an encoded climb', '/%2e%2e/outside/secret.txt'],
    ['a hidden file', '/.hidden'],
    ['a FIFO', '/pipe.pfi'],
    ['a folder without an index', '/out/'],
  ];
  for (const [what, path] of refused) {
    test(`does not serve ${what}`, async () => {
      const res = await fetchRaw('GET', path);
      assert.equal(res.status, 404, `${path} answered ${res.status}: ${res.body}`);
      assert.doesNotMatch(res.body, /secret/);
    });
  }

  for (const method of ['POST', 'PUT', 'DELETE', 'PATCH']) {
    test(`answers ${method} with 405`, async () => {
      const res = await fetchRaw(method, '/index.html');
      assert.equal(res.status, 405);
      assert.equal(res.headers.allow, 'GET, HEAD');
    });
  }
});
