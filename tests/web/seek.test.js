// Going to a moment on the page: a start at a moment (?start=, #t=) and a seek while the show plays
// (the page's seek keys and its timeline, forward and back) show the frames of the uninterrupted
// run from that moment on, byte for byte. The page and the native show capture the same span of
// retraces; every frame the page captured must be the native run's frame of that retrace, and from
// the moment on the page must have captured every one of them. The page's address follows the
// show, its timeline names the chapters, and its title names the chapter gone to.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const b = require('./browser');

const keys = '1:5';  // the show played without keys: the menu answered "5" after one second
const spanSeconds = 1.5;

let server, chapters;
test.before(async () => {
  server = await b.servePage();
  // the chapters as the page lists them (measured when the page was made)
  const browser = await b.launchBrowser();
  try {
    const tab = await b.openTab(browser);
    await tab.goto(server.url);
    chapters = await tab.evaluate(() => window.velmorPage.seek.chapters);
  } finally {
    await browser.close();
  }
});
test.after(() => server.close());
const chapterSeconds = (name) => chapters.find((c) => c.name === name).seconds;

async function withTab(body) {
  const browser = await b.launchBrowser();
  try {
    const tab = await b.openTab(browser);
    await body(tab);
    assert.deepStrictEqual(tab.problems, []);
  } finally {
    await browser.close();
  }
}

// The native show without keys, headless, captured from `from` to `to` machine seconds.
function nativeSpan(from, to) {
  return b.nativeCaptureHashes({ VELMOR_CLOCK: 'virtual', VELMOR_KEYS: keys, VELMOR_CAPTURE_FROM: String(from),
                                 VELMOR_CAPTURE_TO: String(to) });
}
const retraceOf = (name) => Number(/frame-(\d+)/.exec(name)[1]);

// Every frame the page captured up to the moment's span's end is the native run's frame of that
// retrace (`around`: the native run over everything the page may have shown), and none of the
// moment's span (`span`) is missing.
function assertSameFrames(got, around, span, what) {
  const last = Math.max(...Object.keys(around).map(retraceOf));
  const names = Object.keys(got).filter((name) => retraceOf(name) <= last);
  assert.ok(Object.keys(span).length >= 60 * spanSeconds, `${what}: the native run captured ${Object.keys(span).length} frames`);
  const foreign = names.filter((name) => !(name in around));
  assert.deepStrictEqual(foreign, [], `${what}: frames the native run has not got`);
  const differing = names.filter((name) => got[name] !== around[name]);
  assert.deepStrictEqual(differing, [], `${what}: ${differing.length} of ${names.length} frames differ`);
  const missing = Object.keys(span).filter((name) => !(name in got));
  assert.deepStrictEqual(missing, [], `${what}: frames from the moment on missing`);
}

// Starts at a moment, headless on the virtual clock: the moment's frames and on are the
// uninterrupted run's. Each case: the address's part, and the moment in machine seconds or the
// chapter named.
const startCases = [
  { what: 'inside the intro', address: 'start=12.5', at: 12.5 },
  { what: 'a link into the middle of an effect', address: '#t=110.25', at: 110.25 },
  { what: 'a text page\'s fade before cube (a link by name)', address: '#t=cube', chapter: 'cube' },
  { what: 'part two\'s credits, a second in', address: 'start=501.8', at: 501.8 },
];
for (const c of startCases) {
  test(`a start at a moment shows the uninterrupted run's frames from there: ${c.what} (${c.address})`, () =>
    withTab(async (tab) => {
      const at = c.chapter ? chapterSeconds(c.chapter) : c.at;
      const query = new URLSearchParams({ video: 'headless', clock: 'virtual', keys, capture: '',
                                          capture_from: String(at), capture_to: String(at + spanSeconds) });
      await tab.goto(c.address.startsWith('#') ? `${server.url}?${query}${c.address}` : `${server.url}?${query}&${c.address}`);
      await tab.click('#overlay');
      await b.waitFor(tab, (s) => s.seconds > at + spanSeconds + 0.5, 120000, `machine second ${at + spanSeconds}`);
      const got = await tab.evaluate(() => window.velmorPage.captureHashes());
      const span = nativeSpan(at, at + spanSeconds);
      assertSameFrames(got, span, span, c.what);
    }));
}

test('a start at a chapter the show has not got is refused as the setting is', () =>
  withTab(async (tab) => {
    await tab.goto(`${server.url}?video=headless&clock=virtual&keys=${keys}#t=nowhere`);
    await tab.click('#overlay');
    const state = await b.waitFor(tab, (s) => s.exitStatus !== null, 60000, 'the refusal');
    assert.strictEqual(state.exitStatus, 2);
    assert.ok(state.lines.some((line) => /^VELMOR_START: bad value "nowhere"; accepted: .*torus.*endscreen/.test(line)),
              JSON.stringify(state.lines.slice(-3)));
  }));

// A link with the menu asked first (no keys in the address): the menu is shown, and once a person
// has answered it the page goes to the link's moment of the show, wherever the answer's lateness
// puts it in machine time, and keeps its address there.
test('a link with the menu asked first goes to its moment once the menu is answered', () =>
  withTab(async (tab) => {
    await tab.goto(`${server.url}#t=110.25`);
    await tab.click('#overlay');
    await b.waitFor(tab, (s) => s.mode === 0x03 && s.framesShown > 0 && s.seconds > 2.5, 30000, 'the menu');
    assert.strictEqual(await tab.evaluate(() => location.hash), '#t=110.25');
    await tab.keyboard.press('5');
    await tab.waitForFunction(() => {
      const m = window.velmorPage.module;
      return !m._velmor_replaying() && !window.velmorPage.seek.linked && m._velmor_machine_seconds() > 110;
    }, { timeout: 30000 });
    const there = await b.pageState(tab);
    const seek = await tab.evaluate(() => window.velmorPage.seek);
    // the person answered later than the show without keys does (after one second)
    assert.ok(seek.shift > 0.1, `the chapters moved by ${seek.shift} s`);
    assert.ok(Math.abs(there.seconds - seek.shift - 110.25) < 0.5, `machine second ${there.seconds}, moved by ${seek.shift}`);
    await b.sleep(1500);
    const after = await tab.evaluate(() => ({ hash: location.hash, label: document.getElementById('timeline-label').textContent,
                                              seconds: window.velmorPage.module._velmor_machine_seconds() }));
    const shown = Number(after.hash.slice(3));
    assert.ok(shown >= 110.2 && Math.abs(shown - (after.seconds - seek.shift)) < 1.2, JSON.stringify(after));
    assert.match(after.label, /^torus at 1:5\d$/);
    // the timeline marks and names every chapter, in order
    const marks = await tab.evaluate(() => Array.from(document.querySelectorAll('#timeline-track .chapter'), (m) => m.textContent));
    assert.deepStrictEqual(marks, chapters.map((c) => c.name));
    assert.ok(chapters.length > 20 && chapters[0].name === 'menu' && chapters.at(-1).name === 'endscreen', JSON.stringify(chapters));
  }));

// Seeks while the show plays in the page's window, on the virtual clock paced by the page's time
// (so that the frames are those of the keyless run): the page's keys and its timeline ask for the
// moment; forward runs on from where the show stands, back starts the show again from power-on.
// Each case: where it starts, what seeks (a key, or a click on the timeline at a chapter or a
// second), and the chapter reached.
const seekCases = [
  { what: 'Page Down from ripple to cloudlogo (forward)', start: 'ripple', press: 'PageDown', chapter: 'cloudlogo' },
  { what: 'Left in torus: ten seconds back (from power-on)', start: '100', press: 'ArrowLeft', back: true },
  { what: 'the timeline clicked at plasma (forward, far)', start: 'torus', clickAt: 'plasma' },
  { what: 'the timeline clicked back in the intro (from power-on)', start: 'cube', clickAt: 20, back: true },
  { what: 'the timeline\'s cursor dragged from torus to cube (one seek, where it is let go)', start: 'torus', dragTo: 'cube' },
  { what: 'Right in plasma: ten seconds on (forward)', start: 'plasma', press: 'ArrowRight' },
  { what: 'Page Up from the credits to part one\'s ending (back across the part change)', start: '503', press: 'PageUp', chapter: 'ending', back: true },
  { what: 'Home in rings: the start of the chapter (from power-on)', start: '282', press: 'Home', chapter: 'rings', back: true },
];
for (const c of seekCases) {
  test(`a seek shows the uninterrupted run's frames from the moment on: ${c.what}`, () =>
    withTab(async (tab) => {
      await tab.goto(`${server.url}?clock=virtual&keys=${keys}&capture&start=${c.start}`);
      await tab.click('#overlay');
      const started = await b.waitFor(tab, (s) => s.framesShown > 10 && s.seconds > 0, 60000, 'the show at its start');
      const historyBefore = await tab.evaluate(() => history.length);
      const from = started.seconds;
      const pointAt = (t) => tab.evaluate((at) => {
        const track = document.getElementById('timeline-track').getBoundingClientRect();
        return { x: track.left + (at / window.velmorPage.seek.length) * track.width, y: track.top + track.height / 2 };
      }, t);
      if (c.press) {
        await tab.keyboard.press(c.press);
      } else if (c.dragTo) {
        const [a, z] = [await pointAt(from), await pointAt(chapterSeconds(c.dragTo) + 1)];
        await tab.mouse.move(a.x, a.y);
        await tab.mouse.down();
        for (let i = 1; i <= 10; i++) await tab.mouse.move(a.x + ((z.x - a.x) * i) / 10, a.y);
        assert.strictEqual(await tab.evaluate(() => window.velmorPage.seek.jumps), 0, 'a seek before the button was let go');
        assert.match(await tab.evaluate(() => document.getElementById('timeline-label').textContent), new RegExp(`^${c.dragTo} at `));
        await tab.mouse.up();
        assert.strictEqual(await tab.evaluate(() => window.velmorPage.seek.jumps), 1);
      } else {
        const target = typeof c.clickAt === 'string' ? chapterSeconds(c.clickAt) : c.clickAt;
        const point = await tab.evaluate((t) => {
          const track = document.getElementById('timeline-track').getBoundingClientRect();
          return { x: track.left + (t / window.velmorPage.seek.length) * track.width, y: track.top + track.height / 2 };
        }, target);
        await tab.mouse.click(point.x, point.y);
      }
      const jump = await tab.evaluate(() => window.velmorPage.seek.lastJump);
      assert.ok(jump, 'the page asked for no moment');
      const at = jump.target;
      if (c.chapter) assert.ok(Math.abs(at - chapterSeconds(c.chapter)) < 1e-6, `asked for ${at}, not ${c.chapter}`);
      if (c.press === 'ArrowLeft') assert.ok(Math.abs(at - (from - 10)) < 1, `ten seconds back from ${from}: ${at}`);
      if (c.press === 'ArrowRight') assert.ok(Math.abs(at - (from + 10)) < 1, `ten seconds on from ${from}: ${at}`);
      if (typeof c.clickAt === 'number') assert.ok(Math.abs(at - c.clickAt) < 2, `clicked at ${c.clickAt}, asked for ${at}`);
      if (c.dragTo) assert.ok(Math.abs(at - chapterSeconds(c.dragTo) - 1) < 2, `dragged to ${c.dragTo}, asked for ${at}`);
      if (typeof c.clickAt === 'string') assert.ok(Math.abs(at - chapterSeconds(c.clickAt)) < 2, `clicked at ${c.clickAt}, asked for ${at}`);
      assert.strictEqual(at < from, !!c.back);
      assert.match(await tab.title(), /^Velmor - [a-z]+ at \d+:\d\d$/);
      if (c.chapter) assert.strictEqual(await tab.title(), `Velmor - ${c.chapter} at ${Math.floor(at / 60)}:${String(Math.floor(at % 60)).padStart(2, '0')}`);
      // back: the show runs in a new module of the page
      if (c.back) await tab.waitForFunction(() => window.velmorPage.seek.modules === 2, { timeout: 60000 });
      await b.waitFor(tab, (s) => s.seconds > at + spanSeconds + 0.3, 60000, `machine second ${at + spanSeconds}`);
      const got = await tab.evaluate(() => window.velmorPage.captureHashes());
      const around = nativeSpan(Math.min(from, at) - 1, at + spanSeconds);
      const span = nativeSpan(at, at + spanSeconds);
      assertSameFrames(got, around, span, c.what);
      if (!c.back) {
        // forward: the frames between where the seek was asked for and the moment were not shown
        const first = Math.min(...Object.keys(span).map(retraceOf));
        const between = Object.keys(got).filter((name) => retraceOf(name) < first && retraceOf(name) >= first - 70);
        assert.ok(at - from < 2 || between.length < 10, `${between.length} frames in the second before the moment`);
      }
      const address = await tab.evaluate(() => location.hash);
      assert.match(address, /^#t=\d+\.\d$/);
      // the address is replaced as the show plays, never a new entry of the history
      assert.strictEqual(await tab.evaluate(() => history.length), historyBefore);
      assert.ok(Number(address.slice(3)) >= at - 0.1, `the address ${address} is before the moment ${at}`);
    }));
}

// The music after a start at a moment: the module's own samples from the position due there, as
// the uninterrupted run plays them. Both runs choose a sound card in the menu; the test listens to
// the chunks the page hands its audio worklet, each with the module's frame it begins at.
function listenToChunks(tab) {
  return tab.evaluateOnNewDocument(() => {
    const chunks = (window.velmorChunks = []);
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (message, ...rest) {
      if (message && message.left && typeof message.from === 'number' && chunks.length < 2000) {
        const p = window.velmorPage;
        chunks.push({ at: message.from, frames: message.frames, left: Array.from(message.left.subarray(0, message.frames)),
                      seconds: p.module ? p.module._velmor_machine_seconds() : 0 });
      }
      return post.call(this, message, ...rest);
    };
  });
}
// The same module frames in two runs: the same samples (`apart`: by more than one step of 16 bits,
// which tells another position or another music from a rounding).
const lsb = 1 / 32768 + 1e-9;
function assertSameMusic(compared, differing, apart) {
  assert.strictEqual(apart, 0, `${apart} of ${compared} frames differ by more than one step`);
  assert.strictEqual(differing, 0, `${differing} of ${compared} frames differ by one step`);
}

async function musicOf(tab, query, untilSeconds) {
  await listenToChunks(tab);
  await tab.goto(`${server.url}?${query}`);
  await tab.click('#overlay');
  await b.waitFor(tab, (s) => s.seconds > untilSeconds, 90000, `machine second ${untilSeconds}`);
  return tab.evaluate(() => window.velmorChunks);
}
test('after a start at a moment the music plays the module\'s samples from the position due there', async () => {
  const soundKeys = encodeURIComponent('1:1 1.5:1 2:1');
  const at = 11;
  const browser = await b.launchBrowser();
  try {
    // the reference plays the module from its first second on (it starts some 8 s in with these
    // keys): a show started just after that, so that on both sides the module began on the
    // replay's virtual clock, at the same machine time (on the real clock the parts' loading
    // takes machine time of its own)
    const whole = await musicOf(await b.openTab(browser), `keys=${soundKeys}&start=8.5`, at + 3);
    const started = await musicOf(await b.openTab(browser), `keys=${soundKeys}&start=${at}`, at + 2);
    assert.ok(whole.length > 20 && started.length > 10, `${whole.length} and ${started.length} chunks heard`);
    const rate = 44100;  // near enough for the position; the samples are compared frame by frame
    // the music's start in machine time, from the uninterrupted run: a chunk is rendered when the
    // page asks for it, a little before it is heard
    const musicStart = Math.min(...whole.map((c) => c.seconds - c.at / rate));
    const first = started[0];
    assert.ok(Math.abs(musicStart + first.at / rate - at) < 0.25,
              `the music joined at ${(first.at / rate).toFixed(2)} s of the module, machine second ${at} is ${(at - musicStart).toFixed(2)} s into it`);
    // the same module frames in both runs: the same samples
    const samples = new Map();
    for (const c of whole) c.left.forEach((v, i) => samples.set(c.at + i, v));
    let compared = 0, differing = 0, apart = 0;
    for (const c of started) {
      c.left.forEach((v, i) => {
        if (!samples.has(c.at + i)) return;
        compared++;
        if (samples.get(c.at + i) !== v) differing++;
        if (Math.abs(samples.get(c.at + i) - v) > lsb) apart++;
      });
    }
    assert.ok(compared > rate, `only ${compared} frames of the music heard in both runs`);
    assertSameMusic(compared, differing, apart);
  } finally {
    await browser.close();
  }
});

// The music after a seek forward: silent while the replay runs, then the module's own samples
// from the position due at the moment gone to, the same as a show started there plays them.
test('after a seek forward the music plays the module\'s samples from the position due there', async () => {
  const soundKeys = encodeURIComponent('1:1 1.5:1 2:1');
  const browser = await b.launchBrowser();
  try {
    // both start after the module's start (some 8 s in with these keys), so that the music began
    // on the replay's virtual clock at the same machine time in both
    const reference = await musicOf(await b.openTab(browser), `keys=${soundKeys}&start=21`, 25);
    const tab = await b.openTab(browser);
    const chunks = await musicOf(tab, `keys=${soundKeys}&start=12`, 13);
    await tab.keyboard.press('ArrowRight');
    const jump = await tab.evaluate(() => window.velmorPage.seek.lastJump);
    await tab.waitForFunction((t) => window.velmorPage.module._velmor_machine_seconds() > t + 1.5, { timeout: 30000 }, jump.target);
    const heard = await tab.evaluate(() => window.velmorChunks);
    const rate = 44100;
    const musicStart = Math.min(...reference.map((c) => c.seconds - c.at / rate));
    // the chunks after the seek: past the music of the seconds before it
    const before = chunks.length;
    const after = heard.slice(before).filter((c) => c.at / rate > jump.target - musicStart - 1);
    assert.ok(after.length > 10, `${after.length} chunks after the seek`);
    assert.ok(Math.abs(musicStart + after[0].at / rate - jump.target) < 0.25,
              `the music joined at ${(after[0].at / rate).toFixed(2)} s of the module, the moment is ${(jump.target - musicStart).toFixed(2)} s into it`);
    const samples = new Map();
    for (const c of reference) c.left.forEach((v, i) => samples.set(c.at + i, v));
    let compared = 0, differing = 0, apart = 0;
    for (const c of after) {
      c.left.forEach((v, i) => {
        if (!samples.has(c.at + i)) return;
        compared++;
        if (samples.get(c.at + i) !== v) differing++;
        if (Math.abs(samples.get(c.at + i) - v) > lsb) apart++;
      });
    }
    assert.ok(compared > rate / 2, `only ${compared} frames of the music heard in both runs`);
    assertSameMusic(compared, differing, apart);
  } finally {
    await browser.close();
  }
});
