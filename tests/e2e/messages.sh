#!/usr/bin/env bash
# Messages and exit statuses of a headless replay: a write that fails is
# reported, once, with its reason, and exits 1; a run that cannot start
# exits 2; what a message quotes from a file or the command line shows its
# control bytes escaped.
# Usage: messages.sh PROGRAM DEMO
set -uo pipefail
program=$1 demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS PATTERN STDOUT -- ARGS...: the status; standard error one
# line holding PATTERN, with no control byte in it; standard output to STDOUT.
expect() {
    local status=$1 pattern=$2 stdout=$3
    shift 4
    local got
    "$program" "$@" > "$stdout" 2> "$work/err"
    got=$?
    local lines
    lines=$(wc -l < "$work/err")
    if [ "$got" -ne "$status" ] || ! grep -qF -- "$pattern" "$work/err" || [ "$lines" -ne 1 ] ||
        LC_ALL=C grep -q '[[:cntrl:]]' "$work/err"; then
        echo "FAIL: kuvero $* > $stdout -> status $got, wanted $status and one line with '$pattern':"
        cat -v "$work/err"
        failures=$((failures + 1))
    fi
}

full="No space left on device"
expect 1 "cannot write standard output: $full" /dev/full -- --play "$demo" --headless
expect 1 "cannot write /dev/full: $full" /dev/null -- --play "$demo" --headless --sound-log /dev/full
expect 1 "cannot write /dev/full: $full" /dev/null -- --play "$demo" --headless --sound-wav /dev/full
expect 1 "cannot write standard output" /dev/full -- --help
expect 1 "cannot write standard output" /dev/full -- --version
expect 2 "cannot write $work/no/log: No such file or directory" /dev/null -- \
    --play "$demo" --headless --sound-log "$work/no/log"
expect 2 "cannot read $work: Is a directory" /dev/null -- --play "$work" --headless
expect 2 "cannot read $work/missing: No such file or directory" /dev/null -- --play "$work/missing" --headless

# Not a terminal: refused before a recording is made, so none is left behind.
expect 2 "must be a terminal" /dev/null -- --mute --record "$work/new.demo" < /dev/null
if [ -e "$work/new.demo" ]; then
    echo "FAIL: a run that could not start left $work/new.demo behind"
    failures=$((failures + 1))
fi

# Control bytes from a file name and from a demo's words: a title, the
# clipboard (OSC 52), a clear screen.
expect 2 'cannot read \x1b]0;pwned\x07: No such file' /dev/null -- --play $'\e]0;pwned\a' --headless
printf 'kuvero-demo 1\n5 \033]52;c;aGk=\007\033[2J\n' > "$work/osc.demo"
expect 2 "line 2: unknown item '\\x1b]52;c;aGk=\\x07\\x1b[2J'" /dev/null -- --play "$work/osc.demo" --headless
printf 'kuvero-demo 1\n\0337\233 key 27\n' > "$work/c1.demo"
expect 2 "line 2: bad time '\\x1b7\\x9b'" /dev/null -- --play "$work/c1.demo" --headless

# A command line's words are input too. (The usage error has a second line,
# the hint to --help.)
"$program" $'--\e]0;x\a' > /dev/null 2> "$work/err"
got=$?
if [ "$got" -ne 2 ] || ! grep -qF "unknown option '--\x1b]0;x\x07'" "$work/err" ||
    LC_ALL=C grep -q '[[:cntrl:]]' "$work/err"; then
    echo "FAIL: an unknown option with control bytes -> status $got:"
    cat -v "$work/err"
    failures=$((failures + 1))
fi
"$program" --play "$demo" --headless --aspect $'\e[2J' > /dev/null 2> "$work/err"
if ! grep -qF "not '\x1b[2J'" "$work/err" || LC_ALL=C grep -q '[[:cntrl:]]' "$work/err"; then
    echo "FAIL: a bad --aspect with control bytes:"
    cat -v "$work/err"
    failures=$((failures + 1))
fi

# What the sound system says quotes the environment.
SDL_AUDIODRIVER=$'x\e]0;T\a' "$program" --version > "$work/out" 2>&1
if LC_ALL=C grep -q '[[:cntrl:]]' "$work/out"; then
    echo "FAIL: --version with a hostile SDL_AUDIODRIVER:"
    cat -v "$work/out"
    failures=$((failures + 1))
fi

# The window's refusal quotes what SDL says, which quotes the environment.
DISPLAY=:64999 WAYLAND_DISPLAY= SDL_VIDEODRIVER=$'x\e]0;T\a' \
    expect 2 "cannot open a window" /dev/null -- --window --mute

# Times past the limit (7 days), and near 2^64 where an end ten minutes
# after the last item would wrap.
for t in 604800001 1000000000000000000 18446744073709551000 18446744073709551616 99999999999999999999999; do
    printf 'kuvero-demo 1\n0 snap\n%s snap\n' "$t" > "$work/late.demo"
    expect 2 "line 3: time '$t' is past the last a demo may use, 604800000" /dev/null -- \
        --play "$work/late.demo" --headless
done

[ "$failures" -eq 0 ] && echo "ok: messages"
exit $((failures > 0))
