// What a viewer sees and hears on the page, looked at from outside the page's own counters: the
// canvas's pixels on the virtual clock against the native build's frames of the same retraces
// (the menu and part one, at the address the README gives), the screen as the browser composes
// it, and the signal that reaches the audio destination, which the Pause key silences while the
// picture and the machine stand still.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const b = require('./browser');

const modeText = 0x03, mode13h = 0x13;

test('on the virtual clock the canvas shows the native frames of the same retraces', async () => {
  const keys = '1:5 650:x';
  const nativeDir = b.nativeCapture({ VELMOR_CLOCK: 'virtual', VELMOR_KEYS: keys, VELMOR_CAPTURE_TO: '16' });
  const server = await b.servePage();
  const browser = await b.launchBrowser();
  try {
    const tab = await b.openTab(browser);
    await tab.goto(`${server.url}?clock=virtual&keys=${encodeURIComponent(keys)}`);
    await tab.click('#overlay');
    const shots = [];
    const end = Date.now() + 60000;
    for (;;) {
      const shot = await b.canvasPicture(tab);
      if (shot && shot.retrace > 0) shots.push(shot);
      if (shot && shot.seconds > 14) break;
      assert.ok(Date.now() < end, `the machine stood at ${shot ? shot.seconds : 0} s (retrace ${shot ? shot.retrace : 0})`);
      await b.sleep(350);
    }
    const compared = [];
    for (const shot of shots) {
      const file = path.join(nativeDir, `frame-${String(shot.retrace).padStart(7, '0')}.png`);
      assert.ok(fs.existsSync(file), `the native show captured no frame at retrace ${shot.retrace}`);
      const frame = b.decodeIndexedPng(fs.readFileSync(file));
      compared.push({ retrace: shot.retrace, mode: shot.mode, differing: b.differingPixels(shot, frame),
                      colours: b.colourCount(frame.rgba), size: `${shot.width}x${shot.height}` });
    }
    const wrong = compared.filter((c) => c.differing > 0);
    assert.deepStrictEqual(wrong, [], `${wrong.length} of ${compared.length} canvas pictures differ from the native frames`);
    assert.ok(compared.length >= 20, `only ${compared.length} pictures looked at`);
    assert.ok(compared.some((c) => c.mode === modeText && c.colours > 1), 'no menu with text seen');
    assert.ok(compared.filter((c) => c.mode === mode13h && c.colours > 8).length >= 5, 'too few colourful pictures of part one');
    assert.ok(compared.at(-1).retrace > 900, `the last picture is of retrace ${compared.at(-1).retrace}`);
    // the default scaling in this page's box: part one's frames repeated by the sharp step's whole
    // multiples on the canvas (three times each way), the text screen once
    const factors = (mode) => [...new Set(shots.filter((s) => s.mode === mode).map((s) => s.factors.join('x')))];
    assert.deepStrictEqual(factors(mode13h), ['3x3']);
    assert.deepStrictEqual(factors(modeText), ['1x1']);
    assert.deepStrictEqual(tab.problems, []);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(nativeDir, { recursive: true, force: true });
  }
});

// The screen as composed: the canvas's box in a screenshot of the tab has the picture's colours
// (scaled, so compared as the mean of each channel), not black and not the page's background.
function meanColour(rgba, channels) {
  const sum = [0, 0, 0];
  const count = rgba.length / channels;
  for (let i = 0; i < rgba.length; i += channels) for (let c = 0; c < 3; c++) sum[c] += rgba[i + c];
  return sum.map((v) => v / count);
}

test('the Pause key silences the music and holds the picture; the second press brings both back', async () => {
  const server = await b.servePage();
  const browser = await b.launchBrowser();
  try {
    const tab = await b.openTab(browser);
    await b.tapAudio(tab);
    // the display refreshes the page asks for, counted
    await tab.evaluateOnNewDocument(() => {
      const ask = window.requestAnimationFrame.bind(window);
      window.refreshesAsked = 0;
      window.requestAnimationFrame = (f) => { window.refreshesAsked++; return ask(f); };
    });
    await tab.goto(`${server.url}?keys=${encodeURIComponent('1:1 1.5:1 2:1')}`);
    await tab.click('#overlay');
    await b.waitFor(tab, (s) => s.mode === mode13h && s.seconds > 12, 40000, 'part one with its music');
    const asked = () => tab.evaluate(() => window.refreshesAsked);
    const askedPlaying = await asked();
    await b.sleep(500);
    assert.ok(await asked() > askedPlaying + 5, 'the page asked for no display refreshes while part one played');
    const playing = await b.loudestOver(tab, 1500);
    assert.ok(playing > 0.05, `the music reaches the speakers only at ${playing}`);

    await tab.keyboard.press('Pause');
    await b.sleep(1200);  // what was queued plays out, and the analyser's window passes
    const held = await b.canvasPicture(tab);
    const heldAt = (await b.pageState(tab)).seconds;
    const askedHeld = await asked();
    const silence = await b.loudestOver(tab, 2500);
    const still = await b.canvasPicture(tab);
    const state = await b.pageState(tab);
    // a picture that stands still is not drawn again: the page rests until the machine has a new one
    assert.strictEqual(await asked(), askedHeld, 'the page asked for display refreshes while its picture stood still');
    assert.ok(silence < 1e-4, `the music played on through the pause at ${silence}`);
    assert.strictEqual(state.seconds, heldAt, 'the machine ran on through the pause');
    assert.strictEqual(still.retrace, held.retrace, 'the picture changed during the pause');
    assert.ok(b.differingPixels(still, { width: held.width, height: held.height, rgba: held.rgba }) === 0);

    // the paused picture as the browser shows it
    const box = await tab.$eval('#picture', (c) => { const r = c.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; });
    const screenshot = await tab.screenshot({ clip: { x: box.x + 2, y: box.y + 2, width: box.width - 4, height: box.height - 4 }, encoding: 'binary' });
    fs.mkdirSync(b.artefactDir, { recursive: true });
    fs.writeFileSync(path.join(b.artefactDir, 'web-paused.png'), screenshot);
    const expected = meanColour(held.rgba, 4), seen = meanColour(b.decodePng(Buffer.from(screenshot)).rgba, 4);
    assert.ok(b.colourCount(held.rgba) > 8, 'the paused picture is nearly plain');
    for (let c = 0; c < 3; c++) {
      assert.ok(Math.abs(expected[c] - seen[c]) < 6, `the screen's mean colour ${seen} is not the picture's ${expected}`);
    }

    await tab.keyboard.press('Pause');
    const again = await b.loudestOver(tab, 2000);
    assert.ok(again > 0.05, `the music did not come back: ${again}`);
    assert.ok((await b.pageState(tab)).seconds > heldAt + 1, 'the machine did not go on');
    const moved = await b.canvasPicture(tab);
    assert.ok(moved.retrace > held.retrace && b.differingPixels(moved, { width: held.width, height: held.height, rgba: held.rgba }) > 0,
              'the picture did not move on after the pause');
    assert.deepStrictEqual(tab.problems, []);
  } finally {
    await browser.close();
    server.close();
  }
});
