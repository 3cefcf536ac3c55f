#!/usr/bin/env bash
# Replays a demo twice with the real program and compares the snapshots and
# the sound log with the expected files (whose leading "#" lines are notes).
# Usage: run_demo.sh PROGRAM DEMO EXPECTED_SNAPSHOTS EXPECTED_SOUND_LOG
set -euo pipefail
program=$(realpath "$1") demo=$(realpath "$2") expected_snap=$3 expected_sound=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'body || !/^#/ { body = 1; print }' "$expected_snap" > "$work/expected.snap"
awk 'body || !/^#/ { body = 1; print }' "$expected_sound" > "$work/expected.sound"

for run in 1 2; do
    # In an empty directory: a replay must not touch the table file on disk.
    mkdir "$work/cwd$run"
    (cd "$work/cwd$run" && "$program" --play "$demo" --headless --sound-log "$work/sound$run" > "$work/snap$run")
    if [ -n "$(ls -A "$work/cwd$run")" ]; then
        echo "run $run left files behind: $(ls -A "$work/cwd$run")"
        exit 1
    fi
done

cmp "$work/snap1" "$work/snap2" || { echo "two replays gave different snapshots"; exit 1; }
cmp "$work/sound1" "$work/sound2" || { echo "two replays gave different sound logs"; exit 1; }
diff -u "$work/expected.snap" "$work/snap1" || { echo "snapshots differ from $expected_snap"; exit 1; }
diff -u "$work/expected.sound" "$work/sound1" || { echo "sound log differs from $expected_sound"; exit 1; }
echo "ok: $(basename "$demo")"
