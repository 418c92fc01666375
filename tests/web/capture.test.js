// The page on the virtual clock captures the same frames as the native build, byte for byte: the
// show headless in the browser (no canvas, as fast as it runs), the files read back from the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const b = require('./browser');

test('the page captures the frames of the native show, byte for byte', async () => {
  const settings = { VELMOR_CLOCK: 'virtual', VELMOR_KEYS: '1:5 100:ESC 200:x', VELMOR_CAPTURE_EVERY: '7' };
  const expected = b.nativeCaptureHashes(settings);
  const server = await b.servePage();
  const browser = await b.launchBrowser();
  try {
    const tab = await b.openTab(browser);
    const query = new URLSearchParams({ video: 'headless', clock: 'virtual', keys: settings.VELMOR_KEYS,
                                        capture: '', capture_every: settings.VELMOR_CAPTURE_EVERY });
    await tab.goto(`${server.url}?${query}`);
    await tab.click('#overlay');
    const end = await b.waitFor(tab, (s) => s.exitStatus !== null, 240000, 'the end of the show');
    assert.strictEqual(end.exitStatus, 0);
    const got = await tab.evaluate(() => window.velmorPage.captureHashes());
    const names = Object.keys(expected);
    assert.ok(names.length > 1000, `the native show captured only ${names.length} files`);
    assert.deepStrictEqual(Object.keys(got), names, 'the page captured other files than the native show');
    const differing = names.filter((name) => got[name] !== expected[name]);
    assert.deepStrictEqual(differing, [], `${differing.length} of ${names.length} captured files differ`);
    assert.deepStrictEqual(tab.problems, []);
  } finally {
    await browser.close();
    server.close();
  }
});
