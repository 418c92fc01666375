// The folder the build leaves for a static web server, served by web/serve.js as a static server
// would: hashed names kept for good beside an index.html asked for again, each large file sent
// precompressed in the encoding the browser takes, the right types, a README; the module and its
// data loaded, with the progress shown, while the page waits for its click; and a busy port told
// in one line.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const b = require('./browser');

let server;
test.before(async () => { server = await b.servePage(); });
test.after(() => server.close());

function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

const siteFiles = () => fs.readdirSync(b.pageDir);

test('the folder names its files by content, and index.html names them', async () => {
  const names = siteFiles();
  for (const kind of ['velmor.{hash}.wasm', 'velmor.{hash}.data', 'velmor.{hash}.js', 'velmor-page.{hash}.js', 'velmor-page.{hash}.css']) {
    const pattern = new RegExp(`^${kind.replace(/\./g, '\\.').replace('{hash}', '[0-9a-f]{12}')}$`);
    const found = names.filter((n) => pattern.test(n));
    assert.strictEqual(found.length, 1, `${kind}: ${found}`);
    const index = fs.readFileSync(path.join(b.pageDir, 'index.html'), 'utf8');
    assert.ok(index.includes(found[0]), `index.html does not name ${found[0]}`);
    const bytes = fs.readFileSync(path.join(b.pageDir, found[0]));
    const hash = require('crypto').createHash('sha256').update(bytes).digest('hex').slice(0, 12);
    assert.ok(found[0].includes(hash), `${found[0]} does not carry its content's hash ${hash}`);
  }
  const readme = fs.readFileSync(path.join(b.pageDir, 'README.txt'), 'utf8');
  assert.match(readme, /application\/wasm/);
  assert.match(readme, /Content-Encoding/);
  assert.ok(names.includes('velmor-single.html'));
});

// Each case: a file (by its kind), the encodings the browser takes, the encoding sent.
const encodingCases = [
  { kind: /^velmor\.[0-9a-f]{12}\.wasm$/, accept: 'gzip, deflate, br', sent: 'br', type: 'application/wasm' },
  { kind: /^velmor\.[0-9a-f]{12}\.wasm$/, accept: 'gzip', sent: 'gzip', type: 'application/wasm' },
  { kind: /^velmor\.[0-9a-f]{12}\.data$/, accept: 'br;q=0, gzip', sent: 'gzip', type: 'application/octet-stream' },
  { kind: /^velmor\.[0-9a-f]{12}\.js$/, accept: '', sent: undefined, type: 'text/javascript; charset=utf-8' },
  { kind: /^index\.html$/, accept: 'br', sent: undefined, type: 'text/html; charset=utf-8' },
  { kind: /^velmor-single\.html$/, accept: 'gzip, br', sent: 'br', type: 'text/html; charset=utf-8' },
];
for (const c of encodingCases) {
  test(`serve.js sends ${c.kind} to a browser taking "${c.accept}" as ${c.sent || 'it is'}`, async () => {
    const name = siteFiles().find((n) => c.kind.test(n));
    const raw = fs.readFileSync(path.join(b.pageDir, name));
    const got = await get(`${server.url}${name}`, c.accept ? { 'Accept-Encoding': c.accept } : {});
    assert.strictEqual(got.status, 200);
    assert.strictEqual(got.headers['content-type'], c.type);
    assert.strictEqual(got.headers['content-encoding'], c.sent);
    assert.strictEqual(Number(got.headers['content-length']), got.body.length);
    const decoded = c.sent === 'br' ? zlib.brotliDecompressSync(got.body) : c.sent === 'gzip' ? zlib.gunzipSync(got.body) : got.body;
    assert.ok(decoded.equals(raw), 'the bytes sent are not the file');
    if (c.sent) assert.ok(got.body.length < raw.length * 0.9, `${name}: ${got.body.length} bytes sent of ${raw.length}`);
    const hashedName = /\.[0-9a-f]{12}\./.test(name);
    assert.strictEqual(got.headers['cache-control'], hashedName ? 'public, max-age=31536000, immutable' : 'no-cache');
  });
}

test('the module and its data load while the page asks for the click, with the progress shown', async () => {
  const browser = await b.launchBrowser();
  try {
    const tab = await b.openTab(browser);
    const requests = [];
    tab.on('request', (request) => requests.push({ url: request.url(), at: Date.now() }));
    // a slow line: the progress is seen before everything has come
    const cdp = await tab.createCDPSession();
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 20, downloadThroughput: 4 * 1048576, uploadThroughput: 1048576 });
    await tab.goto(server.url, { waitUntil: 'domcontentloaded' });
    const seen = new Set();
    const end = Date.now() + 30000;
    let state;
    do {
      state = await b.pageState(tab);
      seen.add(state.overlay);
      await b.sleep(50);
    } while (state.loaded < 1 && Date.now() < end);
    assert.strictEqual(state.loaded, 1, 'the module and its data did not load before the click');
    assert.strictEqual(state.overlay, 'Click to start');
    const partway = [...seen].filter((text) => /^Click to start \(loading [0-9]{1,2}%\)$/.test(text));
    assert.ok(partway.length >= 2, `the progress shown: ${[...seen]}`);
    assert.strictEqual(state.started, false);
    const clickAt = Date.now();
    await tab.click('#overlay');
    await b.waitFor(tab, (s) => s.mode === 0x03 && s.framesShown > 0, 20000, 'the menu');
    const after = requests.filter((r) => r.at >= clickAt && /\.(wasm|data)$/.test(r.url));
    assert.deepStrictEqual(after, [], 'the page fetched the module after the click');
    assert.deepStrictEqual(tab.problems, []);
  } finally {
    await browser.close();
  }
});

test('serve.js on a port that is taken says so in one line', async () => {
  const blocker = net.createServer();
  await new Promise((resolve) => blocker.listen(0, '127.0.0.1', resolve));
  try {
    const port = blocker.address().port;
    const run = spawnSync(process.execPath, [path.join(__dirname, '..', '..', 'web', 'serve.js'), b.pageDir, String(port)],
                          { encoding: 'utf8', timeout: 10000 });
    assert.strictEqual(run.status, 1);
    assert.strictEqual(run.stdout, '');
    const lines = run.stderr.trim().split('\n');
    assert.strictEqual(lines.length, 1, run.stderr);
    assert.match(lines[0], new RegExp(`port ${port} .*is taken; choose another \\(PORT=`));
  } finally {
    blocker.close();
  }
});
