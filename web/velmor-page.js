// The page around the show's module: the picture on a canvas at the browser's display rate (in
// smooth mode, ?present=smooth, blends of retrace frames chosen for the measured refresh), the
// music through an audio worklet, keys as on the PC, fullscreen, screenshots, the machine's
// settings from the page's address (?clock=virtual&keys=1:5 ...), and what the programs print,
// on the page as on a terminal. The module and its data load while the page asks for the click
// that starts the show. The module calls the host object below for everything only the page can do.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('picture');
  const screen = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const overlay = document.getElementById('overlay');
  const overlayText = document.getElementById('overlay-text');
  const status = document.getElementById('status');
  // canvases kept in ordinary memory: one putImageData a frame is then a copy, and the browser
  // hands the picture to its compositor as it is
  const draw2d = canvas.getContext('2d', { willReadFrequently: true });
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
    frameWidth: 0,       // the size of the frame on the canvas
    frameHeight: 0,
    mode: null,          // the video mode of the picture on the canvas
    refreshMs: 0,        // the display's refresh period as measured (0 until known)
    blendsShown: 0,      // refreshes that showed two retrace frames blended (?present=smooth)
    blendWeights: [],    // the weights of the latest blends, in 256ths of the later frame
    audioState: 'none',
    audioLevel: 0,       // peak of the latest chunk of music (0 .. 1)
    audioPeak: 0,        // the highest of all buffers
    pauses: 0,
    lines: [],           // what the programs printed, the latest last (as a terminal shows it)
    loaded: 0,           // bytes of the module and its data loaded before the start (0 .. 1 of them)
    captureBytes: 0,     // bytes of the captured files held by the page (?capture)
    audioOutput: 'none', // what plays the sound: 'worklet' or 'script-processor'
    audioStarved: 0,     // output frames the sound had nothing ready for
    module: null,
  });
  const outputBox = document.getElementById('output');
  // the timeline, the seek keys and the links to a moment (velmor-seek.js)
  const seek = window.velmorSeek ? window.velmorSeek(page, params) : null;

  // ---- messages ----
  function showOverlay(text, isError) {
    overlayText.textContent = text;
    overlay.classList.toggle('error', !!isError);
    overlay.classList.remove('hidden');
  }
  function hideOverlay() { overlay.classList.add('hidden'); }
  function say(text) { status.textContent = text; }

  // What the programs print: kept as a terminal keeps it (the latest lines), and shown under the
  // message when the show ends, so that the reason for an end (a refused setting, the player's
  // error) is on the page, not in the console only. A line on the error stream while the show
  // runs (capturing stopped, the page has no canvas) goes to the status bar as well.
  const linesKept = 12;
  function print(line) {
    page.output.push(line);
    page.lines.push(line);
    if (page.lines.length > 200) page.lines.splice(0, page.lines.length - 200);
    console.log(line);
  }
  function printError(line) {
    print(line);
    if (page.started && page.exitStatus === null) say(line);
  }
  function showLines() {
    const shown = page.lines.slice(-linesKept);
    outputBox.textContent = shown.join('\n');
    outputBox.classList.toggle('hidden', shown.length === 0);
  }

  // ---- settings: each of the machine's settings by its short name ----
  const settingNames = {
    video: 'VELMOR_VIDEO', clock: 'VELMOR_CLOCK', keys: 'VELMOR_KEYS', pace: 'VELMOR_PACE', scale: 'VELMOR_SCALE',
    capture_from: 'VELMOR_CAPTURE_FROM', capture_to: 'VELMOR_CAPTURE_TO', capture_every: 'VELMOR_CAPTURE_EVERY',
    base_memory: 'VELMOR_BASE_MEMORY', svga: 'VELMOR_SVGA', midas: 'MIDAS', present: 'VELMOR_PRESENT',
  };
  const captureDir = '/capture';
  // The module writes each environment string a character to a byte: the address's values go in
  // as their UTF-8 bytes, so that the machine reads what a terminal would have given it.
  function utf8Bytes(text) {
    return Array.from(new TextEncoder().encode(text), (byte) => String.fromCharCode(byte)).join('');
  }
  function machineEnvironment() {
    const env = { VELMOR_VIDEO: 'window' };
    for (const [name, variable] of Object.entries(settingNames)) {
      const value = params.get(name);
      if (value !== null) env[variable] = utf8Bytes(value);
    }
    if (params.get('capture') !== null) env.VELMOR_CAPTURE = captureDir;
    return env;
  }
  // ?capture keeps the frames in the page's memory, up to a bound (?capture_limit, megabytes):
  // past it a file cannot be written, as on a full disk, and the machine stops capturing and
  // says so. About 60 kB a frame: the default holds some 9,000 frames.
  const defaultCaptureLimitMb = 512;
  function captureLimitBytes() {
    const given = params.get('capture_limit');
    if (given === null) return defaultCaptureLimitMb * 1048576;
    return /^[0-9]{1,6}(\.[0-9]+)?$/.test(given) && Number(given) > 0 ? Number(given) * 1048576 : NaN;
  }
  function boundCapture(m) {
    const fs = m.FS, limit = captureLimitBytes(), noSpace = 51;  // the module's ENOSPC
    const inside = (stream) => stream && stream.path && stream.path.startsWith(captureDir + '/');
    const write = fs.write;
    fs.write = function (stream, buffer, offset, length, position, canOwn) {
      if (inside(stream)) {
        const end = (position === undefined ? stream.position : position) + length;
        const grows = Math.max(0, end - (stream.node.usedBytes || 0));
        if (page.captureBytes + grows > limit) throw new fs.ErrnoError(noSpace);
        const result = write.call(this, stream, buffer, offset, length, position, canOwn);
        page.captureBytes += grows;
        return result;
      }
      return write.call(this, stream, buffer, offset, length, position, canOwn);
    };
    const unlink = fs.unlink;
    fs.unlink = function (path) {
      let size = 0;
      if (String(path).startsWith(captureDir + '/')) {
        try { size = fs.stat(path).size; } catch (error) { size = 0; }
      }
      const result = unlink.call(this, path);
      page.captureBytes -= size;
      return result;
    };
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
        // a timer counts whole milliseconds: rounded up, it never wakes the wait before its end
        if (left > 0) setTimeout(step, Math.ceil(left));
        else resolve();
      };
      // Every wait first gives the browser a turn through a message round trip; a wait that has
      // not ended by then sleeps on a timer, set from that turn (a timer set inside a chain of
      // timers would be held to 4 ms). A wait shorter than a timer's step sleeps one step
      // rather than coming back at once again and again (the machine waiting out the retrace's
      // half millisecond, or a paused machine's instant that its standing clock never passes).
      yieldThen(step);
    });
  }

  // ---- sound ----
  // The module renders the music on the page's thread in chunks that an audio worklet plays: the
  // worklet asks for the next chunk whenever less than `queueFrames` are queued or on their way,
  // so that about that much is always ready however busy the page's thread is for a moment. One
  // message a chunk each way (the worklet's says what has played and what to send next): 3584 to
  // 5632 frames are queued or asked for, 81 to 128 ms at 44.1 kHz.
  // While the machine is paused the module hands out no music (the chunk is silence) and the
  // music stands where it was. A browser without audio worklets (a page on plain http from
  // another host) gets a script processor node doing the same on the page's thread.
  const chunkFrames = 2048, queueFrames = 3584;
  const workletSource = `
    class VelmorOutput extends AudioWorkletProcessor {
      constructor() {
        super();
        this.chunks = [];
        this.at = 0;
        this.pending = 0;  // frames queued or asked for
        this.port.onmessage = (event) => { if (event.data.frames) this.chunks.push(event.data); };
      }
      process(inputs, outputs) {
        const left = outputs[0][0], right = outputs[0][1] || outputs[0][0], n = left.length;
        let i = 0, report = null;
        while (i < n && this.chunks.length > 0) {
          const chunk = this.chunks[0], take = Math.min(n - i, chunk.frames - this.at);
          if (chunk.left) {
            left.set(chunk.left.subarray(this.at, this.at + take), i);
            right.set(chunk.right.subarray(this.at, this.at + take), i);
          } else {
            left.fill(0, i, i + take);
            right.fill(0, i, i + take);
          }
          i += take;
          this.at += take;
          this.pending -= take;
          if (this.at === chunk.frames) {
            this.chunks.shift();
            this.at = 0;
            report = { played: chunk.music, frames: chunk.frames, time: currentTime + (n - i) / sampleRate };
          }
        }
        if (i < n) {
          left.fill(0, i);
          right.fill(0, i);
          report = report || {};
          report.starved = n - i;
        }
        // one message a chunk: what has played, and the chunks to send next
        let need = 0;
        while (this.pending < ${queueFrames}) {
          this.pending += ${chunkFrames};
          need += ${chunkFrames};
        }
        if (need) {
          report = report || {};
          report.need = need;
        }
        if (report) this.port.postMessage(report);
        return true;
      }
    }
    registerProcessor('velmor-output', VelmorOutput);`;
  const audio = { context: null, open: false, node: null, gain: null, rate: 0,
                  rendered: 0, heard: null, worklets: new WeakMap() };
  function makeAudioContext(rate) {
    if (!AudioContextClass) return null;
    let context;
    try {
      context = new AudioContextClass({ sampleRate: rate, latencyHint: 'interactive' });
    } catch (error) {
      return null;
    }
    // the worklet's code loads with the context (the module asks for sound only later), from a
    // data: address, which a page opened from file:// may load too (a blob: one it may not)
    if (context.audioWorklet && typeof AudioWorkletNode === 'function') {
      const url = `data:text/javascript;base64,${btoa(workletSource)}`;
      audio.worklets.set(context, context.audioWorklet.addModule(url).then(() => true, () => false));
    }
    return context;
  }
  // The next `frames` of the music as two channels (null channels: silence), with the music's
  // frame they begin at (-1 for silence).
  function renderChunk(frames) {
    const at = page.module ? page.module._velmor_audio_render(frames) : 0;
    if (!at) return { frames, left: null, right: null, music: -1 };
    const samples = page.module.HEAP16.subarray(at >> 1, (at >> 1) + frames * 2);
    const left = new Float32Array(frames), right = new Float32Array(frames);
    let peak = 0;
    for (let i = 0; i < frames; i++) {
      const l = samples[2 * i] / 32768, r = samples[2 * i + 1] / 32768;
      left[i] = l;
      right[i] = r;
      peak = Math.max(peak, Math.abs(l), Math.abs(r));
    }
    page.audioLevel = peak;
    page.audioPeak = Math.max(page.audioPeak, page.audioLevel);
    const music = audio.rendered;
    audio.rendered += frames;
    // the module's frame the chunk begins at (after a replay the music joins where it is due)
    const from = page.module._velmor_audio_frame() - frames;
    return { frames, left, right, music, from };
  }
  function connectWorklet(context, gain) {
    const node = new AudioWorkletNode(context, 'velmor-output', { numberOfInputs: 0, outputChannelCount: [2] });
    node.port.onmessage = (event) => {
      const m = event.data;
      if (m.frames && m.played >= 0) audio.heard = { frame: m.played + m.frames, time: m.time };
      if (m.starved) page.audioStarved += m.starved;
      if (m.need && audio.node === node) {
        for (let left = m.need; left > 0; left -= chunkFrames) {
          const chunk = renderChunk(Math.min(left, chunkFrames));
          node.port.postMessage(chunk, chunk.left ? [chunk.left.buffer, chunk.right.buffer] : []);
        }
      }
    };
    node.connect(gain);
    page.audioOutput = 'worklet';
    return node;
  }
  function connectScriptProcessor(context, gain) {
    const node = context.createScriptProcessor(2048, 0, 2);
    node.onaudioprocess = (event) => {
      const left = event.outputBuffer.getChannelData(0), right = event.outputBuffer.getChannelData(1);
      const chunk = renderChunk(left.length);
      if (chunk.left) {
        left.set(chunk.left);
        right.set(chunk.right);
        audio.heard = { frame: chunk.music, time: event.playbackTime };
      } else {
        left.fill(0);
        right.fill(0);
      }
    };
    node.connect(gain);
    page.audioOutput = 'script-processor';
    return node;
  }
  function openAudio(rate) {
    if (!audio.context || audio.context.sampleRate !== rate) {
      if (audio.context) audio.context.close();
      audio.context = makeAudioContext(rate);
    }
    const context = audio.context;
    if (!context) return false;
    audio.rate = rate;
    audio.openedAt = page.module ? page.module._velmor_machine_seconds() : 0;
    audio.rendered = 0;
    audio.heard = null;
    const gain = (audio.gain = context.createGain());
    gain.connect(context.destination);
    audio.open = true;
    const worklet = audio.worklets.get(context);
    const attach = (hasWorklet) => {
      if (!audio.open || audio.gain !== gain) return;
      audio.node = hasWorklet ? connectWorklet(context, gain) : connectScriptProcessor(context, gain);
    };
    if (worklet) worklet.then(attach);
    else attach(false);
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
  // Seconds of music heard so far: the end of the last chunk of music that has played, and how
  // far the context's clock has gone since (never past the next chunk's length).
  function audioPosition() {
    if (!audio.open || audio.rate === 0 || !audio.heard) return 0;
    const since = Math.max(0, audio.context.currentTime - audio.heard.time) * audio.rate;
    return (audio.heard.frame + Math.min(since, chunkFrames)) / audio.rate;
  }

  // for the page's measurements: the machine's time when the music began, the seconds of it
  // heard since, and the output's latency after that
  page.soundOpenedAt = () => audio.openedAt;
  page.soundSeconds = audioPosition;
  page.soundLatency = () => (audio.context && audio.open ? (audio.context.baseLatency || 0) + (audio.context.outputLatency || 0) : 0);

  // ---- picture ----
  // The frame goes at its own size onto `source`, straight from the module's memory (one
  // putImageData; nothing drawn when nothing changed), and from there onto the canvas as the
  // window lays it out: a box of whole multiples of the frame shows the canvas at the frame's size
  // pixel for pixel, scaled by the browser; any other box gets the window's sharp step, the frame
  // repeated nearest-neighbour up to the largest whole multiple that fits (one drawImage) and
  // the browser's smooth step from there to the box.
  let presenting = false;
  let resting = false;  // no refresh asked for: nothing new to show
  let laidOut = '';
  let frameWidth = 0, frameHeight = 0;
  const source = document.createElement('canvas');
  const drawSource = source.getContext('2d', { willReadFrequently: true });
  function drawPicture() {
    draw2d.imageSmoothingEnabled = false;
    draw2d.drawImage(source, 0, 0, canvas.width, canvas.height);
  }
  function layOut(width, height) {
    const ratio = window.devicePixelRatio || 1;
    const outW = Math.round(stage.clientWidth * ratio), outH = Math.round(stage.clientHeight * ratio);
    const key = `${outW}x${outH}:${width}x${height}`;
    if (key === laidOut) return false;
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
    const whole = v[2] === width * v[8] && v[3] === height * v[9];
    canvas.width = whole ? width : width * v[8];
    canvas.height = whole ? height : height * v[9];
    canvas.style.imageRendering = whole ? 'pixelated' : 'auto';
    return true;
  }
  window.addEventListener('resize', () => { laidOut = ''; wakePresenter(); });
  // The display's refresh period: the median of the latest intervals between animation frames
  // the page asked for one after the other (a refresh the page missed makes one interval longer
  // and does not move the median; a rest between two is no interval).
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
      if (source.width !== width || source.height !== height) {
        source.width = width;
        source.height = height;
      }
      frameWidth = page.frameWidth = width;
      frameHeight = page.frameHeight = height;
      drawSource.putImageData(new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, at + 32, width * height * 4), width, height), 0, 0);
      layOut(width, height);
      drawPicture();
      const colour = `rgb(${border & 255}, ${(border >> 8) & 255}, ${(border >> 16) & 255})`;
      if (colour !== page.borderColour) screen.style.background = page.borderColour = colour;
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
    } else if (frameWidth > 0 && laidOut === '') {
      if (layOut(frameWidth, frameHeight)) drawPicture();  // the page's size changed: the same picture again
    }
    // with nothing new to show the page rests (no refreshes asked for, so the browser composes
    // nothing) until the machine latches a frame (host.frameReady); it first follows the display
    // for the few refreshes that tell its period
    if (page.refreshMs > 0 && m._velmor_present_rest()) {
      resting = true;
      lastRefreshAt = null;
    } else {
      requestAnimationFrame(present);
    }
  }
  function wakePresenter() {
    if (!presenting || !resting) return;
    resting = false;
    requestAnimationFrame(present);
  }

  // The picture on the canvas as a PNG at the mode's own size, named by the retrace of the frame
  // it shows (both read when the key is pressed).
  function screenshot() {
    if (frameWidth === 0) return;
    const name = seek ? seek.screenshotName(page.lastRetrace) : `velmor-${String(page.lastRetrace).padStart(7, '0')}.png`;
    source.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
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
    } else if (seek && seek.key(event)) {
      // a seek key: the page's own, as the window's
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
    openAudio, closeAudio, audioPosition,
    // ?video=fullscreen: the page asks for fullscreen (the click that started the show allows it)
    startPresenter(fullscreen) {
      const running = presenting;  // the show started again: the picture goes on as it was
      presenting = true;
      resting = false;
      if (fullscreen && !document.fullscreenElement) toggleFullscreen();
      if (!running) requestAnimationFrame(present);
      return true;
    },
    stopPresenter() { presenting = false; },
    frameReady: wakePresenter,
    // the show's window icon as the page's icon
    setIcon(rgba, size) {
      const icon = document.createElement('canvas');
      icon.width = icon.height = size;
      icon.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), size, size), 0, 0);
      document.querySelector('link[rel="icon"]').href = icon.toDataURL('image/png');
    },
    // The module asks for the show started again from power-on up to machine second `seconds`
    // (a seek back): the page makes a new module with the same settings, the start there and the
    // keys it gives; the old module stands still for good, its sound closed.
    restart(seconds, keys) {
      closeAudio();
      launch(seek.restartEnvironment(startEnv, seconds, utf8Bytes(keys)));
    },
    program(file, exitStatus) { page.output.push(`[${file} ended with status ${exitStatus}]`); },
    exit(exitStatus) {
      presenting = false;
      page.exitStatus = exitStatus;
      showOverlay(exitStatus === 0 ? 'The show has ended.' : `The show ended with status ${exitStatus}.`, exitStatus !== 0);
      showLines();
      say('');
    },
  };

  // ---- loading ----
  // The served page names the module's files with their sizes (window.velmorFiles, written by the
  // build: names that carry their content's hash); both load at once, shown as they come, the
  // module compiling as it arrives, while the page waits for the click. Without that list (the
  // single-file page, which holds everything) the module loads its parts itself.
  const files = window.velmorFiles || null;
  let loading = null;
  function loadFiles() {
    const total = files.wasm.size + files.data.size;
    const got = { wasm: 0, data: 0 };
    const progress = () => {
      page.loaded = (got.wasm + got.data) / total;
      if (!page.started) showOverlay(page.loaded < 1 ? `Click to start (loading ${Math.floor(page.loaded * 100)}%)` : 'Click to start');
      else if (page.module === null && page.exitStatus === null) showOverlay(`Loading… ${Math.floor(page.loaded * 100)}%`);
    };
    // the response's body as it comes, counted
    const counted = (name, key) => fetch(name).then((response) => {
      if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
      const reader = response.body.getReader();
      return new Response(new ReadableStream({
        async pull(controller) {
          const { done, value } = await reader.read();
          if (done) { controller.close(); return; }
          got[key] += value.length;
          progress();
          controller.enqueue(value);
        },
      }), { headers: { 'Content-Type': key === 'wasm' ? 'application/wasm' : 'application/octet-stream' } });
    });
    progress();
    const compiled = counted(files.wasm.name, 'wasm').then((response) => (WebAssembly.compileStreaming
      ? WebAssembly.compileStreaming(response)
      : response.arrayBuffer().then((bytes) => WebAssembly.compile(bytes))));
    const data = counted(files.data.name, 'data').then((response) => response.arrayBuffer());
    return Promise.all([compiled, data]).then(([module, bytes]) => ({ module, bytes }));
  }

  function start() {
    if (page.started) return;
    page.started = true;
    showOverlay(page.loaded > 0 && page.loaded < 1 ? `Loading… ${Math.floor(page.loaded * 100)}%` : 'Starting…');
    // the gesture that started the show lets its audio play
    if (AudioContextClass) {
      audio.context = makeAudioContext(44100);
      if (audio.context) audio.context.resume();
    } else {
      say('This browser gives the page no audio: the show can only play silently (choose 5 in the menu).');
    }
    const env = machineEnvironment();
    if (seek) for (const [name, value] of Object.entries(seek.startEnvironment())) env[name] = utf8Bytes(value);
    startEnv = env;
    if (Number.isNaN(captureLimitBytes())) {
      // refused as the machine refuses its settings: one line and status 2
      print(`capture_limit: bad value "${params.get('capture_limit')}"; accepted: megabytes, a number above 0`);
      host.exit(2);
      return;
    }
    launch(env);
  }

  // Makes the module and runs the show in it with these settings (again for a seek back).
  let startEnv = null;
  function launch(env) {
    page.captureBytes = 0;
    const options = {
      velmorHost: host,
      print, printErr: printError,
      preRun: [(m) => {
        Object.assign(m.ENV, env);
        if (env.VELMOR_CAPTURE) {
          m.FS.mkdir(captureDir);
          boundCapture(m);
        }
      }],
      onAbort(what) { showOverlay(`The show stopped: ${what}`, true); showLines(); },
      // exit() before the launcher returns: a bad setting ends the machine with status 2. (The
      // module also passes here with 0 when main first waits; the show's own end comes to exit.)
      quit(exitStatus, toThrow) {
        if (exitStatus !== 0 && page.exitStatus === null) host.exit(exitStatus);
        throw toThrow;
      },
    };
    const ready = loading ? loading.then((loaded) => {
      options.instantiateWasm = (imports, receive) => {
        WebAssembly.instantiate(loaded.module, imports).then((instance) => receive(instance, loaded.module),
          (error) => showOverlay(`The show could not start: ${error}`, true));
        return {};
      };
      options.getPreloadedPackage = () => loaded.bytes;
      options.locateFile = (name) => (name === 'velmor.wasm' ? files.wasm.name : name === 'velmor.data' ? files.data.name : name);
      return options;
    }) : Promise.resolve(options);
    ready.then((o) => createVelmor(o)).then((m) => {
      page.module = m;
      if (seek) seek.moduleReady(m);
      if (page.exitStatus === null) hideOverlay();
      if (audio.context) page.audioState = audio.context.state;
    }, (error) => { showOverlay(`The show could not start: ${error}`, true); showLines(); });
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
  if (files) {
    loading = loadFiles();
    loading.catch((error) => { if (!page.started) showOverlay(`The show could not load: ${error.message}`, true); });
  }
  overlay.addEventListener('click', start, { once: true });
})();
