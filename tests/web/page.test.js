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

test('a browser without audio says so, and a sound card chosen plays the show without sound', () =>
  withTab([], async (tab) => {
    await tab.evaluateOnNewDocument(() => { delete window.AudioContext; delete window.webkitAudioContext; });
    await tab.goto(server.url);
    await tab.click('#overlay');
    const state = await b.waitFor(tab, (s) => s.mode === 0x03 && s.framesShown > 0, 20000, 'the menu');
    assert.match(state.status, /no audio/);
    assert.strictEqual(state.audioState, 'none');
    assert.deepStrictEqual(tab.problems, []);
    // a sound card chosen all the same: the card is the machine's, so the show goes on without
    // sound, with its timing, and one line says so
    for (const key of '111') {
      await tab.keyboard.press(key);
      await b.sleep(600);
    }
    const playing = await b.waitFor(tab, (s) => s.mode === 0x13 && s.framesShown > 0, 60000, 'part one');
    assert.strictEqual(playing.exitStatus, null);
    assert.ok(playing.lines.includes('velmor: no audio output on this machine: playing without sound'),
              JSON.stringify(playing.lines.slice(-5)));
    assert.ok(!playing.lines.some((line) => line.startsWith('MIDAS Error')), JSON.stringify(playing.lines));
    assert.match(playing.status, /playing without sound/);
  }));

// Each case: the address's settings, the status the show ends with, a line it prints, which the
// page shows under its closing message as a terminal would. The address's values reach the
// machine as their UTF-8 bytes: what the native programs refuse, the page refuses.
const settingCases = [
  { query: 'video=headless&keys=1:5&base_memory=500', status: 0, line: /Not enough memory! You need 589Kb of base memory\./ },
  { query: 'clock=fast', status: 2, line: /VELMOR_CLOCK: bad value "fast"/ },
  { query: 'keys=soon:5', status: 2, line: /VELMOR_KEYS/ },
  { query: 'base_memory=-1', status: 2, line: /VELMOR_BASE_MEMORY: bad value "-1"/ },
  { query: 'video=headless&clock=virtual&keys=1:%C4%B5', status: 2, line: /VELMOR_KEYS: bad value "1:\u0135"/ },
  { query: 'video=headless&clock=virtual&keys=1:5&capture_every=%C4%B1%C4%B0', status: 2, line: /VELMOR_CAPTURE_EVERY: bad value "\u0131\u0130"/ },
  { query: `video=headless&clock=virtual&midas=-zz&keys=${encodeURIComponent('1:1 1.5:1 2:1 650:x')}`, status: 0, line: /^MIDAS Error: Unknown option character$/ },
  // the frames held by the page are bounded: past the bound the machine stops capturing, as on
  // a full disk, and says so; the show goes on to its end
  { query: `video=headless&clock=virtual&keys=${encodeURIComponent('1:5 650:x')}&capture&capture_limit=2`, status: 0,
    line: /^velmor: cannot write \/capture\/frame-\d{7}\.png: No space left on device; capturing stopped$/, capturedAtMost: 2 * 1048576 },
  { query: 'capture&capture_limit=lots', status: 2, line: /^capture_limit: bad value "lots"; accepted: megabytes, a number above 0$/ },
];
for (const c of settingCases) {
  test(`the address's settings reach the machine, and the page shows what it says: ?${c.query}`, () =>
    withTab([], async (tab) => {
      await tab.goto(`${server.url}?${c.query}`);
      await tab.click('#overlay');
      const state = await b.waitFor(tab, (s) => s.exitStatus !== null, 120000, 'the end of the show');
      assert.strictEqual(state.exitStatus, c.status, JSON.stringify(state.lines.slice(-5)));
      assert.ok(state.lines.some((line) => c.line.test(line)), `no line like ${c.line} in ${JSON.stringify(state.lines.slice(-10))}`);
      assert.ok(state.shownLines.split('\n').some((line) => c.line.test(line)), `the page does not show ${c.line}: ${JSON.stringify(state.shownLines)}`);
      if (c.status !== 0) assert.match(state.overlay, new RegExp(`status ${c.status}`));
      if (c.capturedAtMost) {
        assert.ok(state.captureBytes > 0.9 * c.capturedAtMost && state.captureBytes <= c.capturedAtMost,
                  `the page holds ${state.captureBytes} bytes of frames`);
        assert.strictEqual(state.lines.filter((line) => c.line.test(line)).length, 1, 'capturing stopped more than once');
      }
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

// ?scale=integer in a 1024 x 768 page: mode 13h three times across and down (960 x 600, nearer 4:3
// as a ratio than 640 x 600), the text mode once each way, the canvas at the frame's own size
// scaled pixel for pixel by the browser.
test('?scale=integer chooses the multiples nearest 4:3 and shows them pixel for pixel', () =>
  withTab([], async (tab) => {
    await tab.setViewport({ width: 1024, height: 768 });
    await tab.goto(`${server.url}?scale=integer&clock=virtual&keys=${encodeURIComponent('1:5 650:x')}`);
    await tab.click('#overlay');
    const box = () => tab.$eval('#picture', (c) => {
      const r = c.getBoundingClientRect();
      return { w: r.width, h: r.height, canvas: `${c.width}x${c.height}`, rendering: c.style.imageRendering };
    });
    await b.waitFor(tab, (s) => s.mode === 0x03 && s.framesShown > 0, 20000, 'the menu');
    assert.deepStrictEqual(await box(), { w: 720, h: 400, canvas: '720x400', rendering: 'pixelated' });
    await b.waitFor(tab, (s) => s.mode === 0x13 && s.seconds > 5, 30000, 'part one');
    assert.deepStrictEqual(await box(), { w: 960, h: 600, canvas: '320x200', rendering: 'pixelated' });
    const shot = await b.canvasPicture(tab);
    assert.deepStrictEqual(shot.factors, [1, 1]);
  }));

// The screenshot holds the frame on the canvas when the key is pressed and is named by the
// chapter, the show's time and its retrace: in part one on the virtual clock, where every retrace
// brings a new picture, the file equals the native build's frame of the retrace in its name.
test('F12 downloads the displayed frame as a PNG at the mode\'s own size, named by its chapter, time and retrace', () =>
  withTab([], async (tab) => {
    const keys = '1:5 650:x';
    const nativeDir = b.nativeCapture({ VELMOR_CLOCK: 'virtual', VELMOR_KEYS: keys, VELMOR_CAPTURE_FROM: '3', VELMOR_CAPTURE_TO: '30' });
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-downloads-'));
    const shotName = /^velmor-([a-z0-9]+)-(\d+)m(\d\d\.\d\d)s-(\d{7})\.png$/;
    try {
      const cdp = await tab.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await tab.goto(`${server.url}?clock=virtual&keys=${encodeURIComponent(keys)}`);
      await tab.click('#overlay');
      const pressed = [];
      for (const [mode, seconds] of [[0x03, 1.5], [0x13, 12], [0x13, 20]]) {
        await b.waitFor(tab, (s) => s.mode === mode && s.seconds > seconds, 40000, `mode ${mode} at ${seconds} s`);
        await tab.keyboard.press('F12');
        pressed.push(mode);
        await b.sleep(300);
      }
      let files = [];
      for (let i = 0; i < 50 && files.length < pressed.length; i++) {
        await b.sleep(100);
        files = fs.readdirSync(downloads).filter((f) => shotName.test(f));
      }
      assert.strictEqual(files.length, pressed.length, `downloads: ${fs.readdirSync(downloads)}`);
      const nativeName = (name) => `frame-${shotName.exec(name)[4]}.png`;
      files.sort((x, y) => nativeName(x).localeCompare(nativeName(y)));
      // the chapter and the time the frame was shown at: the menu, then the intro twice
      const named = files.map((name) => shotName.exec(name)).map((m) => [m[1], Number(m[2]) * 60 + Number(m[3])]);
      assert.deepStrictEqual(named.map((n) => n[0]), ['menu', 'intro', 'intro'], files.join());
      named.forEach(([, seconds], i) => assert.ok(Math.abs(seconds - Number(shotName.exec(files[i])[4]) / 70.086) < 0.5, files[i]));
      const sizes = [];
      for (const name of files) {
        const shot = b.decodePng(fs.readFileSync(path.join(downloads, name)));
        sizes.push(`${shot.width}x${shot.height}`);
        const native = path.join(nativeDir, nativeName(name));
        if (!fs.existsSync(native)) continue;  // the menu's frame, before the native capture's start
        assert.strictEqual(b.differingPixels(shot, b.decodeIndexedPng(fs.readFileSync(native))), 0, `${name} is not that retrace's frame`);
      }
      assert.deepStrictEqual(sizes, ['720x400', '320x200', '320x200']);
      assert.ok(files.filter((name) => fs.existsSync(path.join(nativeDir, nativeName(name)))).length >= 2);
    } finally {
      fs.rmSync(downloads, { recursive: true, force: true });
      fs.rmSync(nativeDir, { recursive: true, force: true });
    }
  }));

test('the single-file page plays from file://, its music through the audio worklet', () =>
  withTab([], async (tab) => {
    const single = path.join(b.pageDir, 'velmor-single.html');
    await b.tapAudio(tab);
    await tab.goto(`file://${single}?keys=${encodeURIComponent('1:1 1.5:1 2:1')}`);
    assert.strictEqual((await b.pageState(tab)).overlay, 'Click to start');
    await tab.click('#overlay');
    const state = await b.waitFor(tab, (s) => s.mode === 0x13 && s.framesShown > 10 && s.seconds > 8, 30000, 'part one');
    assert.ok(state.modesSeen.includes(0x03));
    assert.strictEqual(state.audioOutput, 'worklet');
    const heard = await b.loudestOver(tab, 1000);
    assert.ok(heard > 0.05, `the music reaches the audio destination only at ${heard}`);
    assert.deepStrictEqual(tab.problems, []);
    assert.deepStrictEqual(tab.warnings.filter((w) => /ScriptProcessor|deprecated/i.test(w)), []);
  }));
