// The show on the page in real time, with keys typed on the page as a person would: the menu,
// part one's intro with its music, ESC into the ending, the credits, the end scroller and the end
// screen, each ended by a key where a key ends it. The sound, played by an audio worklet, reaches
// the audio destination above silence (heard there by the test's own analyser), all four display
// modes reach the canvas with pictures of more than one colour, a hidden page pauses the show and
// resumes it, and the show ends with status 0. Screenshots of the menu, an effect and the credits
// are kept.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const b = require('./browser');

const modeText = 0x03, mode13h = 0x13, modePlanar = 0x100, modeSvga = 0x103;

test('the show plays in real time with keys from the page, sound and all four display modes', async () => {
  const server = await b.servePage();
  const browser = await b.launchBrowser();
  try {
    const tab = await b.openTab(browser);
    await b.tapAudio(tab);
    await tab.goto(server.url);
    let state = await b.pageState(tab);
    assert.match(state.overlay, /^Click to start/);
    await tab.click('#overlay');

    // the menu: sound device 1, then its port and interrupt, each answered when it is asked
    await b.waitFor(tab, (s) => s.mode === modeText && s.seconds > 2, 20000, 'the menu');
    await b.keepScreenshot(tab, 'web-menu.png');
    for (const key of '111') {
      await tab.keyboard.press(key);
      await b.sleep(800);
    }

    // part one: the intro in mode 13h with its music through the audio context
    state = await b.waitFor(tab, (s) => s.mode === mode13h && s.audioLevel > 0.01, 30000, 'part one with music');
    assert.strictEqual(state.audioState, 'running');
    assert.strictEqual(state.audioOutput, 'worklet');
    const heard = await b.loudestOver(tab, 1000);
    assert.ok(heard > 0.05, `the music reaches the audio destination only at ${heard}`);
    const colours = [];
    const seenPicture = async () => {
      const shot = await b.canvasPicture(tab);
      colours.push({ mode: shot.mode, colours: b.colourCount(shot.rgba) });
    };
    await seenPicture();
    await b.waitFor(tab, (s) => s.seconds > 25, 30000, 'the intro under way');
    await b.keepScreenshot(tab, 'web-effect.png');

    // a hidden page: the machine stands still and the sound is suspended; seen again, both go on
    // from where they stood, so the hidden time is missing from the machine's time
    const before = await b.pageState(tab);
    const beforeAt = Date.now();
    const other = await browser.newPage();
    await other.bringToFront();
    await b.waitFor(tab, (s) => s.hidden && s.pauses > 0, 5000, 'the page hidden and paused');
    await b.sleep(2000);
    assert.strictEqual((await b.pageState(tab)).audioState, 'suspended');
    await tab.bringToFront();
    await other.close();
    const after = await b.waitFor(tab, (s) => !s.hidden && s.seconds > before.seconds, 5000, 'the show going on');
    const wall = (Date.now() - beforeAt) / 1000;
    assert.ok(after.seconds - before.seconds < wall - 1.5,
              `the machine ran on while hidden: ${after.seconds - before.seconds} s of machine time in ${wall} s`);
    const afterAt = Date.now();
    await b.sleep(1000);
    const later = await b.waitFor(tab, (s) => s.audioState === 'running' && s.audioLevel > 0.01, 5000, 'the music again');
    const since = (Date.now() - afterAt) / 1000;
    assert.ok(Math.abs(later.seconds - after.seconds - since) < 0.3,
              `after resuming the machine ran ${later.seconds - after.seconds} s in ${since} s`);
    assert.ok(await b.loudestOver(tab, 800) > 0.05, 'the music does not reach the audio destination again');

    // ESC in the first effect after the intro skips to the ending; part two follows
    await b.waitFor(tab, (s) => s.seconds > 100, 90000, 'the first effect after the intro');
    await tab.keyboard.press('Escape');
    await b.waitFor(tab, (s) => s.mode === modeSvga, 60000, 'the credits');
    await b.sleep(3000);
    await seenPicture();
    await b.keepScreenshot(tab, 'web-credits.png');
    await b.waitFor(tab, (s) => s.mode === modePlanar, 60000, 'the end scroller');
    await b.sleep(3000);
    await seenPicture();
    await tab.keyboard.press('x');
    await b.waitFor(tab, (s) => s.mode === modeText, 20000, 'the end screen');
    await b.sleep(2000);
    await seenPicture();
    await tab.keyboard.press('x');
    state = await b.waitFor(tab, (s) => s.exitStatus !== null, 20000, 'the end of the show');

    assert.strictEqual(state.exitStatus, 0);
    assert.strictEqual(state.overlay, 'The show has ended.');
    for (const mode of [modeText, mode13h, modePlanar, modeSvga]) {
      assert.ok(state.modesSeen.includes(mode), `mode ${mode.toString(16)}h never reached the canvas`);
    }
    assert.ok(state.audioPeak > 0.1, `the loudest sound was only ${state.audioPeak}`);
    const plain = colours.filter((c) => c.colours < 2);
    assert.deepStrictEqual(plain, [], `plain pictures on the canvas: ${JSON.stringify(colours)}`);
    assert.deepStrictEqual(colours.map((c) => c.mode), [mode13h, modeSvga, modePlanar, modeText]);
    assert.deepStrictEqual(tab.problems, []);
    assert.deepStrictEqual(tab.warnings.filter((w) => /ScriptProcessor|deprecated/i.test(w)), []);
  } finally {
    await browser.close();
    server.close();
  }
});
