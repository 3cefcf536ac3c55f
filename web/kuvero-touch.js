// Other ways to give the game its keys: touch (swipes on the picture, a row
// of keys and a D-pad under it, the phone's own keyboard for a name) and
// gamepads (the Gamepad API's standard mapping). Each gives the keys a PC
// keyboard would, through window.kuvero.pressKey (kuvero-page.js).
'use strict';

(function () {
  const stage = document.getElementById('stage');
  const press = (key, code) => window.kuvero.pressKey(key, code || '');
  const arrows = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' };

  // ---- A touch screen: the controls show from the first touch, or at once
  // where the main pointer is a finger.
  function touchScreen() {
    if (document.body.classList.contains('touch')) return;
    document.body.classList.add('touch');
    window.dispatchEvent(new Event('resize'));  // the picture makes room for the controls
  }
  if (window.matchMedia && matchMedia('(pointer: coarse)').matches) touchScreen();
  window.addEventListener('touchstart', touchScreen, { passive: true, capture: true });

  // ---- Swipes on the picture: an arrow the moment the finger has gone far
  // enough, plainly one way, quickly enough. A finger that goes on the same
  // way gives no more; one that turns gives the new way.
  const swipeDistance = 24;    // CSS pixels
  const swipeTime = 400;       // ms from where it started
  const swipeDominance = 1.8;  // the main way at least this many times the other
  let swipe = null;
  function direction(dx, dy) {
    const ax = Math.abs(dx), ay = Math.abs(dy);
    if (Math.max(ax, ay) < swipeDistance) return null;
    if (ax >= ay * swipeDominance) return dx < 0 ? 'left' : 'right';
    if (ay >= ax * swipeDominance) return dy < 0 ? 'up' : 'down';
    return null;
  }
  stage.addEventListener('touchstart', (e) => {
    if (e.target.closest('button, a, input, #ended, #hall-panel')) return;
    const t = e.changedTouches[0];
    swipe = { id: t.identifier, x: t.clientX, y: t.clientY, at: e.timeStamp, last: null };
    window.kuvero.startSound();
  }, { passive: true });
  stage.addEventListener('touchmove', (e) => {
    if (!swipe) return;
    const t = Array.from(e.changedTouches).find((c) => c.identifier === swipe.id);
    if (!t) return;
    e.preventDefault();
    const way = direction(t.clientX - swipe.x, t.clientY - swipe.y);
    if (!way) {
      if (e.timeStamp - swipe.at > swipeTime) { swipe.x = t.clientX; swipe.y = t.clientY; swipe.at = e.timeStamp; }
      return;
    }
    if (way !== swipe.last) press(arrows[way], arrows[way]);
    swipe.last = way;
    swipe.x = t.clientX; swipe.y = t.clientY; swipe.at = e.timeStamp;
  }, { passive: false });
  const swipeEnds = (e) => {
    if (swipe && Array.from(e.changedTouches).some((c) => c.identifier === swipe.id)) swipe = null;
  };
  stage.addEventListener('touchend', swipeEnds);
  stage.addEventListener('touchcancel', swipeEnds);

  // ---- The on-screen keys: one key a press, as the finger comes down
  // (a click without a pointer is the keyboard's Enter or Space on it).
  function pressOnce(button, give) {
    button.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      give();
    });
    button.addEventListener('click', (e) => { if (e.detail === 0) give(); });
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  }
  for (const button of document.querySelectorAll('#keys [data-key]'))
    pressOnce(button, () => press(button.dataset.key, button.dataset.code));
  for (const button of document.querySelectorAll('#dpad [data-way]'))
    pressOnce(button, () => press(arrows[button.dataset.way], arrows[button.dataset.way]));

  // The D-pad is a setting of its own, kept in local storage.
  const dpadItem = 'kuvero.dpad';
  const dpadSetting = document.getElementById('dpad-setting');
  function showDpad(on) {
    const changed = document.body.classList.contains('dpad') !== on;
    document.body.classList.toggle('dpad', on);
    dpadSetting.setAttribute('aria-pressed', String(on));
    if (changed) window.dispatchEvent(new Event('resize'));  // no layout for nothing
  }
  let dpadStored = null;
  try { dpadStored = localStorage.getItem(dpadItem); } catch (e) { dpadStored = null; }
  showDpad(dpadStored === 'on');
  dpadSetting.addEventListener('click', () => {
    const on = !document.body.classList.contains('dpad');
    try { localStorage.setItem(dpadItem, on ? 'on' : 'off'); } catch (e) { /* kept for this page only */ }
    showDpad(on);
  });

  // ---- A name for the table: while the game waits for typed keys, the
  // phone's keyboard types them into a text field that is never shown
  // (what it holds stays one placeholder). Its Enter (the form's submit)
  // is Enter; a character the table cannot keep is dropped by the game.
  const nameForm = document.getElementById('name-form');
  const nameInput = document.getElementById('name-input');
  const placeholder = '\u00a0';
  function resetInput() { nameInput.value = placeholder; nameInput.setSelectionRange(1, 1); }
  nameInput.addEventListener('input', () => {
    const value = nameInput.value;
    if (value.length < placeholder.length) {
      press('Backspace', 'Backspace');
    } else {
      const typed = value.startsWith(placeholder) ? value.slice(placeholder.length) : value.replace(placeholder, '');
      for (const ch of typed) press(ch === '\n' ? 'Enter' : ch, '');
    }
    resetInput();
  });
  nameForm.addEventListener('submit', (e) => { e.preventDefault(); press('Enter', 'Enter'); });
  // Enter as a key (the form's submit where the keyboard gives none), and a
  // Backspace before the placeholder, which the field does not tell as input.
  nameInput.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      press('Enter', 'Enter');
    } else if (e.key === 'Backspace' && nameInput.value === placeholder && nameInput.selectionStart === 0) {
      e.preventDefault();
      press('Backspace', 'Backspace');
    }
  });
  window.addEventListener('kuvero-typing', (e) => {
    const on = e.detail;
    document.body.classList.toggle('typing', on);
    if (on) {
      resetInput();
      if (document.body.classList.contains('touch')) nameInput.focus({ preventScroll: true });
    } else if (document.activeElement === nameInput) {
      nameInput.blur();
      document.getElementById('view').focus({ preventScroll: true });
    }
    window.dispatchEvent(new Event('resize'));
  });

  // ---- Gamepads, standard mapping: the D-pad and the left stick are the
  // arrows, A and Start are Enter, B and Back are Esc, X, Y and the
  // shoulder buttons are 0, + and -. A key as a button goes down, none
  // while it is held; the stick gives a way once until it comes back.
  const buttonKeys = {
    0: ['Enter', 'Enter'], 9: ['Enter', 'Enter'], 1: ['Escape', 'Escape'], 8: ['Escape', 'Escape'],
    2: ['0', ''], 3: ['+', ''], 4: ['-', ''], 5: ['-', ''],
    12: ['ArrowUp', 'ArrowUp'], 13: ['ArrowDown', 'ArrowDown'], 14: ['ArrowLeft', 'ArrowLeft'], 15: ['ArrowRight', 'ArrowRight'],
  };
  const stickOn = 0.5, stickOff = 0.3;
  const pads = new Map();  // index -> { buttons: [pressed...], stick: way or null }
  let polling = false;
  function stickWay(x, y, held) {
    const ax = Math.abs(x), ay = Math.abs(y), most = Math.max(ax, ay);
    if (most < stickOff) return null;
    if (most < stickOn) return held;
    if (ax * 2 > ay * 3) return x < 0 ? 'left' : 'right';
    if (ay * 2 > ax * 3) return y < 0 ? 'up' : 'down';
    return held;
  }
  function readPads() {
    const seen = new Set();
    for (const pad of (navigator.getGamepads ? navigator.getGamepads() : [])) {
      if (!pad || !pad.connected || pad.mapping !== 'standard') continue;
      seen.add(pad.index);
      let state = pads.get(pad.index);
      if (!state) { state = { buttons: [], stick: null }; pads.set(pad.index, state); }
      pad.buttons.forEach((b, i) => {
        const down = b.pressed;
        if (down && !state.buttons[i] && buttonKeys[i]) press(...buttonKeys[i]);
        state.buttons[i] = down;
      });
      const way = stickWay(pad.axes[0] || 0, pad.axes[1] || 0, state.stick);
      if (way && way !== state.stick) press(arrows[way], arrows[way]);
      state.stick = way;
    }
    for (const index of pads.keys()) if (!seen.has(index)) pads.delete(index);
    return seen.size > 0;
  }
  // Read 60 times a second while a pad is there, on a timer: an animation
  // frame asked for each time would have the browser make a frame of the
  // page each time, which where it composites without a GPU costs twice
  // what the timer does. (A hidden page reads none.)
  const pollMs = 16;
  function poll() {
    polling = document.hidden || readPads();
    if (polling) setTimeout(poll, pollMs);
  }
  function startPolling() {
    if (!polling) { polling = true; setTimeout(poll, 0); }
  }
  // Once the first picture is on the canvas: the browser's gamepad service
  // starts at the first listener, which can hold the page up for 10-20 ms.
  window.kuvero.afterFirstPicture(() => {
    window.addEventListener('gamepadconnected', startPolling);
    window.addEventListener('gamepaddisconnected', (e) => { pads.delete(e.gamepad.index); });
    startPolling();  // a pad the browser already knows of
  });

  // ---- A first visit (no table kept here, no key pressed here before):
  // how to start, in English, until the first key.
  const welcome = document.getElementById('welcome');
  const welcomedItem = 'kuvero.welcomed';
  let seen = true;
  try { seen = localStorage.getItem('kuvero.hi') !== null || localStorage.getItem(welcomedItem) !== null; } catch (e) { seen = true; }
  if (!seen) {
    welcome.hidden = false;
    const gone = () => {
      welcome.hidden = true;
      try { localStorage.setItem(welcomedItem, '1'); } catch (e) { /* said again next time */ }
    };
    window.addEventListener('keydown', gone, { once: true, capture: true });
    // Once the tap is over: the page's layout must not move under the finger.
    document.getElementById('touch').addEventListener('click', gone, { once: true });
  }
})();
