// The page around the game: the canvas, the keyboard, time, sound, the
// table in local storage, demos, and what the program asks of the page
// (Module.page, called from the program's browser device).
'use strict';

(function () {
  const view = document.getElementById('view');
  const frame = document.getElementById('frame');
  const frameContext = frame.getContext('2d');
  // (A desynchronized context would halve the cost of a frame where the
  // browser composites without a GPU, but it starves requestAnimationFrame,
  // which reads the gamepads.)
  const viewContext = view.getContext('2d');
  const hint = document.getElementById('hint');
  const endedBox = document.getElementById('ended');
  const status = document.getElementById('status');
  const params = new URLSearchParams(location.hash.slice(1));
  const tableItem = 'kuvero.hi';
  const gameFile = '/game.demo';
  let tableReplaced = false;
  const demoFile = '/play.demo';

  // ---- The picture: 720x400 as the VGA card draws it, scaled crisp to a
  // whole multiple first, then shown at 4:3 with smoothing.
  let scale = 1;
  function layout() {
    const stage = view.parentElement;
    const ratio = window.devicePixelRatio || 1;
    let width = stage.clientWidth, height = Math.round(width * 3 / 4);
    if (height > stage.clientHeight) { height = stage.clientHeight; width = Math.round(height * 4 / 3); }
    scale = Math.max(1, Math.floor(Math.min(width * ratio / 720, height * ratio / 400)));
    if (view.width !== 720 * scale) { view.width = 720 * scale; view.height = 400 * scale; }
    view.style.width = width + 'px';
    view.style.height = height + 'px';
    drawView();
  }
  function drawView() {
    viewContext.imageSmoothingEnabled = false;
    viewContext.drawImage(frame, 0, 0, view.width, view.height);
  }
  window.addEventListener('resize', layout);

  // The program's picture is read where it lies in the module's memory,
  // through an ImageData made once over it (again only should the memory
  // grow and move it); only the rectangles that changed are put on the frame
  // canvas and scaled onto the view.
  let heapFrame = null;
  function frameOnHeap(buffer, at) {
    if (!heapFrame || heapFrame.data.buffer !== buffer || heapFrame.data.byteOffset !== at) {
      heapFrame = new ImageData(new Uint8ClampedArray(buffer, at, 720 * 400 * 4), 720, 400);
    }
    return heapFrame;
  }
  function presentChanged(buffer, at, rects, first, count) {
    const image = frameOnHeap(buffer, at);
    viewContext.imageSmoothingEnabled = false;
    let pixels = 0;
    for (let i = first; i < first + 4 * count; i += 4) {
      const x = rects[i], y = rects[i + 1], w = rects[i + 2], h = rects[i + 3];
      frameContext.putImageData(image, 0, 0, x, y, w, h);
      viewContext.drawImage(frame, x, y, w, h, x * scale, y * scale, w * scale, h * scale);
      pixels += w * h;
    }
    return pixels;
  }

  // ---- Keys: every key typed on the canvas goes to the game; the browser
  // keeps only reload, full screen and its tools (F5, F11, F12) and the
  // system's own (Meta).
  const keys = [];
  const browserKeys = new Set(['F5', 'F11', 'F12']);
  view.addEventListener('keydown', (e) => {
    startAudio();
    if (e.metaKey) return;
    if (!browserKeys.has(e.key)) e.preventDefault();
    if (['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'Dead'].includes(e.key)) return;
    // AltGr types a character; it is not Ctrl+Alt.
    const altGraph = e.getModifierState && e.getModifierState('AltGraph');
    keys.push({ key: e.key, code: e.code, shiftKey: e.shiftKey,
                ctrlKey: e.ctrlKey && !altGraph, altKey: e.altKey && !altGraph });
    wake();
  });
  function showHint() { hint.hidden = document.activeElement === view || !endedBox.hidden; }
  view.addEventListener('focus', showHint);
  view.addEventListener('blur', showHint);
  hint.addEventListener('click', () => { view.focus(); startAudio(); });
  view.addEventListener('mousedown', () => { view.focus(); startAudio(); });

  // ---- Time: the program sleeps until a deadline, or until a key or a
  // change of the page's visibility wakes it.
  let wakeUp = null;
  function wake() { if (wakeUp) { const w = wakeUp; wakeUp = null; w(); } }
  document.addEventListener('visibilitychange', () => {
    if (audio) { if (document.hidden) audio.suspend(); else audio.resume(); }
    wake();
  });
  // A page being closed is hidden first; the program saves the table then.
  window.addEventListener('pagehide', wake);

  // ---- Sound: the game's own synthesizer makes the samples; the page
  // plays them through an AudioWorklet, or a ScriptProcessor where there
  // is none. Browsers allow sound only after a key or a click.
  let audio = null, speaker = null, fallbackQueue = null, muted = false, gain = null;
  function startAudio() {
    if (audio) { if (audio.state === 'suspended' && !document.hidden) audio.resume(); return; }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    audio = new Context({ sampleRate: 48000 });
    gain = audio.createGain();
    gain.gain.value = muted ? 0 : 1;
    gain.connect(audio.destination);
    if (audio.audioWorklet) {
      audio.audioWorklet.addModule('speaker-worklet.js').then(() => {
        speaker = new AudioWorkletNode(audio, 'speaker', { outputChannelCount: [1] });
        speaker.connect(gain);
      }).catch(useScriptProcessor);
    } else {
      useScriptProcessor();
    }
  }
  function useScriptProcessor() {
    fallbackQueue = [];
    let offset = 0;
    const node = audio.createScriptProcessor(1024, 0, 1);
    node.onaudioprocess = (e) => {
      const out = e.outputBuffer.getChannelData(0);
      let i = 0;
      while (i < out.length && fallbackQueue.length) {
        const block = fallbackQueue[0];
        const n = Math.min(out.length - i, block.length - offset);
        out.set(block.subarray(offset, offset + n), i);
        i += n; offset += n;
        if (offset === block.length) { fallbackQueue.shift(); offset = 0; }
      }
      out.fill(0, i);
    };
    node.connect(gain);
    speaker = { port: { postMessage: (block) => fallbackQueue.push(block) } };
  }
  function toFloat(samples) {
    const block = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; i++) block[i] = samples[i] / 32768;
    return block;
  }
  const muteButton = document.getElementById('mute');
  muteButton.addEventListener('click', () => {
    muted = !muted;
    muteButton.setAttribute('aria-pressed', String(muted));
    muteButton.textContent = muted ? 'Sound on' : 'Mute';
    if (gain) gain.gain.value = muted ? 0 : 1;
    view.focus();
  });

  // ---- The table: the file's bytes as lower-case hex in local storage.
  function storedTable() {
    try { return localStorage.getItem(tableItem); } catch (e) { return null; }
  }
  function hexToBytes(hex) {
    const bytes = [];
    for (let i = 0; i + 1 < hex.length; i += 2) {
      const b = parseInt(hex.substr(i, 2), 16);
      if (!/^[0-9a-fA-F]{2}$/.test(hex.substr(i, 2))) break;
      bytes.push(b);
    }
    return new Uint8Array(bytes);
  }
  function bytesToHex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }
  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url; a.download = name;
    document.body.appendChild(a); a.click(); a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }
  document.getElementById('save-table').addEventListener('click', () => {
    const hex = storedTable();
    if (hex === null) { status.textContent = 'No table yet: it is kept once the game has started.'; return; }
    download('kuvero.hi', hexToBytes(hex), 'application/octet-stream');
  });
  document.getElementById('load-table').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    try { localStorage.setItem(tableItem, bytesToHex(bytes)); } catch (err) {
      status.textContent = 'The table could not be kept: ' + err.message; return;
    }
    // The game reads its table when it starts; the running game's table
    // gives way to the loaded one, so its save as the page goes is not kept.
    tableReplaced = true;
    location.reload();
  });

  // ---- Demos: #demo=URL or a file picked here plays a demo at its real
  // speed; every game played here is recorded, to be downloaded.
  document.getElementById('save-game').addEventListener('click', () => {
    let bytes = null;
    try { bytes = Module.FS.readFile(gameFile); } catch (e) { bytes = null; }
    if (!bytes) { status.textContent = 'Nothing recorded: this page is playing a demo.'; return; }
    download('kuvero-game.demo', bytes, 'text/plain');
  });
  document.getElementById('load-demo').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    sessionStorage.setItem('kuvero-demo', await file.text());
    location.hash = 'demo=picked';
    location.reload();
  });

  // ---- Full screen, the end of the program.
  document.getElementById('fullscreen').addEventListener('click', () => {
    const stage = view.parentElement;
    if (document.fullscreenElement) document.exitFullscreen(); else stage.requestFullscreen();
    view.focus();
  });
  document.addEventListener('fullscreenchange', layout);
  document.getElementById('again').addEventListener('click', () => location.reload());

  // What the tests and the player can read: snapshots of the picture at
  // the clock times a demo asks for, and whether the program has ended.
  // Set kuvero.sound to an array to keep every block of samples sent, with
  // its place on the clock's timeline.
  // frames and pixelsCopied count what went to the canvas.
  window.kuvero = { snapshots: {}, ended: false, frames: 0, pixelsCopied: 0, sound: null,
                    audioState: () => (audio ? audio.state : 'none') };

  // ---- Keys from the page's other controls (kuvero-touch.js: touch and
  // gamepads), as the keyboard's would come; they start the sound too.
  window.kuvero.startSound = startAudio;
  window.kuvero.pressKey = (key, code) => {
    startAudio();
    keys.push({ key, code, shiftKey: false, ctrlKey: false, altKey: false });
    wake();
  };

  window.Module = {
    page: {
      sleepUntil(deadline) {
        return new Promise((resolve) => {
          const timer = setTimeout(() => { wakeUp = null; resolve(); }, Math.max(0, deadline - performance.now()));
          wakeUp = () => { clearTimeout(timer); resolve(); };
        });
      },
      present(buffer, at, rects, first, count) {
        window.kuvero.pixelsCopied += presentChanged(buffer, at, rects, first, count);
        if (window.kuvero.frames++ === 0) window.kuvero.firstFrameMs = performance.now();
      },
      nextKey() { return keys.shift() || null; },
      hidden() { return document.hidden; },
      playSamples(first, samples) {
        if (window.kuvero.sound) window.kuvero.sound.push([first, Int16Array.from(samples)]);
        if (!speaker || document.hidden) return;
        const block = toFloat(samples);
        speaker.port.postMessage(block, [block.buffer]);
      },
      loadFile(name) {
        try { return localStorage.getItem(name); } catch (e) { return null; }
      },
      storeFile(name, hex) {
        if (tableReplaced && name === tableItem) return true;
        try { localStorage.setItem(name, hex); return true; } catch (e) { return false; }
      },
      snapshot(t) {
        window.kuvero.snapshots[t] = frameContext.getImageData(0, 0, 720, 400).data;
      },
      tableEntry(mode, score) { if (window.kuveroHall) window.kuveroHall.tableEntry(mode, score); },
      ended() {
        window.kuvero.ended = true;
        endedBox.hidden = false;
        showHint();
        document.getElementById('again').focus();
      },
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized: start,
  };
  // The game waits for typed keys (a name), or no longer: kuvero-touch.js
  // brings up a phone's keyboard meanwhile.
  window.Module.page.typing = (on) => {
    window.kuvero.typing = on;
    window.dispatchEvent(new CustomEvent('kuvero-typing', { detail: on }));
  };

  async function start() {
    layout();
    let args = ['--record', gameFile];
    const demo = params.get('demo');
    if (demo) {
      let text = null;
      if (demo === 'picked') {
        text = sessionStorage.getItem('kuvero-demo');
      } else {
        try {
          const reply = await fetch(demo);
          if (!reply.ok) throw new Error(reply.status + ' ' + reply.statusText);
          text = await reply.text();
        } catch (e) {
          status.textContent = 'Cannot fetch the demo ' + demo + ': ' + e.message;
        }
      }
      if (text !== null) {
        // For checks: keep every block of the speaker's samples.
        if (params.has('keep-sound')) window.kuvero.sound = [];
        Module.FS.writeFile(demoFile, text);
        args = ['--play', demoFile];
        status.textContent = 'Playing a demo; Esc stops it.';
      }
    }
    view.focus();
    showHint();
    Module.callMain(args);
  }
})();
