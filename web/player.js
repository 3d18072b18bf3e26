// The web player: drives the core (tavik_core.js, the libretro core built to
// WebAssembly with a small frontend, web/glue.cpp) from the page. Video on a
// canvas, sound through an AudioWorklet, keyboard, gamepads and on-screen
// buttons for touch screens, images from a file, a drop, ?image=NAME or URL or
// the bundled programs (programs.json), options, save memory kept per image in
// IndexedDB, and a service worker (sw.js) that keeps the site for offline use.
'use strict';

(() => {
  // The machine's screen, frame rate and sample rate: the core tells them
  // (web_machine(), from the machine's one header of constants) once it runs.
  let W = 0, H = 0;
  let FRAME_MS = 0;             // the machine's frame in milliseconds of emulated time
  let AUDIO_RATE = 0;
  const MAX_CATCH_UP = 4;       // frames run at most per display refresh after a stall
  const SAVE_CHECK_FRAMES = 30; // how often save memory is compared with the stored copy

  // Joypad ids of the libretro API: bit n of the key mask is id n.
  const PAD = { B: 0, SELECT: 2, START: 3, UP: 4, DOWN: 5, LEFT: 6, RIGHT: 7, A: 8 };
  const KEYBOARD = {
    ArrowUp: PAD.UP, ArrowDown: PAD.DOWN, ArrowLeft: PAD.LEFT, ArrowRight: PAD.RIGHT,
    KeyX: PAD.A, KeyZ: PAD.B, Enter: PAD.START, NumpadEnter: PAD.START,
    ShiftLeft: PAD.SELECT, ShiftRight: PAD.SELECT,
  };
  // Standard gamepad layout: 0 bottom face, 1 right face, 8 back, 9 start, 12-15 D-pad.
  const GAMEPAD = [[1, PAD.A], [0, PAD.B], [8, PAD.SELECT], [9, PAD.START],
                   [12, PAD.UP], [13, PAD.DOWN], [14, PAD.LEFT], [15, PAD.RIGHT]];

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const ctx2d = canvas.getContext('2d', { alpha: false });
  let picture = null;
  let coreStarted = null;     // startCore()'s promise
  const params = new URLSearchParams(location.search);

  let core = null;            // the emscripten module
  let coreErr = [];           // lines the core printed on standard error since the last load
  let image = null;           // { name, bytes, key }
  let running = false;        // an image is loaded and started
  let paused = false;
  let keyboardKeys = 0, padKeys = 0, touchKeys = 0, pointerKeys = 0, tapKeys = 0, sentKeys = -1;
  let lastTime = null, owed = 0;
  let frames = 0;             // frames run since the image was loaded
  let lastSave = null;        // the save memory as last stored
  let saveWrites = 0;
  let audio = null;           // { ctx, node }
  let soundOn = true;
  let programs = [];          // the bundled programs: { name, file, title, text, shot }
  let firstPicture = null;    // ms from the page's start to its first picture of a program

  // ---- messages ----
  function showError(text) {
    const e = $('error');
    e.textContent = text;
    e.hidden = !text;
  }
  function status(text) { $('status').textContent = text; }
  function saveStatus(text) { $('save-status').textContent = text; }

  // ---- the core ----
  async function startCore() {
    core = await createTavikCore({
      print: (line) => console.log(line),
      printErr: (line) => {
        coreErr.push(line);
        if (coreErr.length > 20) coreErr.shift();  // a chatty program keeps only its latest lines
        console.warn(line);
      },
    });
    const machine = JSON.parse(core.UTF8ToString(core._web_machine()));
    W = machine.width;
    H = machine.height;
    FRAME_MS = 1000 / machine.framesPerSecond;
    AUDIO_RATE = machine.audioRate;
    canvas.width = W;
    canvas.height = H;
    picture = ctx2d.createImageData(W, H);
    fitScale();
    const options = JSON.parse(core.UTF8ToString(core._web_init()));
    buildOptions(options);
  }

  function copyIn(bytes) {
    const p = core._malloc(Math.max(1, bytes.length));
    core.HEAPU8.set(bytes, p);
    return p;
  }

  // FNV-1a over the image bytes: the key of its save memory in this browser.
  function imageKey(name, bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
    return `${bytes.length}-${(h >>> 0).toString(16).padStart(8, '0')}`;
  }

  function saveView() {
    const size = core._web_save_size();
    const p = core._web_save_data();
    return size && p ? core.HEAPU8.subarray(p, p + size) : null;
  }

  // Loads an image and starts it, with its save memory from this browser put
  // in place before the first frame. Returns false (and shows why) when refused.
  async function loadImage(name, bytes) {
    await storeSave();
    running = false;
    showError('');
    coreErr = [];
    const p = copyIn(bytes);
    const ok = core._web_load(p, bytes.length);
    core._free(p);
    if (!ok) {
      image = null;
      const why = coreErr.join('\n') || 'the core refused it without a message';
      showError(`${name} cannot be started: ${why}`);
      status('No image running.');
      draw();  // the previous image is gone: a blank screen
      return false;
    }
    image = { name, bytes, key: imageKey(name, bytes) };
    frames = 0;
    lastSave = null;
    const save = saveView();
    if (save) {
      const stored = await readSave(image.key);
      if (stored && stored.length === save.length) {
        save.set(stored);
        saveStatus(`Save memory of ${name} restored from this browser.`);
      } else if (stored) {
        saveStatus(`A stored save of ${stored.length} bytes does not fit this image (${save.length}); not used.`);
      } else {
        saveStatus(`No save memory stored for ${name} yet.`);
      }
      lastSave = save.slice();
    } else {
      saveStatus('This image has no save memory.');
    }
    if (audio && audio.node) audio.node.port.postMessage('clear');
    core._web_audio_taken();
    sentKeys = -1;
    lastTime = null;
    owed = 0;
    running = true;
    status(`Running ${name}${paused ? ' (paused)' : ''}.`);
    document.title = `${name} - tavik-emu`;
    return true;
  }

  async function loadFromUrl(url) {
    const name = decodeURIComponent(new URL(url, location.href).pathname.split('/').pop() || url);
    let bytes;
    try {
      const r = await fetch(url);
      if (!r.ok) throw new Error(`HTTP ${r.status} ${r.statusText}`);
      bytes = new Uint8Array(await r.arrayBuffer());
    } catch (e) {
      showError(`${name} could not be fetched: ${e.message}`);
      status('No image running.');
      return false;
    }
    return loadImage(name, bytes);
  }

  async function loadFile(file) {
    if (!file) return false;
    return loadImage(file.name, new Uint8Array(await file.arrayBuffer()));
  }

  // ---- options ----
  function buildOptions(options) {
    const box = $('options');
    const stored = JSON.parse(localStorage.getItem('tavik-options') || '{}');
    for (const o of options) {
      const id = `option-${o.key}`;
      const label = document.createElement('label');
      label.htmlFor = id;
      label.textContent = o.desc;
      const select = document.createElement('select');
      select.id = id;
      for (const v of o.values) select.add(new Option(v.label, v.value));
      const info = document.createElement('p');
      info.id = `${id}-info`;
      info.textContent = o.info;
      select.setAttribute('aria-describedby', info.id);
      select.value = o.values.some((v) => v.value === stored[o.key]) ? stored[o.key] : o.default;
      const apply = () => {
        setOption(o.key, select.value);
        const all = JSON.parse(localStorage.getItem('tavik-options') || '{}');
        all[o.key] = select.value;
        localStorage.setItem('tavik-options', JSON.stringify(all));
      };
      select.addEventListener('change', apply);
      apply();
      box.append(label, select, info);
    }
  }

  function setOption(key, value) {
    const cstr = (s) => {
      const n = core.lengthBytesUTF8(s) + 1;
      const p = core._malloc(n);
      core.stringToUTF8(s, p, n);
      return p;
    };
    const k = cstr(key), v = cstr(value);
    core._web_set_option(k, v);
    core._free(k);
    core._free(v);
  }

  // ---- video ----
  function draw() {
    const p = core._web_frame();
    picture.data.set(core.HEAPU8.subarray(p, p + W * H * 4));
    ctx2d.putImageData(picture, 0, 0);
  }

  // The canvas at an integer number of device pixels per machine pixel.
  function fitScale() {
    if (!W) return;  // the core has not told the screen's size yet
    const dpr = window.devicePixelRatio || 1;
    const box = $('screen-box');
    const full = document.fullscreenElement === box;
    const touch = document.body.classList.contains('touch-on');
    let s = Number($('scale').value);
    if (!s || full) {
      // With the on-screen buttons the screen's cell of the layout is what fits.
      const pad = (side) => parseFloat(getComputedStyle(box)[`padding${side}`]) || 0;
      const boxW = box.clientWidth - pad('Left') - pad('Right');
      const boxH = box.clientHeight - pad('Top') - pad('Bottom');
      const availW = (full ? window.innerWidth : boxW) * dpr;
      const availH = (full ? window.innerHeight : touch ? boxH : window.innerHeight * 0.7) * dpr;
      s = Math.max(1, Math.floor(Math.min(availW / W, availH / H)));
      if (!full && !touch) s = Math.min(s, Math.round(6 * dpr));
    }
    canvas.style.width = `${(W * s) / dpr}px`;
    canvas.style.height = `${(H * s) / dpr}px`;
  }

  // ---- sound ----
  async function startAudio() {
    if (audio || !window.AudioContext || !window.AudioWorkletNode) return;
    if (!AUDIO_RATE) {  // a gesture before the core has started: its sample rate comes with it
      try { await coreStarted; } catch (e) { return; }
      if (audio || !AUDIO_RATE) return;
    }
    const ctx = new AudioContext({ sampleRate: AUDIO_RATE, latencyHint: 'interactive' });
    audio = { ctx, node: null, pending: true };
    try {
      await ctx.audioWorklet.addModule('audio-worklet.js');
      const node = new AudioWorkletNode(ctx, 'tavik-sound', { outputChannelCount: [2] });
      node.connect(ctx.destination);
      node.port.onmessage = (e) => { const answer = statsWaiting.shift(); if (answer) answer(e.data); };
      audio.node = node;
      audio.pending = false;
      if (ctx.state !== 'running') await ctx.resume();
    } catch (e) {
      console.warn('sound unavailable:', e);
      audio = null;
    }
  }

  function passAudio() {
    const n = core._web_audio_count();
    if (n && audio && audio.node && soundOn && !paused) {
      const src = core.HEAP16.subarray(core._web_audio() >> 1, (core._web_audio() >> 1) + n);
      const chunk = new Float32Array(n);
      for (let i = 0; i < n; ++i) chunk[i] = src[i] / 32768;
      audio.node.port.postMessage(chunk, [chunk.buffer]);
    }
    core._web_audio_taken();
  }

  // What the worklet received and played: { received, peak, queued, underruns, rate }.
  const statsWaiting = [];
  function audioStats() {
    if (!audio || !audio.node) return Promise.resolve(null);
    return new Promise((resolve) => {
      statsWaiting.push(resolve);
      audio.node.port.postMessage('stats');
    });
  }

  // ---- input ----
  // Keys stay with a menu or a field that has the focus, and Enter still
  // presses a focused button or link.
  function keyForPage(e) {
    const t = e.target;
    if (!t || !t.tagName) return false;
    if (t.tagName === 'SELECT' || t.tagName === 'INPUT' || t.isContentEditable) return true;
    return (e.code === 'Enter' || e.code === 'NumpadEnter') && (t.tagName === 'BUTTON' || t.tagName === 'A');
  }
  window.addEventListener('keydown', (e) => {
    const id = KEYBOARD[e.code];
    if (id === undefined || keyForPage(e) || e.ctrlKey || e.altKey || e.metaKey) return;
    keyboardKeys |= 1 << id;
    showTouch(false);
    e.preventDefault();
  });
  window.addEventListener('keyup', (e) => {
    const id = KEYBOARD[e.code];
    if (id === undefined) return;
    keyboardKeys &= ~(1 << id);
  });
  window.addEventListener('blur', () => { keyboardKeys = 0; touchKeys = 0; pointerKeys = 0; });

  // On-screen buttons. Each finger is followed from where it went down: one
  // that started on the D-pad presses the directions of where it is now,
  // relative to the D-pad's middle (sliding between them, diagonals), however
  // far it strays; one that started elsewhere presses the button under it.
  // Several fingers press several buttons.
  const touchBox = $('touch');
  const dpad = $('dpad');
  const fingers = new Map();   // touch identifier -> 'dpad' or 'buttons'
  const bit = (name) => 1 << PAD[name];
  function dpadKeysAt(x, y) {
    const r = dpad.getBoundingClientRect();
    const dx = x - (r.left + r.width / 2), dy = y - (r.top + r.height / 2);
    if (Math.hypot(dx, dy) < r.width * 0.1) return 0;  // the middle presses nothing
    const a = Math.atan2(dy, dx) * 180 / Math.PI;       // 0 right, 90 down
    let k = 0;
    if (a > -67.5 && a < 67.5) k |= bit('RIGHT');
    if (a > 112.5 || a < -112.5) k |= bit('LEFT');
    if (a > 22.5 && a < 157.5) k |= bit('DOWN');
    if (a < -22.5 && a > -157.5) k |= bit('UP');
    return k;
  }
  function buttonKeysAt(x, y) {
    const el = document.elementFromPoint(x, y);
    const b = el && el.closest('[data-key]');
    return b && touchBox.contains(b) && !dpad.contains(b) ? bit(b.dataset.key) : 0;
  }
  function setTouchKeys(keys) {
    const pressed = keys & ~(touchKeys | pointerKeys);
    touchKeys = keys;
    showPressed();
    if (pressed && navigator.vibrate) navigator.vibrate(15);
  }
  function showPressed() {
    const keys = touchKeys | pointerKeys | tapKeys;
    for (const b of touchBox.querySelectorAll('[data-key]')) b.classList.toggle('pressed', (keys & bit(b.dataset.key)) !== 0);
  }
  function followFingers(e) {
    e.preventDefault();  // no scrolling, zooming, or mouse events made up from the touch
    if (e.type === 'touchstart') {
      for (const t of e.changedTouches) fingers.set(t.identifier, dpad.contains(t.target) ? 'dpad' : 'buttons');
    }
    let keys = 0;
    const live = new Set();
    for (const t of e.touches) {
      const kind = fingers.get(t.identifier);
      if (!kind) continue;
      live.add(t.identifier);
      keys |= kind === 'dpad' ? dpadKeysAt(t.clientX, t.clientY) : buttonKeysAt(t.clientX, t.clientY);
    }
    for (const id of [...fingers.keys()]) if (!live.has(id)) fingers.delete(id);
    setTouchKeys(keys);
  }
  for (const type of ['touchstart', 'touchmove', 'touchend', 'touchcancel']) {
    touchBox.addEventListener(type, followFingers, { passive: false });
  }
  // A mouse (or pen) holds one button while it is down; a click from the
  // keyboard or a screen reader presses it for a few frames.
  touchBox.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch') return;
    const b = e.target.closest('[data-key]');
    if (!b) return;
    pointerKeys = dpad.contains(b) ? dpadKeysAt(e.clientX, e.clientY) || bit(b.dataset.key) : bit(b.dataset.key);
    showPressed();
  });
  window.addEventListener('pointerup', () => { if (pointerKeys) { pointerKeys = 0; showPressed(); } });
  touchBox.addEventListener('click', (e) => {
    const b = e.target.closest('[data-key]');
    if (!b || e.detail !== 0) return;
    tapKeys |= bit(b.dataset.key);
    showPressed();
    setTimeout(() => { tapKeys &= ~bit(b.dataset.key); showPressed(); }, 120);
  });

  // The buttons show on a touch screen, and after any touch; a keyboard or a
  // gamepad playing hides them.
  function showTouch(on) {
    if (document.body.classList.contains('touch-on') === on) return;
    document.body.classList.toggle('touch-on', on);
    touchBox.hidden = !on;
    if (!on) { touchKeys = 0; fingers.clear(); showPressed(); }
    fitScale();
  }
  window.addEventListener('touchstart', () => showTouch(true), { capture: true, passive: true });

  function pollGamepads() {
    padKeys = 0;
    if (!navigator.getGamepads) return;
    for (const pad of navigator.getGamepads()) {
      if (!pad || !pad.connected) continue;
      for (const [button, id] of GAMEPAD) if (pad.buttons[button] && pad.buttons[button].pressed) padKeys |= 1 << id;
      const [x = 0, y = 0] = pad.axes;
      if (x < -0.5) padKeys |= 1 << PAD.LEFT;
      if (x > 0.5) padKeys |= 1 << PAD.RIGHT;
      if (y < -0.5) padKeys |= 1 << PAD.UP;
      if (y > 0.5) padKeys |= 1 << PAD.DOWN;
    }
    if (padKeys) showTouch(false);
  }

  // ---- save memory in IndexedDB ----
  let dbPromise = null;
  function db() {
    if (!dbPromise) {
      dbPromise = new Promise((resolve, reject) => {
        const req = indexedDB.open('tavik-emu', 1);
        req.onupgradeneeded = () => req.result.createObjectStore('saves');
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
    }
    return dbPromise;
  }
  async function readSave(key) {
    try {
      const d = await db();
      return await new Promise((resolve, reject) => {
        const req = d.transaction('saves').objectStore('saves').get(key);
        req.onsuccess = () => resolve(req.result ? new Uint8Array(req.result) : null);
        req.onerror = () => reject(req.error);
      });
    } catch (e) {
      saveStatus(`The browser's storage cannot be read: ${e.message || e}`);
      return null;
    }
  }
  async function writeSave(key, bytes) {
    const d = await db();
    await new Promise((resolve, reject) => {
      const t = d.transaction('saves', 'readwrite');
      t.objectStore('saves').put(bytes, key);
      t.oncomplete = resolve;
      t.onerror = () => reject(t.error);
    });
  }
  function saveChanged(save) {
    if (!lastSave || lastSave.length !== save.length) return true;
    for (let i = 0; i < save.length; ++i) if (save[i] !== lastSave[i]) return true;
    return false;
  }
  // Stores the save memory when the program changed it since the last store.
  async function storeSave() {
    if (!running || !image) return;
    const save = saveView();
    if (!save || !saveChanged(save)) return;
    const copy = save.slice();
    lastSave = copy;
    const key = image.key, name = image.name;
    try {
      await writeSave(key, copy);
      ++saveWrites;
      saveStatus(`Save memory of ${name} stored in this browser at ${new Date().toLocaleTimeString()}.`);
    } catch (e) {
      saveStatus(`The save memory could not be stored: ${e.message || e}`);
    }
  }

  function downloadSave() {
    const save = running && saveView();
    if (!save) { saveStatus('No save memory to download.'); return; }
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([save.slice()], { type: 'application/octet-stream' }));
    a.download = image.name.replace(/\.pfi$/i, '') + '.srm';
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }

  // An uploaded save replaces the stored one, and the image starts again with it.
  // Why `bytes` cannot be this image's save memory, or null when it can: the
  // size of the save memory, and the image header it starts with (the last
  // three bytes of the signature, the system record's size of 32), as the
  // core checks them.
  function saveProblem(bytes, size) {
    if (bytes.length !== size) return `it is ${bytes.length} bytes; this image's save memory is ${size}`;
    const signed = bytes.length >= 40 && bytes[1] === 0x49 && bytes[2] === 0x46 && bytes[3] === 0x50;
    if (!signed || (bytes[8] | bytes[9] << 8) !== 32) return 'it does not start with an image header, so it is no save memory';
    return null;
  }

  async function uploadSave(file) {
    if (!file || !image) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const save = saveView();
    const problem = saveProblem(bytes, save ? save.length : 0);
    if (problem) {
      saveStatus(`${file.name} is not used: ${problem}. The stored save is unchanged.`);
      return;
    }
    running = false;
    await writeSave(image.key, bytes);
    await loadImage(image.name, image.bytes);
    saveStatus(`Save memory from ${file.name} in use.`);
  }

  // ---- the frame loop ----
  function runFrame() {
    const keys = keyboardKeys | padKeys | touchKeys | pointerKeys | tapKeys;
    if (keys !== sentKeys) { core._web_set_keys(keys); sentKeys = keys; }
    core._web_run_frame();
    ++frames;
    passAudio();
    if (frames % SAVE_CHECK_FRAMES === 0) storeSave();
  }

  // Machine time follows the wall clock at 60 frames a second, whatever the
  // display's refresh rate: each refresh runs the frames that are due.
  function tick(now) {
    requestAnimationFrame(tick);
    if (!running || paused) { lastTime = null; return; }
    if (lastTime === null) { lastTime = now; owed = FRAME_MS; }
    owed += Math.min(now - lastTime, 250);
    lastTime = now;
    pollGamepads();
    let ran = 0;
    while (owed >= FRAME_MS && ran < MAX_CATCH_UP) { runFrame(); owed -= FRAME_MS; ++ran; }
    if (owed > FRAME_MS) owed = FRAME_MS;  // a long stall is skipped, not caught up
    if (ran) draw();
  }

  function setPaused(p) {
    paused = p;
    $('pause').setAttribute('aria-pressed', String(p));
    $('pause').textContent = p ? 'Resume' : 'Pause';
    if (p && audio && audio.node) audio.node.port.postMessage('clear');
    if (image) status(`Running ${image.name}${p ? ' (paused)' : ''}.`);
    if (p) storeSave();
  }

  // Runs n frames as fast as the core goes, without drawing or sound, and
  // returns the rate. For measuring: ?bench=N shows it on the page.
  function benchmark(n) {
    if (!running) return null;
    const t0 = performance.now();
    core._web_run_frames(n);
    const s = (performance.now() - t0) / 1000;
    frames += n;
    draw();
    return { frames: n, seconds: s, fps: n / s };
  }

  // ---- wiring ----
  function wire() {
    $('open-image').addEventListener('change', (e) => { loadFile(e.target.files[0]); e.target.value = ''; });
    $('pause').addEventListener('click', () => setPaused(!paused));
    $('reset').addEventListener('click', () => { if (running) { core._web_reset(); draw(); } });
    $('fullscreen').addEventListener('click', () => {
      const box = $('screen-box');
      if (document.fullscreenElement) document.exitFullscreen();
      else if (box.requestFullscreen) box.requestFullscreen();
    });
    $('sound').addEventListener('click', () => {
      soundOn = !soundOn;
      $('sound').setAttribute('aria-pressed', String(soundOn));
      $('sound').textContent = soundOn ? 'Sound on' : 'Sound off';
      if (!soundOn && audio && audio.node) audio.node.port.postMessage('clear');
    });
    $('scale').addEventListener('change', fitScale);
    window.addEventListener('resize', fitScale);
    document.addEventListener('fullscreenchange', fitScale);
    $('save-download').addEventListener('click', downloadSave);
    $('save-upload').addEventListener('change', (e) => { uploadSave(e.target.files[0]); e.target.value = ''; });

    // Browsers allow sound only after a user gesture.
    const gesture = () => { startAudio(); };
    for (const ev of ['pointerdown', 'keydown']) window.addEventListener(ev, gesture, { once: true, capture: true });

    // Drag and drop anywhere on the page.
    const box = $('screen-box');
    window.addEventListener('dragover', (e) => { e.preventDefault(); box.classList.add('dragging'); });
    window.addEventListener('dragleave', () => box.classList.remove('dragging'));
    window.addEventListener('drop', (e) => {
      e.preventDefault();
      box.classList.remove('dragging');
      if (e.dataTransfer.files.length) loadFile(e.dataTransfer.files[0]);
    });

    // Keep the save when the page goes away or out of sight.
    document.addEventListener('visibilitychange', () => { if (document.hidden) storeSave(); });
    window.addEventListener('pagehide', () => { storeSave(); });
  }

  // ---- the bundled programs ----
  // programs.json (written by scripts/web from web/programs.list) names them;
  // each gets a card with its screenshot and a link ?image=NAME to share.
  async function readPrograms() {
    try {
      const r = await fetch('programs.json');
      if (r.ok) programs = await r.json();
    } catch (e) {
      console.warn('no list of programs:', e);
    }
    const list = $('programs');
    for (const p of programs) {
      const a = document.createElement('a');
      a.href = `?image=${encodeURIComponent(p.name)}`;
      const img = document.createElement('img');
      img.src = p.shot;
      img.alt = `${p.title}: its screen`;
      img.width = 256;
      img.height = 176;
      img.loading = 'lazy';
      const title = document.createElement('strong');
      title.textContent = p.title;
      const text = document.createElement('span');
      text.textContent = p.text;
      a.append(img, title, text);
      a.dataset.name = p.name;
      a.addEventListener('click', (e) => {
        if (e.ctrlKey || e.metaKey || e.shiftKey || e.button !== 0 || !coreStarted) return;
        e.preventDefault();  // started in place; the address still names it
        history.pushState(null, '', a.href);
        startFromAddress();
      });
      const li = document.createElement('li');
      li.append(a);
      list.append(li);
    }
  }

  // ?image=NAME starts a bundled program, ?image=URL any image the site can
  // fetch; without it the first program starts.
  async function startFromAddress() {
    const wanted = new URLSearchParams(location.search).get('image');
    const program = wanted ? programs.find((p) => p.name === wanted) : programs[0];
    for (const a of $('programs').querySelectorAll('a')) {
      a.setAttribute('aria-current', String(!!program && a.dataset.name === program.name));
    }
    const ok = await loadFromUrl(program ? program.file : wanted || 'demo.pfi');
    if (ok) draw();
    return ok;
  }
  window.addEventListener('popstate', () => { if (coreStarted) startFromAddress(); });

  // ---- offline ----
  // The service worker keeps the player, the core and the programs, so the
  // page opens again without the network. Browsers run one only on http(s).
  function registerServiceWorker() {
    if (!('serviceWorker' in navigator) || location.protocol === 'file:') return;
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn('no offline copy:', e));
  }

  // The page's interface for scripts and tests.
  window.tavik = {
    loadImage, loadFromUrl, benchmark, audioStats, storeSave,
    get frames() { return frames; },
    get keys() { return keyboardKeys | padKeys | touchKeys | pointerKeys | tapKeys; },
    get firstPicture() { return firstPicture; },
    get running() { return running; },
    get saveWrites() { return saveWrites; },
    setPaused,
  };

  async function main() {
    const s = params.get('scale');
    if (s && [...$('scale').options].some((o) => o.value === s)) $('scale').value = s;
    showTouch(navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches);
    fitScale();
    wire();
    // A page opened from a file may not load the core (browsers refuse a file
    // page's reads of other files): say how to serve it instead.
    if (location.protocol === 'file:') {
      showError('The player runs from a web server, not from a file: browsers do not let a page opened ' +
                'from a file load the core. In the source tree, `scripts/web --serve` serves it on ' +
                'http://127.0.0.1:8000/; any static web server (such as `python3 -m http.server` in this ' +
                'folder) will do as well.');
      status('Not started: opened from a file.');
      return;
    }
    registerServiceWorker();
    const listed = readPrograms();
    try {
      coreStarted = startCore();
      await coreStarted;
    } catch (e) {
      showError(`The core could not be started: ${e.message || e}`);
      status('');
      return;
    }
    await listed;
    const ok = await startFromAddress();
    if (ok) firstPicture = performance.now();
    const bench = Number(params.get('bench'));
    if (ok && bench > 0) {
      const r = benchmark(bench);
      status(`Benchmark: ${r.frames} frames in ${r.seconds.toFixed(3)} s, ${r.fps.toFixed(0)} frames per second.`);
      window.tavik.benchResult = r;
    }
    requestAnimationFrame(tick);
    window.tavik.ready = true;
  }
  main();
})();
