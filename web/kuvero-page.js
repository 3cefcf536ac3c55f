// The page around the game: the canvas, the keyboard, time, sound, the
// table in local storage, demos, and what the program asks of the page
// (Module.page, called from the program's browser device).
'use strict';

(function () {
  const view = document.getElementById('view');
  const frame = document.getElementById('frame');
  const frameContext = frame.getContext('2d');
  // Drawn to without waiting on the page's own painting: where the browser
  // composites without a GPU this halves the cost of each frame.
  const viewContext = view.getContext('2d', { desynchronized: true });
  const hint = document.getElementById('hint');
  const endedBox = document.getElementById('ended');
  const status = document.getElementById('status');
  // What the page says stands in its bar. A warning (something may be
  // lost) stands over the picture in full screen too, where the bar is not
  // shown, until the player closes it there (the same words said again do
  // not bring it back).
  const notice = document.getElementById('notice');
  const noticeText = document.getElementById('notice-text');
  let noticeClosed = null;
  function warn(text) {
    status.textContent = text;
    noticeText.textContent = text;
    notice.hidden = text === noticeClosed;
  }
  // Why the browser refused to store something, in a few words: a full
  // storage says so; another refusal in the browser's own words.
  function refusal(e) {
    if (e && (e.name === 'QuotaExceededError' || e.code === 22)) return 'its storage is full';
    return String(e && e.message || 'it refuses to').replace(/\.$/, '');
  }
  function unsay(text) {
    if (status.textContent === text) status.textContent = '';
    if (noticeText.textContent === text) { noticeText.textContent = ''; notice.hidden = true; }
  }
  // Closed as the finger comes down, as the page's keys are pressed.
  function closeNotice() {
    notice.hidden = true;
    noticeClosed = noticeText.textContent;
    view.focus();
  }
  const noticeClose = document.getElementById('notice-close');
  noticeClose.addEventListener('pointerdown', (e) => { if (e.button === 0) { e.preventDefault(); closeNotice(); } });
  noticeClose.addEventListener('click', closeNotice);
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

  // The frame canvas's pixels, for a demo's snapshots: copied onto a canvas
  // kept for reading back, so that the frame canvas stays one the browser
  // may keep wherever drawing it is quickest.
  let readBackContext = null;
  function readBack() {
    if (!readBackContext) {
      const canvas = document.createElement('canvas');
      canvas.width = 720; canvas.height = 400;
      readBackContext = canvas.getContext('2d', { willReadFrequently: true });
    }
    readBackContext.drawImage(frame, 0, 0);
    return readBackContext.getImageData(0, 0, 720, 400).data;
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
    if (audio) { if (document.hidden) audio.suspend(); else if (!quiet) audio.resume(); }
    if (!document.hidden) shownAgain();
    wake();
  });
  // A page being closed is hidden first; the program saves the table then.
  // Some browsers tell only of the page going (pagehide): it counts as
  // hidden until it is shown again.
  let pageGone = false;
  function pageHidden() { return document.hidden || pageGone; }
  window.addEventListener('pageshow', () => { pageGone = false; shownAgain(); wake(); });
  window.addEventListener('pagehide', () => { pageGone = true; wake(); });

  // ---- Sound: the game's own synthesizer makes the samples; the page
  // plays them through an AudioWorklet, or a ScriptProcessor where there
  // is none. Browsers allow sound only after a key or a click.
  let audio = null, speaker = null, fallbackQueue = null, muted = false, gain = null;
  function startAudio() {
    if (audio) { if (audio.state === 'suspended' && !document.hidden && !quiet) audio.resume(); return; }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    audio = new Context({ sampleRate: 48000 });
    audibleUntil = performance.now();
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
    const take = (block) => {
      if (block === 'clear') { fallbackQueue.length = 0; offset = 0; } else fallbackQueue.push(block);
    };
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
    speaker = { port: { postMessage: take } };
  }
  // The speaker is silent most of the time (the menu, most of a game, all
  // of it muted), and a running audio context keeps the browser's audio
  // threads busy for silence too: after a while of silence the context is
  // suspended and silence is no longer sent; the next tone resumes it, and
  // the samples still queued, all silent and by now in the past, are
  // dropped so that the tone sounds at once.
  const quietAfterMs = 2000;
  let quiet = false, audibleUntil = 0;
  function sendSamples(samples) {
    const now = performance.now();
    if (muted || !samples.some((s) => s !== 0)) {
      if (!quiet && audio.state === 'running' && now > audibleUntil + quietAfterMs) {
        quiet = true;
        audio.suspend();
      }
      if (quiet) return;
    } else {
      audibleUntil = now + samples.length * 1000 / 48000;
      if (quiet) {
        quiet = false;
        speaker.port.postMessage('clear');
        if (!document.hidden) audio.resume();
      }
    }
    const block = toFloat(samples);
    speaker.port.postMessage(block, [block.buffer]);
    window.kuvero.samplesSent += samples.length;
  }
  function toFloat(samples) {
    const block = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; i++) block[i] = samples[i] / 32768;
    return block;
  }
  // Mute is kept in local storage for the next visit.
  const muteButton = document.getElementById('mute');
  const muteItem = 'kuvero.mute';
  function setMuted(on) {
    muted = on;
    muteButton.setAttribute('aria-pressed', String(muted));
    muteButton.textContent = muted ? 'Sound on' : 'Mute';
    if (gain) gain.gain.value = muted ? 0 : 1;
  }
  try { setMuted(localStorage.getItem(muteItem) === 'on'); } catch (e) { /* none kept */ }
  muteButton.addEventListener('click', () => {
    setMuted(!muted);
    try { localStorage.setItem(muteItem, muted ? 'on' : 'off'); } catch (e) { /* kept for this page only */ }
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
  document.getElementById('save-table').addEventListener('click', downloadTable);
  document.getElementById('load-table').addEventListener('change', offerTable);

  // ---- Tabs share the table: a save takes the page's lock of the table
  // (the Web Locks API), merges what another tab stored and stores the
  // result; each save that another tab makes tells this one to merge too.
  let tableStoredElsewhere = false;
  const heldLocks = new Map();
  function lockTable(name) {
    if (!navigator.locks) return Promise.resolve();
    return new Promise((granted) => {
      navigator.locks.request(name, () => new Promise((release) => { heldLocks.set(name, release); granted(); }))
        .catch(() => granted());
    });
  }
  function unlockTable(name) {
    const release = heldLocks.get(name);
    heldLocks.delete(name);
    if (release) release();
  }
  // `work` once no save of the table is under way in any tab.
  function withTable(work) {
    if (!navigator.locks) { work(); return Promise.resolve(); }
    return navigator.locks.request(tableItem, async () => work()).catch(() => work());
  }
  window.addEventListener('storage', (e) => {
    if (e.key !== tableItem && e.key !== null) return;
    tableStoredElsewhere = true;
    wake();
  });

  // A page hidden in the middle of a name (the last a phone may tell of a
  // tab it will kill, as a tab closed or left is hidden first) keeps the
  // table with the name as typed so far in an item of its own beside the
  // table, and drops it when shown again. While the game waits for a name
  // the tab holds a lock of that item's name: the next save in any tab
  // merges the items whose tab is gone, and leaves those of tabs only
  // hidden. (Without the Web Locks API the two cannot be told apart; items
  // are then taken only by a page's first save, as it starts.)
  // Room for the item is taken as the name is asked for, in local storage,
  // by an item of its size that holds nothing yet: hidden, the page then
  // only replaces it, which a full storage still allows. Where local storage
  // has no room even then, the table goes into a cookie of the page's own
  // folder instead (kept apart from local storage, shared by the tabs,
  // written at once), sent with the page's requests until the next save
  // takes it. With neither, the page says at once that the name would be
  // lost.
  const asideMark = '.typing-';
  const tabId = (window.crypto && crypto.randomUUID) ? crypto.randomUUID() : String(Math.random()).slice(2);
  const asideItem = tableItem + asideMark + tabId;
  const roomForAside = '-'.repeat(2 * 198);
  const localStore = {
    keys() { try { return Object.keys(localStorage); } catch (e) { return []; } },
    get(k) { try { return localStorage.getItem(k); } catch (e) { return null; } },
    set(k, v) { try { localStorage.setItem(k, v); return true; } catch (e) { localRefusal = e; return false; } },
    remove(k) { try { localStorage.removeItem(k); } catch (e) { /* none kept */ } },
  };
  let localRefusal = null;
  const cookieTail = '; path=' + (location.pathname.replace(/[^/]*$/, '') || '/') + '; SameSite=Strict' +
    (location.protocol === 'https:' ? '; Secure' : '');
  function cookies() {
    const all = new Map();
    let text = '';
    try { text = document.cookie; } catch (e) { text = ''; }
    for (const c of text.split('; ')) {
      const at = c.indexOf('=');
      if (at > 0) all.set(c.slice(0, at), c.slice(at + 1));
    }
    return all;
  }
  const cookieStore = {
    keys() { return Array.from(cookies().keys()); },
    get(k) { const all = cookies(); return all.has(k) ? all.get(k) : null; },
    set(k, v) {
      try { document.cookie = k + '=' + v + '; max-age=34560000' + cookieTail; } catch (e) { return false; }
      return this.get(k) === v;
    },
    remove(k) {
      if (this.get(k) === null) return;
      try { document.cookie = k + '=; max-age=0' + cookieTail; } catch (e) { /* none kept */ }
    },
  };
  const asideStores = [localStore, cookieStore];
  let releaseAside = null, takenAside = [], firstSave = true, nameWarning = null;
  function holdAside(on) {
    if (on) {
      if (!releaseAside && navigator.locks) {
        const held = new Promise((release) => { releaseAside = release; });
        navigator.locks.request(asideItem, () => held).catch(() => {});
      }
      makeRoomAside();
    } else {
      dropAside();
      if (releaseAside) { releaseAside(); releaseAside = null; }
      warnName(false);
    }
  }
  function makeRoomAside() {
    cookieStore.remove(asideItem);
    if (localStore.set(asideItem, roomForAside)) { warnName(false); return; }
    // Would a cookie keep it?
    const kept = cookieStore.set(asideItem, roomForAside);
    cookieStore.remove(asideItem);
    warnName(!kept);
  }
  function warnName(on) {
    if (on) {
      nameWarning = 'This browser will keep nothing more (' +
        refusal(localRefusal) +
        '): a name not yet ended with Enter is lost if the tab closes.';
      warn(nameWarning);
    } else if (nameWarning !== null) {
      unsay(nameWarning);
      nameWarning = null;
    }
  }
  function keepAside(name, hex) {
    // A table loaded meanwhile takes the running game's place, the name's too.
    if (name !== tableItem || !pageHidden() || tableReplaced) return;
    const kept = asideStores.find((store) => store.set(asideItem, hex));
    for (const store of asideStores) if (store !== kept) store.remove(asideItem);
    if (!kept) warnName(true);
  }
  function dropAside() {
    for (const store of asideStores) store.remove(asideItem);
  }
  // Shown again: the name goes on, and room for it is kept as before.
  function shownAgain() {
    if (window.kuvero.typing) makeRoomAside(); else dropAside();
  }
  async function leftAside(name) {
    const first = firstSave;
    firstSave = false;
    takenAside = [];
    const items = [];
    for (const store of asideStores) {
      for (const k of store.keys()) if (k.startsWith(name + asideMark) && k !== asideItem) items.push({ store, k });
    }
    if (!items.length) return [];
    let alive = null;
    if (navigator.locks && navigator.locks.query) {
      try {
        const state = await navigator.locks.query();
        alive = new Set(state.held.concat(state.pending).map((l) => l.name));
      } catch (e) { alive = null; }
    }
    const tables = [];
    for (const item of items.filter(({ k }) => (alive ? !alive.has(k) : first))) {
      const hex = item.store.get(item.k);
      // The room a tab gone before it was hidden took holds nothing: it goes now.
      if (hex === roomForAside) item.store.remove(item.k);
      else if (hex !== null) { takenAside.push(item); tables.push(hex); }
    }
    return tables;
  }
  function dropLeftAside() {
    if (tableReplaced) return;
    for (const { store, k } of takenAside) store.remove(k);
    takenAside = [];
  }

  // The table as it stands now: every entry is stored as it is made.
  // Nothing is kept until a name goes into the table (or the game ends): till
  // then the menu shows the table the game starts with, which the native
  // program writes in a directory of its own: 45, 40, ... 5, each named with
  // twenty dots.
  function startingTable() {
    const bytes = new Uint8Array(198).fill(0x2e);
    for (let r = 1; r <= 9; r++) {
      bytes[(r - 1) * 22] = 0;
      bytes[(r - 1) * 22 + 1] = (10 - r) * 5;
    }
    return bytes;
  }
  // Where the browser would not keep the table, the game's own is given.
  let unkeptTable = null;
  function downloadTable() {
    withTable(() => {
      const hex = unkeptTable !== null ? unkeptTable : storedTable();
      download('kuvero.hi', hex === null ? startingTable() : hexToBytes(hex), 'application/octet-stream');
    });
    view.focus();
  }

  // Load table: a file of the table's size is shown, entry by entry, and
  // replaces the table only when the player says so; the table it replaced
  // is kept, in this tab, for one Undo while the loaded one stands.
  const tableSize = 198;
  const undoItem = 'kuvero-table-undo';
  const cp437 = ' \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c' +
    '\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc' +
    ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\u2302' +
    '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5' +
    '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192' +
    '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb' +
    '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510' +
    '\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567' +
    '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580' +
    '\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229' +
    '\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0';
  function tableLines(bytes) {
    const lines = [];
    for (let r = 0; r < 9; r++) {
      const at = r * 22;
      const name = Array.from(bytes.subarray(at + 2, at + 22), (b) => cp437[b]).join('');
      lines.push((r + 1) + '. ' + (bytes[at] * 256 + bytes[at + 1]) + ' ' + name);
    }
    return lines;
  }
  let offered = null;
  const offerBox = document.getElementById('table-offer');
  const undoButton = document.getElementById('table-undo');
  async function offerTable(e) {
    const input = e.target;
    const file = input.files[0];
    input.value = '';
    view.focus();
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length !== tableSize) {
      status.textContent = file.name + ' is not a table: a table is ' + tableSize + ' bytes, this file ' +
        bytes.length + '. The table is as it was.';
      return;
    }
    offered = bytes;
    document.getElementById('table-offer-text').textContent =
      file.name + ' holds:\n' + tableLines(bytes).join('\n') + '\n\nReplace the table kept here with it?';
    offerBox.hidden = false;
    hint.hidden = true;
    document.getElementById('table-keep').focus();
  }
  function answerOffer(replace) {
    const bytes = offered;
    offered = null;
    offerBox.hidden = true;
    view.focus();
    if (!replace || !bytes) return;
    replaceTable(bytesToHex(bytes), storedTable());
  }
  function replaceTable(hex, before) {
    withTable(() => {
      try { localStorage.setItem(tableItem, hex); } catch (err) {
        warn('The table could not be kept: ' + err.message); return;
      }
      try {
        if (before === undefined) sessionStorage.removeItem(undoItem);
        else sessionStorage.setItem(undoItem, JSON.stringify({ before, loaded: hex }));
      } catch (err) { /* no Undo, then */ }
      // The game reads its table when it starts; the running game's table
      // gives way to the new one, so its save as the page goes is not kept.
      tableReplaced = true;
      location.reload();
    });
  }
  function offerUndo() {
    let undo = null;
    try { undo = JSON.parse(sessionStorage.getItem(undoItem)); } catch (e) { undo = null; }
    undoButton.hidden = !(undo && undo.loaded === storedTable());
  }
  function undoLoad() {
    view.focus();
    let undo = null;
    try { undo = JSON.parse(sessionStorage.getItem(undoItem)); } catch (e) { undo = null; }
    if (!undo || undo.loaded !== storedTable()) { offerUndo(); return; }
    if (undo.before === null) {
      withTable(() => { localStorage.removeItem(tableItem); sessionStorage.removeItem(undoItem); tableReplaced = true;
                        location.reload(); });
    } else {
      replaceTable(undo.before, undefined);
    }
  }
  document.getElementById('table-replace').addEventListener('click', () => answerOffer(true));
  document.getElementById('table-keep').addEventListener('click', () => answerOffer(false));
  offerBox.addEventListener('keydown', (e) => { if (e.key === 'Escape') answerOffer(false); });
  undoButton.addEventListener('click', undoLoad);
  window.addEventListener('storage', offerUndo);
  offerUndo();

  // ---- Demos: #demo=URL or a file picked here plays a demo at its real
  // speed; every game played here is recorded, to be downloaded.
  document.getElementById('save-game').addEventListener('click', () => {
    let bytes = null;
    try { bytes = Module.FS.readFile(gameFile); } catch (e) { bytes = null; }
    if (!bytes) { status.textContent = 'Nothing recorded: this page is playing a demo.'; return; }
    download('kuvero-game.demo', window.kuvero.ended ? bytes : endedNow(bytes), 'text/plain');
    view.focus();
  });
  document.getElementById('load-demo').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    sessionStorage.setItem('kuvero-demo', await file.text());
    location.hash = 'demo=picked';
    location.reload();
  });

  // The recording of a game still played ends at the download, where the
  // machine's clock stands (never before its last line), so that a replay
  // of it stops there.
  let machineClock = 0;
  function endedNow(bytes) {
    const text = new TextDecoder('latin1').decode(bytes);
    const lines = text.split('\n').filter((l) => /^[0-9]+ /.test(l));
    const last = lines.length ? parseInt(lines[lines.length - 1], 10) : 0;
    const end = Math.max(machineClock, last) + 1;
    return new TextEncoder().encode((text.endsWith('\n') || text === '' ? text : text + '\n') + end + ' end\n');
  }

  // What the program reports goes to the page too; a demo that cannot be
  // played says why where Start again is.
  const problems = [];
  function reportProblem(text) {
    console.warn(text);
    problems.push(text);
    warn(text.replace(/^kuvero: /, ''));
  }
  function cannotPlay(why) {
    document.getElementById('ended-text').textContent = 'The demo cannot be played: ' + why.replace(/^kuvero: /, '');
    window.kuvero.ended = true;
    endedBox.hidden = false;
    showHint();
    document.getElementById('again').focus();
  }

  // Start again starts the game: a demo played is not played again.
  function startAgain() {
    const rest = new URLSearchParams(location.hash.slice(1));
    rest.delete('demo');
    rest.delete('keep-sound');
    try { sessionStorage.removeItem('kuvero-demo'); } catch (e) { /* nothing kept */ }
    const hash = rest.toString();
    history.replaceState(null, '', location.pathname + location.search + (hash ? '#' + hash : ''));
    location.reload();
  }

  // The bar's pickers give the keys back to the game once they are done with.
  for (const picker of [document.getElementById('load-table'), document.getElementById('load-demo')])
    picker.addEventListener('cancel', () => view.focus());

  // ---- Full screen (the picture with the touch controls, which show only
  // on a touch screen: on a phone the only keys and name field there are),
  // the end of the program.
  document.getElementById('fullscreen').addEventListener('click', () => {
    const play = document.getElementById('play');
    if (document.fullscreenElement) document.exitFullscreen(); else play.requestFullscreen();
    view.focus();
  });
  document.addEventListener('fullscreenchange', layout);
  document.getElementById('again').addEventListener('click', startAgain);

  // What the tests and the player can read: snapshots of the picture at
  // the clock times a demo asks for, and whether the program has ended.
  // Set kuvero.sound to an array to keep every block of samples sent, with
  // its place on the clock's timeline.
  // frames and pixelsCopied count what went to the canvas, samplesSent what
  // went to the speaker.
  window.kuvero = { snapshots: {}, ended: false, frames: 0, pixelsCopied: 0, samplesSent: 0, sound: null,
                    audioState: () => (audio ? audio.state : 'none') };

  // What can wait until the first picture is on the canvas (the offline
  // copy's service worker): done then, after the present, or once the
  // program has ended without a picture.
  const afterFirstPicture = [];
  let firstPictureIsDone = false;
  function firstPictureDone() {
    if (firstPictureIsDone) return;
    firstPictureIsDone = true;
    setTimeout(() => { for (const work of afterFirstPicture.splice(0)) work(); }, 0);
  }
  window.kuvero.afterFirstPicture = (work) => {
    if (firstPictureIsDone) setTimeout(work, 0); else afterFirstPicture.push(work);
  };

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
        if (window.kuvero.frames++ === 0) { window.kuvero.firstFrameMs = performance.now(); firstPictureDone(); }
      },
      nextKey() { return keys.shift() || null; },
      hidden() { return pageHidden(); },
      playSamples(first, samples) {
        if (window.kuvero.sound) window.kuvero.sound.push([first, Int16Array.from(samples)]);
        if (speaker && !document.hidden) sendSamples(samples);
      },
      loadFile(name) {
        try { return localStorage.getItem(name); } catch (e) { return null; }
      },
      storeFile(name, hex) {
        if (tableReplaced && name === tableItem) return true;
        try {
          localStorage.setItem(name, hex);
          if (name === tableItem) unkeptTable = null;
          return true;
        } catch (e) {
          // Said at once, for the player may close the tab next; the game's
          // table can still be downloaded.
          if (name === tableItem) {
            unkeptTable = hex;
            warn('The table cannot be kept in this browser (' + refusal(e) +
              '): Download table keeps a copy.');
          }
          return false;
        }
      },
      snapshot(t) { window.kuvero.snapshots[t] = readBack(); },
      tableEntry(mode, score) { if (window.kuveroHall) window.kuveroHall.tableEntry(mode, score); },
      ended() {
        firstPictureDone();
        window.kuvero.ended = true;
        endedBox.hidden = false;
        showHint();
        document.getElementById('again').focus();
      },
      lock: lockTable,
      unlock: unlockTable,
      storedElsewhere() { const s = tableStoredElsewhere; tableStoredElsewhere = false; return s; },
      keepAside,
      leftAside,
      dropLeftAside,
      clockIs(t) { machineClock = t; },
    },
    print: (text) => console.log(text),
    printErr: reportProblem,
    onRuntimeInitialized: start,
    // The program as index.html began to fetch and compile it.
    instantiateWasm(imports, ready) {
      window.kuveroProgram.then((program) => WebAssembly.instantiate(program, imports).then((instance) => ready(instance, program)))
        .catch((e) => reportProblem('kuvero: the program cannot be loaded: ' + (e && e.message ? e.message : e)));
      return {};
    },
  };
  // The game waits for typed keys (a name), or no longer: kuvero-touch.js
  // brings up a phone's keyboard meanwhile.
  window.Module.page.typing = (on) => {
    holdAside(on);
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
          warn('Cannot fetch the demo ' + demo + ': ' + e.message);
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
    // A demo that cannot be read ends the program before its first picture.
    if (args[0] === '--play' && window.kuvero.frames === 0 && problems.length) cannotPlay(problems.join('\n'));
    if (window.kuvero.ended) firstPictureDone();
  }
})();
