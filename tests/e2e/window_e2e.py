#!/usr/bin/env python3
"""The game in a real window on a virtual X display (Xvfb), played as a
person would: keys go in as X key events (xdotool), the picture comes out
as a screenshot of the window (ImageMagick's import), the close button is
the window manager's close message.

Usage: window_e2e.py KUVERO CASE
Each case runs in its own temporary directory on its own display, which is
always ended. Exits 77 (skipped) when Xvfb is missing, and fails when the
other tools (xdotool, import, openbox) are missing, since the checks need them.
"""
import atexit
import ctypes
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import halted_run

SKIP = 77
TIMEOUT = 30.0

# The playfield's colours: the floor's blue and the worm's brown.
FLOOR = (0x00, 0x00, 0xAA)
WORM = (0xAA, 0x55, 0x00)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


_config_home = []


def tests_config_home():
    """One XDG_CONFIG_HOME for the windows of this run of the tests, gone
    when it ends (a game may still write to it after its display has)."""
    if not _config_home:
        _config_home.append(tempfile.mkdtemp(prefix="kuvero-window-config-"))
        atexit.register(shutil.rmtree, _config_home[0], True)
    return _config_home[0]


class Display:
    """One Xvfb server of 1024x768 pixels (unless `size` says otherwise):
    three quarters of it hold the picture at exactly its own size (720x400,
    or 720x540 at 4:3)."""

    def __init__(self, size=(1024, 768)):
        # Servers that pick a free display number themselves (-displayfd)
        # race each other when many start at once, and a display can end up
        # without its socket; a number picked at random, tried again when it
        # is taken, does not. The server tells on a pipe when it is ready.
        self.server = None
        for _ in range(20):
            number = str(random.randrange(100, 30000))
            read_end, write_end = os.pipe()
            self.server = subprocess.Popen(["Xvfb", ":" + number, "-displayfd", str(write_end), "-screen", "0",
                                            "%dx%dx24" % size, "-nolisten", "tcp"], pass_fds=(write_end,),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as told:
                ready = told.readline().strip()
            if ready == number:
                break
            self.stop()
        else:
            raise Failure("no display could be started (Xvfb ended at once, 20 times)")
        self.name = ":" + number
        self.size = size
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        # What the window keeps between runs stays with these tests, not in
        # the home of whoever runs them.
        self.env["XDG_CONFIG_HOME"] = tests_config_home()

    def stop(self):
        if self.server and self.server.poll() is None:
            self.server.terminate()
            self.server.wait()

    def run(self, *args):
        result = subprocess.run(list(args), env=self.env, capture_output=True, timeout=TIMEOUT)
        if result.returncode != 0:
            raise Failure("%s: %s" % (" ".join(args), result.stderr.decode(errors="replace").strip()))
        return result.stdout


class Game:
    """The game in a window of its own, in its own directory."""

    def __init__(self, display, kuvero, workdir, *args, asked=True, mute=True, env=None, preexec_fn=None, pad=False,
                 title="Kuvero"):
        """`title` is the window's as it opens."""
        self.display = display
        # As xdotool's regular expressions (POSIX extended) match it.
        self.title_pattern = "^" + "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in title) + "$"
        command = [kuvero, *(["--window"] if asked else []), *(["--mute"] if mute else []), *args]
        for attempt in (1, 2):
            # No terminal: standard input and output are not one.
            self.proc = subprocess.Popen(command, cwd=workdir, env=env or display.env,
                                         stdin=subprocess.PIPE if pad else subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
            self.window = self.wait_for_window()
            if self.window is not None:
                return
            running = self.proc.poll() is None
            unseen = subprocess.run(["xdotool", "search", "--name", self.title_pattern], env=display.env,
                                    capture_output=True, text=True).stdout.split()
            self.end()
            err = self.proc.stderr.read().decode(errors="replace")
            # A virtual display that failed to answer the game's connection
            # (the game says so, and ends) gets one more try: with many
            # displays started at once, now and then one does.
            if attempt == 1 and not running and self.proc.returncode == 2 and "no display answered" in err:
                time.sleep(0.5)
                continue
            raise Failure("no window named %r came (the game %s; windows of that name, shown or not: %s): %s" %
                          (title, "was still running" if running else "had ended with status %d" % self.proc.returncode,
                           unseen or "none", err))

    def wait_for_window(self):
        """The window that is shown, and still the same a moment later: a
        window made and replaced while the game opens (slow under the
        sanitizers) is not it."""
        deadline = time.monotonic() + TIMEOUT
        seen = None
        while time.monotonic() < deadline and self.proc.poll() is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", self.title_pattern],
                                   env=self.display.env, capture_output=True, text=True).stdout.split()
            if found and found[0] == seen:
                return seen
            seen = found[0] if found else None
            time.sleep(0.2)
        return None

    def stderr(self):
        if self.proc.poll() is None:
            return ""
        return self.proc.stderr.read().decode(errors="replace")

    def key(self, *names):
        """Presses and lets go of each key. A key that ends the game closes
        the window before it is let go of: that letting go finds no window."""
        for name in names:
            for action in ("keydown", "keyup"):
                try:
                    self.display.run("xdotool", action, "--window", self.window, name)
                except Failure as failure:
                    status = self.proc.poll()
                    if action == "keyup":
                        try:
                            status = self.proc.wait(timeout=TIMEOUT)  # the game may still be ending
                            break
                        except subprocess.TimeoutExpired:
                            pass
                    raise Failure("%s (the game %s)%s" % (failure, "was still running" if status is None else
                                                           "had ended with status %d" % status, self.stderr()))

    def pad(self, *commands):
        """Commands to the virtual game controller of kuvero_virtual_pad,
        each answered before the next."""
        for command in commands:
            self.proc.stdin.write((command + "\n").encode())
            self.proc.stdin.flush()
            answer = self.proc.stderr.readline().decode(errors="replace").strip()
            check(answer == "ok", "the pad's %r: %s" % (command, answer or "no answer (the game ended?)"))

    def tap(self, button):
        """A press of BUTTON, held a moment, as a player's thumb."""
        self.pad("press " + button)
        time.sleep(0.08)
        self.pad("release " + button)

    def size(self):
        out = self.display.run("xdotool", "getwindowgeometry", self.window).decode()
        w, h = out.split("Geometry:")[1].split()[0].split("x")
        return int(w), int(h)

    def picture(self):
        """The window's pixels: width, height and R,G,B bytes."""
        for _ in range(20):
            w, h = self.size()
            data = self.display.run("import", "-window", self.window, "-depth", "8", "rgb:-")
            if len(data) == w * h * 3:
                return w, h, data
            time.sleep(0.1)  # the window's size changed in between
        raise Failure("the screenshot is %d bytes, not %dx%d pixels" % (len(data), w, h))

    def wait_for_picture(self, predicate, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            w, h, data = self.picture()
            if predicate(w, h, data):
                return w, h, data
            time.sleep(0.1)
        raise Failure("timed out waiting for %s" % what)

    def title(self):
        return self.display.run("xdotool", "getwindowname", self.window).decode().strip()

    def wait_for_title(self, want, what):
        deadline = time.monotonic() + TIMEOUT
        while self.title() != want:
            check(self.proc.poll() is None, "%s: the game ended, the title %r" % (what, self.title()))
            check(time.monotonic() < deadline, "%s: the title is %r, not %r" % (what, self.title(), want))
            time.sleep(0.1)

    def framed(self):
        """Where the window stands on the screen, as x, y, width, height:
        the window itself, and with the window manager's frame around it."""
        out = self.display.run("xwininfo", "-id", self.window).decode()
        field = lambda name: int(out.split(name + ":")[1].split()[0])
        inside = (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))
        left, right, top, bottom = (window_property(self.display.name, self.window, "_NET_FRAME_EXTENTS") or
                                    [0, 0, 0, 0])
        return inside, (inside[0] - left, inside[1] - top, inside[2] + left + right, inside[3] + top + bottom)

    def settled(self):
        """framed(), once the window manager has framed and placed the window."""
        return settled(self.framed, 0.5, "the window's place")

    def close_button(self):
        """What a window manager sends when the close button is pressed."""
        close_window(self.display.name, int(self.window))

    def exit_status(self):
        try:
            return self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("the game did not end")

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def settled(look, seconds, what):
    """What `look()` gives once it has given the same for `seconds`."""
    last, since = None, time.monotonic()
    deadline = since + TIMEOUT
    while time.monotonic() < deadline:
        now = look()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= seconds:
            return now
        time.sleep(0.1)
    raise Failure("%s did not settle (last %s)" % (what, last))


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def xlib():
    """Xlib, its calls that open and close a display and name an atom typed."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


def close_window(display_name, window):
    """Sends the window WM_DELETE_WINDOW, as the close button does."""
    x = xlib()
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display_name.encode())
    check(dpy, "cannot open the display to close the window")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)


class Pinger:
    """What a window manager does to find a window hung: _NET_WM_PING, which
    a window that takes its events in sends back to the root window."""

    def __init__(self, display_name, window):
        self.x = x = xlib()
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.dpy = x.XOpenDisplay(display_name.encode())
        check(self.dpy, "cannot open the display to ping the window")
        self.window = int(window)
        self.root = x.XDefaultRootWindow(self.dpy)
        self.protocols = x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.ping_atom = x.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        x.XSelectInput(self.dpy, self.root, 1 << 19)  # SubstructureNotifyMask
        self.stamp = 1000

    def answered(self, within):
        """Pings the window; whether it answers within `within` seconds."""
        self.stamp += 1
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = self.window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.ping_atom
        event.xclient.data[1] = self.stamp
        event.xclient.data[2] = self.window
        self.x.XSendEvent(self.dpy, self.window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.dpy)
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                got = XEvent()
                self.x.XNextEvent(self.dpy, ctypes.byref(got))
                c = got.xclient
                if c.type == 33 and c.data[0] == self.ping_atom and c.data[1] == self.stamp:
                    return True
            time.sleep(0.02)
        return False

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None


def window_property(display_name, window, name):
    """The 32-bit values of property `name` of `window` (none: the root
    window), as a list; empty where it is not set."""
    x = xlib()
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display_name.encode())
    for _ in range(20):  # a server busy with many clients at once may refuse one now and then
        if dpy:
            break
        time.sleep(0.05)
        dpy = x.XOpenDisplay(display_name.encode())
    check(dpy, "cannot open the display to read %s" % name)
    try:
        atom = x.XInternAtom(dpy, name.encode(), 0)
        kind, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), \
            ctypes.c_void_p()
        ok = x.XGetWindowProperty(dpy, int(window) if window else x.XDefaultRootWindow(dpy), atom, 0, 1024, 0, 0,
                                  ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after),
                                  ctypes.byref(data))
        values = []
        if data.value:
            if ok == 0 and fmt.value == 32:
                values = list((ctypes.c_long * n.value).from_address(data.value))  # Xlib's longs, as 32-bit values
            x.XFree(data)
        return values
    finally:
        x.XCloseDisplay(dpy)


def window_manager_running(display_name):
    """Whether a window manager has said on the root window that it runs."""
    return bool(window_property(display_name, None, "_NET_SUPPORTING_WM_CHECK"))


class XSizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int)] + [(field, ctypes.c_int) for field in (
                    "min_width", "min_height", "max_width", "max_height", "width_inc", "height_inc", "min_aspect_x",
                    "min_aspect_y", "max_aspect_x", "max_aspect_y", "base_width", "base_height", "win_gravity")]


class Panel:
    """A desktop panel, as a taskbar is: a dock window along one edge of the
    screen that reserves that strip (_NET_WM_STRUT_PARTIAL), which the window
    manager then leaves out of the work area it tells (_NET_WORKAREA). It is
    made before the window manager starts, which takes it in as it starts
    (openbox says it runs a moment before it takes in windows mapped)."""

    def __init__(self, display, edge, thickness):
        self.x = x = xlib()
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x.XSetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XSizeHints)]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay(display.name.encode())
        check(self.dpy, "cannot open the display for a panel")
        sw, sh = display.size
        left, right, top, bottom = [thickness if edge == e else 0 for e in ("left", "right", "top", "bottom")]
        box = {"left": (0, 0, left, sh), "right": (sw - right, 0, right, sh), "top": (0, 0, sw, top),
               "bottom": (0, sh - bottom, sw, bottom)}[edge]
        window = x.XCreateSimpleWindow(self.dpy, x.XDefaultRootWindow(self.dpy), *box, 0, 0, 0x808080)
        atom = lambda name: x.XInternAtom(self.dpy, name, 0)
        dock = (ctypes.c_long * 1)(atom(b"_NET_WM_WINDOW_TYPE_DOCK"))
        x.XChangeProperty(self.dpy, window, atom(b"_NET_WM_WINDOW_TYPE"), 4, 32, 0, dock, 1)  # XA_ATOM, replace
        # Each edge's strip, and where along the edge it lies.
        strut = (ctypes.c_long * 12)(left, right, top, bottom, 0, sh - 1 if left else 0, 0, sh - 1 if right else 0,
                                     0, sw - 1 if top else 0, 0, sw - 1 if bottom else 0)
        x.XChangeProperty(self.dpy, window, atom(b"_NET_WM_STRUT_PARTIAL"), 6, 32, 0, strut, 12)  # XA_CARDINAL
        x.XChangeProperty(self.dpy, window, atom(b"_NET_WM_STRUT"), 6, 32, 0, strut, 4)
        hints = XSizeHints(flags=1 | 4 | 8, x=box[0], y=box[1], width=box[2], height=box[3])  # US, P position and size
        x.XSetWMNormalHints(self.dpy, window, ctypes.byref(hints))
        x.XMapWindow(self.dpy, window)
        x.XFlush(self.dpy)
        self.display = display
        self.work_area = (box[2] if edge == "left" else 0, box[3] if edge == "top" else 0,
                          sw - left - right, sh - top - bottom)

    def wait_for_work_area(self):
        """Until the window manager tells the work area without the panel."""
        deadline = time.monotonic() + TIMEOUT
        told = lambda: tuple(window_property(self.display.name, None, "_NET_WORKAREA")[:4])
        while told() != self.work_area:
            check(time.monotonic() < deadline, "the window manager did not leave the panel out of the work area "
                  "(%s, not %s)" % (told(), self.work_area))
            time.sleep(0.1)

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Grabber:
    """The window's pixels straight from the server, many times a second
    (ImageMagick's import takes a tenth of a second each)."""

    def __init__(self, display_name, window):
        self.x = xlib()
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(display_name.encode())
        check(self.dpy, "cannot open the display to look at the window")
        self.window = int(window)

    def rgb(self, w, h):
        """R,G,B bytes of the window's top left w x h pixels."""
        image = self.x.XGetImage(self.dpy, self.window, 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        check(image, "cannot read the window's pixels")
        try:
            im = image.contents
            check(im.bits_per_pixel == 32, "the display has %d bits a pixel" % im.bits_per_pixel)
            raw = ctypes.string_at(im.data, im.bytes_per_line * h)
            out = bytearray(w * h * 3)
            for y in range(h):
                row = raw[y * im.bytes_per_line:y * im.bytes_per_line + w * 4]
                out[y * w * 3:(y + 1) * w * 3:3] = row[2::4]
                out[y * w * 3 + 1:(y + 1) * w * 3:3] = row[1::4]
                out[y * w * 3 + 2:(y + 1) * w * 3:3] = row[0::4]
            return bytes(out)
        finally:
            image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None


# ---------------------------------------------------------------- pictures

def pixel(w, data, x, y):
    i = (y * w + x) * 3
    return tuple(data[i:i + 3])


def count(w, h, data, colour):
    needle = bytes(colour)
    return sum(1 for i in range(0, w * h * 3, 3) if data[i:i + 3] == needle)


def columns_of(w, h, data, colour):
    needle = bytes(colour)
    return sorted({(i // 3) % w for i in range(0, w * h * 3, 3) if data[i:i + 3] == needle})


def png_rgb(path):
    """A PNG's width, height and R,G,B bytes, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    w, h = map(int, size.stdout.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return w, h, data


def headless_pictures(kuvero, demo_path, outdir, aspect):
    os.makedirs(outdir, exist_ok=True)
    result = subprocess.run([kuvero, "--play", demo_path, "--headless", "--snap-png", outdir, "--aspect", aspect],
                            capture_output=True, timeout=120)
    check(result.returncode == 0, "the headless replay failed: %s" % result.stderr.decode(errors="replace"))
    return {int(name[len("snap-"):-len(".png")]): os.path.join(outdir, name) for name in os.listdir(outdir)}


# Below the scroller's row (the first text row) the menu stands still: its
# bytes in a 720x400 picture from here on.
MENU_STILL_FROM = 720 * 16 * 3


def renderers_menu(kuvero, workdir):
    """The pixel renderer's picture of a replay's menu, 720x400, R,G,B bytes."""
    with open(os.path.join(workdir, "menu.demo"), "w") as f:
        f.write("kuvero-demo 1\n1500 snap\n1600 end\n")
    pictures = headless_pictures(kuvero, os.path.join(workdir, "menu.demo"), os.path.join(workdir, "png"), "square")
    pw, ph, want = png_rgb(pictures[1500])
    check((pw, ph) == (720, 400), "the snapshot's picture is %dx%d" % (pw, ph))
    return want


def menu_rows_seen(w, h, data):
    """The menu: light grey text on black below the scroller's row, no playfield."""
    return count(w, h, data, (0xAA, 0xAA, 0xAA)) > 2000 and count(w, h, data, FLOOR) == 0


def playfield_seen(w, h, data):
    return count(w, h, data, FLOOR) > 50000


def read(workdir, name):
    with open(os.path.join(workdir, name), "rb") as f:
        return f.read()


def default_table():
    out = bytearray()
    for rank in range(1, 10):
        out += bytes([0, (10 - rank) * 5]) + b"." * 20
    return bytes(out)


# ---------------------------------------------------------------- the cases

def case_menu_and_esc(kuvero, workdir, display):
    """The window opens at the picture's size and shows the menu as the
    pixel renderer draws it; Esc at the menu saves the table and exits 0."""
    game = Game(display, kuvero, workdir, "--aspect", "square")
    try:
        check(game.size() == (720, 400), "the window is %dx%d, not 720x400" % game.size())
        want = renderers_menu(kuvero, workdir)
        row = MENU_STILL_FROM
        game.wait_for_picture(lambda w, h, data: data[row:] == want[row:], "the menu as the pixel renderer draws it")
        check(not os.path.exists(os.path.join(workdir, "kuvero.hi")), "a table file before the end")
        game.key("Escape")
        check(game.exit_status() == 0, "Esc at the menu did not exit 0: %s" % game.stderr())
        check(read(workdir, "kuvero.hi") == default_table(), "the table was not saved")
    finally:
        game.end()


def esc_at_the_menu(game):
    """The menu, then Esc: the game ends with status 0."""
    try:
        game.wait_for_picture(menu_rows_seen, "the menu")
        game.key("Escape")
        check(game.exit_status() == 0, "Esc at the menu did not exit 0: %s" % game.stderr())
    finally:
        game.end()


def case_chosen_without_a_terminal(kuvero, workdir, display):
    """Started with no terminal (from a desktop's menu) where there is a
    display, the game opens its window without being asked."""
    esc_at_the_menu(Game(display, kuvero, workdir, asked=False))


def case_replay_in_the_window(kuvero, workdir, display):
    """--play in the window: the demo's game at its real speed, then exit 0,
    and the table on disk untouched. The title says it is a replay, of which
    file, and that Esc stops it, also once a pause has ended; Esc does."""
    with open(os.path.join(workdir, "slow.demo"), "w") as f:
        f.write("kuvero-demo 1\n500 key 48\n6000 end\n")
    replaying = "Kuvero - replay of slow.demo: Esc stops it"
    started = time.monotonic()
    game = Game(display, kuvero, workdir, "--play", "slow.demo", title=replaying)
    try:
        game.wait_for_picture(lambda w, h, d: playfield_seen(w, h, d) and columns_of(w, h, d, WORM),
                              "the demo's game")
        game.key("Pause")
        game.wait_for_title("Kuvero - replay of slow.demo - paused: press any key", "paused")
        game.key("space")
        game.wait_for_title(replaying, "going on")
        check(game.exit_status() == 0, "the replay did not exit 0: %s" % game.stderr())
        check(time.monotonic() - started >= 6, "the replay ended before its 6 s of clock had passed")
        check(not os.path.exists(os.path.join(workdir, "kuvero.hi")), "a replay wrote the table")
    finally:
        game.end()
    with open(os.path.join(workdir, "long.demo"), "w") as f:
        f.write("kuvero-demo 1\n500 key 48\n600000 end\n")
    game = Game(display, kuvero, workdir, "--play", "long.demo", title="Kuvero - replay of long.demo: Esc stops it")
    try:
        game.wait_for_picture(playfield_seen, "the long demo's game")
        game.key("Escape")
        check(game.exit_status() == 0, "Esc did not stop the replay with status 0: %s" % game.stderr())
    finally:
        game.end()


def case_play_and_steer(kuvero, workdir, display):
    """A key starts a game; an arrow steers the worm: it leaves its column
    to the right, where untouched it would go down."""
    game = Game(display, kuvero, workdir, "--aspect", "square")
    try:
        game.wait_for_picture(menu_rows_seen, "the menu")
        game.key("0")  # a slow game: 115 ms a step
        w, h, data = game.wait_for_picture(lambda w, h, d: playfield_seen(w, h, d) and columns_of(w, h, d, WORM),
                                           "the playfield and the worm")
        start = columns_of(w, h, data, WORM)
        game.key("Right")
        w, h, data = game.wait_for_picture(lambda w, h, d: columns_of(w, h, d, WORM) and
                                           min(columns_of(w, h, d, WORM)) > max(start),
                                           "the worm to move right")
        # Paused, the window says so in its title and dims the picture; the
        # key that goes on brings both back, and the worm on.
        game.key("Pause")
        # A screenshot taken while the window is being drawn again may be
        # all dark: the dimmed picture is one that shows the dimmed worm.
        dim_worm = tuple(c >> 1 for c in WORM)
        w, h, dimmed = game.wait_for_picture(lambda w, h, d: max(d) <= 0x7F and columns_of(w, h, d, dim_worm),
                                             "the picture to dim, the worm in it")
        check(game.title() == "Kuvero - paused: press any key", "paused, the title is %r" % game.title())
        paused_at = max(columns_of(w, h, dimmed, dim_worm))
        game.key("Down")
        # On to the right: the key that ended the pause did not steer it.
        game.wait_for_picture(lambda w, h, d: max(d) > 0x7F and columns_of(w, h, d, WORM) and
                              max(columns_of(w, h, d, WORM)) > paused_at, "the worm to go on to the right")
        check(game.title() == "Kuvero", "going on, the title is %r" % game.title())
        game.close_button()
        check(game.exit_status() == 0, "the close button did not exit 0: %s" % game.stderr())
    finally:
        game.end()


def end_a_game(kuvero, workdir, display, end, status, what):
    """A game ended from outside by `end`: the table saved, and `status`."""
    game = Game(display, kuvero, workdir)
    try:
        game.wait_for_picture(menu_rows_seen, "the menu")
        game.key("space")
        game.wait_for_picture(playfield_seen, "the playfield")
        end(game)
        check(game.exit_status() == status, "%s did not end the game with status %d: %s" % (what, status, game.stderr()))
        check(read(workdir, "kuvero.hi") == default_table(), "the table was not saved")
    finally:
        game.end()


def case_close_saves(kuvero, workdir, display):
    """The close button in the middle of a game saves the table and exits 0."""
    end_a_game(kuvero, workdir, display, Game.close_button, 0, "the close button")


def case_signal_saves(kuvero, workdir, display):
    """SIGTERM in a game: the table saved, and the process ends by the signal."""
    end_a_game(kuvero, workdir, display, lambda game: game.proc.send_signal(signal.SIGTERM), -signal.SIGTERM,
               "SIGTERM")


# A 40-column screen in a 720x400 picture: text cells of 18x16 pixels. Field
# cell (x, y) is the upper (y even) or lower half of text cell (x + 3, y // 2 + 4).
APPLES = ((0xAA, 0x00, 0x00), (0xFF, 0x55, 0x55))
WHITE = (0xFF, 0xFF, 0xFF)


def field_cells(data):
    """The worm's and the apples' field cells in a 720x400 picture."""
    worm, apples = [], []
    for y in range(32):
        py = (y // 2 + 3) * 16 + (4 if y % 2 == 0 else 12)
        for x in range(32):
            colour = pixel(720, data, (x + 2) * 18 + 9, py)
            if colour == WORM:
                worm.append((x, y))
            elif colour in APPLES:
                apples.append((x, y))
    return worm, apples


def name_prompt_seen(data):
    """The name prompt's white text on text row 18, over the field."""
    row = data[17 * 16 * 720 * 3:18 * 16 * 720 * 3]
    return count(720, 16, row, WHITE) > 300


def reach_the_name_prompt(game):
    """A normal game that eats an apple and runs on into a wall: with a
    table any score beats, it ends at the name prompt."""
    grab = Grabber(game.display.name, game.window)
    try:
        game.wait_for_picture(menu_rows_seen, "the menu")
        game.key("space")
        deadline = time.monotonic() + TIMEOUT
        heading = None
        while True:
            check(time.monotonic() < deadline, "the worm did not reach an apple")
            worm, apples = field_cells(grab.rgb(720, 400))
            if len(worm) >= 2:
                break
            if len(worm) == 1 and apples:
                hx, hy = worm[0]
                ax, ay = min(apples, key=lambda a: abs(a[0] - hx) + abs(a[1] - hy))
                want = ("Right" if ax > hx else "Left") if ax != hx else ("Down" if ay > hy else "Up")
                if want != heading:
                    game.key(want)
                    heading = want
            time.sleep(0.005)
        while not name_prompt_seen(grab.rgb(720, 400)):
            check(time.monotonic() < deadline + TIMEOUT, "no name prompt came")
            time.sleep(0.05)
    finally:
        grab.close()


def zero_table():
    return b"".join(bytes([0, 0]) + b"-" * 20 for _ in range(9))


def typed_cells_seen(data, n):
    """The echo of the first `n` letters of a name, white, after the prompt:
    text columns 23 on of row 18, each 18x16 pixels."""
    for column in range(22, 22 + n):
        cell = b"".join(data[(y * 720 + column * 18) * 3:(y * 720 + column * 18 + 18) * 3] for y in range(272, 288))
        if count(18, 16, cell, WHITE) < 10:
            return False
    return True


def case_display_gone(kuvero, workdir, display):
    """The X server ends under the game (the desktop session ends, the
    server crashes, the link to it drops), at the menu and at the name
    prompt: the table is saved as the close button would save it (the name
    as typed so far, and the recording's replay comes to that end), one
    line says what happened, and the status is 1."""
    def ends_well(game, what):
        game.display.stop()
        status = game.exit_status()
        err = game.stderr()
        check(status == 1, "%s: status %d, not 1: %r" % (what, status, err))
        check(err.startswith("kuvero: ") and err.count("\n") == 1 and "display" in err,
              "%s: not one line of the program's own: %r" % (what, err))

    game = Game(display, kuvero, workdir, "--aspect", "square")
    try:
        game.wait_for_picture(menu_rows_seen, "the menu")
        ends_well(game, "at the menu")
        check(read(workdir, "kuvero.hi") == default_table(), "at the menu: the table was not saved")
    finally:
        game.end()

    display = Display()
    try:
        with open(os.path.join(workdir, "kuvero.hi"), "wb") as f:
            f.write(zero_table())
        game = Game(display, kuvero, workdir, "--aspect", "square", "--record", "game.demo", "--force")
        try:
            reach_the_name_prompt(game)
            game.key("A", "B")
            game.wait_for_picture(lambda w, h, d: typed_cells_seen(d, 2), "the name's two letters")
            ends_well(game, "at the name prompt")
        finally:
            game.end()
        halted_run.check_halted_at_the_prompt(check, kuvero, workdir, os.path.join(workdir, "game.demo"), "AB",
                                              "the display gone at the name prompt")
    finally:
        display.stop()


def case_close_at_the_name_prompt(kuvero, workdir, display):
    """The close button, and SIGTERM, while a name is being typed: the table
    keeps the name as typed so far, and the recording's replay comes to the
    same end (the hall lists the game with that name)."""
    for how in ("the close button", "SIGTERM"):
        with open(os.path.join(workdir, "kuvero.hi"), "wb") as f:
            f.write(zero_table())
        game = Game(display, kuvero, workdir, "--aspect", "square", "--record", "game.demo", "--force")
        try:
            reach_the_name_prompt(game)
            game.key("A", "b")
            game.wait_for_picture(lambda w, h, d: typed_cells_seen(d, 2), "the name's two letters")
            if how == "SIGTERM":
                game.proc.send_signal(signal.SIGTERM)
                status = game.exit_status()
                check(status == -signal.SIGTERM, "%s: status %d" % (how, status))
            else:
                game.close_button()
                check(game.exit_status() == 0, "%s did not exit 0: %s" % (how, game.stderr()))
        finally:
            game.end()
        halted_run.check_halted_at_the_prompt(check, kuvero, workdir, os.path.join(workdir, "game.demo"), "Ab", how)


def case_wayland_gone(kuvero, workdir, display):
    """The Wayland compositor ends under the game (the session ends, the
    compositor crashes), at the menu: as when the X server goes, the table
    is saved, one line says what happened, and the status is 1. The
    compositor is weston, drawing into a window of the virtual X display,
    which the game does not see."""
    check(shutil.which("weston"), "weston is not installed")
    runtime = tempfile.mkdtemp(prefix="kuvero-wayland-")
    os.chmod(runtime, 0o700)
    socket = "kuvero-test"
    compositor_env = dict(display.env, XDG_RUNTIME_DIR=runtime)
    log = open(os.path.join(runtime, "weston.log"), "w+b")
    compositor = subprocess.Popen(["weston", "--backend=x11-backend.so", "--use-pixman", "--no-config",
                                   "--idle-time=0", "--socket=" + socket],
                                  env=compositor_env, stdout=subprocess.DEVNULL, stderr=log)
    game = None
    try:
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(os.path.join(runtime, socket)):
            if compositor.poll() is not None:
                log.seek(0)
                raise Failure("weston ended: %s" % log.read().decode(errors="replace")[-2000:])
            check(time.monotonic() < deadline, "weston did not start")
            time.sleep(0.1)
        env = dict(display.env, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=socket, SDL_VIDEODRIVER="wayland",
                   # With no decoration plugin, libdecor says so on stderr.
                   SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR="0",
                   # Under the address sanitizer: the window's GL driver
                   # (Mesa) leaks, and is unloaded before the leaks are told,
                   # so that no suppression can name it; and its shader
                   # compiler mallocs so much that a slow unwind at each
                   # (as the leak checks want) takes it half a minute. The
                   # same path on X is checked for leaks.
                   ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])),
                   LSAN_OPTIONS="fast_unwind_on_malloc=1")
        env.pop("DISPLAY")
        table_grey = (0xAA, 0xAA, 0xAA)
        blank = count(1024, 768, display.run("import", "-window", "root", "-depth", "8", "rgb:-"), table_grey)
        game = subprocess.Popen([kuvero, "--window", "--mute", "--aspect", "square"], cwd=workdir, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The menu's grey text, in weston's picture of its desktop.
        deadline = time.monotonic() + TIMEOUT
        while count(1024, 768, display.run("import", "-window", "root", "-depth", "8", "rgb:-"), table_grey) < \
                blank + 2000:
            if game.poll() is not None:
                raise Failure("the game ended: %s" % game.stderr.read().decode(errors="replace"))
            check(time.monotonic() < deadline, "the game's menu did not show on the Wayland display")
            time.sleep(0.2)
        compositor.terminate()
        compositor.wait(timeout=TIMEOUT)
        try:
            status = game.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the game did not end when its compositor did")
        err = game.stderr.read().decode(errors="replace")
        check(status == 1, "status %d, not 1: %r" % (status, err))
        check(err.startswith("kuvero: ") and err.count("\n") == 1 and "Wayland display" in err,
              "not one line of the program's own: %r" % err)
        check(read(workdir, "kuvero.hi") == default_table(), "the table was not saved")
    finally:
        if game and game.poll() is None:
            game.kill()
            game.wait()
        if compositor.poll() is None:
            compositor.kill()
            compositor.wait()
        log.close()
        shutil.rmtree(runtime, ignore_errors=True)


def case_busy_lock(kuvero, workdir, display):
    """Another program holds the table's lock as the game saves at Esc: the
    window says in its title that it waits, and answers its desktop's
    pings meanwhile; once the lock is free the game saves and ends."""
    import fcntl
    with open(os.path.join(workdir, "kuvero.hi"), "wb") as f:
        f.write(default_table())
    game = Game(display, kuvero, workdir, "--aspect", "square")
    holder = None
    pinger = Pinger(display.name, game.window)
    try:
        game.wait_for_picture(menu_rows_seen, "the menu")
        check(pinger.answered(5), "the window does not answer a ping at the menu")
        holder = open(os.path.join(workdir, "kuvero.hi"), "rb")
        fcntl.flock(holder, fcntl.LOCK_EX)
        game.key("Escape")
        # The game gives up on the lock after 15 seconds.
        deadline = time.monotonic() + 10
        title = game.title()
        while title != "Kuvero - waiting for another game to save\u2026":
            check(game.proc.poll() is None, "the game ended without the lock")
            check(time.monotonic() < deadline, "the title does not say the game waits: %r" % title)
            time.sleep(0.1)
            title = game.title()
        for _ in range(3):
            check(pinger.answered(2), "the window does not answer a ping while it waits for the lock")
        check(game.proc.poll() is None, "the game ended without the lock")
        holder.close()
        holder = None
        check(game.exit_status() == 0, "status %d once the lock was free: %r" % (game.proc.returncode, game.stderr()))
        check(read(workdir, "kuvero.hi") == default_table(), "the table is not the one saved")
    finally:
        pinger.close()
        if holder:
            holder.close()
        game.end()


def case_other_signals_save(kuvero, workdir, display):
    """Every signal that ends a run from outside does in the window what it
    does in the terminal: at the menu the table is saved, and the process
    ends by the signal; one started ignored stays ignored."""
    for sig in (signal.SIGUSR1, signal.SIGQUIT, signal.SIGALRM, signal.SIGPIPE, signal.SIGRTMIN):
        table = os.path.join(workdir, "kuvero.hi")
        if os.path.exists(table):
            os.remove(table)
        game = Game(display, kuvero, workdir)
        try:
            game.wait_for_picture(menu_rows_seen, "the menu")
            game.proc.send_signal(sig)
            status = game.exit_status()
            check(status == -sig, "%s at the menu: status %d, not ended by it: %s" %
                  (signal.Signals(sig).name, status, game.stderr()))
            check(os.path.exists(table) and read(workdir, "kuvero.hi") == default_table(),
                  "%s at the menu: the table was not saved" % signal.Signals(sig).name)
        finally:
            game.end()
    # Started with SIGUSR1 ignored (a trap '' in a script), the game plays on.
    game = Game(display, kuvero, workdir, preexec_fn=lambda: signal.signal(signal.SIGUSR1, signal.SIG_IGN))
    try:
        game.wait_for_picture(menu_rows_seen, "the menu")
        game.proc.send_signal(signal.SIGUSR1)
        time.sleep(0.5)
        check(game.proc.poll() is None, "an ignored SIGUSR1 ended the game: %s" % game.stderr())
        game.key("Escape")
        check(game.exit_status() == 0, "Esc at the menu did not exit 0: %s" % game.stderr())
    finally:
        game.end()


def case_replay_matches(kuvero, workdir, display):
    """A game recorded in the window replays headlessly, and the window's
    picture, frozen with the Pause key, is the pixel renderer's picture of
    the replay's snapshot at the clock the window stood at."""
    for aspect, size in (("square", (720, 400)), ("4:3", (720, 540))):
        demo = os.path.join(workdir, "game-%s.demo" % aspect.replace(":", "x"))
        game = Game(display, kuvero, workdir, "--aspect", aspect, "--record", demo, "--force")
        try:
            game.wait_for_picture(menu_rows_seen, "the menu")
            game.key("0")
            game.wait_for_picture(playfield_seen, "the playfield")
            game.key("Right")
            time.sleep(0.4)
            game.key("Down")
            time.sleep(0.3)
            game.key("Pause")
            time.sleep(0.5)
            w, h, shown = game.picture()
            check((w, h) == size, "the window is %dx%d" % (w, h))
            time.sleep(0.3)
            check(game.picture()[2] == shown, "the picture changed during the pause")
            game.close_button()
            check(game.exit_status() == 0, "the close button did not exit 0: %s" % game.stderr())
        finally:
            game.end()
        # The run stopped in the delay in which it was paused, one
        # millisecond before the demo's end; the window stood at a clock in
        # that delay, within a slow game's step of 115 ms. The screen stands
        # still in it, and the picture changes only with the blink (every 8
        # frames of a 70 Hz display): a snapshot at the start and at each
        # change of the blink.
        lines = open(demo).read().splitlines()
        check(lines[-1].endswith(" end"), "the recording has no end line")
        end = int(lines[-1].split()[0])
        replay = os.path.join(workdir, "replay-%s.demo" % aspect.replace(":", "x"))
        with open(replay, "w") as f:
            f.write("\n".join(lines[:-1]) + "\n")
            for t in range(end - 1, end + 116):
                if t == end - 1 or (t * 70 // 1000) // 8 != ((t - 1) * 70 // 1000) // 8:
                    f.write("%d snap\n" % t)
            f.write("%d end\n" % (end + 116))
        pictures = headless_pictures(kuvero, replay, os.path.join(workdir, "png-" + aspect.replace(":", "x")), aspect)
        # Paused, the window shows the picture at half its brightness.
        matches = [t for t, path in sorted(pictures.items()) if bytes(b >> 1 for b in png_rgb(path)[2]) == shown]
        check(matches, "at %s the window's picture is none of the pixel renderer's pictures of the snapshots" % aspect)


def case_sound_notices(kuvero, workdir, display):
    """With no sound device the window plays in silence and says nothing of
    it; with --sound it says why, once, and exits 2 without touching the table."""
    env = dict(display.env, SDL_AUDIODRIVER="no-such-driver")
    out = subprocess.run([kuvero, "--window", "--sound"], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=TIMEOUT)
    check(out.returncode == 2, "--sound without a device: status %d" % out.returncode)
    check(out.stderr.startswith("kuvero: ") and "sound" in out.stderr and out.stderr.count("\n") == 1,
          "--sound without a device: %r" % out.stderr)
    check(not os.path.exists(os.path.join(workdir, "kuvero.hi")), "--sound without a device: the table was touched")
    game = Game(display, kuvero, workdir, mute=False, env=env)
    try:
        game.wait_for_picture(menu_rows_seen, "the menu")
        game.key("Escape")
        check(game.exit_status() == 0, "Esc at the menu did not exit 0: %s" % game.stderr())
        err = game.stderr()
        check(err == "", "no device, not asked for: %r" % err)
    finally:
        game.end()


def lit_box(w, h, data, top):
    """The smallest box holding every pixel that is not black, at or below row `top`."""
    xs, ys = [], []
    for y in range(top, h):
        line = data[y * w * 3:(y + 1) * w * 3]
        lit = [i // 3 for i in range(0, len(line), 3) if line[i:i + 3] != b"\0\0\0"]
        if lit:
            xs += [lit[0], lit[-1]]
            ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if ys else None


def start_window_manager(display):
    deadline = time.monotonic() + TIMEOUT
    # Now and then, on a loaded machine, openbox ends as it starts: it is
    # started again, and what it said is told if it never runs.
    for attempt in (1, 2, 3):
        said = tempfile.TemporaryFile()
        wm = subprocess.Popen(["openbox"], env=display.env, stdout=subprocess.DEVNULL, stderr=said)
        while not window_manager_running(display.name) and wm.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        if window_manager_running(display.name) and wm.poll() is None:
            break
        wm.terminate()
        wm.wait()
        said.seek(0)
        why = said.read().decode(errors="replace").strip()
        if attempt == 3 or time.monotonic() >= deadline:
            raise Failure("the window manager did not start (status %s): %s" % (wm.returncode, why or "it said nothing"))
    # openbox says it runs a moment before it takes in the windows mapped: a
    # window mapped in that moment is never shown. A window of our own, mapped
    # again until openbox lists it among those it manages, shows that it does.
    # (Only the root's list is read: a window in it may be gone before a
    # look at its own properties, which Xlib would end the test for.)
    def managed(windows):
        return set(windows) & set(window_property(display.name, None, "_NET_CLIENT_LIST"))
    while True:
        probe = subprocess.Popen(["xclock", "-geometry", "16x16+0+0"], env=display.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        windows = []
        try:
            taken_in = time.monotonic() + 3
            while time.monotonic() < taken_in:
                windows = windows or [int(w) for w in subprocess.run(
                    ["xdotool", "search", "--pid", str(probe.pid)], env=display.env,
                    capture_output=True, text=True).stdout.split()]
                if managed(windows):
                    break
                time.sleep(0.05)
            taken = bool(managed(windows))
        finally:
            probe.terminate()
            probe.wait()
        if taken:
            break
        if wm.poll() is not None or time.monotonic() >= deadline:
            wm.terminate()
            raise Failure("the window manager took in no window")
    while managed(windows):
        if time.monotonic() >= deadline:
            raise Failure("the window manager kept a window that had gone")
        time.sleep(0.05)
    return wm


def case_kept_settings(kuvero, workdir, display):
    """Full screen and the window's size are kept for the next run, under a
    window manager; --fullscreen counts for one run and changes nothing kept;
    a damaged or unreadable settings file gives the defaults and one line
    that says so. Each run on a display of its own."""
    config = os.path.join(workdir, "config")
    kept = os.path.join(config, "kuvero", "settings")
    os.makedirs(os.path.dirname(kept))

    def run(text, *args, want, then=None):
        if isinstance(text, bytes):
            with open(kept, "wb") as f:
                f.write(text)
        own = Display()
        wm = None
        try:
            wm = start_window_manager(own)
            game = Game(own, kuvero, workdir, *args, env=dict(own.env, XDG_CONFIG_HOME=config))
            try:
                game.wait_for_picture(lambda w, h, d: (w, h) == want and menu_rows_seen(w, h, d),
                                      "the menu, %dx%d" % want)
                if then:
                    then(game)
                game.key("Escape")
                status, err = game.exit_status(), game.stderr()
                check(status == 0, "Esc at the menu did not exit 0: %s" % err)
                return err
            finally:
                game.end()
        finally:
            if wm:
                wm.terminate()
                wm.wait()
            own.stop()

    def leave_full_screen(game):
        game.key("alt+Return")
        game.wait_for_picture(lambda w, h, d: (w, h) == (720, 540) and menu_rows_seen(w, h, d), "the menu at 720x540")

    def settings():
        with open(kept) as f:
            return [line for line in f.read().splitlines() if not line.startswith("#")]

    display.stop()  # not needed: each run has its own
    run(b"fullscreen = yes\n", want=(1024, 768), then=leave_full_screen)
    check(settings() == ["fullscreen = no", "window = 720x540"], "kept: %s" % settings())
    run(None, "--fullscreen", want=(1024, 768))
    check(settings() == ["fullscreen = no", "window = 720x540"], "--fullscreen changed what was kept: %s" % settings())
    run(b"window = 800x450\naspect = square\n", want=(800, 450))
    for damaged, trouble in ((b"\x00\xff\xfe garbage", "not a settings file"),
                             (b"fullscreen = maybe\n", "line 1 is 'fullscreen = maybe'")):
        err = run(damaged, want=(720, 540))
        lines = err.splitlines()
        check(len(lines) == 1 and trouble in lines[0] and "the defaults stand" in lines[0],
              "a damaged settings file (%r) says: %r" % (damaged, err))
    os.remove(kept)
    os.mkdir(kept)
    err = run(None, want=(720, 540))
    check(len(err.splitlines()) == 1 and "Is a directory" in err, "an unreadable settings file says: %r" % err)


def case_work_area(kuvero, workdir, display):
    """Under a window manager with a panel, the window opens wholly within
    the work area the panel leaves, frame and all, and as the picture's
    shape: a kept size larger than the screen (a kept 3000x2000 on a
    1280x1024 screen with a 40-pixel panel at the top, also as full screen
    first gives way to the window), and the opening size on a screen too
    small for it. Each run on a display of its own."""
    config = os.path.join(workdir, "config")
    kept = os.path.join(config, "kuvero", "settings")
    os.makedirs(os.path.dirname(kept))
    display.stop()  # not needed: each run has its own
    # Too large each way, the window fills the work area one way; a kept
    # height that fits stays.
    fills = lambda inside, outside, area: min(area[2] - outside[2], area[3] - outside[3]) <= 2
    runs = (((1280, 1024), "top", 40, "window = 3000x2000\n", "4:3", (4, 3), fills),
            ((1280, 1024), "top", 40, "window = 3000x2000\n", "square", (9, 5), fills),
            ((1280, 1024), "top", 40, "window = 3000x2000\nfullscreen = yes\n", "4:3", (4, 3), fills),
            ((800, 600), "bottom", 48, "", "4:3", (4, 3), fills),
            ((1024, 768), "left", 64, "window = 4000x700\n", "4:3", (4, 3),
             lambda inside, outside, area: inside[3] == 700))
    for size, edge, thickness, settings, aspect, shape, as_large in runs:
        full = "fullscreen = yes" in settings
        what = "a %s kept size on %dx%d, a panel of %d at the %s, %s%s" % (
            settings.split("\n")[0].split("=")[-1].strip() or "no", size[0], size[1], thickness, edge, aspect,
            ", after full screen" if full else "")
        with open(kept, "w") as f:
            f.write(settings)
        own = Display(size)
        wm = panel = None
        try:
            panel = Panel(own, edge, thickness)
            wm = start_window_manager(own)
            panel.wait_for_work_area()
            game = Game(own, kuvero, workdir, "--aspect", aspect, env=dict(own.env, XDG_CONFIG_HOME=config))
            try:
                if full:
                    game.wait_for_picture(lambda w, h, d: (w, h) == size and menu_rows_seen(w, h, d),
                                          "the menu on the whole screen")
                    game.key("alt+Return")
                    deadline = time.monotonic() + TIMEOUT
                    while game.size() == size:
                        check(time.monotonic() < deadline, "%s: Alt+Enter did not leave full screen" % what)
                        time.sleep(0.1)
                inside, outside = game.settled()
                ax, ay, aw, ah = panel.work_area
                check(outside[0] >= ax and outside[1] >= ay and outside[0] + outside[2] <= ax + aw and
                      outside[1] + outside[3] <= ay + ah,
                      "%s: the window stands at %s (%s with its frame), not within the work area %s" %
                      (what, inside, outside, panel.work_area))
                check(abs(inside[2] * shape[1] - inside[3] * shape[0]) <= max(shape),
                      "%s: the window is %dx%d, not of the picture's shape" % ((what,) + inside[2:]))
                check(as_large(inside, outside, panel.work_area),
                      "%s: the window %s is smaller than the work area %s allows" % (what, outside, panel.work_area))
                w, h, _ = game.wait_for_picture(menu_rows_seen, "the menu")
                check((w, h) == inside[2:], "%s: the picture is %dx%d" % (what, w, h))
                game.key("Escape")
                check(game.exit_status() == 0, "%s: Esc at the menu did not exit 0: %s" % (what, game.stderr()))
            finally:
                game.end()
        finally:
            if panel:
                panel.close()
            if wm:
                wm.terminate()
                wm.wait()
            own.stop()
        os.remove(kept)


def case_desktop_home(kuvero, workdir, display):
    """As the desktop entry starts it (--data-home), the game plays in
    $XDG_DATA_HOME/kuvero, made when missing, and keeps its table there."""
    data = os.path.join(workdir, "data")
    esc_at_the_menu(Game(display, kuvero, workdir, "--data-home", env=dict(display.env, XDG_DATA_HOME=data)))
    check(read(os.path.join(data, "kuvero"), "kuvero.hi") == default_table(), "the table is not in the data home")
    check(not os.path.exists(os.path.join(workdir, "kuvero.hi")), "the table was written where the game was started")


def case_fullscreen(kuvero, workdir, display):
    """--fullscreen fills the screen: the picture as wide as the screen,
    black bars above and below. Alt+Enter goes back to the window and full
    screen again, and the Enter of it never reaches the menu (where any key
    starts a game)."""
    # Where the lit pixels of the renderer's menu lie, below the scroller.
    want = renderers_menu(kuvero, workdir)
    row = MENU_STILL_FROM
    small = lit_box(720, 400, want, 48)
    # 1024 pixels wide at 720:400 is 568 high, with 100 rows of bar above.
    scale_x, scale_y, bar = 1024 / 720, 568 / 400, 100
    scaled = (small[0] * scale_x, bar + small[1] * scale_y, (small[2] + 1) * scale_x - 1,
              bar + (small[3] + 1) * scale_y - 1)
    seen = {}

    def full(w, h, data):
        if (w, h) != (1024, 768) or count(w, h, data, FLOOR):
            return False
        seen["box"] = lit_box(w, h, data, bar + round(48 * scale_y))
        seen["bars"] = lit_box(w, h, data[:w * bar * 3], 0), lit_box(w, 100, data[w * (768 - bar) * 3:], 0)
        return seen["bars"] == (None, None) and seen["box"] is not None and \
            all(abs(a - b) <= 2 for a, b in zip(seen["box"], scaled))

    def windowed(w, h, data):
        return (w, h) == (720, 400) and data[row:] == want[row:]

    wm = start_window_manager(display)
    try:
        game = Game(display, kuvero, workdir, "--aspect", "square", "--fullscreen")
        try:
            for step in ("at the start", "again", "once more"):
                try:
                    game.wait_for_picture(full, "the menu on the whole screen " + step)
                except Failure as failure:
                    raise Failure("%s: the menu lay at %s, not about %s; lit in the bars: %s" %
                                  (failure, seen.get("box"), tuple(round(v) for v in scaled), seen.get("bars")))
                if step == "once more":
                    break
                game.key("alt+Return")
                game.wait_for_picture(windowed, "the menu in a 720x400 window")
                game.key("alt+Return")
            game.key("Escape")
            check(game.exit_status() == 0, "Esc at the menu did not exit 0: %s" % game.stderr())
        finally:
            game.end()
    finally:
        wm.terminate()
        wm.wait()


def case_gamepad(kuvero_virtual_pad, workdir, display):
    """A game controller plugged in while the window is open starts a game
    with A, steers with the D-pad and the stick, survives being pulled out
    and plugged in again, and quits with Back at the menu; the game read
    the keys a keyboard would give."""
    game = Game(display, kuvero_virtual_pad, workdir, "--aspect", "square", "--record", "pad.demo", pad=True)
    try:
        game.wait_for_picture(menu_rows_seen, "the menu")
        game.pad("plug")
        time.sleep(0.3)
        game.tap("a")
        w, h, data = game.wait_for_picture(lambda w, h, d: playfield_seen(w, h, d) and columns_of(w, h, d, WORM),
                                           "the playfield and the worm")
        start = columns_of(w, h, data, WORM)
        game.tap("dpright")
        game.wait_for_picture(lambda w, h, d: columns_of(w, h, d, WORM) and min(columns_of(w, h, d, WORM)) > max(start),
                              "the worm to move right")
        game.pad("unplug", "plug")
        time.sleep(0.3)
        # The stick, held down: one turn, then the worm runs into the wall.
        game.pad("axis lefty 30000")
        time.sleep(0.3)
        game.pad("axis lefty 0")
        game.wait_for_picture(menu_rows_seen, "the menu after the game")
        game.pad("press back")  # the game ends at once: no window to let go in
        check(game.exit_status() == 0, "Back at the menu did not exit 0: %s" % game.stderr())
        demo = read(workdir, "pad.demo").decode()
        keys = [line.split(" ", 1)[1] for line in demo.splitlines() if " key " in line]
        check(keys == ["key 13", "key 0 77", "key 0 80", "key 27"], "the keys the game read: %r" % keys)
        check(read(workdir, "kuvero.hi") == default_table(), "the table was not saved")
    finally:
        game.end()


def case_fast_fullscreen_toggles(kuvero, workdir, display):
    """Alt+Enter pressed 60 times as fast as keys go, under a window manager:
    an even number of presses leaves the window as it began, full screen,
    whatever order the window manager's answers come in; and the next press
    still gives the window back."""
    wm = subprocess.Popen(["openbox"], env=display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + TIMEOUT
        while not window_manager_running(display.name):
            check(wm.poll() is None and time.monotonic() < deadline, "the window manager did not start")
            time.sleep(0.1)
        game = Game(display, kuvero, workdir, "--aspect", "square", "--fullscreen")
        try:
            game.wait_for_picture(lambda w, h, d: (w, h) == (1024, 768) and menu_rows_seen(w, h, d),
                                  "the menu on the whole screen")
            display.run("xdotool", "key", "--window", game.window, "--delay", "5", *["alt+Return"] * 60)

            size = settled(game.size, 1.0, "the window's size after the presses")
            check(size == (1024, 768), "after 60 presses of Alt+Enter the window is %dx%d, not full screen" % size)
            game.key("alt+Return")
            game.wait_for_picture(lambda w, h, d: (w, h) == (720, 400), "the window after one press more")
            game.key("Escape")
            check(game.exit_status() == 0, "Esc at the menu did not exit 0: %s" % game.stderr())
        finally:
            game.end()
    finally:
        wm.terminate()
        wm.wait()


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print("usage: window_e2e.py KUVERO {%s}" % ",".join(CASES), file=sys.stderr)
        return 2
    if shutil.which("Xvfb") is None:
        print("SKIPPED: Xvfb is not installed, so there is no display to open a window on")
        return SKIP
    for tool in ("xdotool", "import", "convert", "identify", "openbox"):
        if shutil.which(tool) is None:
            print("FAILED: %s is not installed (xdotool, imagemagick, openbox)" % tool)
            return 1
    kuvero = os.path.abspath(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="kuvero-window-e2e-")
    display = None
    try:
        display = Display()
        CASES[sys.argv[2]](kuvero, workdir, display)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if display:
            display.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
