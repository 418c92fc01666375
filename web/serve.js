#!/usr/bin/env node
// Serves a folder (the built page) on 127.0.0.1 only and prints the address. The port is the
// first argument after the folder (0 or none: any free port). A file with a .br or .gz beside it
// goes out as that, with its encoding, to a browser that accepts it; names that carry a content
// hash (velmor.0123456789ab.wasm) may be kept by the browser for good, the rest are asked for
// again each time.
//   node serve.js FOLDER [PORT]
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2] || __dirname);
const port = Number(process.argv[3] || 0);
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};
const encodings = [['br', '.br'], ['gzip', '.gz']];

function accepted(request, encoding) {
  return (request.headers['accept-encoding'] || '').split(',').some((part) => {
    const [name, ...options] = part.trim().split(';');
    return name.trim() === encoding && !options.some((o) => /^\s*q=0(\.0*)?\s*$/.test(o));
  });
}

function statFile(file) {
  try {
    const info = fs.statSync(file);
    return info.isFile() ? info : null;
  } catch (error) {
    return null;
  }
}

function serve(request, response) {
  let name;
  try {
    name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
  } catch (error) {
    response.writeHead(400).end();
    return;
  }
  if (name.endsWith('/')) name += 'index.html';
  const file = path.join(root, path.normalize(name));
  if (file !== root && !file.startsWith(root + path.sep)) {
    response.writeHead(403).end();
    return;
  }
  const info = statFile(file);
  if (!info) {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    return;
  }
  const headers = {
    'Content-Type': types[path.extname(file)] || 'application/octet-stream',
    'Cache-Control': /\.[0-9a-f]{12}\.[a-z]+$/.test(file) ? 'public, max-age=31536000, immutable' : 'no-cache',
  };
  let sent = file, size = info.size;
  for (const [encoding, suffix] of encodings) {
    const packed = statFile(file + suffix);
    if (!packed) continue;
    headers.Vary = 'Accept-Encoding';
    if (!accepted(request, encoding) || sent !== file) continue;
    sent = file + suffix;
    size = packed.size;
    headers['Content-Encoding'] = encoding;
  }
  headers['Content-Length'] = size;
  response.writeHead(200, headers);
  if (request.method === 'HEAD') response.end();
  else fs.createReadStream(sent).pipe(response);
}

const server = http.createServer(serve);
server.on('error', (error) => {
  if (error.code === 'EADDRINUSE') {
    process.stderr.write(`serve.js: port ${port} on 127.0.0.1 is taken; choose another (PORT=8081 scripts/web.sh), or 0 for any free one\n`);
  } else if (error.code === 'EACCES') {
    process.stderr.write(`serve.js: port ${port} needs privileges this user lacks; choose one above 1023 (PORT=8080 scripts/web.sh)\n`);
  } else {
    process.stderr.write(`serve.js: cannot serve on 127.0.0.1:${port}: ${error.message}\n`);
  }
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`http://127.0.0.1:${server.address().port}/\n`);
});
