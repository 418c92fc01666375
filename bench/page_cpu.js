#!/usr/bin/env node
// The processor use of the page in chromium: user + system time of every process below the browser
// (the browser, its renderer, GPU and utility processes) over wall time, while part one plays in
// real time with its music (sound device 1), and the same time by thread (the threads' names, as
// chromium gives them), so that one can see where it goes.
//   node bench/page_cpu.js [--seconds 60] [--runs 1] [--query 'a=b&c=d'] [--threads] [WEB_BUILD_DIR]
// The page is served from WEB_BUILD_DIR/site (default build-web) on 127.0.0.1 and opened in the
// tests' chromium (tests/web/browser.js: headless, 1024 x 800, no flags that change its drawing).
// Measuring starts 10 s into the machine's time (part one has begun and its music plays).
// Prints one line a run: cores in all, by kind of process, and (with --threads) the busiest threads.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const top = path.join(__dirname, '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const value = args[at + 1];
  args.splice(at, 2);
  return value;
};
const seconds = Number(option('--seconds', '60'));
const runs = Number(option('--runs', '1'));
const query = option('--query', '');
const threadsAt = args.indexOf('--threads');
const byThread = threadsAt >= 0;
if (byThread) args.splice(threadsAt, 1);
const webBuild = path.resolve(args[0] || path.join(top, 'build-web'));
process.env.VELMOR_PAGE_DIR = process.env.VELMOR_PAGE_DIR || path.join(webBuild, 'site');
const b = require(path.join(top, 'tests', 'web', 'browser.js'));
const puppeteer = require(path.join(top, 'tests', 'web', 'node_modules', 'puppeteer-core'));
const hz = Number(spawnSync('getconf', ['CLK_TCK']).stdout.toString().trim());

// Ticks (user + system) of every thread of every process below pid (pid included), keyed by
// "kind/thread name", the kind being the chromium process's --type (the browser itself: browser).
function ticksBelow(pid) {
  const parents = new Map(), kinds = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      const kind = (fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
      kinds.set(Number(entry), kind);
    } catch (error) { /* the process ended meanwhile */ }
  }
  const result = new Map();
  for (const [p, kind] of kinds) {
    let up = p;
    while (up && up !== pid) up = parents.get(up);
    if (up !== pid) continue;
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${p}/task`); } catch (error) { continue; }
    for (const t of tasks) {
      try {
        const stat = fs.readFileSync(`/proc/${p}/task/${t}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        // a thread's times are its own; threads that ended are in the process's but not here:
        // the total is taken from the processes, below
        const key = `${kind}/${name} ${p}:${t}`;
        result.set(key, Number(fields[11]) + Number(fields[12]));
      } catch (error) { /* the thread ended meanwhile */ }
    }
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      result.set(`process ${kind} ${p}`, Number(fields[11]) + Number(fields[12]));
    } catch (error) { /* ended */ }
  }
  return result;
}

function difference(before, after) {
  const d = new Map();
  for (const [key, value] of after) d.set(key, value - (before.get(key) || 0));
  return d;
}

// The tests' browser (tests/web/browser.js), unmuted with VELMOR_UNMUTED (puppeteer mutes a
// headless browser; a viewer's plays its sound: scripts/measure-page-cpu.sh gives it a server).
function launch() {
  if (!process.env.VELMOR_UNMUTED) return b.launchBrowser();
  return puppeteer.launch({
    executablePath: process.env.VELMOR_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    ignoreDefaultArgs: ['--mute-audio'],
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--window-size=1024,800'],
  });
}

function processTicks(pid) {
  if (!pid) return 0;
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

// How far the music heard lags machine time, in milliseconds: the machine time since the music
// began less the seconds of music heard (the page's count, from its audio clock), plus the
// output's latency (the context's
// baseLatency and outputLatency: from the context's clock to the speaker).
function soundBehind(tab) {
  return tab.evaluate(() => {
    const p = window.velmorPage;
    if (!p.soundOpenedAt) return NaN;  // a page without these counts
    return (p.module._velmor_machine_seconds() - p.soundOpenedAt() - p.soundSeconds() + p.soundLatency()) * 1000;
  });
}

async function once(server) {
  const browser = await launch();
  try {
    const tab = await b.openTab(browser);
    const extra = query ? `&${query}` : '';
    await tab.goto(`${server.url}?keys=${encodeURIComponent('1:1 1.5:1 2:1')}${extra}`);
    await tab.click('#overlay');
    await b.waitFor(tab, (s) => s.mode === 0x13 && s.seconds >= 10, 60000, 'part one');
    const pid = browser.process().pid;
    const soundServer = Number(process.env.VELMOR_SOUND_SERVER_PID || 0);
    const s0 = await b.pageState(tab);
    const behind0 = await soundBehind(tab);
    const t0 = ticksBelow(pid), w0 = process.hrtime.bigint(), p0 = processTicks(soundServer);
    await b.sleep(seconds * 1000);
    const t1 = ticksBelow(pid), wall = Number(process.hrtime.bigint() - w0) / 1e9, p1 = processTicks(soundServer);
    const s1 = await b.pageState(tab);
    const behind1 = await soundBehind(tab);
    const d = difference(t0, t1);
    const cores = (ticks) => ticks / hz / wall;
    const kinds = {};
    let total = 0;
    for (const [key, ticks] of d) {
      if (!key.startsWith('process ')) continue;
      const kind = key.split(' ')[1];
      kinds[kind] = (kinds[kind] || 0) + ticks;
      total += ticks;
    }
    const kindText = Object.entries(kinds).map(([k, t]) => `${k} ${cores(t).toFixed(3)}`).join(', ');
    const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
    let text = `cores ${cores(total).toFixed(3)} (${kindText}; machine ${s0.seconds.toFixed(1)} s to ${s1.seconds.toFixed(1)} s, ` +
      `${s1.framesShown - s0.framesShown} pictures drawn, wall ${wall.toFixed(1)} s, load ${load}; ` +
      `the sound ${behind0.toFixed(0)} ms behind machine time at the start, ${behind1.toFixed(0)} ms at the end; ` +
      `starved ${s1.audioStarved - s0.audioStarved} frames` +
      `${soundServer ? `; sound server ${cores(p1 - p0).toFixed(3)}` : ''})`;
    if (byThread) {
      const threads = new Map();
      for (const [key, ticks] of d) {
        if (key.startsWith('process ')) continue;
        const name = key.slice(0, key.lastIndexOf(' '));
        threads.set(name, (threads.get(name) || 0) + ticks);
      }
      const busiest = [...threads].filter(([, t]) => t > 0).sort((x, y) => y[1] - x[1]).slice(0, 14);
      text += '\n  ' + busiest.map(([n, t]) => `${n} ${cores(t).toFixed(3)}`).join('\n  ');
    }
    return text;
  } finally {
    await browser.close();
  }
}

async function main() {
  const server = await b.servePage();
  try {
    for (let i = 0; i < runs; i++) process.stdout.write(`${await once(server)}\n`);
  } finally {
    server.close();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
