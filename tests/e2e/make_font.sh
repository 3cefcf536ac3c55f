#!/usr/bin/env bash
# The font tool refuses a font file that cannot make the whole table, naming
# what is missing, and leaves no table behind; a complete file makes one.
# Usage: make_font.sh KUVERO_MAKE_FONT UNIFONT_HEX
set -uo pipefail
tool=$1
unifont=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# refused NAME PATTERN HEX_FILE: the tool fails, says PATTERN, writes no table.
refused() {
    local out status
    out=$("$tool" "$3" "$work/$1.cpp" 2>&1)
    status=$?
    if [ "$status" -eq 0 ] || ! grep -qF -- "$2" <<< "$out" || [ -e "$work/$1.cpp" ] || [ -e "$work/$1.cpp.part" ]; then
        echo "FAIL: $1 -> status $status, wanted a failure saying '$2' and no table; said:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

grep -v '^263A:' "$unifont" > "$work/no-smiley.hex"
refused no_smiley "has no glyph for U+263A, code page 437 code 0x01" "$work/no-smiley.hex"
sed 's/^2588:.*/2588:FFFF/' "$unifont" > "$work/short-block.hex"
refused short_block "the glyph of U+2588 is neither 8x16 nor 16x16 hex digits" "$work/short-block.hex"
refused missing "cannot read $work/missing.hex: No such file or directory" "$work/missing.hex"

if "$tool" "$unifont" "$work/font.cpp"; then
    for line in '    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // 0x00 U+0020' \
                '    {{0x00, 0x00, 0x00, 0x00, 0x18, 0x24, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x00, 0x00}},  // 0x41 U+0041' \
                '    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // 0xDB U+2588'; do
        if ! grep -qxF -- "$line" "$work/font.cpp"; then
            echo "FAIL: the table made from $unifont lacks: $line"
            failures=$((failures + 1))
        fi
    done
else
    echo "FAIL: the tool refused $unifont"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "ok: font tool"
exit $((failures > 0))
