#!/usr/bin/env bash
# The layer check on small trees: each case is one file with one include,
# and whether the check lets it through.
# Usage: check_layers_cases.sh CHECK_LAYERS
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case WANT FILE INCLUDE_LINE: WANT is pass or fail.
case_() {
    local want=$1 file=$2 line=$3 got
    rm -rf "$work/src"
    mkdir -p "$work/src/$(dirname "$file")"
    printf '%s\n' "$line" > "$work/src/$file"
    if python3 "$check" "$work/src" > /dev/null 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$want" ]; then
        echo "FAIL: $file with '$line': $got, wanted $want"
        failures=$((failures + 1))
    fi
}

case_ pass game/loop.cpp            '#include "game/state.hpp"'
case_ pass game/loop.cpp            '#include "table/state.hpp"'
case_ pass app/run.cpp              '#include "shell/program.hpp"'
case_ pass app/run.cpp              '#include "devices/terminal/renderer.hpp"'
case_ pass devices/terminal/a.cpp   '#include "devices/audio/synth.hpp"'
case_ pass devices/headless/a.hpp   '#include "demo/demo_file.hpp"'
case_ pass devices/audio/a.hpp      '#include "console/device.hpp"'
case_ pass demo/a.cpp               '#include "table/state.hpp"'
case_ pass console/a.cpp            '#include <vector>'
case_ pass devices/window/a.cpp     '#include <SDL.h>'
case_ pass devices/audio/a.cpp      '#include <SDL2/SDL_audio.h>'
case_ pass devices/window/a.cpp     '#include <X11/Xlib.h>'
case_ pass devices/pixels/a.cpp     '#include <png.h>'
case_ pass devices/pixels/a.cpp     '#include <gif_lib.h>'
case_ pass devices/browser/a.cpp    '#include <emscripten.h>'
case_ pass devices/terminal/a.cpp   '#include <termios.h>'
case_ pass devices/disk/a.cpp       '#include <sys/stat.h>'
case_ pass app/main.cpp             '#include <csignal>'
case_ pass game/loop.cpp            '#include <cstdint>'
case_ pass shell/menu.cpp           '#include <ctime>'
case_ fail table/table.hpp          '#include "game/state.hpp"'
case_ fail game/game.hpp            '#include "shell/program.hpp"'
case_ fail console/a.cpp            '#include "table/state.hpp"'
case_ fail demo/a.cpp               '#include "devices/headless/headless_device.hpp"'
case_ fail devices/terminal/a.cpp   '#include "app/options.hpp"'
case_ fail devices/terminal/a.cpp   '#include "shell/program.hpp"'
case_ fail devices/headless/a.cpp   '#include "table/state.hpp"'
case_ fail devices/headless/a.cpp   '#include "game/state.hpp"'
case_ fail shell/menu.cpp           '  #  include "app/run.hpp"'
case_ fail shell/menu.cpp           '#include "stray.hpp"'
case_ pass hall/verify.cpp          '#include "devices/headless/headless_device.hpp"'
case_ fail hall/main.cpp            '#include "app/version.hpp"'
case_ fail app/run.cpp              '#include "hall/store.hpp"'
case_ fail elsewhere/a.cpp          '#include "console/keys.hpp"'
case_ fail game/loop.cpp            '#include <SDL.h>'
case_ fail game/loop.cpp            '#include <termios.h>'
case_ fail console/a.cpp            '#include <unistd.h>'
case_ fail console/a.cpp            '#include <sys/stat.h>'
case_ fail table/file.cpp           '#include <linux/fs.h>'
case_ fail shell/menu.cpp           '#include <csignal>'
case_ fail table/a.cpp              '#include <signal.h>'
case_ fail devices/terminal/a.cpp   '#include <SDL.h>'
case_ fail devices/headless/a.cpp   '#include <png.h>'
case_ fail devices/window/a.cpp     '#include <emscripten.h>'
case_ fail devices/pixels/a.cpp     '#include <emscripten/html5.h>'
case_ fail devices/terminal/a.cpp   '#include <X11/Xlib.h>'
case_ fail app/run.cpp              '#include <SDL.h>'

[ "$failures" -eq 0 ] && echo "ok: layer check cases"
exit $((failures > 0))
