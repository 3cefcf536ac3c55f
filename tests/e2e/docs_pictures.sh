#!/usr/bin/env bash
# The pictures in docs/ are what tools/make-pictures makes with this build:
# a change to the game's look or to the renderer shows here until the
# pictures are made again.
# Usage: docs_pictures.sh KUVERO SOURCE_DIR
set -uo pipefail
kuvero=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/tools/make-pictures" "$kuvero" "$work" > /dev/null || exit 1
failures=0
for picture in game.png menu.png; do
    if ! cmp -s "$work/$picture" "$root/docs/$picture"; then
        echo "FAIL: docs/$picture differs from what tools/make-pictures makes now; run tools/make-pictures"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "ok: docs pictures are current"
exit $((failures > 0))
