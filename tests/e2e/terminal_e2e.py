#!/usr/bin/env python3
"""The game in a real terminal (tmux), played as a person would: keys go in
with send-keys, the screen comes out with capture-pane.

Usage: terminal_e2e.py KUVERO CASE
Each case runs in its own temporary directory on its own tmux server, which
is always killed at the end. Exits 77 (skipped) when tmux is missing.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
TIMEOUT = 20.0
WIDE_TABLE_ROW = re.compile(r"^\s*(\d)\s*\.\s*(\d+)\s+(\S.*)$")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def default_table():
    out = bytearray()
    for rank in range(1, 10):
        out += bytes([0, (10 - rank) * 5]) + b"." * 20
    return bytes(out)


class Tmux:
    """One tmux server with one pane running a shell command."""

    def __init__(self, name, workdir):
        self.socket = "kuvero-e2e-%s-%d" % (name, os.getpid())
        self.workdir = workdir
        # No status line, so the pane is the whole window; a pane whose
        # command has ended stays, to be looked at.
        self.config = os.path.join(workdir, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit on\n")

    def run(self, *args, check_rc=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", self.config, *args], capture_output=True, text=True)
        if check_rc and result.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def start(self, command, cols, rows):
        self.run("new-session", "-d", "-s", "e2e", "-x", str(cols), "-y", str(rows), "-c", self.workdir, command)

    def kill(self):
        self.run("kill-server", check_rc=False)

    def capture(self, colours=False):
        return self.run("capture-pane", "-p", *(["-e"] if colours else []), "-t", "e2e")

    def show(self, fmt):
        return self.run("display-message", "-p", "-t", "e2e", fmt).strip()

    def send(self, *keys):
        self.run("send-keys", "-t", "e2e", *keys)

    def pane_pid(self):
        return int(self.show("#{pane_pid}"))

    def wait_for(self, predicate, what, timeout=TIMEOUT, colours=False):
        deadline = time.monotonic() + timeout
        screen = ""
        while time.monotonic() < deadline:
            screen = self.capture(colours)
            if predicate(screen):
                return screen
            time.sleep(0.05)
        raise Failure("timed out waiting for %s; the screen was:\n%s" % (what, screen))

    def wait_for_text(self, text, timeout=TIMEOUT, squeeze=False):
        def seen(screen):
            return text in (screen.replace(" ", "") if squeeze else screen)
        return self.wait_for(seen, repr(text), timeout)

    def settles_to(self, fmt, value, timeout=TIMEOUT):
        """Whether the pane's `fmt` comes to read `value`: tmux may not yet
        have parsed the last bytes a program wrote before it ended."""
        deadline = time.monotonic() + timeout
        while self.show(fmt) != value:
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)
        return True


def wait_for_file(path, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.05)
            return
        time.sleep(0.05)
    raise Failure("timed out waiting for %s" % path)


def kuvero_pid(tmux):
    """The game's process: the child of the pane's shell."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        out = subprocess.run(["pgrep", "-P", str(tmux.pane_pid()), "kuvero"], capture_output=True, text=True)
        if out.stdout.strip():
            return int(out.stdout.split()[0])
        time.sleep(0.05)
    raise Failure("the game's process was not found")


def process_state(pid):
    """R, S, T (stopped), ...; None once the process has gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return None


def remove_leftovers(workdir):
    for leftover in ("kuvero.hi", "status", "stty_after"):
        if os.path.exists(os.path.join(workdir, leftover)):
            os.remove(os.path.join(workdir, leftover))


def game_command(kuvero, args=""):
    """Runs the game between two snapshots of the terminal's settings, and
    keeps its exit status (a Ctrl+C meant for the game leaves the shell be)."""
    return ("trap : INT; ulimit -c 0; export TERM=xterm-256color COLORTERM=; stty -g > stty_before; %s --mute %s; "
            "echo $? > status; "
            "stty -g > stty_after; sleep 60" % (kuvero, args))


def read(workdir, name):
    with open(os.path.join(workdir, name), "rb") as f:
        return f.read()


def check_terminal_restored(tmux, workdir):
    wait_for_file(os.path.join(workdir, "stty_after"))
    check(read(workdir, "stty_before") == read(workdir, "stty_after"), "the terminal's settings were not restored")
    check(tmux.settles_to("#{alternate_on}", "0"), "still on the alternate screen")
    check(tmux.settles_to("#{cursor_flag}", "1"), "the cursor is still hidden")


def exit_status(workdir):
    wait_for_file(os.path.join(workdir, "status"))
    return int(read(workdir, "status").decode().strip())


def menu_seen(screen):
    return "Normaalipeli:painajotain" in screen.replace(" ", "")


def playfield_rows(screen):
    return [line for line in screen.splitlines() if line.count("\u2584") >= 32]


def playfield_seen(screen):
    return len(playfield_rows(screen)) == 16


def start_a_game(tmux):
    """From the menu, a normal game; gives the screen once the playfield shows."""
    tmux.send("Space")
    return tmux.wait_for(playfield_seen, "the playfield")


def quit_at_the_menu(tmux, workdir):
    """Esc at the menu: status 0 and the terminal as it was."""
    tmux.send("Escape")
    check(exit_status(workdir) == 0, "the exit status is not 0")
    check_terminal_restored(tmux, workdir)


# ---------------------------------------------------------------- the cases

def case_menu_play_quit(kuvero, workdir):
    """Menu and table on a wide terminal, a game, Esc; the table file written
    and the terminal as it was."""
    tmux = Tmux("menu", workdir)
    try:
        tmux.start(game_command(kuvero), 100, 30)
        screen = tmux.wait_for(menu_seen, "the menu")
        squeezed = screen.replace(" ", "")
        for text in ("Hidaspeli:paina0", "Taktiikkapeli:paina+", "TaktiikkapeliII:paina-", "Lopetus:painaesc",
                     "1.45" + "." * 20, "9.5" + "." * 20):
            check(text in squeezed, "the menu lacks %r:\n%s" % (text, screen))
        check(tmux.show("#{alternate_on}") == "1", "the game is not on the alternate screen")
        check(tmux.show("#{cursor_flag}") == "0", "the cursor shows while playing")

        screen = start_a_game(tmux)
        # Two terminal columns a cell: each field row is 64 half blocks.
        check(all(row.count("\u2584") == 64 for row in playfield_rows(screen)), "a playfield row is cut:\n" + screen)
        coloured = tmux.capture(colours=True)
        check("48;5;248m" in coloured and "38;5;19m" in coloured, "the walls or the floor lack their colours")
        tmux.send("Up")
        time.sleep(0.3)
        tmux.send("Left")
        tmux.wait_for(menu_seen, "the menu after the game")
        quit_at_the_menu(tmux, workdir)
        check(read(workdir, "kuvero.hi") == default_table(), "kuvero.hi does not hold the default table")
    finally:
        tmux.kill()


def case_wide_lines_fallback(kuvero, workdir):
    """tmux drops double-width lines: asked, it answers so, and the 40-column
    screens stay two columns a letter. Told --wide-lines on, the game sends
    them, and tmux shows the bare 40 columns at the left."""
    for args, spaced in (("", True), ("--wide-lines on", False)):
        tmux = Tmux("wide-%s" % ("asked" if spaced else "on"), workdir)
        try:
            tmux.start(game_command(kuvero, args), 80, 25)
            screen = tmux.wait_for(menu_seen, "the menu")
            menu_line = [line for line in screen.splitlines() if "N" in line and "j" in line][0]
            if spaced:
                check("N o r m a a l i" in menu_line, "the letters are not two columns each:\n" + screen)
            else:
                check("Normaali peli" in menu_line and len(menu_line.rstrip()) <= 40,
                      "the letters are not one column each:\n" + screen)
            quit_at_the_menu(tmux, workdir)
        finally:
            tmux.kill()
        remove_leftovers(workdir)


def cell_colours(coloured):
    """The (glyph, foreground, background) of each cell, row by row, from a
    capture with colours (256-colour indices; None for the default)."""
    rows = []
    for line in coloured.split("\n"):
        fg = bg = None
        cells = []
        for m in re.finditer(r"\x1b\[([0-9;]*)m|([^\x1b])", line):
            if m.group(2) is not None:
                cells.append((m.group(2), fg, bg))
                continue
            params = [int(p) for p in m.group(1).split(";") if p != ""] or [0]
            i = 0
            while i < len(params):
                p = params[i]
                if p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    if p == 38:
                        fg = params[i + 2]
                    else:
                        bg = params[i + 2]
                    i += 3
                    continue
                if p == 0:
                    fg = bg = None
                elif p == 39:
                    fg = None
                elif p == 49:
                    bg = None
                i += 1
        rows.append(cells)
    return rows


APPLE_FG, APPLE_BG, WORM_FG, WORM_BG = 203, 124, 130, 130


class View:
    """Where the 40-column screen stands on a terminal of `cols` x `rows`:
    terminal columns a cell, and the terminal's column and row (1-based) of
    screen cell (1, 1). A terminal of 24 rows shows rows 1-24 in play."""

    def __init__(self, cols=40, rows=25):
        self.cols, self.rows = cols, rows
        self.columns_per_cell = 2 if cols >= 80 else 1
        self.origin_col = (cols - 40 * self.columns_per_cell) // 2 + 1
        self.origin_row = (rows - min(rows, 25)) // 2 + 1

    def terminal_cell(self, col, row):
        """The terminal's (column, row), 1-based, of screen cell (col, row)."""
        return self.origin_col + (col - 1) * self.columns_per_cell, self.origin_row + row - 1


def field_cells(coloured, view=View()):
    """The worm's and the apples' field cells: text cell (col, row) shows
    field x = col - 3 and y = 2 (row - 4) above, +1 below."""
    rows = cell_colours(coloured)
    worm, apples = [], []
    for row in range(4, 20):
        for col in range(3, 35):
            term_col, term_row = view.terminal_cell(col, row)
            cells = rows[term_row - 1] if term_row - 1 < len(rows) else []
            if term_col - 1 >= len(cells):
                continue
            glyph, fg, bg = cells[term_col - 1]
            if glyph != "\u2584":
                continue
            x, upper = col - 3, 2 * (row - 4)
            for y, colour, apple, worm_colour in ((upper, bg, APPLE_BG, WORM_BG), (upper + 1, fg, APPLE_FG, WORM_FG)):
                if colour == apple:
                    apples.append((x, y))
                elif colour == worm_colour:
                    worm.append((x, y))
    return worm, apples


def chase_an_apple(tmux, view=View(), timeout=30.0):
    """Steers the worm, a cell long, to the nearest apple until the score
    shows it was eaten."""
    deadline = time.monotonic() + timeout
    heading = None
    while time.monotonic() < deadline:
        coloured = tmux.capture(colours=True)
        worm, apples = field_cells(coloured, view)
        if len(worm) >= 2:
            return
        if len(worm) == 1 and apples:
            hx, hy = worm[0]
            ax, ay = min(apples, key=lambda a: abs(a[0] - hx) + abs(a[1] - hy))
            want = ("Right" if ax > hx else "Left") if ax != hx else ("Down" if ay > hy else "Up")
            if want != heading:
                tmux.send(want)
                heading = want
        time.sleep(0.01)
    raise Failure("the worm did not reach an apple; the screen was:\n" + tmux.capture())


def reach_the_name_prompt(tmux, kuvero, args="", view=View()):
    """From the start, a game that eats an apple; with a table any score
    beats, it ends at the name prompt."""
    tmux.start(game_command(kuvero, args), view.cols, view.rows)
    tmux.wait_for(menu_seen, "the menu")
    start_a_game(tmux)
    chase_an_apple(tmux, view)
    tmux.wait_for_text("Saitnimesilistalle>", squeeze=True)


def cursor_at(tmux):
    """Whether the pane shows its cursor, and where (1-based column, row)."""
    shown, x, y = tmux.show("#{cursor_flag} #{cursor_x} #{cursor_y}").split()
    return shown == "1", int(x) + 1, int(y) + 1


def zero_table():
    return b"".join(bytes([0, 0]) + b"-" * 20 for _ in range(9))


def write_zero_table(workdir):
    """A table any score beats, so that the first apple earns a place."""
    with open(os.path.join(workdir, "kuvero.hi"), "wb") as f:
        f.write(zero_table())


def headless_snapshot(kuvero, demo_path, at):
    """The screen at clock `at` in a headless replay of the demo: 25 rows."""
    with open(demo_path) as f:
        lines = f.read().splitlines()
    lines.insert(len(lines) - 1, "%d snap" % at)
    with_snap = demo_path + ".snap"
    with open(with_snap, "w") as f:
        f.write("\n".join(lines) + "\n")
    out = subprocess.run([kuvero, "--play", with_snap, "--headless"], capture_output=True, text=True, check=True)
    text = out.stdout.splitlines()
    check(text and text[0].startswith("snap %d " % at), "the replay printed no snapshot:\n" + out.stdout)
    return text[1:26]


def case_name_entry_and_replay(kuvero, workdir):
    """A recorded game that eats an apple and enters a name; the table file
    keeps it, and the headless replay of the recording ends on the same
    screen as the game in the terminal."""
    write_zero_table(workdir)
    tmux = Tmux("name", workdir)
    try:
        reach_the_name_prompt(tmux, kuvero, "--record game.demo")
        tmux.send("E", "2", "E", "Enter")
        screen = tmux.wait_for(lambda s: menu_seen(s) and "E2E" in s, "the new entry on the menu")
        check(re.search(r"1\. [1-9]\d* +E2E\.{17}", screen), "the new entry is not first:\n" + screen)
        final = screen.splitlines()[1:25]
        quit_at_the_menu(tmux, workdir)
    finally:
        tmux.kill()

    table = read(workdir, "kuvero.hi")
    check(len(table) == 198 and table[2:22] == b"E2E" + b"." * 17 and table[:2] != b"\0\0",
          "kuvero.hi does not hold the new entry first: %r" % table[:22])

    demo = read(workdir, "game.demo").decode().splitlines()
    check(demo[0] == "kuvero-demo 1" and demo[1] == "table " + zero_table().hex(), "the demo's header is wrong")
    esc = [line for line in demo if line.endswith(" key 27")]
    check(esc and demo[-1] == "%d end" % (int(esc[-1].split()[0]) + 1), "the demo does not end just after the Esc")
    # Just before the Esc entered, the menu stood as the terminal showed it
    # (bar the scrolling credits in row 1).
    replayed = headless_snapshot(kuvero, os.path.join(workdir, "game.demo"), int(esc[-1].split()[0]))[1:25]
    check([r.rstrip() for r in replayed] == [r.rstrip() for r in final],
          "the replay ends elsewhere:\n%s\n--- the terminal showed:\n%s" % ("\n".join(replayed), "\n".join(final)))


def case_pasted_name(kuvero, workdir):
    """A name of twenty characters pasted at once, more than the keyboard
    buffer holds: every character is stored, and the entry ends at the
    twentieth."""
    write_zero_table(workdir)
    name = "Pasted%sName\u00e4" % ("x" * 9)  # twenty characters, the last one byte 0x84
    tmux = Tmux("paste", workdir)
    try:
        reach_the_name_prompt(tmux, kuvero)
        tmux.send("-l", name)
        tmux.wait_for(lambda s: menu_seen(s) and name in s, "the pasted name on the menu")
        quit_at_the_menu(tmux, workdir)
    finally:
        tmux.kill()
    table = read(workdir, "kuvero.hi")
    check(table[2:22] == name.encode("cp437"), "kuvero.hi holds the name %r" % table[2:22])


def case_bracketed_paste_at_the_name(kuvero, workdir):
    """A thousand characters pasted at the name prompt, marked as a paste: the
    name takes them up to the Enter in them, the rest is dropped, and none of
    it reaches the menu (whose keys 0, + and - start games) or a game."""
    write_zero_table(workdir)
    name = "Pasted name"
    text = name + "\r" + ("0+-x" * 250)[:1000 - len(name) - 1]
    stored = name + "." * (20 - len(name))
    tmux = Tmux("bracketed", workdir)
    try:
        reach_the_name_prompt(tmux, kuvero)
        tmux.run("set-buffer", "-b", "paste", text)
        tmux.run("paste-buffer", "-p", "-d", "-b", "paste", "-t", "e2e")
        # The name entry stands over the last game until the menu comes back.
        # Had the rest of the paste come through, the menu would have started
        # a game at once.
        deadline = time.monotonic() + TIMEOUT
        menu_since = None
        while menu_since is None or time.monotonic() < menu_since + 2.0:
            screen = tmux.capture()
            check(not playfield_seen(screen) or "Sait nimesi listalle>" in screen,
                  "the paste went on past the name:\n" + screen)
            if menu_since is None and menu_seen(screen):
                check(stored in screen, "the menu lacks the pasted name:\n" + screen)
                menu_since = time.monotonic()
            check(time.monotonic() < deadline, "timed out waiting for the menu:\n" + screen)
            time.sleep(0.02)
        started = time.monotonic()
        quit_at_the_menu(tmux, workdir)
        check(time.monotonic() - started < 5, "Esc waited behind the paste")
    finally:
        tmux.kill()
    table = read(workdir, "kuvero.hi")
    check(table[2:22] == stored.encode("cp437"), "kuvero.hi holds the name %r" % table[2:22])


def case_paste_start_without_its_end(kuvero, workdir):
    """The marker that starts a paste, and no end marker after it: once the
    input has been quiet a moment, keys are typed again, not pasted, and
    Esc at the menu quits."""
    tmux = Tmux("paste-start", workdir)
    try:
        tmux.start(game_command(kuvero), 80, 25)
        tmux.wait_for(menu_seen, "the menu")
        tmux.send("-l", "\x1b[200~xyz")
        time.sleep(1.0)
        quit_at_the_menu(tmux, workdir)
    finally:
        tmux.kill()


def case_small_terminals(kuvero, workdir):
    """On 80x24 and 40x24 terminals a game is played and a name entered; the
    cursor shows at the name's column while the entry waits, and is hidden
    again after it."""
    for cols, rows in ((80, 24), (40, 24)):
        for leftover in ("status", "stty_after"):
            if os.path.exists(os.path.join(workdir, leftover)):
                os.remove(os.path.join(workdir, leftover))
        write_zero_table(workdir)
        view = View(cols, rows)
        tmux = Tmux("small%dx%d" % (cols, rows), workdir)
        try:
            reach_the_name_prompt(tmux, kuvero, view=view)
            # The prompt is "Sait nimesi listalle> " at row 18: the name starts at column 23.
            prompt_end = view.terminal_cell(23, 18)
            check(tmux.settles_to("#{cursor_flag}", "1"), "%dx%d: no cursor at the name entry" % (cols, rows))
            check(cursor_at(tmux) == (True,) + prompt_end,
                  "%dx%d: the cursor is at %r, not at the name's start %r" % (cols, rows, cursor_at(tmux), prompt_end))
            tmux.send("E", "2", "E")
            tmux.wait_for_text("Saitnimesilistalle>E2E", squeeze=True)
            typed_end = view.terminal_cell(26, 18)
            check(tmux.settles_to("#{cursor_x} #{cursor_y}", "%d %d" % (typed_end[0] - 1, typed_end[1] - 1)),
                  "%dx%d: the cursor did not follow the name: %r" % (cols, rows, cursor_at(tmux)))
            tmux.send("Enter")
            screen = tmux.wait_for(lambda s: menu_seen(s) and "E2E" in s.replace(" ", ""),
                                   "%dx%d: the new entry on the menu" % (cols, rows))
            check(re.search(r"1\.[1-9]\d*E2E\.{17}", screen.replace(" ", "")),
                  "%dx%d: the new entry is not first:\n%s" % (cols, rows, screen))
            check(tmux.settles_to("#{cursor_flag}", "0"), "%dx%d: the cursor shows on the menu" % (cols, rows))
            quit_at_the_menu(tmux, workdir)
        finally:
            tmux.kill()
        table = read(workdir, "kuvero.hi")
        check(table[2:22] == b"E2E" + b"." * 17, "%dx%d: kuvero.hi holds %r" % (cols, rows, table[2:22]))


def case_esc_at_the_too_small_notice(kuvero, workdir):
    """Esc typed while the terminal is too small is dropped: when the terminal
    grows again the game is still there. The notice says how to quit."""
    tmux = Tmux("smallesc", workdir)
    try:
        tmux.start(game_command(kuvero), 40, 25)
        tmux.wait_for(menu_seen, "the menu")
        tmux.run("resize-window", "-t", "e2e", "-x", "30", "-y", "20")
        tmux.wait_for_text("Too small (30x20), need 40x24")
        tmux.wait_for_text("Ctrl+C quits")
        tmux.send("Escape")
        tmux.send("x")
        time.sleep(0.5)
        tmux.run("resize-window", "-t", "e2e", "-x", "40", "-y", "25")
        tmux.wait_for(menu_seen, "the menu again")
        time.sleep(1.5)
        check(not os.path.exists(os.path.join(workdir, "status")), "the game ended on the Esc typed at the notice")
        check(menu_seen(tmux.capture()) and tmux.show("#{alternate_on}") == "1", "the menu is gone:\n" + tmux.capture())
        quit_at_the_menu(tmux, workdir)
    finally:
        tmux.kill()


def case_signals_save(kuvero, workdir):
    """SIGTERM, and Ctrl+C in a game: the table saved (there was no file
    before), the terminal restored, the signal's usual status."""
    for name, stop, status in (("term", "kill", 128 + signal.SIGTERM), ("int", "C-c", 128 + signal.SIGINT)):
        remove_leftovers(workdir)
        tmux = Tmux(name, workdir)
        try:
            tmux.start(game_command(kuvero), 40, 25)
            tmux.wait_for(menu_seen, "the menu")
            if stop == "kill":
                os.kill(kuvero_pid(tmux), signal.SIGTERM)
            else:
                start_a_game(tmux)
                tmux.send("C-c")
            check(exit_status(workdir) == status, "%s: exit status %d" % (name, exit_status(workdir)))
            check_terminal_restored(tmux, workdir)
            check(read(workdir, "kuvero.hi") == default_table(), "%s: the table was not saved" % name)
        finally:
            tmux.kill()


def case_hangup_saves(kuvero, workdir):
    """The terminal closed under a running game: the table is saved."""
    tmux = Tmux("hup", workdir)
    try:
        tmux.start(game_command(kuvero), 40, 25)
        tmux.wait_for(menu_seen, "the menu")
        start_a_game(tmux)
        pid = kuvero_pid(tmux)
        tmux.run("kill-pane", "-t", "e2e")
        wait_for_file(os.path.join(workdir, "kuvero.hi"))
        check(read(workdir, "kuvero.hi") == default_table(), "the table was not saved")
        deadline = time.monotonic() + TIMEOUT
        while os.path.exists("/proc/%d" % pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        check(not os.path.exists("/proc/%d" % pid), "the game lives on after its terminal closed")
    finally:
        tmux.kill()


def case_crash_restores(kuvero, workdir):
    """A fault of the running code: the terminal restored, the signal's usual
    end, no save."""
    for sig in (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP,
                signal.SIGSYS):
        remove_leftovers(workdir)
        tmux = Tmux("crash-%d" % sig, workdir)
        try:
            tmux.start(game_command(kuvero), 40, 25)
            tmux.wait_for(menu_seen, "the menu")
            os.kill(kuvero_pid(tmux), sig)
            check(exit_status(workdir) == 128 + sig, "not ended by %s" % sig.name)
            check_terminal_restored(tmux, workdir)
            check(not os.path.exists(os.path.join(workdir, "kuvero.hi")), "%s saved the table" % sig.name)
        finally:
            tmux.kill()


def case_halt_signals(kuvero, workdir):
    """Every other signal that would end the game from outside, at the menu
    and in a game: the table saved (there was no file before), the terminal
    restored, the signal's usual status."""
    sigs = [signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE, signal.SIGXCPU,
            signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGRTMIN,
            signal.SIGRTMAX]
    for i, sig in enumerate(sigs):
        remove_leftovers(workdir)
        tmux = Tmux("halt-%d" % sig, workdir)
        try:
            tmux.start(game_command(kuvero), 40, 25)
            tmux.wait_for(menu_seen, "the menu")
            in_game = i % 2 == 1
            if in_game:
                start_a_game(tmux)
            os.kill(kuvero_pid(tmux), sig)
            where = "%s %s" % (sig.name, "in a game" if in_game else "at the menu")
            try:
                status = exit_status(workdir)
            except Failure as failure:
                raise Failure("%s: %s" % (where, failure))
            check(status == 128 + sig, "%s: exit status %d" % (where, status))
            check_terminal_restored(tmux, workdir)
            check(read(workdir, "kuvero.hi") == default_table(), "%s: the table was not saved" % where)
        finally:
            tmux.kill()


def case_ignored_signals(kuvero, workdir):
    """Signals the game was started with ignored stay ignored: SIGUSR1 does
    not end it, Ctrl+Z does not stop it; nor does SIGXFSZ, which the program
    ignores itself (past a file-size limit a write fails and is reported)."""
    tmux = Tmux("ignored", workdir)
    try:
        tmux.start("trap '' USR1 TSTP; " + game_command(kuvero), 40, 25)
        tmux.wait_for(menu_seen, "the menu")
        pid = kuvero_pid(tmux)
        os.kill(pid, signal.SIGUSR1)
        os.kill(pid, signal.SIGXFSZ)
        tmux.send("C-z")
        time.sleep(0.5)
        check(process_state(pid) not in ("T", None), "the game stopped or ended: %s" % process_state(pid))
        check(tmux.show("#{alternate_on}") == "1", "the game left its screen")
        quit_at_the_menu(tmux, workdir)
    finally:
        tmux.kill()


def case_failed_save(kuvero, workdir):
    """A table that cannot be saved at the end: said on stderr, status 1."""
    os.mkdir(os.path.join(workdir, "kuvero.hi"))  # a directory in its place
    tmux = Tmux("save", workdir)
    try:
        tmux.start(game_command(kuvero, "2> err"), 40, 25)
        tmux.wait_for(menu_seen, "the menu")
        tmux.send("Escape")
        check(exit_status(workdir) == 1, "the exit status is not 1")
        check_terminal_restored(tmux, workdir)
        err = read(workdir, "err").decode()
        check(err.startswith("kuvero: cannot write kuvero.hi") and "\x1b" not in err, "stderr said: %r" % err)
    finally:
        tmux.kill()


def case_busy_lock(kuvero, workdir):
    """Another program holds the table's lock: the game waits, says so on the
    terminal after a second, and goes on once it has the lock."""
    import fcntl
    path = os.path.join(workdir, "kuvero.hi")
    with open(path, "wb") as f:
        f.write(default_table())
    holder = open(path, "rb")
    fcntl.flock(holder, fcntl.LOCK_EX)
    tmux = Tmux("lock", workdir)
    try:
        tmux.start(game_command(kuvero), 80, 25)
        started = time.monotonic()
        tmux.wait_for_text("waiting for another game to save\u2026")
        check(time.monotonic() - started > 0.9, "told before a second had gone")
        time.sleep(0.5)
        check(not menu_seen(tmux.capture()), "the game went on without the lock")
        holder.close()
        tmux.wait_for(menu_seen, "the menu once the lock is free")
        quit_at_the_menu(tmux, workdir)
        check(read(workdir, "kuvero.hi") == default_table(), "the table is not the one saved")
        check(not [n for n in os.listdir(workdir) if n.startswith("kuvero.hi.")], "files left beside the table")
    finally:
        holder.close()
        tmux.kill()


def case_resize(kuvero, workdir):
    """Too small a terminal: a notice, and the game stands still until it fits."""
    tmux = Tmux("resize", workdir)
    try:
        tmux.start(game_command(kuvero), 40, 25)
        tmux.wait_for(menu_seen, "the menu")
        start_a_game(tmux)
        tmux.run("resize-window", "-t", "e2e", "-x", "30", "-y", "20")
        tmux.wait_for_text("Too small (30x20), need 40x24")
        # Left running, the worm would have reached a wall by now.
        time.sleep(3)
        tmux.run("resize-window", "-t", "e2e", "-x", "60", "-y", "26")
        screen = tmux.wait_for(playfield_seen, "the playfield again")
        check(not menu_seen(screen), "the game went on while the terminal was too small")
        check(all(row.startswith(" " * 10) and row.count("\u2584") == 32 for row in playfield_rows(screen)),
              "the playfield is not centred on 60 columns:\n" + screen)
        tmux.wait_for(menu_seen, "the menu after the game")
        quit_at_the_menu(tmux, workdir)
    finally:
        tmux.kill()


def case_suspend(kuvero, workdir):
    """Ctrl+Z gives the shell back its terminal; fg draws the game again."""
    tmux = Tmux("suspend", workdir)
    try:
        tmux.start("export TERM=xterm-256color PS1=\"$ \"; exec bash --norc --noprofile -i", 40, 25)
        tmux.wait_for_text("$")
        # The game alone on its command line: as the whole job it is what the
        # shell waits to see stop. (Under a wrapper script the wrapper stops
        # at once, and the shell may print its notice on the game's screen
        # before the game has left it.)
        tmux.send("stty -g > stty_before", "Enter")
        wait_for_file(os.path.join(workdir, "stty_before"))
        tmux.send("%s --mute" % kuvero, "Enter")
        tmux.wait_for(menu_seen, "the menu")
        tmux.send("C-z")
        tmux.wait_for_text("Stopped")
        check(tmux.show("#{alternate_on}") == "0", "suspended on the alternate screen")
        check(tmux.show("#{cursor_flag}") == "1", "suspended with the cursor hidden")
        tmux.send("clear; stty -g > stty_suspended", "Enter")
        wait_for_file(os.path.join(workdir, "stty_suspended"))
        check(read(workdir, "stty_before") == read(workdir, "stty_suspended"), "suspended in the game's settings")
        tmux.send("fg", "Enter")
        tmux.wait_for(menu_seen, "the menu drawn again")
        check(tmux.show("#{alternate_on}") == "1", "resumed off the alternate screen")
        tmux.send("Escape")
        check(tmux.settles_to("#{alternate_on}", "0"), "the game did not end on Esc")
        tmux.send("echo $? > status; stty -g > stty_after", "Enter")
        check(exit_status(workdir) == 0, "the exit status is not 0")
        check_terminal_restored(tmux, workdir)
    finally:
        tmux.kill()


def case_record_refuses_existing(kuvero, workdir):
    """--record keeps a file that is there (status 2, the message names
    --force) until --force is given, which writes the new game over it."""
    old = b"an earlier recording\n"
    with open(os.path.join(workdir, "game.demo"), "wb") as f:
        f.write(old)
    tmux = Tmux("record", workdir)
    try:
        tmux.start(game_command(kuvero, "--record game.demo 2> err"), 40, 25)
        check(exit_status(workdir) == 2, "an existing recording: the status is not 2")
        err = read(workdir, "err").decode()
        check("game.demo" in err and "--force" in err and err.count("\n") == 1, "the message was %r" % err)
        check(read(workdir, "game.demo") == old, "the existing recording was changed")
        check_terminal_restored(tmux, workdir)
    finally:
        tmux.kill()
    for name in ("status", "stty_before", "stty_after"):
        os.remove(os.path.join(workdir, name))
    tmux = Tmux("force", workdir)
    try:
        tmux.start(game_command(kuvero, "--record game.demo --force"), 40, 25)
        tmux.wait_for(menu_seen, "the menu")
        quit_at_the_menu(tmux, workdir)
    finally:
        tmux.kill()
    demo = read(workdir, "game.demo").decode().splitlines()
    check(demo[0] == "kuvero-demo 1" and demo[-1].endswith(" end") and any(l.endswith(" key 27") for l in demo),
          "--force did not write the new game: %r" % demo)


def case_recording_starts_from_the_table_with_kept_entries(kuvero, workdir):
    """A table another game kept beside the file (its save could not have
    the lock) joins the table as the game loads it; the recording starts
    from that table, not from the file as it was, so that its replay meets
    the same scores."""
    write_zero_table(workdir)
    kept = b"".join(bytes([0, 5]) + b"k" * 20 for _ in range(9))
    with open(os.path.join(workdir, "kuvero.hi.unsaved-0123abcd"), "wb") as f:
        f.write(kept)
    tmux = Tmux("kept", workdir)
    try:
        tmux.start(game_command(kuvero, "--record game.demo"), 40, 25)
        tmux.wait_for(lambda s: menu_seen(s) and "kkkk" in s, "the menu with the kept entries")
        quit_at_the_menu(tmux, workdir)
    finally:
        tmux.kill()
    check(read(workdir, "kuvero.hi") == kept, "the kept entries are not in kuvero.hi")
    demo = read(workdir, "game.demo").decode().splitlines()
    check(demo[1] == "table " + kept.hex(), "the recording starts from another table: %r" % demo[1][:60])


def case_suspend_in_a_game(kuvero, workdir):
    """Ctrl+Z in a game: the game's clock stands still while it is stopped,
    and no part of its frames reaches the shell's screen."""
    tmux = Tmux("suspend-game", workdir)
    try:
        tmux.start("export TERM=xterm-256color PS1=\"$ \"; exec bash --norc --noprofile -i", 40, 25)
        tmux.wait_for_text("$")
        tmux.send("%s --mute" % kuvero, "Enter")
        tmux.wait_for(menu_seen, "the menu")
        start_a_game(tmux)
        tmux.send("C-z")
        tmux.wait_for_text("Stopped")
        check(tmux.show("#{alternate_on}") == "0", "suspended on the alternate screen")
        # Left running, the worm would have reached a wall by now.
        time.sleep(3)
        tmux.send("fg", "Enter")
        screen = tmux.wait_for(playfield_seen, "the playfield drawn again")
        check(not menu_seen(screen), "the game went on while it was stopped")
        tmux.wait_for(menu_seen, "the menu after the game")
        tmux.send("Escape")
        check(tmux.settles_to("#{alternate_on}", "0"), "the game did not end on Esc")
        shell_screen = tmux.capture()
        check("\u2584" not in shell_screen, "a frame reached the shell's screen:\n" + shell_screen)
    finally:
        tmux.kill()


def stty_of(tty):
    return subprocess.run(["stty", "-F", tty, "-g"], capture_output=True, text=True, check=True).stdout.strip()


def case_orphaned_suspend(kuvero, workdir):
    """Ctrl+Z where nothing can stop the game. Under the pane's own shell,
    which has no job control, the game's process group is orphaned (as under
    `tmux new kuvero`, `ssh -t host kuvero`, `xterm -e kuvero`), and the
    kernel drops the stop. The game takes the terminal back at once and goes
    on, at the menu and in a game."""
    tmux = Tmux("orphan", workdir)
    try:
        tmux.start(game_command(kuvero), 40, 25)
        tmux.wait_for(menu_seen, "the menu")
        pid = kuvero_pid(tmux)
        tty = tmux.show("#{pane_tty}")
        raw = stty_of(tty)
        for where, seen in (("at the menu", menu_seen), ("in a game", playfield_seen)):
            if seen is playfield_seen:
                start_a_game(tmux)
            # A blank screen that only a whole new frame fills again: the
            # one drawn once the terminal is taken back.
            with open(tty, "w") as out:
                out.write("\x1b[2J")
            tmux.wait_for(lambda screen: not seen(screen), "the blanked screen")
            tmux.send("C-z")
            tmux.wait_for(seen, "the screen drawn again %s" % where)
            check(process_state(pid) not in ("T", None), "%s: the game is %s" % (where, process_state(pid)))
            check(tmux.show("#{alternate_on}") == "1", "%s: the game left the alternate screen" % where)
            check(tmux.show("#{cursor_flag}") == "0", "%s: the cursor shows" % where)
            check(stty_of(tty) == raw, "%s: the terminal is not in the game's modes" % where)
        tmux.wait_for(menu_seen, "the menu after the game")
        quit_at_the_menu(tmux, workdir)
    finally:
        tmux.kill()


def case_not_a_terminal(kuvero, workdir):
    """No terminal, or TERM=dumb: a message and status 2, the terminal untouched."""
    # No display either: with one, a program started from no terminal opens a window.
    no_display = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    out = subprocess.run([kuvero, "--mute"], stdin=subprocess.DEVNULL, capture_output=True, text=True, cwd=workdir,
                         env=no_display)
    check(out.returncode == 2, "not a terminal: status %d" % out.returncode)
    check("must be a terminal" in out.stderr and out.stdout == "", "not a terminal: %r" % out.stderr)
    tmux = Tmux("dumb", workdir)
    try:
        tmux.start("stty -g > stty_before; TERM=dumb %s --mute 2> err; echo $? > status; stty -g > stty_after; sleep 60"
                   % kuvero, 40, 25)
        check(exit_status(workdir) == 2, "TERM=dumb: the status is not 2")
        check("TERM=dumb" in read(workdir, "err").decode(), "TERM=dumb: no message")
        check_terminal_restored(tmux, workdir)
        check(tmux.capture().strip() == "", "TERM=dumb: something was drawn")
        check(not os.path.exists(os.path.join(workdir, "kuvero.hi")), "TERM=dumb: the table was touched")
    finally:
        tmux.kill()


def case_sound_notices(kuvero, workdir):
    """With no sound device the game plays in silence and says nothing of it;
    with --sound it says why, once, and exits 2 before it takes the terminal."""
    for asked in (False, True):
        for name in ("status", "err", "stty_before", "stty_after", "kuvero.hi"):
            if os.path.exists(os.path.join(workdir, name)):
                os.remove(os.path.join(workdir, name))
        tmux = Tmux("sound-%d" % asked, workdir)
        try:
            tmux.start("export TERM=xterm-256color SDL_AUDIODRIVER=no-such-driver; stty -g > stty_before; "
                       "%s %s 2> err; echo $? > status; stty -g > stty_after; sleep 60"
                       % (kuvero, "--sound" if asked else ""), 40, 25)
            if asked:
                check(exit_status(workdir) == 2, "--sound without a device: the status is not 2")
                err = read(workdir, "err").decode()
                # "no sound device: ..." or, in a silent build, "built without sound".
                check(err.startswith("kuvero: ") and "sound" in err and err.count("\n") == 1,
                      "--sound without a device: %r" % err)
                check_terminal_restored(tmux, workdir)
                check(tmux.capture().strip() == "", "--sound without a device: something was drawn")
                check(not os.path.exists(os.path.join(workdir, "kuvero.hi")), "--sound: the table was touched")
            else:
                tmux.wait_for(menu_seen, "the menu")
                quit_at_the_menu(tmux, workdir)
                check(read(workdir, "err") == b"", "no device, not asked for: %r" % read(workdir, "err"))
        finally:
            tmux.kill()


def loaded(pid):
    """The shared objects mapped into a running process."""
    with open("/proc/%d/maps" % pid) as f:
        return {line.split()[-1] for line in f if "/" in line.split()[-1]}


def libraries_named(paths, *names):
    return sorted(p for p in paths if any(n in os.path.basename(p) for n in names))


def headless_libraries(command, workdir, env=None):
    """What the dynamic linker loaded for a run (LD_DEBUG=libs), by file."""
    log = os.path.join(workdir, "ld")
    for name in os.listdir(workdir):
        if name.startswith("ld."):
            os.remove(os.path.join(workdir, name))
    run_env = dict(env or os.environ, LD_DEBUG="libs", LD_DEBUG_OUTPUT=log)
    subprocess.run(command, cwd=workdir, env=run_env, check=True, stdout=subprocess.DEVNULL)
    text = "".join(read(workdir, n).decode() for n in os.listdir(workdir) if n.startswith("ld."))
    return set(re.findall(r"calling init: (\S+)", text))


def case_libraries_loaded_when_used(kuvero, workdir):
    """SDL2, libpng, giflib and the HTTP library are loaded only when used:
    none in a terminal with --mute nor in a headless replay; libpng for
    pictures, giflib for a GIF, SDL2 for the sound that opens by itself after
    the menu is drawn. Without its modules the
    program plays in silence and says nothing; asked for, the sound, the
    window and pictures fail with the reason."""
    demo = os.path.join(workdir, "one.demo")
    with open(demo, "w") as f:
        f.write("kuvero-demo 1\n300 key 32\n600 snap\n700 end\n")
    media = ("libSDL2", "libpng", "libgif", "libcpp-httplib", "libssl", "libcrypto", "kuvero-sdl", "kuvero-png",
             "kuvero-gif", "kuvero-hall")
    got = headless_libraries([kuvero, "--play", demo, "--headless"], workdir)
    check(not libraries_named(got, *media), "a headless replay loaded %r" % libraries_named(got, *media))
    got = headless_libraries([kuvero, "--play", demo, "--headless", "--snap-png", workdir], workdir)
    check(libraries_named(got, "libpng") and not libraries_named(got, "libSDL2", "libgif"),
          "pictures: loaded %r" % libraries_named(got, *media))
    got = headless_libraries([kuvero, "--play", demo, "--headless", "--gif", os.path.join(workdir, "a.gif")], workdir)
    check(libraries_named(got, "libgif") and not libraries_named(got, "libSDL2", "libpng"),
          "a GIF: loaded %r" % libraries_named(got, *media))

    for mute in (True, False):
        remove_leftovers(workdir)
        tmux = Tmux("libraries-%d" % mute, workdir)
        try:
            if mute:
                tmux.start(game_command(kuvero), 80, 25)
            else:
                tmux.start("export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null; " +
                           game_command(kuvero).replace(" --mute", ""), 80, 25)
            tmux.wait_for(menu_seen, "the menu")
            pid = kuvero_pid(tmux)
            if mute:
                time.sleep(0.5)
                found = libraries_named(loaded(pid), *media)
                check(not found, "the terminal with --mute loaded %r" % found)
            else:
                deadline = time.monotonic() + TIMEOUT
                while not libraries_named(loaded(pid), "libSDL2") and time.monotonic() < deadline:
                    time.sleep(0.05)
                check(libraries_named(loaded(pid), "libSDL2"), "the sound did not open after the menu")
                check(not libraries_named(loaded(pid), "libpng"), "the terminal loaded libpng")
            quit_at_the_menu(tmux, workdir)
        finally:
            tmux.kill()

    # The program alone, its modules not beside it nor installed.
    alone = os.path.join(workdir, "alone")
    os.makedirs(alone)
    shutil.copy(kuvero, alone)
    program = os.path.join(alone, os.path.basename(kuvero))
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null")
    env.pop("KUVERO_MODULE_DIR", None)
    for args, what in ((["--sound"], "sound"), (["--window"], "window"), (["--snap-png", workdir], "PNG"),
                       (["--gif", os.path.join(workdir, "b.gif")], "GIF")):
        if args[0] in ("--snap-png", "--gif"):
            args = ["--play", demo, "--headless"] + args
        else:
            args = ["--play", demo] + args
        out = subprocess.run([program] + args, cwd=workdir, env=dict(env, DISPLAY=":0"),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)
        check(out.returncode != 0 and "kuvero-" in out.stderr and out.stderr.count("\n") == 1,
              "%s without its module: status %d, %r" % (what, out.returncode, out.stderr))
    check(not os.path.exists(os.path.join(workdir, "b.gif")), "a GIF file was made without the GIF writer")
    remove_leftovers(workdir)
    tmux = Tmux("alone", workdir)
    try:
        tmux.start("export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null; " +
                   game_command(program).replace(" --mute", "").replace("; echo $?", " 2> err; echo $?"), 80, 25)
        tmux.wait_for(menu_seen, "the menu")
        quit_at_the_menu(tmux, workdir)
        check(read(workdir, "err") == b"", "no sound module, not asked for: %r" % read(workdir, "err"))
    finally:
        tmux.kill()


# Stops the program at the first making of a std::locale (which the first
# iostream or streambuf does) with where it was made, and otherwise exits
# with the program's status. At main the breakpoints are listed, to show
# they were set in the C++ library before any of its code ran.
LOCALE_WATCH = """set breakpoint pending on
set confirm off
set logging file %s
set logging overwrite on
set logging redirect on
set logging enabled on
break _ZNSt6localeC1Ev
break _ZNSt6localeC1EPKc
break _ZNSt6locale7classicEv
break _ZNSt8ios_base4InitC1Ev
commands 1-4
  bt
  kill
  quit 3
end
break -qualified main
commands 5
  info breakpoints
  continue
end
run
quit $_exitcode
"""


def locale_watch(workdir, name):
    """The gdb command that runs a program under LOCALE_WATCH, logging to `name`."""
    script = os.path.join(workdir, name + ".gdb")
    with open(script, "w") as f:
        f.write(LOCALE_WATCH % os.path.join(workdir, name))
    # LeakSanitizer (a sanitized build) refuses to run under a debugger.
    return "env ASAN_OPTIONS=detect_leaks=0 gdb -nx -batch -x %s --args" % script


def check_no_locale(workdir, name, what):
    log = read(workdir, name).decode(errors="replace")
    armed = re.findall(r"<(std::locale::locale\(\)|std::locale::locale\(char const\*\)|std::locale::classic\(\)"
                       r"|std::ios_base::Init::Init\(\))>", log)
    check(len(set(armed)) == 4, "%s: the breakpoints were not all set in the C++ library:\n%s" % (what, log))
    check(re.search(r"^Breakpoint [1-4], ", log, re.M) is None, "%s made a std::locale:\n%s" % (what, log))
    check("exited normally" in log, "%s did not end normally under gdb:\n%s" % (what, log))


def case_no_iostreams(kuvero, workdir):
    """A headless replay (snapshots, a sound log, a WAV file) and the terminal
    with --mute (the menu, a game, the table saved) never make a std::locale:
    the C++ library's locale set-up, which the first iostream runs, costs
    more memory than the rest of such a run."""
    if shutil.which("gdb") is None:
        print("SKIPPED: gdb is not installed, so the program cannot be watched")
        sys.exit(SKIP)
    demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demos", "normal_game.demo")
    watch = locale_watch(workdir, "headless.log").split()
    out = subprocess.run(watch + [kuvero, "--play", demo, "--headless", "--snap-every", "500", "--sound-log",
                                  os.path.join(workdir, "sound.log"), "--sound-wav", os.path.join(workdir, "a.wav")],
                         cwd=workdir, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    check_no_locale(workdir, "headless.log", "a headless replay")
    check(out.returncode == 0 and b"\nsnap 500 40x25 " in out.stdout and read(workdir, "sound.log")
          and read(workdir, "a.wav").startswith(b"RIFF"), "the watched replay went wrong: %r" % out.stderr)

    tmux = Tmux("locale", workdir)
    try:
        tmux.start(game_command(locale_watch(workdir, "terminal.log") + " " + kuvero), 80, 25)
        try:
            tmux.wait_for(menu_seen, "the menu")
            start_a_game(tmux)
            tmux.send("Up")
            time.sleep(0.3)
            tmux.send("Left")
            tmux.wait_for(menu_seen, "the menu after the game")
            quit_at_the_menu(tmux, workdir)
        except Failure:
            # Stopped by gdb, the game draws no more: that is the news.
            check_no_locale(workdir, "terminal.log", "the terminal with --mute")
            raise
        check_no_locale(workdir, "terminal.log", "the terminal with --mute")
        check(read(workdir, "kuvero.hi") == default_table(), "kuvero.hi does not hold the default table")
    finally:
        tmux.kill()


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print("usage: terminal_e2e.py KUVERO {%s}" % ",".join(CASES), file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("SKIPPED: tmux is not installed, so the game cannot be played in a terminal here")
        return SKIP
    kuvero = os.path.abspath(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="kuvero-e2e-")
    try:
        CASES[sys.argv[2]](kuvero, workdir)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
