// What the page's tests share: the built page served on 127.0.0.1, Debian's chromium driven by
// puppeteer-core, and the native show run with the same settings for comparison.
'use strict';
const { spawn, spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const pageDir = process.env.VELMOR_PAGE_DIR;
const nativeShowDir = process.env.VELMOR_NATIVE_SHOW_DIR;
const artefactDir = process.env.VELMOR_ARTEFACT_DIR || path.join(os.tmpdir(), 'velmor-web-artefacts');
const serveScript = path.join(__dirname, '..', '..', 'web', 'serve.js');

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// Serves the page folder; resolves to { url, close }.
function servePage() {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [serveScript, pageDir], { stdio: ['ignore', 'pipe', 'inherit'] });
    server.once('error', reject);
    server.stdout.once('data', (line) => resolve({ url: String(line).trim(), close: () => server.kill() }));
  });
}

async function launchBrowser(extraArgs = []) {
  return puppeteer.launch({
    executablePath: process.env.VELMOR_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--window-size=1024,800', ...extraArgs],
  });
}

// A new tab whose console errors and page errors are collected in page.problems.
async function openTab(browser) {
  const tab = await browser.newPage();
  tab.problems = [];
  tab.on('pageerror', (error) => tab.problems.push(error.message));
  tab.on('console', (message) => { if (message.type() === 'error') tab.problems.push(message.text()); });
  await tab.setViewport({ width: 1024, height: 800 });
  return tab;
}

// What the page reports about itself (window.velmorPage), with the machine's time.
function pageState(tab) {
  return tab.evaluate(() => {
    const p = window.velmorPage;
    return {
      started: p.started, exitStatus: p.exitStatus, mode: p.mode, modesSeen: p.modesSeen, hidden: document.hidden, framesShown: p.framesShown,
      audioState: p.audioState, audioLevel: p.audioLevel, audioPeak: p.audioPeak, pauses: p.pauses,
      seconds: p.module ? p.module._velmor_machine_seconds() : 0, output: p.output,
      overlay: document.getElementById('overlay').classList.contains('hidden') ? '' : document.getElementById('overlay-text').textContent,
      status: document.getElementById('status').textContent,
    };
  });
}

async function waitFor(tab, predicate, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const state = await pageState(tab);
    if (predicate(state)) return state;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; the page: ${JSON.stringify({ ...state, output: state.output.slice(-3) })}`);
    await sleep(100);
  }
}

// The native show headless with these settings, capturing into a fresh folder; resolves to the
// SHA-256 of every captured file by name.
function nativeCaptureHashes(settings) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-native-'));
  const run = spawnSync('./velmor.exe', [], {
    cwd: nativeShowDir, stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, VELMOR_VIDEO: 'headless', VELMOR_CAPTURE: dir, ...settings },
  });
  if (run.status !== 0) throw new Error(`the native show ended with status ${run.status}`);
  const hashes = {};
  for (const name of fs.readdirSync(dir).sort()) {
    hashes[name] = crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, name))).digest('hex');
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return hashes;
}

// Keeps a screenshot of the tab as a test artefact.
async function keepScreenshot(tab, name) {
  fs.mkdirSync(artefactDir, { recursive: true });
  const file = path.join(artefactDir, name);
  await tab.screenshot({ path: file });
  return file;
}

module.exports = { sleep, servePage, launchBrowser, openTab, pageState, waitFor, nativeCaptureHashes, keepScreenshot, pageDir, artefactDir };
