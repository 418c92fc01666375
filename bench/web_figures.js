#!/usr/bin/env node
// Figures of the web build: module and data sizes (raw and gzipped), the time from loading the
// page on 127.0.0.1 to its first menu frame, the whole show on the virtual clock under node and in
// chromium against the native build, and the processor use of the browser's processes over a
// minute of part one in real time with its music (by kind of process).
//   node bench/web_figures.js [WEB_BUILD_DIR] [NATIVE_BUILD_DIR]     (defaults: build-web, build)
// Prints "name value" lines; takes about three minutes.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const top = path.join(__dirname, '..');
const webBuild = path.resolve(process.argv[2] || path.join(top, 'build-web'));
const nativeBuild = path.resolve(process.argv[3] || path.join(top, 'build'));
process.env.VELMOR_PAGE_DIR = path.join(webBuild, 'site');
const modulePage = path.join(webBuild, 'page');
process.env.VELMOR_NATIVE_SHOW_DIR = path.join(nativeBuild, 'show');
const b = require(path.join(top, 'tests', 'web', 'browser.js'));

const pageDir = process.env.VELMOR_PAGE_DIR;
const showKeys = '1:5 650:x';

function line(name, value) { process.stdout.write(`${name} ${value}\n`); }
function median(values) { const s = [...values].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; }
function spread(values) { return `${Math.min(...values).toFixed(2)}..${Math.max(...values).toFixed(2)}`; }

// Seconds a command takes.
function timed(command, args, options) {
  const start = process.hrtime.bigint();
  const run = spawnSync(command, args, { stdio: 'ignore', ...options });
  if (run.status !== 0) throw new Error(`${command} ended with status ${run.status}`);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// Processor ticks (user + system) of every process below pid, pid included, by the kind of
// chromium process (its --type: renderer, gpu-process, utility ...; the browser itself).
function kindTicks(pid) {
  const parents = new Map(), info = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const kind = (fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
      parents.set(Number(entry), Number(fields[1]));
      info.set(Number(entry), { kind, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch (error) { /* the process ended meanwhile */ }
  }
  const result = {};
  for (const [p, i] of info) {
    let up = p;
    while (up && up !== pid) up = parents.get(up);
    if (up === pid) result[i.kind] = (result[i.kind] || 0) + i.ticks;
  }
  return result;
}

async function main() {
  // ---- sizes ----
  const siteNames = fs.readdirSync(pageDir);
  for (const kind of [/^velmor\.[0-9a-f]{12}\.wasm$/, /^velmor\.[0-9a-f]{12}\.js$/, /^velmor\.[0-9a-f]{12}\.data$/, /^velmor-single\.html$/]) {
    const name = siteNames.find((n) => kind.test(n));
    const size = (suffix) => fs.statSync(path.join(pageDir, name + suffix)).size;
    line(`size_${name}`, `${size('')} raw, ${size('.gz')} gzip, ${size('.br')} brotli`);
  }

  // ---- the whole show on the virtual clock ----
  const env = { ...process.env, VELMOR_VIDEO: 'headless', VELMOR_CLOCK: 'virtual', VELMOR_KEYS: showKeys };
  const native = [], node = [], page = [];
  for (let i = 0; i < 3; i++) {
    native.push(timed('./velmor.exe', [], { cwd: process.env.VELMOR_NATIVE_SHOW_DIR, env }));
    node.push(timed(process.execPath, [path.join(top, 'web', 'run-node.js'), path.join(modulePage, 'velmor-embedded.js')],
                    { cwd: modulePage, env }));
  }
  line('virtual_show_native_s', `${median(native).toFixed(2)} (${spread(native)})`);
  line('virtual_show_node_s', `${median(node).toFixed(2)} (${spread(node)})`);

  const server = await b.servePage();
  try {
    for (let i = 0; i < 3; i++) {
      const browser = await b.launchBrowser();
      const tab = await b.openTab(browser);
      await tab.goto(`${server.url}?video=headless&clock=virtual&keys=${encodeURIComponent(showKeys)}`);
      const start = Date.now();
      await tab.click('#overlay');
      await b.waitFor(tab, (s) => s.exitStatus !== null, 600000, 'the end of the show');
      page.push((Date.now() - start) / 1000);
      await browser.close();
    }
    line('virtual_show_chromium_s', `${median(page).toFixed(2)} (${spread(page)})`);

    // ---- page load to the first menu frame ----
    const loadToFrame = [], clickToFrame = [];
    for (let i = 0; i < 10; i++) {
      const browser = await b.launchBrowser();
      const tab = await b.openTab(browser);
      await tab.goto(server.url, { waitUntil: 'domcontentloaded' });
      await tab.waitForFunction(() => document.getElementById('overlay-text').textContent.startsWith('Click to start'));
      const clickAt = await tab.evaluate(() => performance.now());
      await tab.click('#overlay');
      await tab.waitForFunction(() => window.velmorPage.firstFrameAt !== null, { timeout: 30000 });
      const first = await tab.evaluate(() => window.velmorPage.firstFrameAt);
      loadToFrame.push(first);
      clickToFrame.push(first - clickAt);
      await browser.close();
    }
    line('page_load_to_first_menu_frame_ms', `${median(loadToFrame).toFixed(0)} (${spread(loadToFrame)})`);
    line('click_to_first_menu_frame_ms', `${median(clickToFrame).toFixed(0)} (${spread(clickToFrame)})`);

    // ---- processor use of the browser during a minute of part one ----
    const hz = Number(spawnSync('getconf', ['CLK_TCK']).stdout.toString().trim());
    const browser = await b.launchBrowser();
    const tab = await b.openTab(browser);
    await tab.goto(`${server.url}?keys=${encodeURIComponent('1:1 1.5:1 2:1')}`);
    await tab.click('#overlay');
    await b.waitFor(tab, (s) => s.mode === 0x13 && s.seconds >= 10, 30000, 'part one');
    const pid = browser.process().pid;
    const k0 = kindTicks(pid);
    const s0 = (await b.pageState(tab)).seconds;
    await b.sleep(60000);
    const k1 = kindTicks(pid);
    const state = await b.pageState(tab);
    const kinds = Object.keys(k1).map((k) => `${k} ${((k1[k] - (k0[k] || 0)) / hz / 60).toFixed(3)}`).join(', ');
    const total = Object.keys(k1).reduce((sum, k) => sum + k1[k] - (k0[k] || 0), 0) / hz / 60;
    line('part_one_chromium_cores_60s', `${total.toFixed(3)} (${kinds}; machine ${s0.toFixed(1)} s to ${state.seconds.toFixed(1)} s, ${state.framesShown} pictures)`);
    await browser.close();
  } finally {
    server.close();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
