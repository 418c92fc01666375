// The page around the show's module: the picture on a canvas at the browser's display rate (in
// smooth mode, ?present=smooth, blends of retrace frames chosen for the measured refresh), the
// music through an audio context, keys as on the PC, fullscreen, screenshots, and the machine's
// settings from the page's address (?clock=virtual&keys=1:5 ...). The module calls the host
// object below for everything only the page can do.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('picture');
  const screen = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const overlay = document.getElementById('overlay');
  const overlayText = document.getElementById('overlay-text');
  const status = document.getElementById('status');
  const draw2d = canvas.getContext('2d');
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;

  // What the page has seen, for a person at the console and for the page's tests.
  const page = (window.velmorPage = {
    started: false,
    exitStatus: null,
    output: [],
    modesSeen: [],
    framesShown: 0,
    firstFrameAt: null,
    lastRetrace: 0,
    mode: null,          // the video mode of the picture on the canvas
    refreshMs: 0,        // the display's refresh period as measured (0 until known)
    blendsShown: 0,      // refreshes that showed two retrace frames blended (?present=smooth)
    blendWeights: [],    // the weights of the latest blends, in 256ths of the later frame
    audioState: 'none',
    audioLevel: 0,       // peak of the latest sound buffer (0 .. 1, after the gain)
    audioPeak: 0,        // the highest of all buffers
    pauses: 0,
    module: null,
  });

  // ---- messages ----
  function showOverlay(text, isError) {
    overlayText.textContent = text;
    overlay.classList.toggle('error', !!isError);
    overlay.classList.remove('hidden');
  }
  function hideOverlay() { overlay.classList.add('hidden'); }
  function say(text) { status.textContent = text; }

  // ---- settings: each of the machine's settings by its short name ----
  const settingNames = {
    video: 'VELMOR_VIDEO', clock: 'VELMOR_CLOCK', keys: 'VELMOR_KEYS', pace: 'VELMOR_PACE', scale: 'VELMOR_SCALE',
    capture_from: 'VELMOR_CAPTURE_FROM', capture_to: 'VELMOR_CAPTURE_TO', capture_every: 'VELMOR_CAPTURE_EVERY',
    base_memory: 'VELMOR_BASE_MEMORY', svga: 'VELMOR_SVGA', midas: 'MIDAS', present: 'VELMOR_PRESENT',
  };
  const captureDir = '/capture';
  function machineEnvironment() {
    const env = { VELMOR_VIDEO: 'window' };
    for (const [name, variable] of Object.entries(settingNames)) {
      const value = params.get(name);
      if (value !== null) env[variable] = value;
    }
    if (params.get('capture') !== null) env.VELMOR_CAPTURE = captureDir;
    return env;
  }

  // ---- sleeping on the event loop ----
  // A wait sleeps on a timer (which may wake it a few milliseconds late; the machine's waits
  // catch up with what the clock passed meanwhile). A wait of no time gives the browser one turn
  // through a message round trip, which the browser does not delay as it does timers.
  const channel = new MessageChannel();
  const soon = [];
  channel.port1.onmessage = () => { const f = soon.shift(); if (f) f(); };
  function yieldThen(f) { soon.push(f); channel.port2.postMessage(0); }

  // A hidden page pauses the show (the machine's pause: picture, timer and music stand still),
  // the sound is suspended and the sleeping module is not woken; seen again, all go on from where
  // they stood.
  let parked = null;
  document.addEventListener('visibilitychange', () => {
    if (page.module && page.exitStatus === null) page.module._velmor_page_hidden(document.hidden ? 1 : 0);
    if (document.hidden) {
      if (audio.context) audio.context.suspend();
      return;
    }
    if (audio.context && audio.open) audio.context.resume();
    if (parked) { const wake = parked; parked = null; wake(); }
  });

  function sleep(ms) {
    return new Promise((resolve) => {
      const deadline = performance.now() + ms;
      const step = () => {
        if (document.hidden) {
          page.pauses++;
          parked = () => resolve();
          return;
        }
        const left = deadline - performance.now();
        if (left > 0.5) setTimeout(step, left);
        else resolve();
      };
      if (ms > 0) step();
      else yieldThen(() => (document.hidden ? step() : resolve()));
    });
  }

  // ---- sound ----
  const audio = { context: null, open: false, node: null, gain: null, gainValue: 1, rate: 0,
                  frames: 0, rendered: 0, buffers: [] };
  function makeAudioContext(rate) {
    if (!AudioContextClass) return null;
    try {
      return new AudioContextClass({ sampleRate: rate, latencyHint: 'interactive' });
    } catch (error) {
      return null;
    }
  }
  function openAudio(rate, frames) {
    if (!audio.context || audio.context.sampleRate !== rate) {
      if (audio.context) audio.context.close();
      audio.context = makeAudioContext(rate);
    }
    const context = audio.context;
    if (!context) return false;
    audio.rate = rate;
    audio.frames = frames;
    audio.rendered = 0;
    audio.buffers = [];
    audio.gain = context.createGain();
    audio.gain.gain.value = audio.gainValue;
    audio.node = context.createScriptProcessor(frames, 0, 2);
    audio.node.onaudioprocess = (event) => {
      const left = event.outputBuffer.getChannelData(0);
      const right = event.outputBuffer.getChannelData(1);
      const at = page.module._velmor_audio_render(frames);
      if (!at) {
        left.fill(0);
        right.fill(0);
        return;
      }
      const samples = page.module.HEAP16.subarray(at >> 1, (at >> 1) + frames * 2);
      let peak = 0;
      for (let i = 0; i < frames; i++) {
        const l = samples[2 * i] / 32768, r = samples[2 * i + 1] / 32768;
        left[i] = l;
        right[i] = r;
        peak = Math.max(peak, Math.abs(l), Math.abs(r));
      }
      page.audioLevel = peak * audio.gainValue;
      page.audioPeak = Math.max(page.audioPeak, page.audioLevel);
      audio.buffers.push({ time: event.playbackTime, frame: audio.rendered });
      if (audio.buffers.length > 16) audio.buffers.shift();
      audio.rendered += frames;
    };
    audio.node.connect(audio.gain).connect(context.destination);
    audio.open = true;
    if (!document.hidden) context.resume();
    context.onstatechange = () => { page.audioState = context.state; };
    page.audioState = context.state;
    return true;
  }
  function closeAudio() {
    if (audio.node) audio.node.disconnect();
    if (audio.gain) audio.gain.disconnect();
    audio.node = audio.gain = null;
    audio.open = false;
  }
  function setGain(gain) {
    audio.gainValue = gain;
    if (audio.gain) audio.gain.gain.setTargetAtTime(gain, audio.context.currentTime, 0.0033);
  }
  // Seconds of sound heard so far: the newest buffer that has begun to play, and how far into it.
  function audioPosition() {
    if (!audio.open || audio.rate === 0) return 0;
    const now = audio.context.currentTime;
    for (let i = audio.buffers.length - 1; i >= 0; i--) {
      const b = audio.buffers[i];
      if (b.time <= now) return (b.frame + Math.min((now - b.time) * audio.rate, audio.frames)) / audio.rate;
    }
    return 0;
  }

  // ---- picture ----
  // The frame goes at its own size onto `source`, is repeated nearest-neighbour onto the canvas
  // up to the largest whole multiple that fits, and the browser's smooth step scales the canvas to
  // the picture's box: the window's own sharp scaling.
  let presenting = false;
  const source = document.createElement('canvas');
  const drawSource = source.getContext('2d');
  let image = null;
  let laidOut = '';
  function layOut(width, height) {
    const ratio = window.devicePixelRatio || 1;
    const outW = Math.round(stage.clientWidth * ratio), outH = Math.round(stage.clientHeight * ratio);
    const key = `${outW}x${outH}:${width}x${height}`;
    if (key === laidOut) return;
    laidOut = key;
    const at = page.module._velmor_layout(outW, outH, width, height) >> 2;
    const v = page.module.HEAP32.subarray(at, at + 10);
    const place = (element, x, y, w, h) => {
      element.style.left = `${x / ratio}px`;
      element.style.top = `${y / ratio}px`;
      element.style.width = `${w / ratio}px`;
      element.style.height = `${h / ratio}px`;
    };
    place(canvas, v[0], v[1], v[2], v[3]);
    place(screen, v[4], v[5], v[6], v[7]);
    canvas.width = width * v[8];
    canvas.height = height * v[9];
    draw2d.imageSmoothingEnabled = false;
  }
  window.addEventListener('resize', () => { laidOut = ''; });
  // The display's refresh period: the median of the latest intervals between animation frames
  // (a refresh the page missed makes one interval longer and does not move the median).
  const refreshIntervals = [];
  let lastRefreshAt = null;
  function measureRefresh(timestamp) {
    if (lastRefreshAt !== null) {
      const interval = timestamp - lastRefreshAt;
      if (interval > 0 && interval < 1000) refreshIntervals.push(interval);
      if (refreshIntervals.length > 31) refreshIntervals.shift();
    }
    lastRefreshAt = timestamp;
    if (refreshIntervals.length < 8) return 0;
    const sorted = refreshIntervals.slice().sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
  }
  function present(timestamp) {
    if (!presenting) return;
    const m = page.module;
    page.refreshMs = measureRefresh(timestamp);
    // the animation frame's time is the moment of the display's refresh it draws for
    const since = Math.max(0, performance.now() - timestamp);
    const at = m._velmor_present_frame(page.refreshMs * 1e6, since * 1e6);
    if (at) {
      const words = m.HEAPU32, i = at >> 2;
      const width = words[i], height = words[i + 1], border = words[i + 2], mode = words[i + 5], weight = words[i + 6];
      if (source.width !== width || source.height !== height || !image) {
        source.width = width;
        source.height = height;
        image = drawSource.createImageData(width, height);
      }
      image.data.set(m.HEAPU8.subarray(at + 32, at + 32 + width * height * 4));
      drawSource.putImageData(image, 0, 0);
      layOut(width, height);
      draw2d.drawImage(source, 0, 0, canvas.width, canvas.height);
      screen.style.background = `rgb(${border & 255}, ${(border >> 8) & 255}, ${(border >> 16) & 255})`;
      page.lastRetrace = words[i + 3] + words[i + 4] * 4294967296;
      page.mode = mode;
      page.framesShown++;
      if (weight > 0) {
        page.blendsShown++;
        page.blendWeights.push(weight);
        if (page.blendWeights.length > 64) page.blendWeights.shift();
      }
      if (page.firstFrameAt === null) page.firstFrameAt = performance.now();
      if (!page.modesSeen.includes(mode)) page.modesSeen.push(mode);
    } else if (image && laidOut === '') {
      // the page's size changed: the same picture laid out again
      layOut(source.width, source.height);
      draw2d.drawImage(source, 0, 0, canvas.width, canvas.height);
    }
    requestAnimationFrame(present);
  }

  function screenshot() {
    source.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `velmor-${String(page.lastRetrace).padStart(7, '0')}.png`;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => say('Fullscreen is not allowed here.'));
  }

  // ---- keys as on the PC: the character and its scan code ----
  const controlKeys = {
    Escape: [27, 1], Enter: [13, 28], Backspace: [8, 14], Tab: [9, 15], ' ': [32, 57],
    ArrowUp: [0, 0x48], ArrowDown: [0, 0x50], ArrowLeft: [0, 0x4b], ArrowRight: [0, 0x4d],
    Home: [0, 0x47], End: [0, 0x4f], PageUp: [0, 0x49], PageDown: [0, 0x51], Insert: [0, 0x52], Delete: [0, 0x53],
    F1: [0, 0x3b], F2: [0, 0x3c], F3: [0, 0x3d], F4: [0, 0x3e], F5: [0, 0x3f],
    F6: [0, 0x40], F7: [0, 0x41], F8: [0, 0x42], F9: [0, 0x43], F10: [0, 0x44],
  };
  function pcKey(event) {
    if (controlKeys[event.key]) return controlKeys[event.key];
    if (event.key.length !== 1) return null;
    const code = event.key.charCodeAt(0);
    if (code < 32 || code > 126) return null;
    if (event.ctrlKey && /[a-z]/i.test(event.key)) return [event.key.toUpperCase().charCodeAt(0) - 64, -1];
    return [code, -1];
  }
  document.addEventListener('keydown', (event) => {
    if (!page.started) {
      if (event.key === 'Enter' || event.key === ' ') start();
      return;
    }
    if (event.altKey && event.key === 'Enter') {
      toggleFullscreen();
    } else if (event.key === 'F12') {
      screenshot();
    } else if (event.key === 'Pause' && page.module && page.exitStatus === null) {
      page.module._velmor_toggle_pause();
    } else if (page.exitStatus === null && page.module) {
      const key = pcKey(event);
      if (!key) return;
      page.module._velmor_key(key[0], key[1]);
    } else {
      return;
    }
    event.preventDefault();
  });
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  document.getElementById('screenshot').addEventListener('click', screenshot);

  // ---- the module ----
  const host = {
    sleep,
    openAudio, closeAudio, setGain, audioPosition,
    // ?video=fullscreen: the page asks for fullscreen (the click that started the show allows it)
    startPresenter(fullscreen) {
      presenting = true;
      if (fullscreen && !document.fullscreenElement) toggleFullscreen();
      requestAnimationFrame(present);
      return true;
    },
    stopPresenter() { presenting = false; },
    // the show's window icon as the page's icon
    setIcon(rgba, size) {
      const icon = document.createElement('canvas');
      icon.width = icon.height = size;
      icon.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), size, size), 0, 0);
      document.querySelector('link[rel="icon"]').href = icon.toDataURL('image/png');
    },
    program(file, exitStatus) { page.output.push(`[${file} ended with status ${exitStatus}]`); },
    exit(exitStatus) {
      presenting = false;
      page.exitStatus = exitStatus;
      showOverlay(exitStatus === 0 ? 'The show has ended.' : `The show ended with status ${exitStatus}.`, exitStatus !== 0);
      say('');
    },
  };

  function print(line) { page.output.push(line); console.log(line); }

  function start() {
    if (page.started) return;
    page.started = true;
    showOverlay('Starting…');
    // the gesture that started the show lets its audio play
    if (AudioContextClass) {
      audio.context = makeAudioContext(44100);
      if (audio.context) audio.context.resume();
    } else {
      say('This browser gives the page no audio: the show can only play silently (choose 5 in the menu).');
    }
    const env = machineEnvironment();
    createVelmor({
      velmorHost: host,
      print, printErr: print,
      preRun: [(m) => {
        Object.assign(m.ENV, env);
        if (env.VELMOR_CAPTURE) m.FS.mkdir(captureDir);
      }],
      onAbort(what) { showOverlay(`The show stopped: ${what}`, true); },
      // exit() before the launcher returns: a bad setting ends the machine with status 2. (The
      // module also passes here with 0 when main first waits; the show's own end comes to exit.)
      quit(exitStatus, toThrow) {
        if (exitStatus !== 0 && page.exitStatus === null) host.exit(exitStatus);
        throw toThrow;
      },
    }).then((m) => {
      page.module = m;
      if (page.exitStatus === null) hideOverlay();
      if (audio.context) page.audioState = audio.context.state;
    }, (error) => showOverlay(`The show could not start: ${error}`, true));
  }

  // The captured frames (with ?capture): each file's name and SHA-256, for comparison.
  page.captureHashes = async function () {
    const fs = page.module.FS, result = {};
    for (const name of fs.readdir(captureDir).sort()) {
      if (name === '.' || name === '..') continue;
      const bytes = fs.readFile(`${captureDir}/${name}`);
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      result[name] = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
    }
    return result;
  };

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    showOverlay('This browser cannot run WebAssembly, which the show needs. Try a current browser.', true);
    return;
  }
  if (typeof createVelmor !== 'function') {
    showOverlay('The show\'s module (velmor.js) is missing beside this page.', true);
    return;
  }
  showOverlay('Click to start');
  overlay.addEventListener('click', start, { once: true });
})();
