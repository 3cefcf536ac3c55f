#!/usr/bin/env python3
"""What is installed beside the program: the manual page, the bash
completion, the desktop entry and the install layout.

Usage: docs_test.py KUVERO SOURCE_DIR BUILD_DIR VERSION CASE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def help_options(kuvero):
    """Every option that `kuvero --help` lists."""
    out = subprocess.run([kuvero, "--help"], capture_output=True, text=True, check=True).stdout
    options = []
    # A line may name two options: "--from T, --to T".
    for line in re.findall(r"^\s+(--[a-z-]+(?: [A-Z]+)?(?:, --[a-z-]+)*)", out, re.MULTILINE):
        options += re.findall(r"--[a-z-]+", line)
    check(len(options) >= 5, "--help lists hardly any options:\n" + out)
    return options


def case_man_page(kuvero, source, build, version):
    """groff finds nothing to warn about; every option of --help is described;
    the page names the program's version; the sections a user looks for are there."""
    page = os.path.join(source, "docs", "kuvero.6")
    check(shutil.which("groff") is not None, "groff is not installed (Debian: groff-base)")
    out = subprocess.run(["groff", "-ww", "-man", "-Tutf8", page], capture_output=True)
    check(out.returncode == 0 and out.stderr == b"", "groff -ww: %s" % out.stderr.decode())
    text = re.sub(r".\x08", "", out.stdout.decode())
    for option in help_options(kuvero):
        check(re.search(r"^ {7}(?:--[a-z-]+[^,\n]*, )*%s\b" % re.escape(option), text, re.MULTILINE),
              "the manual page has no entry for %s" % option)
    with open(page) as f:
        title = f.readline()
    check('"Kuvero %s"' % version in title, "the manual page is not of version %s: %s" % (version, title))
    for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"]:
        check(re.search(r"^%s$" % section, text, re.MULTILINE), "no section %s" % section)
    for status in ["0", "1", "2"]:
        check(re.search(r"^EXIT STATUS$(.|\n)*^ {7}%s\s" % status, text, re.MULTILINE), "exit status %s missing" % status)
    for variable in ["TERM", "COLORTERM", "SDL_AUDIODRIVER", "DISPLAY"]:
        check(re.search(r"^ {7}%s\b" % variable, text, re.MULTILINE), "ENVIRONMENT lacks %s" % variable)
    # The examples that replay a demo headless work as written, and again
    # where the first run left its files.
    examples = text[text.index("\nEXAMPLES\n"):]
    commands = [line.strip() for line in examples.splitlines() if "--headless" in line]
    check(commands, "no headless example")
    workdir = tempfile.mkdtemp(prefix="kuvero-man-examples-")
    try:
        shutil.copy(os.path.join(source, "tests", "e2e", "demos", "normal_game.demo"), os.path.join(workdir, "game.demo"))
        for command in commands:
            for attempt in ("", " again"):
                run = subprocess.run(["bash", "-c", command], cwd=workdir, capture_output=True, text=True,
                                     env=dict(os.environ, PATH=os.path.dirname(kuvero) + os.pathsep + os.environ["PATH"]))
                check(run.returncode == 0, "the example %r%s: status %d: %s" % (command, attempt, run.returncode,
                                                                                 run.stderr.strip()))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def complete(kuvero, words, cwd):
    """What the completion offers for the last of `words` (a command line)."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kuvero; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    completion = os.path.join(SOURCE, "data", "completion", "kuvero")
    out = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", completion, kuvero] + words,
                         capture_output=True, text=True, cwd=cwd)
    check(out.returncode == 0, "completing %r: %s" % (words, out.stderr))
    return sorted(line for line in out.stdout.splitlines() if line)


def case_completion(kuvero, source, build, version):
    """Options from the program itself; files, demos, folders and shapes
    after the options that take them."""
    options = help_options(kuvero)
    with tempfile.TemporaryDirectory() as work:
        for name in ["game.demo", "notes.txt"]:
            open(os.path.join(work, name), "w").close()
        os.mkdir(os.path.join(work, "pictures"))
        cases = [
            (["--"], sorted(options)),
            ([""], sorted(options)),
            (["--so"], sorted(o for o in options if o.startswith("--so"))),
            (["--version", "--hel"], ["--help"]),
            (["--t"], ["--terminal", "--to"]),
            (["--aspect", ""], ["4:3", "square"]),
            (["--aspect", "s"], ["square"]),
            (["--wide-lines", ""], ["off", "on"]),
            (["--play", ""], ["game.demo", "pictures"]),
            (["--record", ""], ["game.demo", "notes.txt", "pictures"]),
            (["--sound-wav", "n"], ["notes.txt"]),
            (["--snap-png", ""], ["pictures"]),
            (["--mute", "g"], []),
        ]
        for words, want in cases:
            got = complete(kuvero, words, work)
            check(got == want, "completing %r gave %r, wanted %r" % (words, got, want))


def case_desktop_entry(kuvero, source, build, version):
    """The desktop entry is valid, starts the window, and its icon is a
    well-formed SVG picture."""
    entry = os.path.join(source, "data", "kuvero.desktop")
    check(shutil.which("desktop-file-validate") is not None,
          "desktop-file-validate is not installed (Debian: desktop-file-utils)")
    out = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check(out.returncode == 0 and out.stdout.strip() == "", "desktop-file-validate: %s%s" % (out.stdout, out.stderr))
    with open(entry) as f:
        keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    check(keys.get("Exec") == "kuvero --window --data-home", "Exec is %r" % keys.get("Exec"))
    check(keys.get("Terminal") == "false", "a window needs no terminal")
    svg = ElementTree.parse(os.path.join(source, "data", keys["Icon"] + ".svg")).getroot()
    check(svg.tag == "{http://www.w3.org/2000/svg}svg", "the icon is not an SVG picture")


def case_install_layout(kuvero, source, build, version):
    """`cmake --install` puts each file where the tool that reads it looks:
    man finds the page, bash-completion the script named after the command,
    the desktop the entry and its icon in the hicolor theme."""
    with tempfile.TemporaryDirectory() as prefix:
        out = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
        check(out.returncode == 0, "cmake --install: %s" % out.stderr)
        check(os.access(os.path.join(prefix, "bin", "kuvero"), os.X_OK), "no bin/kuvero")
        man = subprocess.run(["man", "-M", os.path.join(prefix, "share", "man"), "-w", "6", "kuvero"],
                             capture_output=True, text=True) if shutil.which("man") else None
        page = os.path.join(prefix, "share", "man", "man6", "kuvero.6.gz")
        if man is not None:
            check(man.returncode == 0 and man.stdout.strip() == page, "man -w: %s%s" % (man.stdout, man.stderr))
        check(os.path.exists(page) or os.path.exists(page[:-3]), "no manual page in man6")
        check(os.path.isfile(os.path.join(prefix, "share", "bash-completion", "completions", "kuvero")),
              "no completion named after the command")
        entry = os.path.join(prefix, "share", "applications", "kuvero.desktop")
        check(os.path.isfile(entry), "no desktop entry")
        with open(entry) as f:
            icon = re.search(r"^Icon=(.*)$", f.read(), re.MULTILINE).group(1)
        check(os.path.isfile(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", icon + ".svg")),
              "no icon %s in the hicolor theme" % icon)
        docs = os.path.join(prefix, "share", "doc", "kuvero")
        for name in ["README.md", "LICENSE", "copyright", os.path.join("docs", "behaviour.md")]:
            check(os.path.isfile(os.path.join(docs, name)), "no %s in the documents" % name)
        # README's links to pictures and documents work in the installed copy.
        with open(os.path.join(docs, "README.md")) as f:
            for target in re.findall(r"\]\((docs/[^)#]+)\)", f.read()):
                check(os.path.exists(os.path.join(docs, target)), "README links to %s, not installed" % target)


def quirk_entries(source):
    """The entries of behaviour.md's "Quirks kept on purpose": (title, text)."""
    with open(os.path.join(source, "docs", "behaviour.md")) as f:
        text = f.read()
    section = text.split("## Quirks kept on purpose", 1)[1].split("\n## ", 1)[0]
    entries = []
    for item in re.split(r"^- ", section, flags=re.MULTILINE)[1:]:
        title = re.match(r"\*\*(.+?)\.?\*\*", item)
        check(title is not None, "a quirk entry without a bold title: %s" % item[:60])
        entries.append((title.group(1), " ".join(item.split())))
    return entries


def case_quirks(kuvero, source, build, version):
    """Every kept quirk is marked in src/ where it is kept and names tests that
    exist; every mark in src/ names an entry."""
    entries = quirk_entries(source)
    check(entries, "no quirk entries found in docs/behaviour.md")
    marks = {}
    for directory, _, files in os.walk(os.path.join(source, "src")):
        for name in files:
            path = os.path.join(directory, name)
            with open(path, errors="replace") as f:
                for found in re.findall(r'Kept on purpose: docs/behaviour\.md, "([^"]+)"\.', f.read()):
                    marks.setdefault(found, []).append(os.path.relpath(path, source))
    titles = {title for title, _ in entries}
    for title in marks:
        check(title in titles, "%s marks \"%s\", which behaviour.md does not list" % (marks[title][0], title))
    listed = {}
    for title, text in entries:
        check(title in marks, "no \"Kept on purpose\" comment in src/ names \"%s\"" % title)
        pinned = re.search(r"Pinned by (.+?)\.(?:\s|$)", text)
        check(pinned is not None, "\"%s\" names no test that pins it" % title)
        for group in pinned.group(1).split(";"):
            binary, names = group.split(":", 1)
            binary = binary.strip()
            if binary not in listed:
                program = os.path.join(build, "tests", "unit", binary)
                check(os.path.exists(program), "\"%s\" cites %s, which is not built" % (title, binary))
                out = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True, check=True).stdout
                suite, tests = "", set()
                for line in out.splitlines():
                    if not line.startswith(" "):
                        suite = line.strip()
                    else:
                        tests.add(suite + line.split()[0])
                listed[binary] = tests
            for test in names.split(","):
                test = test.strip()
                check(test in listed[binary], "\"%s\" cites %s: %s, no such test" % (title, binary, test))


def case_hall(kuvero, source, build, version):
    """The hall of fame's server: its manual page has nothing for groff to
    warn about, describes every option of its --help and names the version;
    `cmake --install` puts the page in man8 and the unit where systemd looks."""
    hall = os.path.join(os.path.dirname(kuvero), "kuvero-hall")
    page = os.path.join(source, "docs", "kuvero-hall.8")
    out = subprocess.run(["groff", "-ww", "-man", "-Tutf8", page], capture_output=True)
    check(out.returncode == 0 and out.stderr == b"", "groff -ww: %s" % out.stderr.decode())
    text = re.sub(r".\x08", "", out.stdout.decode())
    help_text = subprocess.run([hall, "--help"], capture_output=True, text=True, check=True).stdout
    for option in re.findall(r"^\s+(--[a-z-]+)", help_text, re.MULTILINE):
        check(re.search(r"^ {7}(?:--[a-z-]+[^,\n]*, )*%s\b" % re.escape(option), text, re.MULTILINE), "kuvero-hall.8 has no entry for " + option)
    with open(page) as f:
        check('"Kuvero %s"' % version in f.readline(), "kuvero-hall.8 is not of version " + version)
    with tempfile.TemporaryDirectory() as prefix:
        out = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
        check(out.returncode == 0, "cmake --install: %s" % out.stderr)
        check(os.access(os.path.join(prefix, "bin", "kuvero-hall"), os.X_OK), "no bin/kuvero-hall")
        man8 = os.path.join(prefix, "share", "man", "man8", "kuvero-hall.8")
        check(os.path.exists(man8 + ".gz") or os.path.exists(man8), "no manual page in man8")
        unit = os.path.join(prefix, "lib", "systemd", "system", "kuvero-hall.service")
        check(os.path.isfile(unit), "no systemd unit")
        with open(unit) as f:
            check(re.search(r"^ExecStart=%s/bin/kuvero-hall " % re.escape(prefix), f.read(), re.MULTILINE),
                  "the unit does not start the kuvero-hall this install put in %s/bin" % prefix)
        check(os.path.isfile(os.path.join(prefix, "share", "doc", "kuvero", "examples", "kuvero-hall.nginx")),
              "no reverse-proxy example")


def glossary_entries(source):
    """The rows of docs/architecture.md's glossary: (names, where)."""
    with open(os.path.join(source, "docs", "architecture.md"), encoding="utf-8") as f:
        text = f.read()
    check("\n## Glossary\n" in text, "docs/architecture.md has no Glossary section")
    rows = []
    for line in text.split("\n## Glossary\n", 1)[1].splitlines():
        if not line.startswith("| `"):
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows.append((re.findall(r"`([A-Za-z0-9_]+)`", cells[0]), cells[-1]))
    return rows


def code_words(path):
    """The words the identifiers of a C++ file are made of (snake_case and
    camelCase split, lower-cased), outside comments, literals and includes."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"'(\\.|[^'\\])*'", " ", text)
    text = re.sub(r'"(\\.|[^"\\])*"', " ", text)
    text = re.sub(r"^\s*#\s*include[^\n]*", " ", text, flags=re.M)
    text = re.sub(r"\b[0-9][0-9A-Za-z_']*", " ", text)  # numbers, 0xff and 10u among them
    words = set()
    for ident in re.findall(r"[A-Za-z_][A-Za-z0-9_]*", text):
        for part in re.findall(r"[A-Z]?[a-z]+[0-9]*|[A-Z]+[0-9]*(?![a-z])", ident):
            words.add(re.sub(r"[0-9]+$", "", part).lower())
    return words


def case_glossary(kuvero, source, build, version):
    """Every name the game's own code (src/game, src/table, src/shell) is
    made of is either in docs/architecture.md's glossary or an English word
    of tests/docs/english_words.txt; every glossary entry is a name in src/
    and stands in the file it names."""
    entries = glossary_entries(source)
    check(entries, "no glossary entries found in docs/architecture.md")
    glossary = set()
    for names, where in entries:
        path = os.path.join(source, "src", where)
        check(os.path.isfile(path), "the glossary puts %s in src/%s, which does not exist" % (", ".join(names), where))
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in names:
            check(re.search(r"\b%s\b" % re.escape(name), text), "the glossary puts %s in src/%s, which has no %s" % (name, where, name))
            glossary.add(name)
    with open(os.path.join(source, "tests", "docs", "english_words.txt"), encoding="utf-8") as f:
        english = {w for line in f for w in line.split("#", 1)[0].split()}
    both = sorted(glossary & english)
    check(not both, "in the glossary and among the English words: %s" % ", ".join(both))
    for layer in ["game", "table", "shell"]:
        folder = os.path.join(source, "src", layer)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".cpp", ".hpp")):
                continue
            for word in sorted(code_words(os.path.join(folder, name))):
                check(len(word) == 1 or word in glossary or word in english,
                      "src/%s/%s uses '%s', which is neither in docs/architecture.md's glossary (a name of the "
                      "game's own) nor in tests/docs/english_words.txt (an English word)" % (layer, name, word))

CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}
SOURCE = None


def main():
    global SOURCE
    if len(sys.argv) != 6 or sys.argv[5] not in CASES:
        print("usage: docs_test.py KUVERO SOURCE_DIR BUILD_DIR VERSION {%s}" % ",".join(CASES), file=sys.stderr)
        return 2
    kuvero, SOURCE, build, version, case = sys.argv[1:]
    try:
        CASES[case](os.path.abspath(kuvero), SOURCE, build, version)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
