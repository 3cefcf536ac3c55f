#!/usr/bin/env python3
"""Floods of input in a terminal: the game at its menu on a pseudo-terminal,
and a paste of SIZE megabytes (marked as one, as a terminal marks it, or
not) written to it as fast as the game takes it in.

Usage: bench/input_flood.py [KUVERO] [--mb N ...] [--unmarked]

For each size: how long the flood took to go in, the longest time the game
wrote nothing to the terminal meanwhile (its credits scroll every 40 ms, so
that is the longest time without a frame), the game's peak memory (VmHWM),
and (after a marked paste) how long an Esc took to end the game. These are
measurements to read, not pass/fail checks.
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import termios
import tempfile
import threading
import time

def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run(kuvero, megabytes, marked):
    workdir = tempfile.mkdtemp(prefix="kuvero-flood-")
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(sys.stdout.fileno(), termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(workdir)
        env = dict(os.environ, TERM="xterm-256color", LINES="25", COLUMNS="80")
        os.execve(kuvero, [kuvero, "--terminal", "--mute"], env)
    try:
        # The menu, drawn and scrolling.
        out = bytearray()
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            if select.select([fd], [], [], 0.1)[0]:
                out += os.read(fd, 65536)
        if b"Lopetus" not in out.replace(b" ", b""):
            raise SystemExit("no menu came")
        block = (b"abcdefghij" * 6554)[:65536]
        total = megabytes * 1024 * 1024
        done = threading.Event()

        def write_all():
            if marked:
                os.write(fd, b"\x1b[200~")
            left = total
            while left > 0:
                n = os.write(fd, block[:min(left, len(block))])
                left -= n
            if marked:
                os.write(fd, b"\x1b[201~")
            done.set()

        started = time.monotonic()
        writer = threading.Thread(target=write_all, daemon=True)
        writer.start()
        last_output = started
        longest_gap = 0.0
        while not done.is_set():
            if select.select([fd], [], [], 0.05)[0]:
                os.read(fd, 65536)
                now = time.monotonic()
                longest_gap = max(longest_gap, now - last_output)
                last_output = now
            elif time.monotonic() - started > 600:
                raise SystemExit("the flood did not go in within 10 minutes")
        went_in = time.monotonic() - started
        longest_gap = max(longest_gap, time.monotonic() - last_output)
        peak = peak_kb(pid)
        if not marked:
            return went_in, longest_gap, peak, None  # in a game by now, where Esc does not quit
        esc_at = time.monotonic()
        os.write(fd, b"\x1b")
        ended = None
        while ended is None and time.monotonic() - esc_at < 120:
            if select.select([fd], [], [], 0.05)[0]:
                try:
                    os.read(fd, 65536)
                except OSError:
                    pass
            got, status = os.waitpid(pid, os.WNOHANG)
            if got:
                ended = time.monotonic() - esc_at
                pid = 0
        return went_in, longest_gap, peak, ended
    finally:
        if pid:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kuvero", nargs="?", default="build/release/kuvero")
    parser.add_argument("--mb", type=int, nargs="+", default=[1, 20, 200])
    parser.add_argument("--unmarked", action="store_true", help="a flood without the paste markers")
    args = parser.parse_args()
    kuvero = os.path.abspath(args.kuvero)
    print("%s flood at the menu" % ("unmarked" if args.unmarked else "marked paste"))
    print("%8s %10s %18s %12s %12s" % ("MB", "went in s", "longest no-frame", "peak MB", "Esc to end s"))
    for mb in args.mb:
        went_in, gap, peak, ended = run(kuvero, mb, not args.unmarked)
        print("%8d %10.2f %16.0f ms %12.1f %12s" % (mb, went_in, gap * 1000, peak / 1024,
                                                    "%.2f" % ended if ended is not None else "-"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
