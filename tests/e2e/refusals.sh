#!/usr/bin/env bash
# The command line and malformed demos: each refusal names what is wrong and
# exits with status 2; --help and --version succeed.
# Usage: refusals.sh PROGRAM
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS PATTERN -- ARGS...: the status, and PATTERN in stdout+stderr.
expect() {
    local status=$1 pattern=$2
    shift 3
    local out got
    out=$("$program" "$@" 2>&1)
    got=$?
    if [ "$got" -ne "$status" ] || ! grep -qF -- "$pattern" <<< "$out"; then
        echo "FAIL: kuvero $* -> status $got, wanted $status and '$pattern' in:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

# refused NAME LINE TEXT: a demo with TEXT is refused, naming its line LINE.
refused() {
    printf '%b' "$3" > "$work/$1.demo"
    expect 2 "line $2:" -- --play "$work/$1.demo" --headless
}

refused bad_marker 1 'kuvero-demo 9\n0 key 27\n'
refused no_marker 1 '0 key 27\n'
refused bad_time 3 'kuvero-demo 1\n0 snap\n1x key 27\n'
refused bad_code 2 'kuvero-demo 1\n0 key two\n'
refused code_too_big 3 'kuvero-demo 1\n0 snap\n5 key 256\n'
refused second_code_too_big 2 'kuvero-demo 1\n5 key 0 300\n'
refused time_backwards 4 'kuvero-demo 1\n10 snap\n20 key 27\n19 end\n'
refused short_table 2 "kuvero-demo 1\ntable $(printf '00%.0s' {1..197})\n"
refused bad_table_digit 2 "kuvero-demo 1\ntable zz$(printf '00%.0s' {1..197})\n"
refused unknown_item 2 'kuvero-demo 1\n5 wait\n'

expect 0 "Usage: kuvero" -- --help
expect 0 "kuvero 1.2.0" -- --version
# --version names the sound driver, or says why there is none.
SDL_AUDIODRIVER=no-such-driver expect 0 "sound: none" -- --version
expect 2 "--sound and --mute cannot" -- --sound --mute
expect 2 "a headless replay has --sound-wav" -- --play "$work/missing.demo" --headless --sound
expect 2 "unknown option '--fast'" -- --fast
expect 2 "needs a file name" -- --play
expect 2 "cannot read" -- --play "$work/missing.demo" --headless
expect 2 "--headless needs --play" -- --headless
expect 2 "--force needs --record FILE" -- --force
expect 2 "--snap-png needs --play FILE --headless" -- --snap-png "$work/pictures"
expect 2 "--snap-png needs a directory" -- --play "$work/x.demo" --headless --snap-png
expect 2 "--gif needs --play FILE --headless" -- --gif "$work/x.gif"
expect 2 "--from and --to need --gif FILE" -- --play "$work/x.demo" --headless --from 10
expect 2 "--to must come after --from" -- --play "$work/x.demo" --headless --gif "$work/x.gif" --from 10 --to 10
expect 2 "--snap-every needs a clock time in ms (1 to 604800000), not '0'" -- --play "$work/x.demo" --headless --snap-every 0
expect 2 "--to needs a clock time in ms (0 to 604800000), not '1e3'" -- --play "$work/x.demo" --headless --gif "$work/x.gif" --to 1e3
expect 2 "--snap-every needs --play FILE --headless" -- --snap-every 100
expect 2 "--wide-lines must be on or off, not 'yes'" -- --wide-lines yes
expect 2 "--wide-lines is for the terminal" -- --window --wide-lines on
expect 2 "--data-home is for play" -- --play "$work/x.demo" --headless --data-home
expect 2 "--aspect must be 4:3 or square, not 'wide'" -- --aspect wide
expect 2 "--aspect needs 4:3 or square" -- --aspect
expect 2 "--window and --terminal cannot be used together" -- --window --terminal
expect 2 "--fullscreen is for the window" -- --terminal --fullscreen
expect 2 "--headless cannot be used with --window" -- --play "$work/x.demo" --headless --window
# An option's value may also come after '=', as GNU programs take it.
printf 'kuvero-demo 1\n1500 key 27\n' > "$work/esc.demo"
expect 0 "snap 1520 80x25" -- --play="$work/esc.demo" --headless
expect 0 "snap 1000 40x25" -- --play "$work/esc.demo" --headless --snap-every=1000 --to=2000 --gif="$work/esc.gif"
expect 2 "cannot read $work/missing.demo" -- --play="$work/missing.demo" --headless
expect 2 "--aspect must be 4:3 or square, not 'wide'" -- --aspect=wide
expect 2 "--mode must be normal, slow, tactics or tactics2, not 'fast'" -- --hall=http://127.0.0.1:1 --mode=fast
expect 2 "unknown option '--mute=yes'" -- --mute=yes
# --help and --version onto a full disk: status 1, with the reason.
for asked in --help --version; do
    out=$("$program" "$asked" 2>&1 > /dev/full)
    got=$?
    if [ "$got" -ne 1 ] || ! grep -qF "kuvero: cannot write standard output: No space left on device" <<< "$out"; then
        echo "FAIL: kuvero $asked > /dev/full -> status $got: $out"
        failures=$((failures + 1))
    fi
done
# A window without a display: the reason, and nothing written.
program=$(realpath "$program")
pushd "$work" > /dev/null || exit 1
DISPLAY= WAYLAND_DISPLAY= expect 2 "cannot open a window: there is no display" -- --window --mute
(unset DISPLAY WAYLAND_DISPLAY; expect 2 "there is no display" -- --window --mute; exit "$failures") ||
    failures=$((failures + 1))
# --fullscreen alone asks for the window, not for a game in the terminal that drops it.
DISPLAY= WAYLAND_DISPLAY= expect 2 "cannot open a window: there is no display" -- --fullscreen --mute
# A display named that does not answer: refused, not played where nobody sees it.
DISPLAY=:64999 WAYLAND_DISPLAY= XDG_RUNTIME_DIR= SDL_VIDEODRIVER= \
    expect 2 "cannot open a window: no display answered (DISPLAY=:64999)" -- --window --mute
[ ! -e "$work/kuvero.hi" ] || { echo "FAIL: a refused window wrote the table"; failures=$((failures + 1)); }
# A recording to overwrite, of a run that cannot start: the old one is kept.
echo "an earlier game" > earlier.demo
DISPLAY=:64999 WAYLAND_DISPLAY= XDG_RUNTIME_DIR= SDL_VIDEODRIVER= \
    expect 2 "no display answered" -- --window --mute --record earlier.demo --force
[ "$(cat earlier.demo)" = "an earlier game" ] || { echo "FAIL: a run that could not start lost the recording"; failures=$((failures + 1)); }
DISPLAY=:64999 WAYLAND_DISPLAY= XDG_RUNTIME_DIR= SDL_VIDEODRIVER= \
    expect 2 "cannot write $work: Is a directory" -- --window --mute --record "$work"
DISPLAY=:64999 WAYLAND_DISPLAY= XDG_RUNTIME_DIR= SDL_VIDEODRIVER= \
    expect 2 "cannot write $work: Is a directory" -- --window --mute --record "$work" --force
# A demo file without bound: refused with a message, not read for ever.
expect 2 "/dev/zero: line 1: a demo starts with" -- --play /dev/zero --headless
truncate -s 2G huge.demo
expect 2 "huge.demo: longer than a demo may be (1073741824 bytes)" -- --play huge.demo --headless
rm -f huge.demo
popd > /dev/null || exit 1

[ "$failures" -eq 0 ] && echo "ok: all refusals"
exit $((failures > 0))
