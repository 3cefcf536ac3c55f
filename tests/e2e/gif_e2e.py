#!/usr/bin/env python3
"""A replay as an animated GIF, decoded by ImageMagick (not the library that
wrote it): each frame, composed over the ones before, is the picture a PNG
snapshot shows at that frame's clock time; the delays add up to the replay's
clock; the palette is the sixteen colours; it loops. Also a span of the clock
(--from, --to), and 4:3 (the square picture's rows spread over 540).

usage: gif_e2e.py KUVERO DEMO...
"""
import os
import shutil
import subprocess
import sys
import tempfile

WIDTH, SQUARE_HEIGHT, TALL_HEIGHT = 720, 400, 540


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def kuvero(program, *args):
    return subprocess.run([program, *args], capture_output=True, text=True, check=True).stdout


def read_gif(path, height):
    """The frames composed as a viewer shows them, and their delays."""
    delays = [int(d) for d in subprocess.run(["identify", "-format", "%T ", path], capture_output=True, text=True,
                                             check=True).stdout.split()]
    raw = path + ".rgb"
    subprocess.run(["convert", path, "-coalesce", "-depth", "8", "rgb:" + raw], check=True)
    with open(raw, "rb") as f:
        data = f.read()
    size = WIDTH * height * 3
    check(len(data) == size * len(delays), "%d bytes of frames for %d delays" % (len(data), len(delays)))
    return [data[i * size:(i + 1) * size] for i in range(len(delays))], delays


def read_pngs(paths):
    """The square pictures, 720x400 each, read by one ImageMagick run."""
    data = subprocess.run(["convert", *paths, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    size = WIDTH * SQUARE_HEIGHT * 3
    check(len(data) == size * len(paths), "%d bytes for %d pictures" % (len(data), len(paths)))
    return [data[i * size:(i + 1) * size] for i in range(len(paths))]


def with_snaps(demo_path, times, out_path):
    """The demo with a snap line at each of `times`, every item in order."""
    items, head = [], []
    with open(demo_path) as f:
        for line in f:
            words = line.split()
            if words and words[0].isdigit():
                if words[1] != "snap":
                    items.append((int(words[0]), 1, line))
            else:
                head.append(line)
    items += [(t, 0, "%d snap\n" % t) for t in times]
    items.sort(key=lambda item: (item[0], item[1]))
    with open(out_path, "w") as f:
        f.writelines(head + [line for _, _, line in items])


def stretched(square, height):
    """The square picture with its rows spread over `height`, as at 4:3."""
    if height == SQUARE_HEIGHT:
        return square
    row = WIDTH * 3
    return b"".join(square[(2 * y + 1) * SQUARE_HEIGHT // (2 * height) * row:][:row] for y in range(height))


def check_gif(program, demo, work, name, aspect, span=()):
    height = SQUARE_HEIGHT if aspect == "square" else TALL_HEIGHT
    gif = os.path.join(work, name + ".gif")
    snapshots = kuvero(program, "--play", demo, "--headless", "--gif", gif, "--aspect", aspect, *span)
    clock = int([line for line in snapshots.splitlines() if line.startswith("snap ")][-1].split()[1])
    start = int(span[1]) if span else 0
    end = min(clock, int(span[3])) if span else clock

    with open(gif, "rb") as f:
        header = f.read()
    check(header[:6] == b"GIF89a", "%s: not a GIF89a file" % name)
    check(header[10] & 0x87 == 0x83, "%s: the global palette is not of 16 colours" % name)
    check(b"NETSCAPE2.0\x03\x01\x00\x00" in header, "%s: the animation does not loop" % name)

    frames, delays = read_gif(gif, height)
    check(min(delays) >= 2, "%s: a frame shorter than two hundredths: %s" % (name, delays))
    check(abs(sum(delays) * 10 - (end - start)) <= 10,
          "%s: the delays add up to %d hundredths for %d ms of clock" % (name, sum(delays), end - start))

    # Each frame shows the picture at the middle of its last hundredth.
    times, begin = [], 0
    for d in delays:
        begin += d
        times.append(start + 10 * (begin - 1) + 5)
    snap_demo = os.path.join(work, name + ".demo")
    with_snaps(demo, times, snap_demo)
    pictures = os.path.join(work, name + "-png")
    kuvero(program, "--play", snap_demo, "--headless", "--snap-png", pictures, "--aspect", "square")
    pngs = read_pngs([os.path.join(pictures, "snap-%d.png" % t) for t in times])
    for i, (t, frame, png) in enumerate(zip(times, frames, pngs)):
        check(stretched(png, height) == frame,
              "%s: frame %d (%d hundredths in) is not the snapshot at %d ms" % (name, i, sum(delays[:i]), t))
    print("ok: %s, %d frames, %d bytes" % (name, len(frames), len(header)))


def main():
    if len(sys.argv) < 3:
        fail(__doc__)
    if not shutil.which("convert") or not shutil.which("identify"):
        print("SKIP: ImageMagick is not installed")
        sys.exit(77)
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="kuvero-gif-")
    try:
        for n, demo in enumerate(sys.argv[2:]):
            name = os.path.splitext(os.path.basename(demo))[0]
            # Without its snap lines: the last snapshot is then the clock's end.
            bare = os.path.join(work, name + "-bare.demo")
            with_snaps(demo, [], bare)
            demo = bare
            check_gif(program, demo, work, name + "-square", "square")
            check_gif(program, demo, work, name + "-tall", "4:3")
            if n == 0:  # a span of the clock, once
                check_gif(program, demo, work, name + "-span", "square", ("--from", "1003", "--to", "2501"))
    finally:
        shutil.rmtree(work)


main()
