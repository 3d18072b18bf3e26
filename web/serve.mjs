// A small static file server for the player, on the loopback address only.
//   node web/serve.mjs DIR [PORT]   (PORT 0 or none: a free port; the URL is printed)
// Tests import startServer and serve their own folders with it.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.pfi': 'application/octet-stream',
  '.srm': 'application/octet-stream',
};

export function startServer(dir, port = 0) {
  const root = resolve(dir);
  const server = createServer(async (req, res) => {
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = resolve(join(root, path));
    // Nothing outside the folder, and no hidden files (the build tree lives in .cmake).
    if (!file.startsWith(root + sep) || file.slice(root.length).split(sep).some((p) => p.startsWith('.'))) {
      res.writeHead(404).end('not found');
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': TYPES[extname(file).toLowerCase()] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  return new Promise((resolveStart, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolveStart({ server, port: server.address().port }));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [dir = '.', port = '0'] = process.argv.slice(2);
  const { port: p } = await startServer(dir, Number(port));
  console.log(`Serving ${resolve(dir)} at http://127.0.0.1:${p}/ (Ctrl-C stops)`);
}
