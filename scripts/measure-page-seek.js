#!/usr/bin/env node
// Measures the page's seeks: the time from the seek key (or the click on the timeline) to the
// first picture of the moment gone to on the canvas, for a table of seeks forward (the show runs
// on from where it stands) and back (a new module starts the show again from power-on), each
// from a show started at a chapter (?start=NAME) that has played for a few seconds, in Debian's
// chromium driven by puppeteer-core, on the real clock with sound card 1 (the page's audio
// worklet takes the music).
//
//   node scripts/measure-page-seek.js [SITE_DIR] [REPEATS]   (defaults: build-web/site, 3)
//   KEYS=1:5 ...     another key script (1:5: no sound card, the show silent)
//   ROWS="5 8" ...   only these rows of the table (counted from 1)
//
// Prints one line per seek: what, median and worst over the repeats, in seconds.
'use strict';
const path = require('path');
const top = path.join(__dirname, '..');
process.env.VELMOR_PAGE_DIR = path.resolve(process.argv[2] || path.join(top, 'build-web', 'site'));
const repeats = Number(process.argv[3] || 3);
const b = require(path.join(top, 'tests', 'web', 'browser'));

const keys = process.env.KEYS || '1:1 1.5:1 2:1';
const seeks = [
  { what: 'next chapter, in the intro (ripple to cloudlogo)', start: 'ripple', key: 'PageDown' },
  { what: 'next chapter, beside the text (torus to cube)', start: 'torus', key: 'PageDown' },
  { what: 'next chapter, part one\'s ending to the credits (across the part change)', start: 'ending', key: 'PageDown' },
  { what: 'ten seconds on, in an effect (plasma)', start: 'plasma', key: 'ArrowRight' },
  { what: 'the timeline clicked far ahead (cube to the scroller)', start: 'cube', click: 'scroller' },
  { what: 'ten seconds back, in an effect (plasma)', start: 'plasma', key: 'ArrowLeft' },
  { what: 'start of the chapter (rings)', start: 'rings', key: 'Home' },
  { what: 'previous chapter, scroller to credits', start: 'scroller', key: 'PageUp' },
];

async function once(server, browser, seek) {
  const tab = await b.openTab(browser);
  try {
    await tab.goto(`${server.url}?keys=${encodeURIComponent(keys)}&start=${seek.start}`);
    await tab.click('#overlay');
    const begun = await b.waitFor(tab, (s) => s.framesShown > 5 && s.seconds > 0, 60000, 'the show at its chapter');
    await b.waitFor(tab, (s) => s.seconds > begun.seconds + 3, 20000, 'three seconds of the chapter');
    const before = await tab.evaluate(() => ({ modules: window.velmorPage.seek.modules, shown: window.velmorPage.framesShown }));
    if (seek.key) {
      await tab.keyboard.press(seek.key);
    } else {
      const point = await tab.evaluate((name) => {
        const s = window.velmorPage.seek, track = document.getElementById('timeline-track').getBoundingClientRect();
        const at = s.chapters.find((c) => c.name === name).seconds + 1;
        return { x: track.left + (at / s.length) * track.width, y: track.top + track.height / 2 };
      }, seek.click);
      await tab.mouse.click(point.x, point.y);
    }
    // in the page: the first refresh that shows a picture of the moment, counted from the key
    return await tab.evaluate((was) => new Promise((resolve, reject) => {
      const p = window.velmorPage, jump = p.seek.lastJump;
      if (!jump) { reject(new Error('no seek asked for')); return; }
      const back = jump.target < p.module._velmor_machine_seconds() - 0.5;
      const deadline = performance.now() + 60000;
      const look = () => {
        const m = p.module;
        const there = p.framesShown > was.shown && !m._velmor_replaying() &&
                      Math.abs(m._velmor_machine_seconds() - jump.target) < 1.5 && (!back || p.seek.modules > was.modules);
        if (there) resolve((performance.now() - jump.at) / 1000);
        else if (performance.now() > deadline) reject(new Error('no picture of the moment within 60 s'));
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }), before);
  } finally {
    await tab.close();
  }
}

(async () => {
  const server = await b.servePage();
  const browser = await b.launchBrowser();
  try {
    const rows = process.env.ROWS ? process.env.ROWS.split(/\s+/).map(Number) : null;
    for (const [i, seek] of seeks.entries()) {
      if (rows && !rows.includes(i + 1)) continue;
      const times = [];
      for (let i = 0; i < repeats; i++) times.push(await once(server, browser, seek));
      times.sort((x, y) => x - y);
      const median = times[times.length >> 1];
      console.log(`${seek.what}\tmedian ${median.toFixed(2)}\tworst ${times.at(-1).toFixed(2)}\truns ${times.length}\t(${times.map((t) => t.toFixed(2)).join(' ')})`);
    }
  } finally {
    await browser.close();
    server.close();
  }
})().catch((error) => { console.error(error); process.exit(1); });
