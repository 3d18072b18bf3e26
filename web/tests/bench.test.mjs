// scripts/bench --web's runner (web/bench.mjs) on the built core: one image a
// few frames, with and without an input script, and a script the core's
// reader refuses. Only that it runs; the figures are the benchmark's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repo, nativeBuild } from './browser.mjs';

test('the bench runner runs an image for a few frames, scripted or not, and names a bad script', () => {
  const dir = mkdtempSync(join(tmpdir(), 'tavik-bench-test-'));
  try {
    const image = join(nativeBuild, 'samples', 'demo.pfi');
    writeFileSync(join(dir, 'right.input'), '0 none\n2 right\n');
    writeFileSync(join(dir, 'bad.input'), '0 up\n10 jump\n');
    writeFileSync(join(dir, 'list.json'), JSON.stringify([
      { name: 'plain', image },
      { name: 'scripted', image, input: join(dir, 'right.input'), from: 3 },
      { name: 'bad', image, input: join(dir, 'bad.input') },
    ]));
    const out = execFileSync('node', [join(repo, 'web', 'bench.mjs'), '5', join(dir, 'list.json')], { encoding: 'utf8' });
    const rows = out.trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(rows.map((r) => r.name), ['plain', 'scripted', 'bad']);
    for (const r of rows.slice(0, 2)) {
      assert.equal(r.frames, 5);
      assert.ok(r.seconds >= 0 && r.seconds < 60, JSON.stringify(r));
    }
    assert.match(rows[2].error, /^input script line 2: /);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
