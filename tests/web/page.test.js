// The page's own behaviour: its messages when the browser lacks what the show needs, the machine's
// settings from the address, the screenshot key, and the single-file page from file://.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const b = require('./browser');

let server;
test.before(async () => { server = await b.servePage(); });
test.after(() => server.close());

async function withTab(extraArgs, body) {
  const browser = await b.launchBrowser(extraArgs);
  try {
    const tab = await b.openTab(browser);
    await body(tab);
  } finally {
    await browser.close();
  }
}

test('a browser without WebAssembly gets a clear message instead of the start overlay', () =>
  withTab([], async (tab) => {
    await tab.evaluateOnNewDocument(() => { delete window.WebAssembly; });
    await tab.goto(server.url);
    const state = await b.pageState(tab);
    assert.match(state.overlay, /cannot run WebAssembly/);
    assert.strictEqual(state.started, false);
  }));

test('a browser without audio says so and the menu still comes', () =>
  withTab([], async (tab) => {
    await tab.evaluateOnNewDocument(() => { delete window.AudioContext; delete window.webkitAudioContext; });
    await tab.goto(server.url);
    await tab.click('#overlay');
    const state = await b.waitFor(tab, (s) => s.mode === 0x03 && s.framesShown > 0, 20000, 'the menu');
    assert.match(state.status, /no audio/);
    assert.strictEqual(state.audioState, 'none');
    assert.deepStrictEqual(tab.problems, []);
  }));

// Each case: the address's settings, the status the show ends with, a line it prints.
const settingCases = [
  { query: 'video=headless&keys=1:5&base_memory=500', status: 0, line: /Not enough memory! You need 589Kb of base memory\./ },
  { query: 'clock=fast', status: 2, line: /VELMOR_CLOCK/ },
  { query: 'keys=soon:5', status: 2, line: /VELMOR_KEYS/ },
];
for (const c of settingCases) {
  test(`the address's settings reach the machine: ?${c.query}`, () =>
    withTab([], async (tab) => {
      await tab.goto(`${server.url}?${c.query}`);
      await tab.click('#overlay');
      const state = await b.waitFor(tab, (s) => s.exitStatus !== null, 60000, 'the end of the show');
      assert.strictEqual(state.exitStatus, c.status);
      assert.ok(state.output.some((line) => c.line.test(line)), `no line like ${c.line} in ${JSON.stringify(state.output)}`);
      if (c.status !== 0) assert.match(state.overlay, new RegExp(`status ${c.status}`));
    }));
}

// The display's refresh in headless Chromium (60 Hz) is not the machine's 70 Hz: in the menu,
// whose picture changes at every retrace, exact mode shows whole retrace frames only, smooth mode
// blends the two around each refresh by their nearness, at weights that follow the refresh.
const presentCases = [
  { present: 'exact', blends: false },
  { present: 'smooth', blends: true },
];
for (const c of presentCases) {
  test(`?present=${c.present} ${c.blends ? 'blends retrace frames' : 'shows whole retrace frames'} at the browser's refresh`, () =>
    withTab([], async (tab) => {
      await tab.goto(`${server.url}?present=${c.present}`);
      await tab.click('#overlay');
      await b.waitFor(tab, (s) => s.mode === 0x03 && s.framesShown > 0, 20000, 'the menu');
      const shown = () => tab.evaluate(() => {
        const p = window.velmorPage;
        return { frames: p.framesShown, blends: p.blendsShown, weights: p.blendWeights, refreshMs: p.refreshMs, mode: p.mode };
      });
      const before = await shown();
      await b.sleep(1500);
      const after = await shown();
      assert.strictEqual(after.mode, 0x03);
      assert.ok(after.refreshMs > 4 && after.refreshMs < 50, `refresh period ${after.refreshMs} ms`);
      assert.ok(Math.abs(after.refreshMs - 1000 / 70) > 0.2, `a display at the machine's rate: ${after.refreshMs} ms`);
      assert.ok(after.frames - before.frames > 20, `${after.frames - before.frames} pictures in 1.5 s`);
      if (c.blends) {
        assert.ok(after.blends - before.blends > 10, `${after.blends - before.blends} blends in 1.5 s`);
        assert.ok(after.weights.every((w) => w >= 1 && w <= 255), `weights ${after.weights}`);
        assert.ok(new Set(after.weights).size > 3, `the blends' weights follow the refresh: ${after.weights}`);
      } else {
        assert.strictEqual(after.blends, 0);
      }
      assert.deepStrictEqual(tab.problems, []);
    }));
}

test('F12 downloads the displayed frame as a PNG at the mode\'s own size', () =>
  withTab([], async (tab) => {
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-downloads-'));
    const cdp = await tab.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await tab.goto(`${server.url}?clock=virtual`);
    await tab.click('#overlay');
    await b.waitFor(tab, (s) => s.mode === 0x03 && s.seconds > 1, 20000, 'the menu');
    await tab.keyboard.press('F12');
    let files = [];
    for (let i = 0; i < 50 && files.length === 0; i++) {
      await b.sleep(100);
      files = fs.readdirSync(downloads).filter((f) => /^velmor-\d{7}\.png$/.test(f));
    }
    assert.strictEqual(files.length, 1, `downloads: ${fs.readdirSync(downloads)}`);
    const png = fs.readFileSync(path.join(downloads, files[0]));
    assert.strictEqual(png.subarray(1, 4).toString(), 'PNG');
    assert.deepStrictEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [720, 400]);
    fs.rmSync(downloads, { recursive: true, force: true });
  }));

test('the single-file page plays from file://', () =>
  withTab([], async (tab) => {
    const single = path.join(b.pageDir, 'velmor-single.html');
    await tab.goto(`file://${single}?clock=virtual&keys=1:5`);
    assert.strictEqual((await b.pageState(tab)).overlay, 'Click to start');
    await tab.click('#overlay');
    const state = await b.waitFor(tab, (s) => s.mode === 0x13 && s.framesShown > 10, 30000, 'part one');
    assert.ok(state.modesSeen.includes(0x03));
    assert.deepStrictEqual(tab.problems, []);
  }));
