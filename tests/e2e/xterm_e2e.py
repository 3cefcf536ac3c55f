#!/usr/bin/env python3
"""The game in a real xterm on a virtual X display: asked, xterm says it
draws double-width lines, and the 40-column menu comes out in letters twice
as wide (twice the ink of the same menu as two columns a letter, which
--wide-lines off gives); in a game, the colours are the 256-colour palette's
(xterm sets XTERM_VERSION), not xterm's eight.

usage: xterm_e2e.py KUVERO
Exits 77 (skipped) when Xvfb or xterm is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e import Display, Failure, check  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 80, 25


class Xterm:
    def __init__(self, display, kuvero, workdir, *args):
        self.display = display
        # Now and then a fresh virtual display fails to answer a client's
        # first connection (the window tests meet it too): an xterm that
        # ended at once without a window gets another try.
        for attempt in (1, 2, 3):
            errors = tempfile.TemporaryFile()
            self.proc = subprocess.Popen(
                ["xterm", "-geometry", "%dx%d+0+0" % (WIDTH, HEIGHT), "-fa", "DejaVu Sans Mono", "-fs", "12",
                 "-e", kuvero, "--mute", *args], cwd=workdir, env=display.env,
                stdout=subprocess.DEVNULL, stderr=errors)
            deadline = time.monotonic() + 20
            self.window = None
            while time.monotonic() < deadline and not self.window and self.proc.poll() is None:
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "xterm"], env=display.env,
                                       capture_output=True, text=True).stdout.split()
                self.window = found[0] if found else None
                time.sleep(0.2)
            if self.window:
                break
            ended = self.proc.poll() is not None
            if not ended:
                self.proc.kill()
                self.proc.wait()
            errors.seek(0)
            said = errors.read().decode(errors="replace").strip()
            if not ended or attempt == 3:
                check(False, "no xterm window came (xterm %s): %s" %
                      ("ended with status %d" % self.proc.returncode if ended else "showed none in 20 s", said))
            time.sleep(0.5)

    def picture(self):
        """The window's pixels as (R, G, B) bytes, with its size."""
        geometry = self.display.run("xdotool", "getwindowgeometry", self.window).decode()
        w, h = [int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x")]
        data = self.display.run("import", "-window", self.window, "-depth", "8", "rgb:-")
        check(len(data) == w * h * 3, "the screenshot is %d bytes, not %dx%d" % (len(data), w, h))
        return w, h, data

    def wait_for(self, predicate, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            w, h, data = self.picture()
            if predicate(data):
                return w, h, data
            time.sleep(0.2)
        raise Failure("timed out waiting for %s" % what)

    def key(self, name):
        # Typed through the server (XTEST): xterm ignores keys sent to its window.
        subprocess.run(["xdotool", "windowfocus", self.window], env=self.display.env, capture_output=True)
        self.display.run("xdotool", "key", name)

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def ink(data):
    """Pixels that are not the black background."""
    return sum(1 for i in range(0, len(data), 3) if data[i] + data[i + 1] + data[i + 2] > 150)


def has_colour(data, rgb):
    return bytes(rgb) in {data[i:i + 3] for i in range(0, len(data), 3)}


def menu_drawn(data):
    return ink(data) > 2000


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xterm"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed" % tool)
            return SKIP
    kuvero = os.path.abspath(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="kuvero-xterm-e2e-")
    display = None
    try:
        display = Display()
        inks = {}
        for args in ((), ("--wide-lines", "off")):
            term = Xterm(display, kuvero, workdir, *args)
            try:
                # The menu drawn and settled (the credits row moves on).
                term.wait_for(menu_drawn, "the menu")
                time.sleep(0.5)
                w, h, data = term.picture()
                inks[args] = ink(data)
                if not args:
                    shot = os.environ.get("KUVERO_XTERM_SHOT")
                    if shot:
                        subprocess.run(["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "rgb:-", shot],
                                       input=data, check=True)
                    # A normal game: the floor in the 256-colour palette's
                    # blue (0, 0, 175), not xterm's own blue (0, 0, 238).
                    term.key("space")
                    term.wait_for(lambda d: has_colour(d, (0, 0, 175)), "the playfield in 256 colours")
            finally:
                term.end()
        wide, narrow = inks[()], inks[("--wide-lines", "off")]
        check(wide > 1.3 * narrow, "the letters are not twice as wide: %d pixels of ink, %d as two columns a letter" %
              (wide, narrow))
        print("ink: %d with double-width lines, %d without" % (wide, narrow))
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
