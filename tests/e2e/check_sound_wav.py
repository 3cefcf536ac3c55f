#!/usr/bin/env python3
"""Replays a demo headless with --sound-log and --sound-wav, and checks the
WAV file against the log by analysis: every tone where the log puts it, of its
clock length to within a sample, at the timer chip's pitch to within 1%, and
exact silence wherever the speaker is off.

usage: check_sound_wav.py KUVERO DEMO
"""
import os
import shutil
import subprocess
import sys
import tempfile
import wave

TIMER = 1193181
EDGE = 1  # the synthesizer's soft edge, in samples, at either end of a tone


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def chip_pitch(hz):
    return TIMER / (TIMER // hz)


def read_log(path):
    changes = []
    with open(path) as f:
        for line in f:
            words = line.split()
            changes.append((int(words[0]), int(words[2]) if words[1] == "sound" else 0))
    return changes


def read_wav(path):
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getcomptype()) != (1, 2, "NONE"):
            fail("not 16-bit mono PCM")
        rate = w.getframerate()
        data = w.readframes(w.getnframes())
    samples = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data), 2)]
    return rate, samples


def sample_at(t, rate):
    return (t * rate + 500) // 1000


def sign_changes(s, begin, end):
    """Sign changes in [begin, end), placed between samples by interpolation;
    sample j stands for the span [j, j + 1)."""
    found, last = [], None
    for j in range(begin, end):
        if s[j] == 0:
            continue
        if last is not None and (s[last] > 0) != (s[j] > 0):
            found.append(last + 0.5 + s[last] / (s[last] - s[j]) * (j - last))
        last = j
    return found


def tones(changes, end):
    """(start, stop, hz) for every stretch with the speaker on."""
    out = []
    for (t, hz), (t_next, _) in zip(changes, changes[1:] + [(end, 0)]):
        if hz > 0 and t_next > t:
            out.append((t, t_next, hz))
    return out


def bursts(s, min_gap=3):
    """Runs of sound between at least min_gap silent samples, soft edges taken off."""
    found, quiet = [], min_gap
    for j, v in enumerate(s):
        if v == 0:
            quiet += 1
            continue
        if quiet >= min_gap:
            found.append([j + EDGE, j])
        quiet = 0
        found[-1][1] = j + 1 - EDGE
    return found


def check_game_sounds(changes):
    """The demo is meant to hold two chirps and one sweep; make sure it still does."""
    on = [(t, hz) for t, hz in changes if hz > 0]
    chirps = [t for t, hz in on if hz == 8000]
    if len(chirps) != 2:
        fail(f"expected two chirps in the log, found {len(chirps)}")
    sweep = [(t, hz) for t, hz in on if hz not in (8000, 100)]
    if len(sweep) != 200 or any(b[0] - a[0] != 2 for a, b in zip(sweep, sweep[1:])):
        fail("expected a sweep of 200 tones 2 ms apart")
    if any(not 1005 <= hz <= 2999 for _, hz in sweep):
        fail("sweep pitch out of its range")


def check(rate, s, changes):
    end_ms = len(s) * 1000 // rate
    heard = tones(changes, end_ms)
    # Tones that follow each other with no silence between sound as one burst.
    expected = []
    for start, stop, hz in heard:
        if expected and expected[-1][1] == start:
            expected[-1][1] = stop
        else:
            expected.append([start, stop])
    found = bursts(s)
    if len(found) != len(expected):
        fail(f"{len(found)} bursts of sound in the WAV, the log has {len(expected)}")
    for (begin, stop), (start_ms, stop_ms) in zip(found, expected):
        if abs(begin - start_ms * rate / 1000) > 1 or abs(stop - begin - (stop_ms - start_ms) * rate / 1000) > 1:
            fail(f"tone at {start_ms} ms: samples {begin}..{stop}, expected {start_ms}..{stop_ms} ms")

    silent_from = 0
    for start, stop, hz in heard:
        a, b = sample_at(start, rate), sample_at(stop, rate)
        if any(s[j] != 0 for j in range(silent_from, a - EDGE)):
            fail(f"sound before the tone at {start} ms where the speaker is off")
        silent_from = max(silent_from, b + EDGE)
        after_silence = a - EDGE - 1 < 0 or s[a - EDGE - 1] == 0
        if hz == 100:
            # Half a period in 5 ms: it holds one side, changing sign at most once.
            if len(sign_changes(s, a + 1, b - 1)) > 1:
                fail(f"100 Hz tone at {start} ms changes sign too often")
            continue
        c = sign_changes(s, a + 1, b - 1)
        if not after_silence or not c:
            fail(f"tone at {start} ms cannot be measured")
        # From silence a tone starts on its rising half: each sign change is
        # one more half period after the onset.
        measured = len(c) / 2 / ((c[-1] - a) / rate)
        if abs(measured - chip_pitch(hz)) / chip_pitch(hz) > 0.01:
            fail(f"tone at {start} ms: {measured:.1f} Hz, expected {chip_pitch(hz):.1f} Hz")
    if any(v != 0 for v in s[silent_from:]):
        fail("sound after the last tone")
    return len(heard)


def check_with_sox(path, rate):
    sox = shutil.which("sox")
    if not sox:
        print("sox not found: its reading of the header is not checked")
        return
    for flag, want in (("-r", str(rate)), ("-c", "1"), ("-b", "16"), ("-e", "Signed Integer PCM")):
        got = subprocess.run([sox, "--i", flag, path], capture_output=True, text=True, check=True).stdout.strip()
        if got != want:
            fail(f"sox --i {flag} says {got!r}, expected {want!r}")


def main():
    kuvero, demo = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        log, wav = os.path.join(tmp, "sound.log"), os.path.join(tmp, "sound.wav")
        run = subprocess.run([kuvero, "--play", demo, "--headless", "--sound-log", log, "--sound-wav", wav],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            fail(f"kuvero exited with {run.returncode}: {run.stderr}")
        changes = read_log(log)
        check_game_sounds(changes)
        rate, samples = read_wav(wav)
        if rate != 48000:
            fail(f"rate {rate}")
        if changes and len(samples) < sample_at(changes[-1][0], rate):
            fail("the WAV stops before the last speaker change")
        count = check(rate, samples, changes)
        check_with_sox(wav, rate)
    print(f"ok: {count} tones checked in {len(samples)} samples")


if __name__ == "__main__":
    main()
