#!/usr/bin/env python3
"""How the terminal device keeps time: a demo replayed at real speed in a
pseudo-terminal, with the output's timing read from the other side.

Usage: bench/terminal_pacing.py [KUVERO] [--seconds N]

Reports the process's CPU use, the bytes written per tick, and the mean and
worst period between the ticks' screen updates against the game's 75 ms.
These are measurements to read, not pass/fail checks.
"""
import argparse
import os
import pty
import select
import statistics
import subprocess
import sys
import tempfile
import time

TICK_MS = 75
START_MS = 500  # the key that starts a normal game


def steering_demo(seconds):
    """A normal game steered round a small square, so the worm lives on."""
    lines = ["kuvero-demo 1", "%d key 32" % START_MS]
    arrows = [77, 80, 75, 72]  # right, down, left, up
    t, i = START_MS + 300, 0
    end = START_MS + int(seconds * 1000)
    while t < end:
        lines.append("%d key 0 %d" % (t, arrows[i % 4]))
        t += 300
        i += 1
    lines.append("%d end" % end)
    return "\n".join(lines) + "\n", end


def game_still_running(kuvero, demo_path, end):
    """Whether the playfield is still on screen at the demo's end (headless)."""
    with open(demo_path) as f:
        lines = f.read().splitlines()
    lines.insert(len(lines) - 1, "%d snap" % (end - 1))
    probe = demo_path + ".probe"
    with open(probe, "w") as f:
        f.write("\n".join(lines) + "\n")
    out = subprocess.run([kuvero, "--play", probe, "--headless"], capture_output=True, text=True, check=True)
    return out.stdout.count("\u2584") >= 32 * 16


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def replay_in_pty(kuvero, demo_path, cols, rows):
    """Runs the replay on a pty; returns (output chunks as (time, bytes)), cpu s, wall s)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ.pop("COLORTERM", None)
        os.execv(kuvero, [kuvero, "--play", demo_path, "--mute"])
    import fcntl
    import struct
    import termios
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    os.kill(pid, 28)  # SIGWINCH: the size is set after the start
    chunks, cpu = [], 0.0
    started = time.monotonic()
    while True:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            chunks.append((time.monotonic(), len(data)))
            try:
                cpu = cpu_seconds(pid)
            except OSError:
                pass
    wall = time.monotonic() - started
    os.waitpid(pid, 0)
    return chunks, cpu, wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kuvero", nargs="?", default="build/release/kuvero")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--cols", type=int, default=100)
    parser.add_argument("--rows", type=int, default=30)
    args = parser.parse_args()
    kuvero = os.path.abspath(args.kuvero)

    with tempfile.TemporaryDirectory() as tmp:
        text, end = steering_demo(args.seconds)
        demo_path = os.path.join(tmp, "pacing.demo")
        with open(demo_path, "w") as f:
            f.write(text)
        if not game_still_running(kuvero, demo_path, end):
            print("note: the worm died before the demo's end; ticks after that are menu frames", file=sys.stderr)
        chunks, cpu, wall = replay_in_pty(kuvero, demo_path, args.cols, args.rows)

    if len(chunks) < 10:
        print("too little output to measure (%d chunks)" % len(chunks))
        return 1
    # The game's ticks: the updates from a second after its start to the end.
    t0 = chunks[0][0]
    game = [(t, n) for t, n in chunks if START_MS + 1000 <= (t - t0) * 1000 <= end - 200]
    periods = [(b[0] - a[0]) * 1000 for a, b in zip(game, game[1:])]
    print("replay of %.1f s of play at real speed in a %dx%d pty" % (args.seconds, args.cols, args.rows))
    print("  wall time            %.2f s (demo length %.2f s)" % (wall, end / 1000))
    print("  CPU use              %.2f s, %.2f%% of one core" % (cpu, 100 * cpu / wall))
    print("  screen updates       %d in the game window" % len(game))
    print("  bytes per tick       mean %.1f, max %d" % (statistics.mean(n for _, n in game), max(n for _, n in game)))
    print("  tick period          mean %.3f ms, worst %.3f ms, best %.3f ms (target %d ms)"
          % (statistics.mean(periods), max(periods), min(periods), TICK_MS))
    print("  period deviation     stdev %.3f ms" % statistics.pstdev(periods))
    return 0


if __name__ == "__main__":
    sys.exit(main())
