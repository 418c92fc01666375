// The page's timeline, seek keys and links to a moment. The show's chapters (measured by a run of
// the show when the page was made, and written into the page) are marked and named on a bar along
// the foot of the picture, with the current position; a click or a drag there seeks, and so do
// the keys the page keeps for itself as the window does: Page Down and Page Up the next and the
// previous chapter, Right and Left ten seconds on and back, Home the start of the current chapter.
// The page only asks the machine for the moment (velmor_seek); the machine goes there by running
// on from where the show stands, or by the show started again from power-on (the page makes a new
// module: restartEnvironment).
//
// Times on the bar and in the address are the show's own (the show played without keys): the
// machine's time less how much later the current chapter began in this run than in that one (a
// person answering the menu at their own pace). ?start=SECONDS|NAME is the machine's setting
// VELMOR_START as it is; #t=SECONDS|NAME is a link to the moment, which the page keeps current as
// the show plays, so that a copied address returns there.
'use strict';
window.velmorSeek = function (page, params) {
  const stepSeconds = 10;          // Right and Left
  const sameMomentSeconds = 0.25;  // a chapter this close ahead counts as begun
  const titleShownMs = 3000;
  const updateEveryMs = 250;       // the bar and the label: four times a second at most
  const addressEveryMs = 1000;     // the address: once a second at most
  const plainTitle = document.title;

  const bar = document.getElementById('timeline');
  const track = document.getElementById('timeline-track');
  const cursor = document.getElementById('timeline-cursor');
  const label = document.getElementById('timeline-label');

  const state = (page.seek = {
    chapters: [],     // { name, seconds, what } of the show played without keys
    length: 0,        // the bar's length in show seconds
    shift: 0,         // machine seconds less show seconds in this run
    position: 0,      // show seconds at the bar's cursor
    jumps: 0,         // seeks asked for
    modules: 0,       // modules the show ran in (one more for each start from power-on again)
    lastJump: null,   // { target (machine seconds), at (performance.now()), name }
    title: plainTitle,
    address: location.hash,
    linked: null,     // the link's moment the page still has to go on to (see moduleReady)
  });
  let module = null;
  let restartingTo = null;  // machine seconds a new module is on its way to (a seek back)
  let jumpTitleUntil = 0;
  let lastAddressAt = 0;
  let drawnCursor = -1;
  let drawnLabel = '';

  // ---- the moment asked for in the address ----
  // #t= wins over ?start= (the address the page keeps current has the later moment).
  function linkedMoment() {
    const hash = new URLSearchParams(location.hash.replace(/^#/, ''));
    if (hash.get('t') !== null) return { value: hash.get('t'), link: true };
    if (params.get('start') !== null) return { value: params.get('start'), link: false };
    return null;
  }
  const seconds = (value) => (/^[0-9]+(\.[0-9]+)?$/.test(value) ? Number(value) : NaN);

  // The chapters as the page's build measured them (a run of the show without keys on the virtual
  // clock, web/CMakeLists.txt): NAME, seconds and what it is, tab-separated, in the page itself
  // (the same list is the module's /show/chapters.txt, which the machine checks names against).
  function readChapters() {
    const list = document.getElementById('chapters');
    const text = list ? list.textContent : '';
    return text.split('\n').filter((line) => line.includes('\t')).map((line) => {
      const [name, at, what] = line.split('\t');
      return { name, seconds: Number(at), what: what || '' };
    });
  }
  state.chapters = readChapters();

  // The machine's setting for the first module: ?start= as it is; #t= SECONDS as the chapter it
  // lies in (a chapter is reached by its mark, wherever this run's menu answers put it), from
  // where the page goes on to the moment (goOnToLink).
  function startEnvironment() {
    const chapters = state.chapters;
    const moment = linkedMoment();
    if (!moment) return {};
    const value = moment.value;
    const at = seconds(value);
    if (!moment.link || Number.isNaN(at) || chapters.length < 2 || at < chapters[1].seconds) return { VELMOR_START: value };
    const here = chapterAt(chapters, at);
    state.linked = { chapter: chapters[here].name, seconds: at };
    return { VELMOR_START: chapters[here].name };
  }

  // ---- where the show is ----
  function cString(m, at) {
    let end = at;
    while (m.HEAPU8[end]) end++;
    return new TextDecoder().decode(m.HEAPU8.subarray(at, end));
  }
  function currentChapter(m) { return cString(m, m._velmor_chapter()); }
  // The last chapter beginning at or before show second `at` (-1 before the first).
  function chapterAt(chapters, at) {
    let found = -1;
    chapters.forEach((c, i) => { if (c.seconds <= at + 1e-9) found = i; });
    return found;
  }
  function updateShift(m) {
    const name = currentChapter(m);
    const c = state.chapters.find((chapter) => chapter.name === name);
    if (c) state.shift = m._velmor_chapter_seconds() - c.seconds;
  }
  const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
  function describe(showSeconds) {
    const i = chapterAt(state.chapters, showSeconds);
    return `${i >= 0 ? state.chapters[i].name : 'start'} at ${clock(showSeconds)}`;
  }

  // ---- seeking ----
  // Asks the machine for show second `showSeconds` (the bar and the keys count in show time).
  function seekTo(showSeconds, name) {
    if (!module || page.exitStatus !== null) return false;
    const last = state.chapters.length ? state.chapters[state.chapters.length - 1].seconds : Infinity;
    const target = Math.max(0, Math.min(showSeconds, last));
    const machineTarget = target + state.shift;
    module._velmor_seek(Math.max(0, machineTarget));
    state.jumps++;
    state.lastJump = { target: machineTarget, show: target, at: performance.now(), name: name || describe(target) };
    showJump(state.lastJump.name);
    return true;
  }
  page.seekTo = seekTo;
  // The bar is shown while the pointer moves over the picture or the bar, and for a while after
  // a seek; it fades out after that.
  const stage = document.getElementById('stage');
  let hideAt = null;
  function showBar(ms) {
    bar.classList.add('shown');
    clearTimeout(hideAt);
    hideAt = setTimeout(() => { if (!dragging) bar.classList.remove('shown'); }, ms);
  }
  stage.addEventListener('pointermove', () => showBar(titleShownMs));
  stage.addEventListener('pointerdown', () => showBar(titleShownMs));  // a touch screen's tap
  function showJump(text) {
    showBar(titleShownMs);
    jumpTitleUntil = performance.now() + titleShownMs;
    state.title = `${plainTitle} - ${text}`;
    document.title = state.title;
    update(true);
  }

  // The window's seek keys; true when the page kept the key.
  function key(event) {
    if (!module || page.exitStatus !== null || event.altKey || event.ctrlKey || event.metaKey) return false;
    if (!['PageDown', 'PageUp', 'ArrowRight', 'ArrowLeft', 'Home'].includes(event.key)) return false;
    const chapters = state.chapters;
    updateShift(module);
    const now = module._velmor_seek_position() - state.shift;
    const here = chapterAt(chapters, now);
    const last = chapters.length ? chapters[chapters.length - 1].seconds : Infinity;
    let target = now;
    switch (event.key) {
      case 'PageDown':
        if (here + 1 >= chapters.length) return true;
        target = chapters[here + 1].seconds;
        if (target - now < sameMomentSeconds && here + 2 < chapters.length) target = chapters[here + 2].seconds;
        break;
      case 'PageUp':
        target = here >= 1 ? chapters[here - 1].seconds : 0;
        break;
      case 'Home':
        target = here >= 0 ? chapters[here].seconds : 0;
        break;
      case 'ArrowRight':
        target = Math.min(now + stepSeconds, Math.max(now, last));
        break;
      default:
        target = Math.max(0, now - stepSeconds);
    }
    seekTo(target);
    return true;
  }

  // A click or a drag on the bar: the moment under the pointer, asked for when the button is let go
  // (while dragging, the cursor and the label follow the pointer).
  let dragging = false;
  function showSecondsAt(event) {
    const box = track.getBoundingClientRect();
    return Math.max(0, Math.min(1, (event.clientX - box.left) / box.width)) * state.length;
  }
  bar.addEventListener('pointerdown', (event) => {
    if (!module || !state.length) return;
    dragging = true;
    bar.setPointerCapture(event.pointerId);
    drawCursor(showSecondsAt(event));
    event.preventDefault();
  });
  bar.addEventListener('pointermove', (event) => {
    if (dragging) drawCursor(showSecondsAt(event));
    else if (state.length) bar.title = describe(showSecondsAt(event));
  });
  bar.addEventListener('pointerup', (event) => {
    if (!dragging) return;
    dragging = false;
    seekTo(showSecondsAt(event));
  });
  bar.addEventListener('pointercancel', () => { dragging = false; });

  // ---- the bar, the label, the title and the address ----
  function drawCursor(showSeconds) {
    const x = Math.round((Math.min(showSeconds, state.length) / state.length) * track.clientWidth);
    if (x !== drawnCursor) {
      cursor.style.transform = `translateX(${x}px)`;
      drawnCursor = x;
    }
    setLabel(describe(showSeconds));
  }
  function setLabel(text) {
    if (text !== drawnLabel) label.textContent = drawnLabel = text;
  }
  function drawMarks() {
    track.querySelectorAll('.chapter').forEach((mark) => mark.remove());
    for (const c of state.chapters) {
      const mark = document.createElement('div');
      mark.className = 'chapter';
      mark.style.left = `${(100 * c.seconds) / state.length}%`;
      mark.title = `${c.name}: ${c.what} (${clock(c.seconds)})`;
      const name = document.createElement('span');
      name.textContent = c.name;
      mark.appendChild(name);
      track.insertBefore(mark, cursor);
    }
    bar.classList.remove('hidden');
  }
  function writeAddress(showSeconds) {
    const hash = `#t=${showSeconds.toFixed(1)}`;
    if (hash === location.hash) return;
    history.replaceState(history.state, '', `${location.pathname}${location.search}${hash}`);
    state.address = hash;
  }
  function update(now) {
    if (!module || page.exitStatus !== null) return;
    const replaying = restartingTo !== null || module._velmor_replaying() !== 0;
    if (restartingTo === null) updateShift(module);
    // where the show stands or is on its way to (a seek asked for, a replay's moment, the start
    // of a new module)
    const position = (restartingTo !== null ? restartingTo : module._velmor_seek_position()) - state.shift;
    state.position = Math.max(0, position);
    if (!dragging) drawCursor(state.position);
    if (replaying && state.lastJump) setLabel(`going to ${state.lastJump.name}…`);
    const t = performance.now();
    if (jumpTitleUntil && t >= jumpTitleUntil && !replaying) {
      jumpTitleUntil = 0;
      document.title = state.title = plainTitle;
    }
    if (!replaying && !state.linked && (now === true || t - lastAddressAt >= addressEveryMs)) {
      lastAddressAt = t;
      writeAddress(state.position);
    }
    if (restartingTo === null) goOnToLink();
  }

  // A link's moment beyond its chapter: once the replay has reached the chapter (where this run
  // puts it), on to the moment, by running on from there.
  function goOnToLink() {
    const linked = state.linked;
    if (!linked || module._velmor_replaying() || currentChapter(module) !== linked.chapter) return;
    state.linked = null;
    const c = state.chapters.find((chapter) => chapter.name === linked.chapter);
    if (c && linked.seconds > c.seconds) seekTo(linked.seconds);
  }

  // ---- the module ----
  let timer = null;
  if (state.chapters.length) {
    const last = state.chapters[state.chapters.length - 1].seconds;
    state.length = Math.ceil(last / 10) * 10 + 10;
    drawMarks();
  }
  function moduleReady(m) {
    module = m;
    restartingTo = null;
    state.modules++;
    if (!timer) timer = setInterval(update, updateEveryMs);
    const moment = linkedMoment();
    if (moment && !state.lastJump) showJump(`${Number.isNaN(seconds(moment.value)) ? moment.value : describe(seconds(moment.value))}`);
  }
  // The environment of the module that starts the show again: the first one's, with the start at
  // machine second `machineSeconds` and the keys the machine gives (the menu's answers added).
  function restartEnvironment(env, machineSeconds, keys) {
    restartingTo = machineSeconds;
    const next = { ...env, VELMOR_START: machineSeconds.toFixed(9) };
    if (keys) next.VELMOR_KEYS = keys;
    else delete next.VELMOR_KEYS;
    state.linked = null;
    return next;
  }
  // A screenshot's name: the show's chapter and time, and the frame's retrace.
  function screenshotName(retrace) {
    const showSeconds = module ? module._velmor_machine_seconds() - state.shift : 0;
    const i = chapterAt(state.chapters, showSeconds);
    const chapter = i >= 0 ? state.chapters[i].name : 'start';
    const m = Math.floor(showSeconds / 60), s = (showSeconds % 60).toFixed(2).padStart(5, '0');
    return `velmor-${chapter}-${m}m${s}s-${String(retrace).padStart(7, '0')}.png`;
  }

  return { startEnvironment, moduleReady, restartEnvironment, key, screenshotName };
};
