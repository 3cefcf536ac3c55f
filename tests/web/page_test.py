#!/usr/bin/python3
"""The browser build in a real browser: headless Chromium driven by
Selenium, against the built site served on 127.0.0.1 only. The native
program (built beside it) gives the pictures and sounds the page must match.

    page_test.py SITE_DIR KUVERO DEMO_DIR [CASE...]

Exits 77 (skipped) when Chromium, its driver or Selenium is missing."""

import base64
import functools
import http.server
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request
import zlib

SKIP = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    webdriver = None


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---- The native program's pictures and sounds.

def png_rgba(path):
    """The RGBA bytes of an 8-bit RGBA or RGB PNG, decoded here."""
    data = open(path, "rb").read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG")
    pos, chunks, width, height, colour = 8, [], 0, 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            check(body[8] == 8 and body[9] in (2, 6) and body[12] == 0, path + ": not 8-bit RGB(A), not interlaced")
            colour = body[9]
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    channels = 4 if colour == 6 else 3
    stride = width * channels
    out = bytearray()
    prev = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if channels == 4:
            out += line
        else:
            for i in range(0, stride, 3):
                out += line[i:i + 3] + b"\xff"
    return width, height, bytes(out)


def native_snapshots(kuvero, demo_path, workdir):
    """{clock: rgba} of the native headless replay's pictures, square pixels."""
    out = os.path.join(workdir, "png-" + os.path.basename(demo_path))
    os.makedirs(out, exist_ok=True)
    subprocess.run([kuvero, "--play", demo_path, "--headless", "--snap-png", out, "--aspect", "square"],
                   check=True, stdout=subprocess.DEVNULL)
    shots = {}
    for name in os.listdir(out):
        if name.startswith("snap-") and name.endswith(".png"):
            w, h, rgba = png_rgba(os.path.join(out, name))
            check((w, h) == (720, 400), "%s is %dx%d" % (name, w, h))
            shots[int(name[5:-4])] = rgba
    return shots


def native_wav(kuvero, demo_path, workdir):
    wav = os.path.join(workdir, "sound.wav")
    subprocess.run([kuvero, "--play", demo_path, "--headless", "--sound-wav", wav],
                   check=True, stdout=subprocess.DEVNULL)
    data = open(wav, "rb").read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file")
    pos = 12
    while pos < len(data):
        kind, length = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        if kind == b"data":
            body = data[pos + 8:pos + 8 + length]
            return [int.from_bytes(body[i:i + 2], "little", signed=True) for i in range(0, len(body), 2)]
        pos += 8 + length
    raise Failure("no data in the WAV file")


def rows(rgba, first_row, last_row):
    """The picture's text rows first_row..last_row (1-based), 16 pixels each."""
    return rgba[(first_row - 1) * 16 * 720 * 4:last_row * 16 * 720 * 4]


def differing_pixels(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 4) if a[i:i + 4] != b[i:i + 4])


# ---- The browser.

class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(root):
    Quiet.extensions_map[".wasm"] = "application/wasm"
    server = Server(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(download_dir):
    options = Options()
    options.binary_location = shutil.which("chromium")
    for arg in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--window-size=1024,800"]:
        options.add_argument(arg)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="kuvero-chromium-"))
    options.add_experimental_option("prefs", {"download.default_directory": download_dir})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


class Page:
    def __init__(self, driver, base):
        self.driver, self.base = driver, base

    def open(self, hash_part=""):
        # A new document each time: a change of the hash alone would not
        # load the page again.
        self.driver.get("about:blank")
        self.driver.get(self.base + "/index.html" + ("#" + hash_part if hash_part else ""))
        self.wait(lambda: self.js("return window.kuvero && window.kuvero.frames > 0"), "the first frame")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, what, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            if condition():
                return
            time.sleep(0.05)
        raise Failure("timed out waiting for %s (the page's log: %r)" % (what, self.driver.get_log("browser")[-5:]))

    def frame(self):
        # Read through a canvas of its own, as the page reads its snapshots,
        # which leaves the frame canvas as the page made it.
        text = self.js("""
            const copy = document.createElement('canvas');
            copy.width = 720; copy.height = 400;
            const context = copy.getContext('2d', { willReadFrequently: true });
            context.drawImage(document.getElementById('frame'), 0, 0);
            const d = context.getImageData(0, 0, 720, 400).data;
            let s = ''; for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
            return btoa(s);""")
        return base64.b64decode(text)

    def snapshot(self, t):
        text = self.js("""
            const d = window.kuvero.snapshots[arguments[0]]; if (!d) return null;
            let s = ''; for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
            return btoa(s);""", t)
        return base64.b64decode(text) if text else None

    def keys(self, *keys):
        self.driver.find_element(By.ID, "view").click()
        ActionChains(self.driver).send_keys(*keys).perform()

    def errors(self):
        return [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]


def no_errors(page):
    errors = page.errors()  # read once: reading empties the log
    check(errors == [], "console errors: %r" % errors)


# ---- The cases.

def demo_with(workdir, name, text):
    path = os.path.join(workdir, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def case_menu(page, kuvero, demos, workdir):
    """The page loads with no errors and shows the menu, as the native
    program draws it: the table and the menu lines."""
    page.open()
    time.sleep(0.5)
    no_errors(page)
    native = native_snapshots(kuvero, demo_with(workdir, "menu.demo", "kuvero-demo 1\n1000 snap\n1001 end\n"),
                              workdir)[1000]
    got = page.frame()
    check(rows(got, 5, 19) == rows(native, 5, 19),
          "the menu differs from the native picture in %d pixels" % differing_pixels(rows(got, 5, 19),
                                                                                      rows(native, 5, 19)))
    check(page.js("return document.getElementById('hint').hidden") is True, "the hint shows while the canvas has the keys")
    page.js("document.getElementById('fullscreen').focus()")
    check(page.js("return document.getElementById('hint').hidden") is False, "no 'click to play' hint without the keys")
    # Mute is kept for the next visit, and so is sound on again.
    for pressed, text in (("true", "Sound on"), ("false", "Mute")):
        page.js("document.getElementById('mute').click()")
        page.open()
        shown = page.js("const b = document.getElementById('mute'); return [b.getAttribute('aria-pressed'), b.textContent]")
        check(shown == [pressed, text], "after a new visit the mute button is %r, not %r" % (shown, [pressed, text]))


def case_keys(page, kuvero, demos, workdir):
    """Keys start and steer a game; the game is recorded as the DOS codes the
    game read, and the native program replays the recording."""
    page.open()
    check(page.js("return window.kuvero.audioState()") == "none", "sound started before any key")
    page.keys("x")
    page.wait(lambda: page.js("return window.kuvero.audioState()") == "running", "the audio to run after a key")
    time.sleep(0.3)
    page.keys(Keys.ARROW_DOWN)
    time.sleep(0.3)
    page.keys(Keys.ARROW_RIGHT)
    # The worm runs into a wall; the score of 0 does not qualify.
    time.sleep(4)
    page.keys(Keys.ESCAPE)
    page.wait(lambda: page.js("return window.kuvero.ended"), "the program to end on Esc")
    check(page.js("return !document.getElementById('ended').hidden"), "the page does not say the program ended")
    demo = bytes(download(page, "save-game")).decode()
    lines = demo.splitlines()
    check(lines[0] == "kuvero-demo 1", "not a demo: %r" % lines[:2])
    keys = [l.split(" ", 1)[1] for l in lines if " key " in l]
    check(keys == ["key 120", "key 0 80", "key 0 77", "key 27"], "the keys recorded: %r" % keys)
    check(lines[-1].endswith(" end"), "the recording has no end")
    path = demo_with(workdir, "played.demo", demo)
    replay = subprocess.run([kuvero, "--play", path, "--headless"], capture_output=True, text=True)
    check(replay.returncode == 0, "the native replay failed: " + replay.stderr)
    no_errors(page)


def download(page, button):
    """The bytes of the file a button of the page hands over."""
    page.js("""window.kuvero.downloaded = null;
               const make = URL.createObjectURL;
               URL.createObjectURL = (blob) => { blob.arrayBuffer().then(b => window.kuvero.downloaded =
                   Array.from(new Uint8Array(b))); return make(blob); };
               document.getElementById(arguments[0]).click();""", button)
    page.wait(lambda: page.js("return window.kuvero.downloaded !== null"), "the download of " + button)
    return page.js("return window.kuvero.downloaded")


def case_picked_demo(page, kuvero, demos, workdir):
    """A demo picked from a file plays in the page, as from its address."""
    path = os.path.join(demos, "esc_first.demo")
    native = native_snapshots(kuvero, path, workdir)
    page.open()
    page.driver.find_element(By.ID, "load-demo").send_keys(path)
    page.wait(lambda: page.js("return location.hash") == "#demo=picked" and
              page.js("return window.kuvero && window.kuvero.ended"), "the picked demo to play to its end")
    for t, rgba in sorted(native.items()):
        check(page.snapshot(t) == rgba, "the picked demo's picture at %d differs" % t)
    check(page.js("return document.getElementById('status').textContent").startswith("Playing a demo"),
          "the page does not say it plays a demo")


def case_demo(page, kuvero, demos, workdir):
    """A demo played in the page gives, at each snapshot's clock, the native
    pixel renderer's picture of the headless snapshot; taking them, the page
    gives the browser no cause to warn of its canvases."""
    path = os.path.join(demos, "normal_game.demo")
    native = native_snapshots(kuvero, path, workdir)
    check(len(native) >= 3, "the native replay made %d pictures" % len(native))
    page.driver.get_log("browser")  # what pages before this one said
    page.open("demo=demos/normal_game.demo")
    page.wait(lambda: page.js("return window.kuvero.ended"), "the replay to end", timeout=30)
    for t, rgba in sorted(native.items()):
        got = page.snapshot(t)
        check(got is not None, "no picture at %d (pictures at %r)" % (t, page.js("return Object.keys(window.kuvero.snapshots)")))
        check(got == rgba, "the picture at %d differs in %d pixels" % (t, differing_pixels(got, rgba)))
    warnings = [e["message"] for e in page.driver.get_log("browser") if e["source"] == "rendering"]
    check(warnings == [], "the browser warned: %r" % warnings)


def table_hex(names):
    out = b""
    for i, name in enumerate(names):
        score = 900 - 100 * i
        out += score.to_bytes(2, "big") + name.encode("cp437").ljust(20, b".")[:20]
    return out.hex()


def case_table(page, kuvero, demos, workdir):
    """A table planted in local storage is what the menu shows; it survives a
    reload; download then load gives the same 198 bytes."""
    # A first visit keeps no table yet: the download is the one the menu shows.
    page.driver.get("about:blank")
    page.driver.get(page.base + "/demos/")
    page.js("localStorage.removeItem('kuvero.hi')")
    page.open()
    starting = b"".join(bytes([0, (10 - rank) * 5]) + b"." * 20 for rank in range(1, 10))
    check(bytes(download(page, "save-table")) == starting, "a first visit's download is not the starting table")
    planted = table_hex(["Pl\u00e4tk\u00e4", "Second", "Kolmas", "4", "5", "6", "7", "8", "Viimeinen"])
    check(len(planted) == 396, "the planted table is %d digits" % len(planted))
    # Planted from another page of the site: a game that is running saves its
    # own table as its page goes.
    page.driver.get("about:blank")
    page.driver.get(page.base + "/demos/")
    page.js("localStorage.setItem('kuvero.hi', arguments[0])", planted)
    page.open()
    native = native_snapshots(kuvero, demo_with(workdir, "table.demo", "kuvero-demo 1\ntable %s\n1000 snap\n1001 end\n"
                                                % planted), workdir)[1000]
    time.sleep(0.3)
    got = page.frame()
    check(rows(got, 5, 13) == rows(native, 5, 13), "the menu does not show the planted table (%d pixels differ; stored %r)"
          % (differing_pixels(rows(got, 5, 13), rows(native, 5, 13)), page.js("return localStorage.getItem('kuvero.hi')")))
    check(page.js("return localStorage.getItem('kuvero.hi')") == planted, "the table changed at the start")
    page.open()
    check(page.js("return localStorage.getItem('kuvero.hi')") == planted, "the table did not survive a reload")

    downloaded = bytes(download(page, "save-table"))
    check(downloaded == bytes.fromhex(planted), "the downloaded table is not the stored one")
    # Load: another file, which the page keeps and starts on.
    other = bytes.fromhex(table_hex(["Toinen"] * 9))
    path = os.path.join(workdir, "kuvero.hi")
    with open(path, "wb") as f:
        f.write(other)
    page.driver.find_element(By.ID, "load-table").send_keys(path)
    page.wait(lambda: page.js("return !document.getElementById('table-offer').hidden"), "the question")
    page.driver.find_element(By.ID, "table-replace").click()
    page.wait(lambda: page.js("return localStorage.getItem('kuvero.hi')") == other.hex(),
              "the loaded table (stored: %r)" % page.js("return localStorage.getItem('kuvero.hi')"))
    page.wait(lambda: page.js("return window.kuvero && window.kuvero.frames > 0"), "the page to start again")
    check(page.js("return localStorage.getItem('kuvero.hi')") == other.hex(), "the loaded table was not kept")


def case_sound(page, kuvero, demos, workdir):
    """The page's synthesizer, played offline at 48 kHz through the page's
    speaker worklet, gives the samples of the native --sound-wav."""
    path = os.path.join(demos, "two_apples_and_the_wall.demo")
    wav = native_wav(kuvero, path, workdir)
    page.open("demo=demos/two_apples_and_the_wall.demo&keep-sound")
    page.wait(lambda: page.js("return window.kuvero.ended"), "the replay to end", timeout=30)
    text = page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const total = arguments[0];
        (async () => {
          const timeline = new Float32Array(total);
          for (const [first, block] of window.kuvero.sound)
            for (let i = 0; i < block.length && first + i < total; i++) timeline[first + i] = block[i] / 32768;
          const context = new OfflineAudioContext(1, total, 48000);
          await context.audioWorklet.addModule('speaker-worklet.js');
          const node = new AudioWorkletNode(context, 'speaker',
                                            { outputChannelCount: [1], processorOptions: { samples: timeline } });
          node.connect(context.destination);
          const rendered = (await context.startRendering()).getChannelData(0);
          const out = new Int16Array(total);
          for (let i = 0; i < total; i++) out[i] = Math.round(rendered[i] * 32768);
          const bytes = new Uint8Array(out.buffer);
          let s = ''; for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
          done(btoa(s));
        })().catch(e => done('error: ' + e));""", len(wav))
    check(not text.startswith("error"), text)
    raw = base64.b64decode(text)
    got = [int.from_bytes(raw[i:i + 2], "little", signed=True) for i in range(0, len(raw), 2)]
    check(any(wav), "the native sound is silent")
    # The page's stream has not made the file's very last sample.
    differ = [i for i in range(len(wav) - 1) if got[i] != wav[i]]
    check(not differ, "%d samples differ, the first at %d" % (len(differ), differ[0] if differ else -1))



def case_sound_rests(page, kuvero, demos, workdir):
    """The page's sound rests while the speaker is silent: a while after the
    click that started it, at the silent menu, the audio context is
    suspended and no silence is sent to it; the next tone (a game's sweep
    as the worm runs into the wall) starts it again and is sent."""
    page.errors()  # what pages before this one said
    page.open()
    page.driver.find_element(By.ID, "view").click()
    page.wait(lambda: page.js("return window.kuvero.audioState()") == "running", "the audio to run after a click")
    page.wait(lambda: page.js("return window.kuvero.audioState()") == "suspended",
              "the audio to rest at the silent menu", timeout=10)
    sent = page.js("return window.kuvero.samplesSent")
    time.sleep(0.5)
    check(page.js("return window.kuvero.samplesSent") == sent, "silence was sent to the resting audio")
    press(page, "x", "KeyX")  # a normal game, steered nowhere: the worm runs into the wall
    page.wait(lambda: page.js("return window.kuvero.audioState()") == "running", "the audio to run for a tone",
              timeout=15)
    check(page.js("return window.kuvero.samplesSent") > sent, "the tone was not sent")
    errors = page.errors()
    check(errors == [], "console errors: %r" % errors)

# ---- The table shared by tabs, loaded and downloaded; the page's buttons.

ZERO_TABLE = ("0000" + "2e" * 20) * 9


def plant(page, hex_text):
    """The table in local storage, set from another page of the site (a
    running game saves its own as its page goes)."""
    page.driver.get("about:blank")
    page.driver.get(page.base + "/demos/")
    page.js("localStorage.setItem('kuvero.hi', arguments[0])", hex_text)


def stored_table(page):
    return page.js("return localStorage.getItem('kuvero.hi')")


def entries(hex_text):
    """The table's (score, name) pairs; the name without its filling dots."""
    data = bytes.fromhex(hex_text or "")
    return [(int.from_bytes(data[i:i + 2], "big"), data[i + 2:i + 22].decode("cp437").rstrip("."))
            for i in range(0, len(data) - 21, 22)]


def holds(hex_text, name):
    """Whether the table has an entry of `name` with a score above 0 (a
    game's mode mark may end the name)."""
    return any(score > 0 and (text == name or text.startswith(name + ".")) for score, text in entries(hex_text))


def press(page, key, code):
    page.js("document.getElementById('view').dispatchEvent(new KeyboardEvent('keydown', "
            "{key: arguments[0], code: arguments[1], bubbles: true, cancelable: true}))", key, code)


@functools.lru_cache(maxsize=None)
def name_prompt(kuvero, demos, workdir):
    """Row 18's first 22 columns while a name is asked for, as the native program draws them."""
    shots = native_snapshots(kuvero, os.path.join(demos, "tactics2_name.demo"), workdir)
    return prompt_part(shots[4000])


def prompt_part(rgba):
    row = rows(rgba, 18, 18)
    return b"".join(row[y * 720 * 4:y * 720 * 4 + 22 * 9 * 4] for y in range(16))


def win_entry(page, kuvero, demos, workdir, name, enter=True):
    """Plays Tactics II from a table of zero scores until an apple puts the
    game on the table, then types `name` and (unless told not to) Enter. The worm starts down the
    field's third column; the page itself watches the picture and turns it
    right (6) in the first row where an apple lies to its right with only
    floor between, so that it eats the apple."""
    page.js("""const view = document.getElementById('view');
               const key = (k, c) => view.dispatchEvent(new KeyboardEvent('keydown', {key: k, code: c, bubbles: true}));
               const present = Module.page.present;
               const is = (rgba, x, y, r, g, b) => {
                 const at = (y * 720 + x) * 4;
                 return rgba[at] === r && rgba[at + 1] === g && rgba[at + 2] === b;
               };
               const frame = document.getElementById('frame').getContext('2d');
               Module.page.present = (...args) => {
                 present.apply(Module.page, args);
                 const rgba = frame.getImageData(0, 0, 720, 400).data;
                 let head = -1;
                 for (let y = 60; y < 296; y += 8) if (is(rgba, 117, y, 170, 85, 0)) head = y;
                 if (head < 0) return;
                 for (let x = 117 + 18; x < 594; x += 18) {
                   if (is(rgba, x, head, 170, 0, 0)) { Module.page.present = present; key('6', 'Digit6'); return; }
                   if (!is(rgba, x, head, 0, 0, 170)) return;
                 }
               };
               key('-', 'Minus');""")
    want = name_prompt(kuvero, demos, workdir)
    end = time.time() + 10
    while time.time() < end and prompt_part(page.frame()) != want:
        time.sleep(0.1)
    check(prompt_part(page.frame()) == want, "the game did not make the table")
    type_name(page, name, enter)


def type_name(page, name, enter=True):
    for ch in name:
        press(page, ch, "Key" + ch.upper())
    if enter:
        press(page, "Enter", "Enter")


def case_two_tabs(page, kuvero, demos, workdir):
    """Two tabs open on one table each win an entry: neither undoes the
    other's, the download right after a name holds it, and once both have
    closed, both entries are in local storage."""
    plant(page, ZERO_TABLE)
    driver = page.driver
    page.open()
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    page.open()
    second = driver.current_window_handle
    driver.switch_to.window(first)
    page.wait(lambda: not page.js("return document.hidden"), "the first tab to be shown")
    win_entry(page, kuvero, demos, workdir, "Aa")
    driver.switch_to.window(second)
    page.wait(lambda: not page.js("return document.hidden"), "the second tab to be shown")
    win_entry(page, kuvero, demos, workdir, "Bb")
    faults = []
    table = bytes(download(page, "save-table")).hex()
    if not holds(table, "Bb"):
        faults.append("the table downloaded right after the name lacks it: %r" % entries(table))
    if not holds(table, "Aa"):
        faults.append("the table downloaded lacks the other tab's entry: %r" % entries(table))
    # A third tab looks once both have closed (the session ends with its last tab).
    driver.switch_to.new_window("tab")
    driver.get(page.base + "/demos/")
    third = driver.current_window_handle
    for handle in (second, first):
        driver.switch_to.window(handle)
        driver.close()
    driver.switch_to.window(third)
    time.sleep(0.5)
    got = stored_table(page)
    if not (holds(got, "Aa") and holds(got, "Bb")):
        faults.append("local storage after both tabs closed: %r" % entries(got))
    check(not faults, "; ".join(faults))


def won_by(hex_text, start):
    """The entries with a score above 0 whose name starts with `start`."""
    return [(score, text) for score, text in entries(hex_text) if score > 0 and text.startswith(start)]


def items_beside_the_table(page):
    return page.js("return Object.keys(localStorage).filter((k) => k.startsWith('kuvero.hi') && k !== 'kuvero.hi')")


def case_hidden_while_typing(page, kuvero, demos, workdir):
    """A tab hidden while a name is typed into its table, after another tab
    stored a better entry, and while a game starts in another tab: the name
    goes on into its own entry, once, and the other entry stays as it was."""
    plant(page, ZERO_TABLE)
    driver = page.driver
    page.open()
    mine = driver.current_window_handle
    win_entry(page, kuvero, demos, workdir, "A", enter=False)
    time.sleep(0.3)
    # Another tab's better entry, stored as the name is typed.
    page.js("localStorage.setItem('kuvero.hi', arguments[0])", table_hex(["Kova"]) + ZERO_TABLE[44:])
    driver.switch_to.new_window("tab")
    page.open()
    time.sleep(0.5)
    other = driver.current_window_handle
    driver.switch_to.window(mine)
    page.wait(lambda: not page.js("return document.hidden"), "the tab to be shown again")
    type_name(page, "a")
    time.sleep(1)
    got = stored_table(page)
    check(holds(got, "Kova") and holds(got, "Aa"), "the table after the name: %r" % entries(got))
    check(len(won_by(got, "A")) == 1, "the name is in the table more than once: %r" % entries(got))
    driver.switch_to.window(other)
    driver.close()
    driver.switch_to.window(mine)
    page.open()
    time.sleep(0.5)
    got = stored_table(page)
    check(len(won_by(got, "A")) == 1, "after the other tab closed and this one opened again: %r" % entries(got))
    check(not items_beside_the_table(page), "left in local storage: %r" % items_beside_the_table(page))


def case_closed_while_typing(page, kuvero, demos, workdir):
    """A tab closed, or left for another page, while a name is typed into
    the table: the name as typed so far is in the table once the page is
    opened again, once, and nothing else is left in local storage."""
    driver = page.driver
    first = driver.current_window_handle
    faults = []
    for way in ("closed", "left", "left without Web Locks"):
        plant(page, ZERO_TABLE)
        driver.switch_to.new_window("tab")
        if way == "left without Web Locks":
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
                "source": "Object.defineProperty(Navigator.prototype, 'locks', {get: () => undefined});"})
        page.open()
        if way == "left without Web Locks":
            check(page.js("return navigator.locks === undefined"), "the page still has the Web Locks API")
        win_entry(page, kuvero, demos, workdir, "Cd", enter=False)
        time.sleep(0.3)
        if way == "closed":
            driver.close()
            driver.switch_to.window(first)
        else:
            driver.get(page.base + "/demos/")
        page.open()  # in the tab left, without Web Locks too
        end = time.time() + 3
        while time.time() < end and not won_by(stored_table(page), "Cd"):
            time.sleep(0.1)
        got = stored_table(page)
        if [text for _, text in won_by(got, "C")] != ["Cd"]:
            faults.append("the tab %s at the name: the table then holds %r" % (way, entries(got)))
        if items_beside_the_table(page):
            faults.append("the tab %s at the name: left in local storage: %r" % (way, items_beside_the_table(page)))
        if way != "closed":
            driver.close()
            driver.switch_to.window(first)
    # A browser that tells only of the page going (pagehide), not of its
    # being hidden: the name is kept aside all the same, and dropped when
    # the page comes back (pageshow) and the name goes on.
    plant(page, ZERO_TABLE)
    page.open()
    win_entry(page, kuvero, demos, workdir, "Hi", enter=False)
    time.sleep(0.3)
    page.js("window.dispatchEvent(new PageTransitionEvent('pagehide', {persisted: true}))")
    time.sleep(0.3)
    kept = [entries(page.js("return localStorage.getItem(arguments[0])", k)) for k in items_beside_the_table(page)]
    if not any(score > 0 and text == "Hi" for table in kept for score, text in table):
        faults.append("only a pagehide at the name: kept aside %r" % kept)
    page.js("window.dispatchEvent(new PageTransitionEvent('pageshow', {persisted: true}))")
    type_name(page, "j")
    time.sleep(1)
    got = stored_table(page)
    if [text.rstrip("-").rstrip(".") for _, text in won_by(got, "H")] != ["Hij"] or items_beside_the_table(page):
        faults.append("after a pagehide and a pageshow at the name: the table holds %r, beside it %r" %
                      (entries(got), items_beside_the_table(page)))
    # A table loaded while the name is typed takes the running game's place,
    # and the name's with it.
    plant(page, ZERO_TABLE)
    page.open()
    win_entry(page, kuvero, demos, workdir, "Cd", enter=False)
    loaded = table_hex(["Ladattu"] * 9)
    path = os.path.join(workdir, "loaded.hi")
    with open(path, "wb") as f:
        f.write(bytes.fromhex(loaded))
    driver.find_element(By.ID, "load-table").send_keys(path)
    page.wait(lambda: page.js("const b = document.getElementById('table-offer'); return b && !b.hidden"),
              "the page to ask before replacing the table")
    driver.find_element(By.ID, "table-replace").click()
    page.wait(lambda: page.js("return document.getElementById('table-undo') && "
                              "!document.getElementById('table-undo').hidden"), "the page loaded again, with an Undo")
    page.wait(lambda: page.js("return window.kuvero && window.kuvero.frames > 0"), "the page to start again")
    time.sleep(0.5)
    if stored_table(page) != loaded:
        faults.append("a table loaded at the name: the table then holds %r" % entries(stored_table(page)))
    if items_beside_the_table(page):
        faults.append("a table loaded at the name: left in local storage: %r" % items_beside_the_table(page))
    check(not faults, "; ".join(faults))


FILLER = "other.data"


def fill_storage(page):
    """Local storage filled to the last character by an item of another
    page of the site (the same origin): the length of its value."""
    return page.js("""
        let lo = 0, hi = 12 * 1024 * 1024;
        while (lo < hi) {
          const mid = Math.ceil((lo + hi) / 2);
          try { localStorage.setItem(arguments[0], 'x'.repeat(mid)); lo = mid; } catch (e) { hi = mid - 1; }
        }
        localStorage.setItem(arguments[0], 'x'.repeat(lo));
        try { localStorage.setItem(arguments[0] + '.more', 'x'); } catch (e) { return lo; }
        return -1;""", FILLER)


def typing_cookies(page):
    return page.js("return document.cookie.split('; ').filter((c) => c.startsWith('kuvero.'))")


def case_storage_full_while_typing(page, kuvero, demos, workdir):
    """Local storage full when a tab is closed in the middle of a name: the
    name as typed so far is in the table once the page is opened again,
    whether the storage filled up while the name was typed or was full
    before the game; a tab hidden and shown again goes on with the name,
    which goes into the table once. Another page's data and the table's
    other entries are left as they were, and nothing of the name is left
    behind. Where the browser will keep nothing at all, the page says so as
    the name is asked for, before anything is lost."""
    driver = page.driver
    first = driver.current_window_handle
    before = table_hex(["Kova"]) + ZERO_TABLE[44:]
    faults = []
    try:
        for when, way in (("while the name is typed", "closed"), ("before the game", "closed"),
                          ("before the game", "hidden and shown again")):
            what = "storage full %s, the tab %s at the name" % (when, way)
            plant(page, before)
            if when == "before the game":
                filled = fill_storage(page)
                check(filled > 0, "local storage could not be filled: %r" % filled)
            driver.switch_to.new_window("tab")
            page.open()
            win_entry(page, kuvero, demos, workdir, "Ef", enter=False)
            time.sleep(0.3)
            if when == "while the name is typed":
                filled = fill_storage(page)
                check(filled > 0, "local storage could not be filled: %r" % filled)
            if way == "closed":
                driver.close()
                driver.switch_to.window(first)
                page.open()
                end = time.time() + 3
                while time.time() < end and not won_by(stored_table(page), "Ef"):
                    time.sleep(0.1)
                name = "Ef"
            else:
                page.js("window.dispatchEvent(new PageTransitionEvent('pagehide', {persisted: true}))")
                time.sleep(0.3)
                if not typing_cookies(page) and not items_beside_the_table(page):
                    faults.append("%s: nothing kept aside as it was hidden" % what)
                page.js("window.dispatchEvent(new PageTransitionEvent('pageshow', {persisted: true}))")
                type_name(page, "g")
                time.sleep(1)
                name = "Efg"
            got = stored_table(page)
            if [text.rstrip("-").rstrip(".") for _, text in won_by(got, "E")] != [name] or not holds(got, "Kova"):
                faults.append("%s: the table then holds %r" % (what, entries(got)))
            if page.js("return (localStorage.getItem(arguments[0]) || '').length", FILLER) != filled:
                faults.append("%s: the other page's item was changed" % what)
            if items_beside_the_table(page) or typing_cookies(page):
                faults.append("%s: left behind: %r, cookies %r" % (what, items_beside_the_table(page), typing_cookies(page)))
            if way != "closed":
                driver.close()
                driver.switch_to.window(first)
            page.js("localStorage.removeItem(arguments[0])", FILLER)
        # Nowhere to keep a name: local storage full, and cookies refused.
        plant(page, before)
        filled = fill_storage(page)
        driver.switch_to.new_window("tab")
        script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            Object.defineProperty(Document.prototype, 'cookie', {get: () => '', set: () => {}});"""})
        try:
            page.open()
            win_entry(page, kuvero, demos, workdir, "Ij", enter=False)
            time.sleep(0.3)
            said = page.js("return document.getElementById('status').textContent")
            if "lost" not in said:
                faults.append("nowhere to keep a name, the page says only %r as it is typed" % said)
            elif page.js("return document.getElementById('notice').hidden"):
                faults.append("nowhere to keep a name: the warning would not be seen in full screen")
            type_name(page, "k")
            time.sleep(1)
            got = stored_table(page)
            if [text.rstrip("-").rstrip(".") for _, text in won_by(got, "I")] != ["Ijk"] or not holds(got, "Kova"):
                faults.append("nowhere to keep a name, the name ended with Enter: the table holds %r" % entries(got))
        finally:
            driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", script)
            driver.close()
            driver.switch_to.window(first)
    finally:
        driver.get(page.base + "/demos/")
        page.js("localStorage.removeItem(arguments[0])", FILLER)
    check(not faults, "; ".join(faults))


# A browser that will not keep the table, as a page's first script.
TABLE_REFUSED = """
        const set = Storage.prototype.setItem;
        Storage.prototype.setItem = function (key, value) {
          if (key === 'kuvero.hi') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
          return set.call(this, key, value);
        };
"""


def case_storage_refused(page, kuvero, demos, workdir):
    """A browser that keeps nothing in local storage (full, or private
    browsing that refuses it): the entry won is not lost unsaid. The page
    says at once that the table cannot be kept, and Download table gives
    the game's table with the entry."""
    plant(page, ZERO_TABLE)
    driver = page.driver
    driver.switch_to.new_window("tab")
    script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": TABLE_REFUSED})
    try:
        page.open()
        win_entry(page, kuvero, demos, workdir, "Gg")
        page.wait(lambda: "cannot be kept" in page.js("return document.getElementById('status').textContent"),
                  "the page to say the table cannot be kept (it says %r)" %
                  page.js("return document.getElementById('status').textContent"), timeout=5)
        table = bytes(download(page, "save-table")).hex()
        check(holds(table, "Gg"), "the table downloaded lacks the entry: %r" % entries(table))
        check(stored_table(page) == ZERO_TABLE, "the refused table was stored after all")
    finally:
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", script)
        driver.close()
        driver.switch_to.window(driver.window_handles[0])


def rect_of(page, selector):
    return page.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                   "return [r.left, r.top, r.right, r.bottom];", selector)


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def case_notice_in_full_screen(page, kuvero, demos, workdir):
    """The page's word that the table cannot be kept shows in full screen
    too, over the picture, on a desktop and on a phone either way up (with
    the D-pad on): it covers neither the middle of the picture nor, out of
    full screen, the phone's controls; a swipe begun on it still plays, and
    it closes with its button."""
    plant(page, ZERO_TABLE)
    driver = page.driver
    driver.switch_to.new_window("tab")
    script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
        "source": TABLE_REFUSED + "localStorage.setItem('kuvero.dpad', 'on');"})
    faults = []
    try:
        for width, height in ((None, None), (390, 844), (844, 390)):
            where = "on a %dx%d phone" % (width, height) if width else "on a desktop"
            phone = Phone(page, width, height) if width else None
            try:
                page.open()
                win_entry(page, kuvero, demos, workdir, "Nn")
                page.wait(lambda: "cannot be kept" in page.js("return document.getElementById('status').textContent"),
                          "the page to say the table cannot be kept", timeout=5)
                if phone:
                    time.sleep(0.3)
                    for control in ("#dpad", "#keys"):
                        if overlap(rect_of(page, "#status"), rect_of(page, control)):
                            faults.append("%s the page's word covers %s" % (where, control))
                    phone.tap("#fullscreen")
                else:
                    driver.find_element(By.ID, "fullscreen").click()
                page.wait(lambda: page.js("return document.fullscreenElement !== null"), "full screen")
                time.sleep(0.5)
                name = "notice-%s.png" % ("%dx%d" % (width, height) if width else "desktop")
                driver.save_screenshot(os.path.join(workdir, name))
                if os.environ.get("KUVERO_PAGE_SCREENSHOTS"):
                    shutil.copy(os.path.join(workdir, name), os.environ["KUVERO_PAGE_SCREENSHOTS"])
                seen = page.js("""
                    const n = document.getElementById('notice') || document.getElementById('status'), r = n.getBoundingClientRect();
                    const v = document.getElementById('view').getBoundingClientRect();
                    const at = (x, y) => document.elementFromPoint(x, y);
                    return { text: n.textContent, width: r.width,
                             inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
                             top: r.width > 0 && n.contains(at(r.left + r.width / 2, r.top + r.height / 2)),
                             middle: at(v.left + v.width / 2, v.top + v.height / 2) === document.getElementById('view') };""")
                if not (seen["width"] > 0 and seen["top"] and seen["inside"] and "cannot be kept" in seen["text"]):
                    faults.append("%s in full screen the page's word is not to be seen: %r" % (where, seen))
                elif not seen["middle"]:
                    faults.append("%s in full screen the page's word covers the middle of the picture" % where)
                elif phone:
                    # A swipe begun on the word starts a game from the menu.
                    x, y = phone.centre("#notice-text")
                    phone.touch("touchStart", x, y)
                    for step in (10, 25, 40, 60):
                        phone.touch("touchMove", x, y - step)
                    phone.touch("touchEnd")
                    try:
                        phone.head_after(set())
                    except Failure:
                        faults.append("%s a swipe on the page's word did not start a game" % where)
                if seen["top"]:
                    if phone:
                        phone.tap("#notice-close")
                    else:
                        driver.find_element(By.ID, "notice-close").click()
                    left = page.js("const n = document.getElementById('notice');"
                                   "return n.getBoundingClientRect().width ? n.textContent : null")
                    if left is not None:
                        faults.append("%s the page's word does not close: %r" % (where, left))
                page.js("document.exitFullscreen()")
                page.wait(lambda: page.js("return document.fullscreenElement === null"), "the end of full screen")
            finally:
                if phone:
                    phone.close()
    finally:
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", script)
        driver.close()
        driver.switch_to.window(driver.window_handles[0])
    check(not faults, "; ".join(faults))


def case_load_table(page, kuvero, demos, workdir):
    """Load table: a file that is not 198 bytes is refused with a message;
    one that is says what it holds and asks first; the table it replaced
    comes back with one Undo."""
    mine = table_hex(["Minun"] * 9)
    plant(page, mine)
    page.open()
    short = os.path.join(workdir, "short.hi")
    with open(short, "wb") as f:
        f.write(bytes.fromhex(mine)[:100])
    page.driver.find_element(By.ID, "load-table").send_keys(short)
    page.wait(lambda: "198" in page.js("return document.getElementById('status').textContent"),
              "a message that the file is not a table")
    check(stored_table(page) == mine, "a 100-byte file replaced the table")
    check(page.js("return document.activeElement.id") == "view", "the keys did not go back to the game")

    other = table_hex(["Toinen"] + ["Muu"] * 8)
    path = os.path.join(workdir, "other.hi")
    with open(path, "wb") as f:
        f.write(bytes.fromhex(other))
    page.driver.find_element(By.ID, "load-table").send_keys(path)
    page.wait(lambda: page.js("const b = document.getElementById('table-offer'); return b && !b.hidden"),
              "the page to ask before replacing the table")
    offered = page.js("return document.getElementById('table-offer').textContent")
    check("Toinen" in offered and "900" in offered, "the question does not say what the file holds: %r" % offered)
    time.sleep(0.5)
    check(stored_table(page) == mine, "the table was replaced before the player said so")
    page.driver.find_element(By.ID, "table-keep").click()
    check(page.js("return document.getElementById('table-offer').hidden"), "the question stays after the answer")
    check(stored_table(page) == mine, "keeping the table replaced it")
    check(page.js("return document.activeElement.id") == "view", "the keys did not go back to the game")

    page.driver.find_element(By.ID, "load-table").send_keys(path)
    page.wait(lambda: page.js("const b = document.getElementById('table-offer'); return b && !b.hidden"),
              "the question, asked again")
    page.driver.find_element(By.ID, "table-replace").click()
    page.wait(lambda: stored_table(page) == other, "the loaded table (stored: %r)" % stored_table(page))
    page.wait(lambda: page.js("return window.kuvero && window.kuvero.frames > 0"), "the page to start again")
    check(stored_table(page) == other, "the loaded table was not kept")
    page.wait(lambda: page.js("const b = document.getElementById('table-undo'); return b && !b.hidden"),
              "an Undo")
    page.driver.find_element(By.ID, "table-undo").click()
    page.wait(lambda: stored_table(page) == mine, "the table back as it was (stored: %r)" % stored_table(page))
    page.wait(lambda: page.js("return window.kuvero && window.kuvero.frames > 0"), "the page to start again")
    time.sleep(0.3)
    check(stored_table(page) == mine, "the table undone did not stay")
    check(page.js("const b = document.getElementById('table-undo'); return !b || b.hidden"),
          "a second Undo is offered")


def case_again_after_demo(page, kuvero, demos, workdir):
    """Start again, after a demo has played to its end, starts the game."""
    page.open("demo=demos/esc_first.demo")
    page.wait(lambda: page.js("return window.kuvero.ended"), "the demo to end")
    page.driver.find_element(By.ID, "again").click()
    page.wait(lambda: page.js("return window.kuvero && window.kuvero.frames > 0 && !window.kuvero.ended"),
              "the page to start again")
    time.sleep(1.5)
    check(not page.js("return window.kuvero.ended"), "the demo played again and ended")
    check(not page.js("return document.getElementById('status').textContent").startswith("Playing a demo"),
          "the page plays the demo again")
    check("demo" not in page.js("return location.hash"), "the address still names the demo")


def case_game_cut_short(page, kuvero, demos, workdir):
    """The game downloaded while it is still played ends where it was at the
    download, so that a replay of it stops there."""
    page.open()
    page.keys("x")
    time.sleep(1.5)
    before = page.js("return performance.now()")
    demo = bytes(download(page, "save-game")).decode()
    lines = demo.splitlines()
    check(lines[-1].endswith(" end"), "the recording has no end: %r" % lines[-3:])
    end = int(lines[-1].split()[0])
    check(1500 <= end <= before + 100, "the end at %d, the download at %d ms" % (end, before))
    check(page.js("return document.activeElement.id") == "view", "the keys did not go back to the game")
    path = demo_with(workdir, "cut.demo", demo)
    replay = subprocess.run([kuvero, "--play", path, "--headless"], capture_output=True, text=True, timeout=60)
    check(replay.returncode == 0, "the native replay failed: " + replay.stderr)
    # Played on: the end comes with the program's. The worm runs into a wall first.
    time.sleep(4)
    page.keys(Keys.ESCAPE)
    page.wait(lambda: page.js("return window.kuvero.ended"), "the program to end on Esc")
    lines = bytes(download(page, "save-game")).decode().splitlines()
    check([l for l in lines if l.endswith(" end")] == [lines[-1]], "more than one end: %r" % lines[-4:])


def case_bad_demo(page, kuvero, demos, workdir):
    """A demo that cannot be played says why on the page."""
    path = demo_with(workdir, "bad.demo", "kuvero-demo 1\n100 kee 32\n")
    page.driver.get("about:blank")
    page.driver.get(page.base + "/index.html")
    page.wait(lambda: page.js("return window.kuvero && window.kuvero.frames > 0"), "the first frame")
    page.driver.find_element(By.ID, "load-demo").send_keys(path)
    page.wait(lambda: page.js("return location.hash") == "#demo=picked", "the picked demo")
    page.wait(lambda: "kee" in page.js("return document.body.innerText"),
              "the page to say why the demo cannot be played (it says: %r)"
              % page.js("return document.body.innerText"))
    page.driver.find_element(By.ID, "again").click()
    page.wait(lambda: page.js("return window.kuvero && window.kuvero.frames > 0 && !window.kuvero.ended"),
              "the game to start")


def case_buttons_give_keys_back(page, kuvero, demos, workdir):
    """After a button of the bar, typed keys go to the game again."""
    page.open()
    for button in ["save-table", "save-game", "mute", "mute"]:
        page.driver.find_element(By.ID, button).click()
        check(page.js("return document.activeElement.id") == "view", "the keys stay with %s" % button)


# ---- Phones: touch, the on-screen keys, the D-pad, the phone's keyboard.

# The playfield as 32x32 field cells read from the picture (two to a text
# cell of the 40-column screen): w worm, a apple, . floor, # wall, ? other.
FIELD = """
const d = document.getElementById('frame').getContext('2d').getImageData(0, 0, 720, 400).data;
const out = [];
for (let y = 0; y < 32; y++) {
  let row = '';
  for (let x = 0; x < 32; x++) {
    const px = (x + 2) * 18 + 9, py = (Math.floor(y / 2) + 3) * 16 + (y % 2) * 8 + 4;
    const i = (py * 720 + px) * 4, rgb = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
    row += rgb === 0xAA5500 ? 'w' : rgb === 0xFF5555 ? 'a' : rgb === 0x0000AA ? '.' : rgb === 0xAAAAAA ? '#' : '?';
  }
  out.push(row);
}
return out;"""


def cells(grid, kind):
    return {(x, y) for y, row in enumerate(grid) for x, c in enumerate(row) if c == kind}


class GameOver(Failure):
    """The worm ran into something before the test was done with it: on a
    machine too loaded to keep up with the worm's 75 ms steps, a test
    tries again."""


class Phone:
    """The page as a phone shows it: CDP's mobile and touch emulation, and a
    finger's touches."""

    def __init__(self, page, width, height):
        self.page, self.cdp = page, page.driver.execute_cdp_cmd
        self.width, self.height = width, height
        self.cdp("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": True})
        self.cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

    def close(self):
        self.cdp("Emulation.setTouchEmulationEnabled", {"enabled": False})
        self.cdp("Emulation.clearDeviceMetricsOverride", {})

    def touch(self, kind, x=None, y=None):
        points = [] if x is None else [{"x": x, "y": y}]
        self.cdp("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def centre(self, selector):
        r = self.page.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                         "return [r.left, r.top, r.width, r.height];", selector)
        check(r[2] > 0 and r[3] > 0, "%s is not shown" % selector)
        return r[0] + r[2] / 2, r[1] + r[3] / 2

    def tap(self, selector):
        x, y = self.centre(selector)
        self.touch("touchStart", x, y)
        self.touch("touchEnd")

    def swipe(self, way):
        """A quick swipe over the picture, 60 CSS pixels in `way`."""
        x, y = self.centre("#view")
        dx, dy = {"up": (0, -1), "down": (0, 1), "left": (-1, 0), "right": (1, 0)}[way]
        self.touch("touchStart", x, y)
        for step in (10, 25, 40, 60):
            self.touch("touchMove", x + dx * step, y + dy * step)
        self.touch("touchEnd")

    def field(self):
        return self.page.js(FIELD)

    def head_after(self, seen):
        """The worm's head: the worm's one cell not in `seen` (the worm's
        cells before), waited for; and the worm's cells now."""
        deadline = time.time() + 5
        while time.time() < deadline:
            grid = self.field()
            if seen and not cells(grid, "."):
                raise GameOver("the game ended with the worm at %r" % sorted(seen))
            worm = cells(grid, "w")
            new = worm - seen
            if len(new) == 1:
                return next(iter(new)), worm
            time.sleep(0.01)
        raise Failure("the worm's head was not to be found (the worm before: %r, now: %r; the field:\n%s)"
                      % (sorted(seen), sorted(worm), "\n".join(self.field())))

    def turned(self, head, worm, way, what):
        """The head's steps followed until one goes `way` (a loaded machine
        may show the turn a few steps late); the head and the worm then."""
        want = {"up": (0, -1), "right": (1, 0), "down": (0, 1), "left": (-1, 0)}[way]
        for _ in range(8):
            before = head
            head, worm = self.head_after(worm)
            if tuple((a > b) - (a < b) for a, b in zip(head, before)) == want:
                return head, worm
        raise Failure("after %s the head did not go %s: from %r to %r" % (what, way, before, head))

    def screenshot(self, workdir, name):
        path = os.path.join(workdir, name)
        self.page.driver.save_screenshot(path)
        if os.environ.get("KUVERO_PAGE_SCREENSHOTS"):
            shutil.copy(path, os.environ["KUVERO_PAGE_SCREENSHOTS"])


def fits_the_phone(phone):
    """The picture, the game's keys and the page's bar are all on the screen
    at once, and the page does not scroll."""
    for selector in ("#view", "#keys", "#bar"):
        r = phone.page.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                          "return [r.left, r.top, r.right, r.bottom];", selector)
        check(r[0] >= 0 and r[1] >= 0 and r[2] <= phone.width + 0.5 and r[3] <= phone.height + 0.5,
              "%s is not all on a %dx%d screen: %r" % (selector, phone.width, phone.height, r))
    scroll = phone.page.js("return [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight]")
    check(scroll[0] <= phone.width and scroll[1] <= phone.height, "the page scrolls: %r" % scroll)


def steer_on_a_phone(page, workdir, width, height):
    """A tap on Start starts a normal game; swipes and the D-pad steer it
    (the head seen moving as they say), one key each; the worm runs into a
    wall; the recording holds the keys the game read."""
    phone = Phone(page, width, height)
    try:
        page.open()
        check(page.js("return document.body.classList.contains('touch')"), "no touch controls on a touch screen")
        time.sleep(0.3)
        fits_the_phone(phone)
        phone.screenshot(workdir, "phone-%dx%d-menu.png" % (width, height))
        # The D-pad setting, both ways; on, the D-pad shows and swipes steer as well.
        for setting in ("off", "on") if page.js("return document.body.classList.contains('dpad')") else ("on",):
            phone.tap("#dpad-setting")
            check(page.js("return localStorage.getItem('kuvero.dpad')") == setting, "the D-pad setting was not kept")
        check(page.js("return document.body.classList.contains('dpad')"), "no D-pad")
        fits_the_phone(phone)
        turns = [("right", phone.swipe), ("down", phone.swipe),
                 ("left", lambda way: phone.tap("#dpad [data-way=%s]" % way))]
        for attempt in range(4):
            check(attempt < 3, "three games ended before the worm had turned three times")
            phone.tap("#keys [data-key=Enter]")
            try:
                head, worm = phone.head_after(set())
                for way, give in turns:
                    give(way)
                    head, worm = phone.turned(head, worm, way, "the " + way)
                break
            except GameOver:
                page.wait(lambda: not cells(phone.field(), "."), "the game to end")
                time.sleep(0.5)
        phone.screenshot(workdir, "phone-%dx%d-game.png" % (width, height))
        page.wait(lambda: not cells(phone.field(), "."), "the game to end at the wall")
        phone.tap("#keys [data-key=Escape]")
        page.wait(lambda: page.js("return window.kuvero.ended"), "the program to end on the Esc key")
        demo = bytes(download(page, "save-game")).decode()
        keys = [l.split(" ", 1)[1] for l in demo.splitlines() if " key " in l]
        check(keys[-5:] == ["key 13", "key 0 77", "key 0 80", "key 0 75", "key 27"], "the keys recorded: %r" % keys)
        no_errors(page)
    finally:
        phone.close()


def eat_an_apple(phone):
    """Steers a worm of one cell, going down from where the game starts it,
    onto an apple with one swipe, then leaves it to run into a wall. False
    when the swipe came too late (the apple missed)."""
    page = phone.page
    grid = phone.field()
    (hx, hy), = cells(grid, "w")
    floor = lambda x, y: grid[y][x] == "."
    for ax, ay in sorted(cells(grid, "a"), key=lambda a: a[1]):
        if ay < hy + 3 or ax == hx:
            continue
        step = 1 if ax > hx else -1
        if all(floor(hx, y) for y in range(hy + 1, ay + 1)) and all(floor(x, ay) for x in range(hx + step, ax, step)):
            break
    else:
        return False
    # The head's column watched in the page itself, to swipe the moment the
    # head is on the apple's row (the worm steps every 75 ms): the finger is
    # down already, and moves at once.
    x, y = phone.centre("#view")
    phone.touch("touchStart", x, y)
    page.driver.execute_async_script("""
        const [x, y, done] = arguments;
        const context = document.getElementById('frame').getContext('2d');
        const px = (x + 2) * 18 + 9, py = (Math.floor(y / 2) + 3) * 16 + (y % 2) * 8 + 4;
        const look = () => {
          const d = context.getImageData(px, py, 1, 1).data;
          if (d[0] === 0xAA && d[1] === 0x55 && d[2] === 0) done(); else setTimeout(look, 1);
        };
        look();""", hx, ay)
    phone.touch("touchMove", x + (60 if ax > hx else -60), y)
    phone.touch("touchEnd")
    return True


def reach_the_name_prompt(phone):
    """Games started with the Start key until one eats an apple (a table of
    zero scores planted) and the game asks for a name."""
    page = phone.page
    for attempt in range(6):
        check(attempt < 5, "no apple eaten in five games")
        phone.tap("#keys [data-key=Enter]")
        phone.head_after(set())
        if eat_an_apple(phone):
            page.wait(lambda: page.js("return window.kuvero.typing === true") or
                      not cells(phone.field(), "."), "the name prompt or the end of the game")
            if page.js("return window.kuvero.typing === true"):
                return
        page.wait(lambda: not cells(phone.field(), "."), "the end of the game")
        time.sleep(0.5)


def case_phone_name(page, kuvero, demos, workdir):
    """A score that makes the table: while the game waits for the name the
    phone's keyboard types it (through the page's text field, which has the
    focus), Backspace and Enter included, a character the table cannot keep
    dropped; the name is in the table kept in local storage."""
    page.driver.get("about:blank")
    page.driver.get(page.base + "/demos/")
    page.js("localStorage.setItem('kuvero.hi', arguments[0])", ("0000" + "2e" * 20) * 9)
    page.errors()  # that page's own (it has no icon)
    phone = Phone(page, 390, 844)
    try:
        page.open()
        reach_the_name_prompt(phone)
        check(page.js("return document.activeElement.id") == "name-input", "the text field does not have the focus")
        check(page.js("return document.body.classList.contains('typing')"), "the page does not show the name field")
        phone.screenshot(workdir, "phone-390x844-name.png")
        cdp = page.driver.execute_cdp_cmd
        cdp("Input.insertText", {"text": "M\u00e4t\u00f6x\u20ac"})
        for key, code in (("Backspace", 8), ("Enter", 13)):
            cdp("Input.dispatchKeyEvent", {"type": "rawKeyDown", "key": key, "code": key, "windowsVirtualKeyCode": code,
                                           **({"text": "\r"} if key == "Enter" else {})})
            cdp("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": key, "windowsVirtualKeyCode": code})
        page.wait(lambda: page.js("return window.kuvero.typing") is False, "the end of the name")
        check(page.js("return document.activeElement.id") != "name-input", "the text field keeps the focus")
        check(not page.js("return document.body.classList.contains('typing')"), "the name field is still shown")
        phone.tap("#keys [data-key=Escape]")
        page.wait(lambda: page.js("return window.kuvero.ended"), "the program to end on the Esc key")
        table = bytes.fromhex(page.js("return localStorage.getItem('kuvero.hi')"))
        check(table[:22] == b"\x00\x01" + "M\u00e4t\u00f6".encode("cp437") + b"." * 16,
              "the table's first entry: %r" % table[:22])
    finally:
        phone.close()
        page.driver.get(page.base + "/demos/")
        page.js("localStorage.removeItem('kuvero.hi')")
        page.errors()


def case_phone_portrait(page, kuvero, demos, workdir):
    steer_on_a_phone(page, workdir, 390, 844)


def case_phone_landscape(page, kuvero, demos, workdir):
    steer_on_a_phone(page, workdir, 844, 390)


def on_top(page, selector):
    """Whether the control is all on the screen and what a finger at its
    middle touches (nothing over it: not the full-screen picture either)."""
    return page.js("""
        const e = document.querySelector(arguments[0]), r = e.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
               r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5 &&
               e.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));""", selector)


def case_phone_full_screen(page, kuvero, demos, workdir):
    """Full screen on a phone, either way up, takes the touch controls with
    the picture: the keys and the D-pad are on the screen and play (Start
    starts a normal game, the D-pad steers it), and at the name prompt the
    name field is there and types the name into the table."""
    plant(page, ZERO_TABLE)
    page.js("localStorage.setItem('kuvero.dpad', 'on')")
    page.errors()  # that page's own (it has no icon)
    driver = page.driver
    try:
        for width, height in ((390, 844), (844, 390)):
            where = "in full screen on a %dx%d phone" % (width, height)
            phone = Phone(page, width, height)
            try:
                page.open()
                phone.tap("#fullscreen")
                page.wait(lambda: page.js("return document.fullscreenElement !== null"), "full screen")
                time.sleep(0.5)
                phone.screenshot(workdir, "full-screen-%dx%d-menu.png" % (width, height))
                view = rect_of(page, "#view")
                check(view[2] - view[0] >= width * 0.55 and view[3] <= height + 0.5,
                      "%s the picture is %r" % (where, view))
                for control in ("#view", "#dpad", "#keys [data-key=Enter]", "#keys [data-key=Escape]",
                                "#keys [data-key='0']", "#keys [data-key='+']", "#keys [data-key='-']"):
                    check(on_top(page, control), "%s %s is not to be seen or touched" % (where, control))
                for attempt in range(4):
                    check(attempt < 3, "%s three games ended before the D-pad had turned the worm" % where)
                    phone.tap("#keys [data-key=Enter]")
                    try:
                        head, worm = phone.head_after(set())
                        for way in ("right", "down", "left"):
                            phone.tap("#dpad [data-way=%s]" % way)
                            head, worm = phone.turned(head, worm, way, "the D-pad's " + way)
                        break
                    except GameOver:
                        page.wait(lambda: not cells(phone.field(), "."), "the game to end")
                        time.sleep(0.5)
                page.wait(lambda: not cells(phone.field(), "."), "the game to end at the wall")
                time.sleep(1)
                if not page.js("return window.kuvero.typing === true"):  # unless that game ate an apple
                    reach_the_name_prompt(phone)
                time.sleep(0.3)
                phone.screenshot(workdir, "full-screen-%dx%d-name.png" % (width, height))
                check(page.js("return document.fullscreenElement !== null"), "%s full screen ended" % where)
                check(on_top(page, "#name-form"), "%s the name field is not to be seen or touched" % where)
                phone.tap("#name-form")
                check(page.js("return document.activeElement.id") == "name-input",
                      "%s a tap on the name field does not give it the keys" % where)
                name = "Fs%d" % width
                cdp = driver.execute_cdp_cmd
                cdp("Input.insertText", {"text": name})
                cdp("Input.dispatchKeyEvent", {"type": "rawKeyDown", "key": "Enter", "code": "Enter",
                                               "windowsVirtualKeyCode": 13, "text": "\r"})
                cdp("Input.dispatchKeyEvent", {"type": "keyUp", "key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13})
                page.wait(lambda: page.js("return window.kuvero.typing") is False, "the end of the name")
                page.wait(lambda: holds(stored_table(page), name), "%r in the table" % name, timeout=5)
                page.js("document.exitFullscreen()")
                page.wait(lambda: page.js("return document.fullscreenElement === null"), "the end of full screen")
                errors = page.errors()
                check(errors == [], "%s console errors: %r" % (where, errors))
            finally:
                phone.close()
    finally:
        page.driver.get(page.base + "/demos/")
        page.js("localStorage.removeItem('kuvero.hi'); localStorage.removeItem('kuvero.dpad')")
        page.errors()


# ---- Gamepads, through a navigator.getGamepads of the test's own,
# installed before the page's script.

PADS = """
window.animationFrames = 0;
const askFrame = window.requestAnimationFrame;
window.requestAnimationFrame = (f) => { window.animationFrames++; return askFrame(f); };
window.testPads = [];
navigator.getGamepads = () => window.testPads.slice();
window.testPad = (index) => {
  const pad = { index, id: 'Test pad', connected: true, mapping: 'standard', timestamp: 0,
                buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
                axes: [0, 0, 0, 0] };
  window.testPads[index] = pad;
  const e = new Event('gamepadconnected');
  e.gamepad = pad;
  window.dispatchEvent(e);
  return pad;
};
window.unplugTestPad = (index) => {
  const pad = window.testPads[index];
  window.testPads[index] = null;
  const e = new Event('gamepaddisconnected');
  e.gamepad = pad;
  window.dispatchEvent(e);
};
"""


def case_gamepad(page, kuvero, demos, workdir):
    """A gamepad plugged in while the menu shows: A starts a normal game,
    the D-pad and the stick steer it (one key a press, none while held),
    the pad pulled out and plugged in again goes on, and Back quits at the
    menu; the game read the keys a keyboard would give. The pads are read
    without asking the browser for animation frames, each of which would
    cost a frame of the page."""
    script = page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PADS})["identifier"]
    phone = Phone.__new__(Phone)  # the field and the head, without a phone's screen
    phone.page = page
    try:
        page.open()
        time.sleep(0.3)
        page.js("window.testPad(0)")

        def button(i, down):
            page.js("window.testPads[0].buttons[arguments[0]].pressed = arguments[1];"
                    "window.testPads[0].buttons[arguments[0]].value = arguments[1] ? 1 : 0;", i, down)

        def stick(x, y):
            page.js("window.testPads[0].axes[0] = arguments[0]; window.testPads[0].axes[1] = arguments[1];", x, y)

        for attempt in range(4):
            check(attempt < 3, "three games ended before the worm had turned twice")
            try:
                button(0, True)  # A
                head, worm = phone.head_after(set())
                button(0, False)
                button(15, True)  # the D-pad's right, held for a while
                head, worm = phone.turned(head, worm, "right", "the D-pad's right")
                time.sleep(0.3)
                button(15, False)
                page.js("window.unplugTestPad(0)")
                time.sleep(0.1)
                page.js("window.testPad(0)")
                stick(0.1, 0.95)  # down, and a little right
                head, worm = phone.turned(head, worm, "down", "the stick down")
                time.sleep(0.3)
                stick(0, 0)
                break
            except GameOver:
                button(15, False)
                stick(0, 0)
                page.wait(lambda: not cells(phone.field(), "."), "the game to end")
                time.sleep(0.5)
        page.wait(lambda: not cells(phone.field(), "."), "the game to end at the wall")
        button(8, True)  # Back
        page.wait(lambda: page.js("return window.kuvero.ended"), "the program to end on Back")
        demo = bytes(download(page, "save-game")).decode()
        keys = [l.split(" ", 1)[1] for l in demo.splitlines() if " key " in l]
        check(keys[-4:] == ["key 13", "key 0 77", "key 0 80", "key 27"], "the keys recorded: %r" % keys)
        check(page.js("return window.animationFrames") == 0, "the pads were read on animation frames")
    finally:
        page.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script})


def start_hall(kuvero, database):
    """The hall of fame's server beside `kuvero` on a port of its own on
    127.0.0.1, with an SQLite database and no rate limit; and its address."""
    hall_binary = os.path.join(os.path.dirname(kuvero), "kuvero-hall")
    check(os.path.exists(hall_binary), "no kuvero-hall beside " + kuvero)
    hall = subprocess.Popen([hall_binary, "--listen", "127.0.0.1:0", "--database", "sqlite:" + database,
                             "--rate", "0"], stdout=subprocess.PIPE, text=True)
    return hall, "http://127.0.0.1:%s" % hall.stdout.readline().strip().rsplit(":", 1)[1]


def case_hall_of_fame(page, kuvero, demos, workdir):
    """With a hall of fame in its address, the page offers to send a game
    that put its name into the table, sends it when asked, and shows it in
    its panel, names as text; "Watch" plays the hall's copy of the game."""
    hall, url = start_hall(kuvero, os.path.join(workdir, "hall.db"))
    try:
        # A game already there, whose name is markup.
        with open(os.path.join(demos, "tactics2_name.demo")) as f:
            demo = f.read()
        at, end = demo.index("5000 key 65"), demo.index("6000 key 27")
        markup = demo[:at] + "".join("%d key %d\n" % (5000 + i, ord(c)) for i, c in enumerate("<b>x")) + \
            "5004 key 13\n" + demo[end:]
        request = urllib.request.Request(url + "/api/games", data=markup.encode(), method="POST")
        check(urllib.request.urlopen(request).status == 201, "the hall did not take the markup name")

        # No hall, no buttons.
        page.open()
        page.errors()  # what earlier cases left in the log
        check(page.js("return document.getElementById('hall-open').hidden"), "a hall button with no hall")
        page.open("demo=demos/tactics2_name.demo&hall=" + urllib.parse.quote(url, safe=""))
        check(page.js("return document.getElementById('hall-send').hidden"), "the send button before any game")
        page.wait(lambda: page.js("return window.kuveroHall.entries") == 1, "the game's name in the table", timeout=30)
        page.wait(lambda: page.js("return window.kuvero.ended"), "the demo to end", timeout=30)
        page.js("document.getElementById('hall-send').click()")
        page.wait(lambda: page.js("return window.kuveroHall.answer !== null"), "the hall's answer")
        answer = page.js("return window.kuveroHall.answer")
        check(answer["status"] == 201, "the hall answered %r" % answer)
        game = answer["body"]["games"][0]
        check((game["mode"], game["score"], game["name"]) == ("tactics2", 1, "Ac"), "sent: %r" % game)
        page.wait(lambda: page.js("return window.kuveroHall.shown === true"), "the panel's lists")
        rows = page.js("""return Array.from(document.querySelectorAll('#hall-lists li'),
                              li => [li.dataset.id, li.querySelector('.hall-name').textContent])""")
        check([str(game["id"]), "Ac"] in rows, "the sent game is not in the panel: %r" % rows)
        check(["1", "<b>x"] in rows, "the markup name is not shown as text: %r" % rows)
        check(page.js("return document.querySelector('#hall-lists b') === null"), "a name became markup")
        check("In the hall of fame" in page.js("return document.getElementById('hall-note').textContent"),
              "the page does not say the game is in")
        # Watch: the page plays the hall's copy.
        page.js("document.querySelector('#hall-lists li[data-id=\"%d\"] button').click()" % game["id"])
        page.wait(lambda: "api%2Fgames" in page.js("return location.hash") and
                  page.js("return window.kuvero && window.kuvero.frames > 0"), "the hall's demo to play")
        check(page.js("return document.getElementById('status').textContent").startswith("Playing a demo"),
              "the hall's demo does not play: %s" % page.js("return document.getElementById('status').textContent"))
        errors = page.errors()
        check(errors == [], "console errors: %r" % errors)
        # The hall the address named is kept for a visit that names none.
        page.open()
        check(page.js("return window.kuveroHall.url") == url, "the hall was not kept: %r" % page.js("return window.kuveroHall.url"))
        check(not page.js("return document.getElementById('hall-open').hidden"), "no hall button with the kept hall")
        page.js("localStorage.removeItem('kuvero.hall')")
    finally:
        hall.terminate()
        hall.wait()


def case_name_cut_short_or_halted(page, kuvero, demos, workdir):
    """The game downloaded while a name is typed is cut short there: the
    game goes on, the name may still change, so the hall it is sent to
    finds no name put into the table. A recording of a run halted while a
    name was typed, played here, ends as that run did: the name is in the
    table as typed so far, and the page offers to send the game, which the
    hall lists with that name."""
    hall, url = start_hall(kuvero, os.path.join(workdir, "cut-hall.db"))
    try:
        quoted = urllib.parse.quote(url, safe="")
        plant(page, ZERO_TABLE)
        page.open("hall=" + quoted)
        win_entry(page, kuvero, demos, workdir, "Ab", enter=False)
        time.sleep(0.3)
        demo = bytes(download(page, "save-game")).decode()
        lines = demo.splitlines()
        check(lines[-1].endswith(" end") and not [l for l in lines if l.endswith(" halt")],
              "the game downloaded at the name does not end there: %r" % lines[-3:])
        request = urllib.request.Request(url + "/api/games", data=demo.encode(), method="POST")
        try:
            status = urllib.request.urlopen(request).status
        except urllib.error.HTTPError as refused:
            status = refused.code
        check(status == 422, "the hall answered %d to the game cut short at the name" % status)
        check(page.js("return window.kuveroHall.entries") == 0, "the page offers to send a name not entered")

        page.open("demo=demos/tactics2_halted.demo&hall=" + quoted)
        page.wait(lambda: page.js("return window.kuvero.ended"), "the demo to end", timeout=30)
        check(page.js("return window.kuveroHall.entries") == 1, "the halted game's name is not in the table")
        page.js("document.getElementById('hall-send').click()")
        page.wait(lambda: page.js("return window.kuveroHall.answer !== null"), "the hall's answer")
        answer = page.js("return window.kuveroHall.answer")
        check(answer["status"] == 201, "the hall answered %r" % answer)
        game = answer["body"]["games"][0]
        check((game["mode"], game["score"], game["name"]) == ("tactics2", 1, "Ab"), "sent: %r" % game)
        page.js("localStorage.removeItem('kuvero.hall')")
    finally:
        hall.terminate()
        hall.wait()


# ---- An installable page that plays offline.

def wait_for_offline_copy(page):
    """The service worker has kept the site: it is active, with its cache."""
    page.driver.set_script_timeout(30)
    state = page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        navigator.serviceWorker.ready.then(async (r) => {
          const worker = r.active;
          if (worker.state !== 'activated')
            await new Promise((ok) => worker.addEventListener('statechange', () => worker.state === 'activated' && ok()));
          done([worker.state, await caches.keys()]);
        }).catch((e) => done(['error ' + e]));""")
    check(state[0] == "activated" and len(state[1]) == 1, "the service worker: %r" % state)
    return state[1][0]


def case_first_visit(page, kuvero, demos, workdir):
    """A first visit (no table kept) says in English how to start, until the
    first key; a later visit does not."""
    page.driver.get(page.base + "/demos/")
    page.js("localStorage.clear()")
    page.errors()
    page.open()
    welcome = page.js("const w = document.getElementById('welcome'); return w.hidden ? null : w.textContent")
    check(welcome and "Press any key" in welcome and "How to play" in welcome, "the first visit's words: %r" % welcome)
    check(page.js("return document.getElementById('help').getAttribute('href')") == "help.html", "no help")
    page.keys("x")
    check(page.js("return document.getElementById('welcome').hidden"), "the words stay after the first key")
    page.open()
    check(page.js("return document.getElementById('welcome').hidden"), "the words come on a later visit")
    help_page = page.js("return fetch('help.html').then((r) => r.text())")
    for words in ("How to play", "Normal game: press any key", "swipe", "Gamepad", "local storage"):
        check(words in help_page, "the help does not tell %r" % words)


def case_installable(page, kuvero, demos, workdir):
    """Chromium finds the page installable: a manifest with its icons and a
    service worker."""
    page.open()
    wait_for_offline_copy(page)
    page.open()
    errors = page.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"]
    check(errors == [], "installability errors: %r" % errors)
    manifest = page.js("return fetch('kuvero.webmanifest').then((r) => r.json())")
    check(manifest["display"] in ("fullscreen", "standalone") and manifest["short_name"], "the manifest: %r" % manifest)
    for icon in manifest["icons"]:
        if icon["type"] != "image/png":
            continue
        size = page.js("""return new Promise((ok) => { const i = new Image(); i.onload = () => ok([i.naturalWidth, i.naturalHeight]);
                                                        i.onerror = () => ok(null); i.src = arguments[0]; });""", icon["src"])
        check(size and "%dx%d" % tuple(size) == icon["sizes"], "the icon %s is %r" % (icon["src"], size))
    no_errors(page)


def case_offline(page, kuvero, demos, workdir):
    """Loaded once, the page plays with the network cut: reloaded offline, it
    draws the menu and a game starts."""
    page.open()
    wait_for_offline_copy(page)
    cdp = page.driver.execute_cdp_cmd
    cdp("Network.enable", {})
    cdp("Network.emulateNetworkConditions", {"offline": True, "latency": 0, "downloadThroughput": -1,
                                             "uploadThroughput": -1})
    try:
        page.open()
        check(page.js("return navigator.onLine") is False, "the network is not cut")
        check(page.js("return navigator.serviceWorker.controller !== null"), "the page is not the service worker's")
        time.sleep(0.3)
        frame = page.frame()
        check(frame.count(b"\xaa\xaa\xaa\xff") > 2000, "no menu drawn offline")
        page.keys("x")
        page.wait(lambda: page.frame().count(b"\x00\x00\xaa\xff") > 50000, "a game to start offline")
        no_errors(page)
    finally:
        cdp("Network.emulateNetworkConditions", {"offline": False, "latency": 0, "downloadThroughput": -1,
                                                 "uploadThroughput": -1})


class Slow(Quiet):
    """Serves the program's JavaScript and WebAssembly late, as a slow
    network would."""
    delays = {"/kuvero.js": 0.5, "/kuvero.wasm": 1.5}

    def do_GET(self):
        time.sleep(self.delays.get(urllib.parse.urlsplit(self.path).path, 0))
        super().do_GET()


REGISTRATION = """
window.serviceWorkerRegisteredAt = null;
if (navigator.serviceWorker) {
  const register = navigator.serviceWorker.register.bind(navigator.serviceWorker);
  navigator.serviceWorker.register = (...args) => {
    if (window.serviceWorkerRegisteredAt === null) window.serviceWorkerRegisteredAt = performance.now();
    return register(...args);
  };
}
window.gamepadsListenedToAt = null;
const listen = window.addEventListener.bind(window);
window.addEventListener = (kind, ...rest) => {
  if (kind.startsWith('gamepad') && window.gamepadsListenedToAt === null) window.gamepadsListenedToAt = performance.now();
  return listen(kind, ...rest);
};
"""


def case_first_picture_first(page, kuvero, demos, workdir):
    """On a slow network the program is fetched from the start of the page,
    not once the page's scripts have come; the service worker, which
    fetches the whole site again, is registered, and the gamepads listened
    to, only once the first picture is on the canvas."""
    server = Server(("127.0.0.1", 0), functools.partial(Slow, directory=page.site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    slow = Page(page.driver, "http://127.0.0.1:%d" % server.server_address[1])
    cdp = page.driver.execute_cdp_cmd
    script = cdp("Page.addScriptToEvaluateOnNewDocument", {"source": REGISTRATION})["identifier"]
    try:
        slow.open()
        times = slow.js("""
            const at = (name) => performance.getEntriesByType('resource').find((e) => e.name.endsWith('/' + name));
            return [at('kuvero.wasm').startTime, at('kuvero.js').responseEnd];""")
        check(times[0] < times[1] - 300, "the program was fetched at %.0f ms, its script in at %.0f ms" % tuple(times))
        first = slow.js("return window.kuvero.firstFrameMs")
        slow.wait(lambda: slow.js("return window.serviceWorkerRegisteredAt") is not None, "the service worker's registration")
        registered = slow.js("return window.serviceWorkerRegisteredAt")
        check(registered > first, "the service worker was registered at %.0f ms, the first picture shown at %.0f ms"
              % (registered, first))
        slow.wait(lambda: slow.js("return window.gamepadsListenedToAt") is not None, "a listener for the gamepads")
        listened = slow.js("return window.gamepadsListenedToAt")
        check(listened > first, "the gamepads were listened to at %.0f ms, the first picture shown at %.0f ms"
              % (listened, first))
        no_errors(slow)
    finally:
        cdp("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script})
        page.driver.set_script_timeout(30)
        page.driver.execute_async_script("""
            const done = arguments[0];
            navigator.serviceWorker.getRegistrations().then((all) => Promise.all(all.map((r) => r.unregister())))
              .then(() => caches.keys()).then((names) => Promise.all(names.map((n) => caches.delete(n)))).then(done, done);""")
        page.driver.get("about:blank")
        server.shutdown()


def case_new_build(page, kuvero, demos, workdir):
    """A new build served where an old one was kept replaces all of it: once
    the old build's pages are gone, every file the page gets is the new
    build's, and the old copy is dropped."""
    site = os.path.join(workdir, "site-copy")
    shutil.copytree(page.site, site)
    server = serve(site)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    try:
        page.driver.get(base + "/index.html")
        old_cache = wait_for_offline_copy(page)
        # The new build: two files changed, and its service worker made again.
        for name, old, new in (("index.html", "</body>", "<!-- a new build --></body>"),
                               ("kuvero-page.js", "'use strict';", "'use strict'; // a new build")):
            path = os.path.join(site, name)
            text = open(path).read()
            check(old in text, "no %r in %s" % (old, name))
            with open(path, "w") as f:
                f.write(text.replace(old, new, 1))
        files = [l.split("'")[1] for l in open(os.path.join(site, "service-worker.js")) if l.startswith("  '")]
        subprocess.run(["cmake", "-DSITE=" + site, "-DFILES=" + ";".join(files),
                        "-DTEMPLATE=" + os.path.join(page.source, "web", "service-worker.js.in"),
                        "-P", os.path.join(page.source, "web", "service-worker.cmake")], check=True)
        page.driver.get(base + "/index.html")  # the old build still, which finds the new one and keeps it
        waiting = page.driver.execute_async_script("""
            const done = arguments[0];
            navigator.serviceWorker.getRegistration().then(async (r) => {
              for (let i = 0; i < 100 && !r.waiting; i++) {
                if (!r.installing) await r.update().catch(() => null);
                await new Promise((ok) => setTimeout(ok, 200));
              }
              done(r.waiting ? r.waiting.state : null);
            });""")
        check(waiting == "installed", "the new build was not kept (%r)" % waiting)
        check("a new build" not in page.js("return document.documentElement.innerHTML"),
              "the old build's page changed under it")
        deadline = time.time() + 30
        while True:
            page.driver.get("about:blank")  # no page of the old build left
            page.driver.get(base + "/index.html")
            if "a new build" in page.js("return document.documentElement.innerHTML"):
                break
            check(time.time() < deadline, "the new build never took over")
            time.sleep(0.5)
        new_cache = wait_for_offline_copy(page)
        check(new_cache != old_cache, "the new build kept the old one's cache")
        page.driver.set_script_timeout(30)
        wrong = page.driver.execute_async_script("""
            const [files, done] = arguments;
            (async () => {
              const wrong = [];
              for (const [name, digest] of Object.entries(files)) {
                const body = await (await fetch(name)).arrayBuffer();
                const got = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', body)),
                                       (b) => b.toString(16).padStart(2, '0')).join('');
                if (got !== digest) wrong.push(name);
              }
              done(wrong);
            })();""", {l.split("'")[1]: l.split("'")[3] for l in open(os.path.join(site, "service-worker.js"))
                       if l.startswith("  '")})
        check(wrong == [], "files not of the new build: %r" % wrong)
        page.wait(lambda: page.js("return window.kuvero && window.kuvero.frames > 0"), "the new build's first frame")
    finally:
        page.driver.get("about:blank")
        server.shutdown()


CASES = {name[len("case_"):]: fn for name, fn in list(globals().items()) if name.startswith("case_")}


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    site, kuvero, demos = (os.path.abspath(a) for a in sys.argv[1:4])
    wanted = sys.argv[4:] or list(CASES)
    if webdriver is None or not shutil.which("chromium") or not shutil.which("chromedriver"):
        print("SKIPPED: chromium, chromium-driver or python3-selenium is not installed")
        return SKIP
    root = tempfile.mkdtemp(prefix="kuvero-site-")
    workdir = tempfile.mkdtemp(prefix="kuvero-web-")
    for name in os.listdir(site):
        os.symlink(os.path.join(site, name), os.path.join(root, name))
    os.symlink(demos, os.path.join(root, "demos"))
    server = serve(root)
    driver = browser(workdir)
    page = Page(driver, "http://127.0.0.1:%d" % server.server_address[1])
    page.site, page.source = site, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    failed = 0
    try:
        for name in wanted:
            try:
                page.driver.get_log("browser")  # a case answers only for what its own pages say
                CASES[name](page, kuvero, demos, workdir)
                print("passed: " + name)
            except Failure as failure:
                failed += 1
                print("FAILED: %s: %s" % (name, failure))
            except Exception:
                failed += 1
                print("FAILED: %s:\n%s" % (name, traceback.format_exc()))
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
