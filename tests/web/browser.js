// What the page's tests share: the built page served on 127.0.0.1, Debian's chromium driven by
// puppeteer-core, and the native show run with the same settings for comparison.
'use strict';
const { spawn, spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const zlib = require('zlib');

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
  tab.warnings = [];
  tab.on('console', (message) => {
    if (message.type() === 'error') tab.problems.push(message.text());
    if (message.type() === 'warning' || message.type() === 'warn') tab.warnings.push(message.text());
  });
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
      seconds: p.module ? p.module._velmor_machine_seconds() : 0, output: p.output, lines: p.lines,
      audioOutput: p.audioOutput, audioStarved: p.audioStarved, loaded: p.loaded, captureBytes: p.captureBytes,
      shownLines: document.getElementById('output').classList.contains('hidden') ? '' : document.getElementById('output').textContent,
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
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; the page: ${JSON.stringify({ ...state, output: state.output.slice(-3), lines: state.lines.slice(-3) })}`);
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

// The native show headless with these settings, capturing into a fresh folder, which it returns
// (the caller removes it).
function nativeCapture(settings) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-native-'));
  const run = spawnSync('./velmor.exe', [], {
    cwd: nativeShowDir, stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, VELMOR_VIDEO: 'headless', VELMOR_CAPTURE: dir, ...settings },
  });
  if (run.status !== 0) throw new Error(`the native show ended with status ${run.status}`);
  return dir;
}

// An 8-bit PNG, indexed (as the machine captures its frames), RGB or RGBA (as the browser saves a
// canvas), as { width, height, rgba }.
function decodePng(bytes) {
  let at = 8, width = 0, height = 0, type = 0, palette = null;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), name = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || ![2, 3, 6].includes(type) || body[12] !== 0) throw new Error('not an 8-bit PNG of a kind read here');
    } else if (name === 'PLTE') {
      palette = body;
    } else if (name === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const bpp = type === 3 ? 1 : type === 2 ? 3 : 4, stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? pixels[y * stride + x - bpp] : 0, b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? pixels[(y - 1) * stride + x - bpp] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 255;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const rgb = type === 3 ? palette.subarray(3 * pixels[i], 3 * pixels[i] + 3) : pixels.subarray(i * bpp, i * bpp + 3);
    rgba[4 * i] = rgb[0];
    rgba[4 * i + 1] = rgb[1];
    rgba[4 * i + 2] = rgb[2];
    rgba[4 * i + 3] = type === 6 ? pixels[i * bpp + 3] : 255;
  }
  return { width, height, rgba };
}
const decodeIndexedPng = decodePng;

// What the canvas shows, read from the canvas itself: its pixels at the frame's own size (one of
// each block of the sharp step's whole multiples), with the retrace of the frame the page says it
// drew last, read in the same turn of the page.
function canvasPicture(tab) {
  return tab.evaluate(() => {
    const canvas = document.getElementById('picture');
    const p = window.velmorPage;
    if (!p.frameWidth || canvas.width === 0 || canvas.height === 0) return null;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const fx = canvas.width / p.frameWidth, fy = canvas.height / p.frameHeight;
    if (!Number.isInteger(fx) || !Number.isInteger(fy)) return { error: `canvas ${canvas.width}x${canvas.height} for a frame of ${p.frameWidth}x${p.frameHeight}` };
    const frame = new Uint8Array(p.frameWidth * p.frameHeight * 4);
    for (let y = 0; y < p.frameHeight; y++) {
      for (let x = 0; x < p.frameWidth; x++) {
        const from = ((y * fy) * canvas.width + x * fx) * 4, to = (y * p.frameWidth + x) * 4;
        frame[to] = data[from];
        frame[to + 1] = data[from + 1];
        frame[to + 2] = data[from + 2];
        frame[to + 3] = data[from + 3];
      }
    }
    let binary = '';
    for (let i = 0; i < frame.length; i += 32768) binary += String.fromCharCode.apply(null, frame.subarray(i, i + 32768));
    return { retrace: p.lastRetrace, mode: p.mode, width: p.frameWidth, height: p.frameHeight, factors: [fx, fy], rgba: btoa(binary),
             seconds: p.module ? p.module._velmor_machine_seconds() : 0 };
  }).then((shot) => {
    if (shot && shot.error) throw new Error(shot.error);
    return shot ? { ...shot, rgba: Buffer.from(shot.rgba, 'base64') } : null;
  });
}

// Differing pixels between a canvas picture and a decoded frame of the same size.
function differingPixels(shot, frame) {
  if (shot.width !== frame.width || shot.height !== frame.height) return shot.width * shot.height;
  let count = 0;
  for (let i = 0; i < frame.width * frame.height; i++) {
    if (shot.rgba[4 * i] !== frame.rgba[4 * i] || shot.rgba[4 * i + 1] !== frame.rgba[4 * i + 1] ||
        shot.rgba[4 * i + 2] !== frame.rgba[4 * i + 2]) count++;
  }
  return count;
}

// Colours in a picture (up to `most`).
function colourCount(rgba, most = 16) {
  const seen = new Set();
  for (let i = 0; i < rgba.length && seen.size < most; i += 4) seen.add(rgba.readUInt32LE(i));
  return seen.size;
}

// Before the page loads: every connection of the page's audio to its context's destination also
// feeds an analyser of the test's own, so that the test hears what reaches the speakers.
function tapAudio(tab) {
  return tab.evaluateOnNewDocument(() => {
    const connect = AudioNode.prototype.connect;
    const taps = (window.velmorAudioTaps = []);
    AudioNode.prototype.connect = function (target, ...rest) {
      if (typeof AudioDestinationNode === 'function' && target instanceof AudioDestinationNode) {
        let tap = taps.find((t) => t.context === target.context);
        if (!tap) {
          const analyser = target.context.createAnalyser();
          analyser.fftSize = 32768;
          tap = { context: target.context, analyser, samples: new Float32Array(analyser.fftSize) };
          taps.push(tap);
        }
        connect.call(this, tap.analyser);
      }
      return connect.call(this, target, ...rest);
    };
  });
}

// The loudest sample that reached the audio destination in the latest 0.74 s (0 .. 1).
function heardPeak(tab) {
  return tab.evaluate(() => {
    let peak = 0;
    for (const tap of window.velmorAudioTaps || []) {
      tap.analyser.getFloatTimeDomainData(tap.samples);
      for (const v of tap.samples) peak = Math.max(peak, Math.abs(v));
    }
    return peak;
  });
}

// The loudest sample heard over `ms` milliseconds, listened to without a gap.
async function loudestOver(tab, ms) {
  let peak = await heardPeak(tab);
  const end = Date.now() + ms;
  while (Date.now() < end) {
    await sleep(300);
    peak = Math.max(peak, await heardPeak(tab));
  }
  return peak;
}

// Keeps a screenshot of the tab as a test artefact.
async function keepScreenshot(tab, name) {
  fs.mkdirSync(artefactDir, { recursive: true });
  const file = path.join(artefactDir, name);
  await tab.screenshot({ path: file });
  return file;
}

module.exports = {
  sleep, servePage, launchBrowser, openTab, pageState, waitFor, nativeCaptureHashes, nativeCapture, decodePng, decodeIndexedPng,
  canvasPicture, differingPixels, colourCount, tapAudio, heardPeak, loudestOver, keepScreenshot, pageDir, artefactDir,
};
