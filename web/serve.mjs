// A small static file server for the player, on the loopback address only.
//   node web/serve.mjs DIR [PORT]   (PORT 0 or none: a free port; the URL is printed)
// Tests import startServer and serve their own folders with it.
import { createServer } from 'node:http';
import { readFile, realpath, stat } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.pfi': 'application/octet-stream',
  '.srm': 'application/octet-stream',
};

// Inside the served folder and not hidden (the build tree lives in .cmake).
function inside(root, file) {
  return file.startsWith(root + sep) && !file.slice(root.length).split(sep).some((p) => p.startsWith('.'));
}

export function startServer(dir, port = 0) {
  const root = resolve(dir);
  const server = createServer(async (req, res) => {
    // A static folder is only read.
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end('only GET and HEAD');
      return;
    }
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = resolve(join(root, path));
    try {
      // Only regular files, and only where they really are inside the folder:
      // a symbolic link out of it is not followed.
      const real = await realpath(file);
      const realRoot = await realpath(root);
      if (!inside(root, file) || !inside(realRoot, real) || !(await stat(real)).isFile()) throw new Error('outside');
      const body = await readFile(real);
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
