#!/usr/bin/env node
// Makes the folder to copy to a static web server from the built page: the module, its data, the
// page's script and style under names that carry a hash of their content (so that a server may
// let browsers keep them for good), index.html naming them (the one file a browser must ask for
// again each time), the single-file page, a .gz and a .br beside each large file for servers that
// send precompressed files, and a README saying how to serve the folder.
//   node make_site.js PAGE_DIR SITE_DIR
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [pageDir, siteDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!pageDir || !siteDir) {
  process.stderr.write('usage: node make_site.js PAGE_DIR SITE_DIR\n');
  process.exit(2);
}
const largeBytes = 4096;  // smaller files are not worth compressing ahead

fs.rmSync(siteDir, { recursive: true, force: true });
fs.mkdirSync(siteDir, { recursive: true });

function write(name, bytes) {
  fs.writeFileSync(path.join(siteDir, name), bytes);
  if (bytes.length < largeBytes) return;
  fs.writeFileSync(path.join(siteDir, `${name}.gz`), zlib.gzipSync(bytes, { level: 9 }));
  fs.writeFileSync(path.join(siteDir, `${name}.br`), zlib.brotliCompressSync(bytes, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }));
}

// velmor.wasm -> velmor.0123456789ab.wasm
const hashed = {};
for (const name of ['velmor.js', 'velmor.wasm', 'velmor.data', 'velmor-page.js', 'velmor-seek.js', 'velmor-page.css']) {
  const bytes = fs.readFileSync(path.join(pageDir, name));
  const hash = crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 12);
  const extension = path.extname(name);
  hashed[name] = { name: `${path.basename(name, extension)}.${hash}${extension}`, size: bytes.length };
  write(hashed[name].name, bytes);
}

let page = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
const replace = (from, to) => {
  if (!page.includes(from)) throw new Error(`index.html has no ${from}`);
  page = page.replace(from, to);
};
const list = { wasm: hashed['velmor.wasm'], data: hashed['velmor.data'] };
replace('<script src="velmor.js"></script>',
        `<script>window.velmorFiles = ${JSON.stringify(list)};</script>\n<script src="${hashed['velmor.js'].name}"></script>`);
replace('<script src="velmor-page.js"></script>', `<script src="${hashed['velmor-page.js'].name}"></script>`);
replace('<script src="velmor-seek.js"></script>', `<script src="${hashed['velmor-seek.js'].name}"></script>`);
replace('href="velmor-page.css"', `href="${hashed['velmor-page.css'].name}"`);
write('index.html', Buffer.from(page));
write('velmor-single.html', fs.readFileSync(path.join(pageDir, 'velmor-single.html')));

fs.writeFileSync(path.join(siteDir, 'README.txt'), `The show as a web page: copy this folder as it is to any static web server (or a folder of
one) and open index.html through it. Nothing runs on the server.

- index.html names the other files. Let browsers ask for it again each time
  (Cache-Control: no-cache); the files with a hash in their names (velmor.<hash>.wasm ...)
  never change and may be kept for good (Cache-Control: public, max-age=31536000, immutable).
- Types: .wasm as application/wasm (browsers compile it while it downloads only then), .js as
  text/javascript, .css as text/css, .html as text/html, .data as application/octet-stream.
- Each large file has a .gz (gzip) and a .br (brotli) beside it: a server that sends
  precompressed files (nginx's gzip_static and brotli_static, Apache's MultiViews with
  AddEncoding, a CDN) should send these with Content-Encoding: gzip or br and
  Vary: Accept-Encoding. A server that does not simply ignores them.
- velmor-single.html is the whole show in one file: it also plays opened straight from disk.
- The page's address takes the machine's settings: index.html?clock=virtual&keys=1:5 and so on,
  and a moment of the show: index.html#t=95 or index.html#t=torus.
`);
