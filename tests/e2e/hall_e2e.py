#!/usr/bin/env python3
"""The hall of fame's server on 127.0.0.1, as clients and faults meet it.

Usage: hall_e2e.py KUVERO_HALL KUVERO DEMO_GEN DEMOS_DIR CASE
Each case runs in its own temporary directory with its own server (and
PostgreSQL cluster, for the cases that need one), always stopped at the end.
A case that needs PostgreSQL exits 77 (skipped), saying why, when there is
none to start.
"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
PG_BIN = os.environ.get("KUVERO_PG_BIN", "/usr/lib/postgresql/15/bin")


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Hall:
    """A kuvero-hall process on a free port of 127.0.0.1."""

    def __init__(self, binary, database, *extra):
        self.args = [binary, "--listen", "127.0.0.1:0", "--database", database] + list(extra)
        self.start()

    def start(self):
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not m:
            self.proc.kill()
            raise Failure("kuvero-hall did not start: %r %s" % (line, self.proc.stderr.read()))
        self.port = int(m.group(1))

    def request(self, method, path, body=None, headers=None, timeout=30):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {"Content-Type": "text/plain"})
            r = conn.getresponse()
            data = r.read()
            return r.status, dict(r.getheaders()), data
        finally:
            conn.close()

    def submit(self, demo):
        status, headers, data = self.request("POST", "/api/games", demo.encode() if isinstance(demo, str) else demo)
        return status, headers, json.loads(data)

    def hall(self, mode):
        status, _, data = self.request("GET", "/api/hall?mode=%s&limit=100" % mode)
        check(status == 200, "the list of %s: %d" % (mode, status))
        return json.loads(data)["entries"]

    def kill(self):
        self.proc.kill()
        self.proc.wait()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.kill()
                raise Failure("kuvero-hall did not stop on SIGTERM")
        self.proc.stdout.close()
        self.proc.stderr.close()


class Postgres:
    """A PostgreSQL cluster in a temporary directory, on a Unix socket there,
    run by nobody when this runs as root."""

    def __init__(self, work):
        if not os.path.exists(os.path.join(PG_BIN, "initdb")):
            raise Skip("no PostgreSQL 15 in %s" % PG_BIN)
        self.dir = os.path.join(work, "pg")
        os.mkdir(self.dir)
        self.as_user = []
        if os.geteuid() == 0:
            if not shutil.which("runuser"):
                raise Skip("running as root with no runuser")
            os.chmod(work, 0o755)
            shutil.chown(self.dir, "nobody")
            self.as_user = ["runuser", "-u", "nobody", "--"]
        self.run("initdb", "-A", "trust", "-U", "hall", "-E", "UTF8", "--no-sync", "-D", self.dir + "/data")
        self.start()

    def run(self, tool, *args):
        r = subprocess.run(self.as_user + [os.path.join(PG_BIN, tool)] + list(args), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            raise Failure("%s failed: %s" % (tool, r.stdout))

    def start(self):
        self.run("pg_ctl", "-D", self.dir + "/data", "-w", "-t", "30", "-l", self.dir + "/server.log", "-o",
                 "-k %s -p 5432 -c listen_addresses='' -c max_connections=60" % self.dir, "start")

    def stop(self):
        self.run("pg_ctl", "-D", self.dir + "/data", "-m", "fast", "-w", "stop")

    def url(self):
        return "postgresql://hall@/postgres?host=%s&port=5432&connect_timeout=5" % self.dir


def demo_text(demos, name):
    with open(os.path.join(demos, name), encoding="latin-1") as f:
        return f.read()


def variant(demo, n):
    """The same game with another comment: other bytes, so another demo."""
    return demo.replace("kuvero-demo 1\n", "kuvero-demo 1\n# copy %d\n" % n, 1)


def name_keys_demo(demos, keys):
    """The one-apple tactics II game, with these name keys."""
    demo = demo_text(demos, "tactics2_name.demo")
    at, end = demo.index("5000 key 65"), demo.index("6000 key 27")
    lines = "".join("%d key %d\n" % (5000 + i, k) for i, k in enumerate(keys))
    return demo[:at] + lines + demo[end:]


def table_in_replay(kuvero, demo, at, work):
    """The table rows the game's screen shows at clock `at`, replayed
    headlessly by the program itself: (score, name) pairs."""
    lines = demo.splitlines(keepends=True)
    out, placed = [], False
    for line in lines:
        m = re.match(r"(\d+) ", line)
        if not placed and m and int(m.group(1)) > at:
            out.append("%d snap\n" % at)
            placed = True
        out.append(line)
    if not placed:
        out.append("%d snap\n" % at)
    path = os.path.join(work, "with-snap.demo")
    with open(path, "w", encoding="latin-1") as f:
        f.write("".join(out))
    r = subprocess.run([kuvero, "--play", path, "--headless"], stdout=subprocess.PIPE, text=True, timeout=60)
    check(r.returncode == 0, "the headless replay failed")
    rows = []
    for line in r.stdout.splitlines():
        m = re.match(r"^\s*\d\. (\d+)\s+(\S.*?)\s*$", line)
        if m:
            rows.append((int(m.group(1)), m.group(2)))
    return rows


def case_games_listed_as_the_replay_shows(a):
    """The e2e demos and games the pilot played, sent and listed, each with
    the score and name the program's own headless replay shows in its table."""
    hall = Hall(a.hall, "sqlite:" + os.path.join(a.work, "hall.db"))
    try:
        pilot = os.path.join(a.work, "pilot.demo")
        subprocess.run([a.demo_gen, "--games", "3", "--modes", "x0+", "--game-minutes", "1", "--seed", "7",
                        "--out", pilot], check=True, stderr=subprocess.DEVNULL)
        sent = {"tactics2_name": demo_text(a.demos, "tactics2_name.demo"),
                "pilot": open(pilot, encoding="latin-1").read()}
        accepted, ids = [], {}
        for label, demo in sent.items():
            status, headers, answer = hall.submit(demo)
            check(status == 201, "%s: %d %s" % (label, status, answer))
            ids[label] = [g["id"] for g in answer["games"]]
            check(headers.get("Content-Type", "").startswith("application/json"), "%s: %s" % (label, headers))
            for g in answer["games"]:
                shown = table_in_replay(a.kuvero, demo, g["ended"] + 1, a.work)
                mark = {"normal": "", "slow": "0", "tactics": "+", "tactics2": "-"}[g["mode"]]
                check(any(score == g["score"] and name.startswith(g["name"]) and name.endswith(mark)
                          for score, name in shown),
                      "%s: %s is not in the replay's table %s" % (label, g, shown))
                accepted.append(g)
        check(len(accepted) >= 2, "too few games accepted: %s" % accepted)
        for label in ("normal_game", "esc_first"):
            status, _, answer = hall.submit(demo_text(a.demos, label + ".demo"))
            check(status == 422, "%s: %d %s" % (label, status, answer))
        for g in accepted:
            entries = hall.hall(g["mode"])
            check(any(e["id"] == g["id"] and e["score"] == g["score"] and e["name"] == g["name"] for e in entries),
                  "%s is not listed: %s" % (g, entries))
            status, _, body = hall.request("GET", "/api/games/%d/demo" % g["id"])
            check(status == 200 and body.decode("latin-1") in sent.values(), "the demo of %s" % g)
        # Sent again: the same ids.
        status, _, answer = hall.submit(sent["pilot"])
        check(status == 200, "sent twice: %d" % status)
        check([g["id"] for g in answer["games"]] == ids["pilot"], "sent twice: other ids %s" % answer)
    finally:
        hall.stop()


def case_bad_bodies(a):
    """What is not a demo, or not a fair one, is refused with a message."""
    hall = Hall(a.hall, "sqlite:" + os.path.join(a.work, "hall.db"), "--cpu-ms", "50", "--rate", "0")
    try:
        cases = [
            (b"", 400, "empty"),
            (b"x" * (1024 * 1024 + 1), 413, "1 MiB"),
            (bytes(range(256)) * 4, 400, "line 1"),
            (b"kuvero-demo 1\n100 key \xc3\x28\n", 400, "line 2"),
            (b"kuvero-demo 1\n604800001 key 27\n", 400, "line 2"),
            (b"kuvero-demo 1\n604800000 key 27\n", 422, "CPU"),
        ]
        for body, status, says in cases:
            got, headers, answer = hall.submit(body)
            check(got == status, "%r...: %d, not %d (%s)" % (body[:20], got, status, answer))
            check(says in answer["error"], "%r...: %s" % (body[:20], answer))
            check(headers.get("X-Content-Type-Options") == "nosniff", "no nosniff: %s" % headers)
        # Markup and control bytes in a name come back as text in JSON.
        status, _, answer = hall.submit(name_keys_demo(a.demos, [ord(c) for c in "<i>&"] + [27, 11, 13]))
        check(status == 201, "markup name: %d %s" % (status, answer))
        check(answer["games"][0]["name"] == "<i>&\u2190\u2642", "markup name: %r" % answer["games"][0]["name"])
        check(hall.hall("tactics2")[0]["name"] == "<i>&\u2190\u2642", "markup name listed otherwise")
        check(hall.request("GET", "/api/games/99")[0] == 404, "a missing game")
        check(hall.request("GET", "/api/hall?mode=chess")[0] == 400, "a mode that is none")
        # The other method at an address of the API: 405, saying which it takes.
        for method, path, allowed in (("GET", "/api/games", "POST"), ("POST", "/api/hall?mode=normal", "GET"),
                                      ("POST", "/api/games/1", "GET"), ("POST", "/api/games/1/demo", "GET")):
            status, headers, data = hall.request(method, path, body=b"" if method == "POST" else None)
            check(status == 405 and headers.get("Allow") == allowed and allowed in json.loads(data)["error"],
                  "%s %s: %d %s %r" % (method, path, status, headers, data))
    finally:
        hall.stop()


def case_slow_client_is_cut_off(a):
    """A body sent a byte a second is cut off at its time; others are served."""
    hall = Hall(a.hall, "sqlite:" + os.path.join(a.work, "hall.db"), "--body-seconds", "2", "--workers", "1")
    try:
        s = socket.create_connection(("127.0.0.1", hall.port), timeout=10)
        s.sendall(b"POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n")
        start = time.monotonic()
        answer = b""
        for i in range(20):
            # Meanwhile the hall answers others.
            check(hall.request("GET", "/api/hall", timeout=5)[0] == 200, "the list while a client is slow")
            try:
                s.sendall(b"k")
            except OSError:
                break
            s.settimeout(1.0)
            try:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
                if b"\r\n\r\n" in answer:
                    break
            except socket.timeout:
                pass
        elapsed = time.monotonic() - start
        s.close()
        check(elapsed < 8, "the slow client was held %.1f s" % elapsed)
        check(answer.startswith(b"HTTP/1.1 408"), "the slow client got %r" % answer[:80])
        print("the slow client was cut off after %.1f s" % elapsed)
    finally:
        hall.stop()


def case_busy_and_rate_limited(a):
    """With its one worker busy and no queue, a submission is 503 with
    Retry-After; past its rate, an address is 429 with Retry-After."""
    hall = Hall(a.hall, "sqlite:" + os.path.join(a.work, "hall.db"), "--workers", "1", "--queue", "0",
                "--cpu-ms", "3000", "--rate", "3")
    try:
        long_one = threading.Thread(target=hall.submit, args=(b"kuvero-demo 1\n604800000 key 27\n",))
        long_one.start()
        time.sleep(0.5)
        status, headers, answer = hall.submit(demo_text(a.demos, "tactics2_name.demo"))
        check(status == 503, "busy: %d %s" % (status, answer))
        check(int(headers.get("Retry-After", "0")) >= 1, "busy: no Retry-After in %s" % headers)
        long_one.join()
        status, _, _ = hall.submit(demo_text(a.demos, "tactics2_name.demo"))
        check(status == 201, "after the busy one: %d" % status)
        status, headers, answer = hall.submit(demo_text(a.demos, "tactics2_name.demo"))
        check(status == 429, "past the rate: %d %s" % (status, answer))
        check(int(headers.get("Retry-After", "0")) >= 1, "rate: no Retry-After in %s" % headers)
        check(hall.request("GET", "/api/hall")[0] == 200, "lists are not rate limited")
    finally:
        hall.stop()


def case_rate_limit_behind_a_proxy(a):
    """Behind a proxy, the address the proxy adds last to X-Forwarded-For is
    the one counted; what a client puts before it does not help it; without
    --behind-proxy the header is not believed at all."""
    base = demo_text(a.demos, "tactics2_name.demo")

    def send(hall, n, forwarded):
        headers = {"Content-Type": "text/plain", "X-Forwarded-For": forwarded}
        return hall.request("POST", "/api/games", variant(base, n).encode(), headers)[0]

    hall = Hall(a.hall, "sqlite:" + os.path.join(a.work, "proxy.db"), "--rate", "1", "--behind-proxy")
    try:
        check(send(hall, 1, "10.0.0.1") == 201, "the first from 10.0.0.1")
        check(send(hall, 2, "6.6.6.6, 10.0.0.1") == 429, "10.0.0.1 again, with a made-up hop before it")
        check(send(hall, 3, "10.0.0.2") == 201, "another address is not held back")
    finally:
        hall.stop()
    hall = Hall(a.hall, "sqlite:" + os.path.join(a.work, "direct.db"), "--rate", "1")
    try:
        check(send(hall, 1, "10.0.0.1") == 201, "the first")
        check(send(hall, 2, "10.0.0.2") == 429, "a header believed without --behind-proxy")
    finally:
        hall.stop()


def submit_many(hall, demos, answers, errors):
    """Each demo sent from its own thread; every answer kept."""

    def one(demo):
        try:
            answers.append(hall.submit(demo))
        except (OSError, http.client.HTTPException, ValueError) as e:
            errors.append(e)

    threads = [threading.Thread(target=one, args=(d,)) for d in demos]
    for t in threads:
        t.start()
    return threads


def case_sigkill_loses_no_accepted_game(a):
    """SIGKILL with 50 submissions in flight: after a restart, every game
    that got a 201 is there, and nothing is half-written."""
    db = os.path.join(a.work, "hall.db")
    hall = Hall(a.hall, "sqlite:" + db, "--workers", "2", "--queue", "60", "--rate", "0")
    base = demo_text(a.demos, "tactics2_name.demo")
    answers, errors = [], []
    threads = submit_many(hall, [variant(base, n) for n in range(50)], answers, errors)
    deadline = time.monotonic() + 20
    while len([x for x in answers if x[0] == 201]) < 10 and time.monotonic() < deadline:
        time.sleep(0.002)
    hall.kill()
    for t in threads:
        t.join()
    accepted = [g["id"] for status, _, answer in answers if status == 201 for g in answer["games"]]
    check(len(accepted) >= 10, "only %d accepted before the kill" % len(accepted))
    check(errors, "the kill came after every answer: nothing was in flight")
    print("%d accepted, %d in flight at the kill" % (len(accepted), len(errors)))

    hall.start()
    try:
        for gid in accepted:
            status, _, body = hall.request("GET", "/api/games/%d" % gid)
            check(status == 200, "game %d, accepted, is lost" % gid)
            check(hall.request("GET", "/api/games/%d/demo" % gid)[2].decode() in
                  [variant(base, n) for n in range(50)], "game %d's demo" % gid)
        db_conn = sqlite3.connect(db)
        check(db_conn.execute("PRAGMA integrity_check").fetchone()[0] == "ok", "the database is damaged")
        orphans = db_conn.execute("SELECT COUNT(*) FROM demos WHERE id NOT IN (SELECT demo FROM games)").fetchone()[0]
        check(orphans == 0, "%d demos without their games" % orphans)
        db_conn.close()
        # What was in flight can be sent again.
        status, _, _ = hall.submit(variant(base, 49))
        check(status in (200, 201), "sent again after the restart: %d" % status)
    finally:
        hall.stop()


def case_postgresql_restarted_under_load(a):
    """The database restarted while submissions go on: the server reconnects,
    and no game that got a 201 is lost."""
    pg = Postgres(a.work)
    hall = Hall(a.hall, pg.url(), "--workers", "2", "--queue", "60", "--rate", "0")
    try:
        base = demo_text(a.demos, "tactics2_name.demo")
        answers, errors = [], []
        stop = threading.Event()

        def load(worker):
            n = 0
            while not stop.is_set():
                try:
                    answers.append(hall.submit(variant(base, worker * 100000 + n)))
                except (OSError, http.client.HTTPException, ValueError) as e:
                    errors.append(e)
                n += 1

        threads = [threading.Thread(target=load, args=(w,)) for w in range(4)]
        for t in threads:
            t.start()
        time.sleep(0.5)
        before = len(answers)
        pg.stop()
        time.sleep(0.5)
        pg.start()
        time.sleep(1.0)
        stop.set()
        for t in threads:
            t.join()
        accepted = [g["id"] for status, _, answer in answers if status == 201 for g in answer["games"]]
        after = len([x for x in answers[before:] if x[0] == 201])
        check(after > 0, "nothing accepted after the restart")
        check(not errors, "connections failed: %s" % errors[:3])
        statuses = sorted(set(x[0] for x in answers))
        print("%d answers (%d accepted, %d after the restart), statuses %s" % (len(answers), len(accepted), after, statuses))
        check(set(statuses) <= {201, 503}, "answers: %s" % statuses)
        for gid in accepted:
            check(hall.request("GET", "/api/games/%d" % gid)[0] == 200, "game %d, accepted, is lost" % gid)
        listed = {e["id"] for e in hall.hall("tactics2")}
        check(len(listed) >= min(len(accepted), 100), "listed %d of %d" % (len(listed), len(accepted)))
    finally:
        hall.stop()
        pg.stop()


def case_two_servers_one_postgresql(a):
    """Two servers on one database: a game sent to one is listed by both,
    and a demo sent to both is kept once."""
    pg = Postgres(a.work)
    one = Hall(a.hall, pg.url(), "--rate", "0")
    two = Hall(a.hall, pg.url(), "--rate", "0")
    try:
        demo = demo_text(a.demos, "tactics2_name.demo")
        status, _, first = one.submit(demo)
        check(status == 201, "the first server: %d %s" % (status, first))
        status, _, second = two.submit(demo)
        check(status == 200, "the second server, the same demo: %d %s" % (status, second))
        check(first["games"][0]["id"] == second["games"][0]["id"], "two ids for one demo")
        status, _, other = two.submit(variant(demo, 1))
        check(status == 201, "the second server, another demo: %d" % status)
        for hall in (one, two):
            ids = [e["id"] for e in hall.hall("tactics2")]
            check(ids == [first["games"][0]["id"], other["games"][0]["id"]], "listed: %s" % ids)
    finally:
        one.stop()
        two.stop()
        pg.stop()


def case_command_line(a):
    """The server's options: each mistake named for what it is, --name=value
    as well as --name value, and a help text that cannot be written is no
    success."""
    def hall(*args, stdout=subprocess.PIPE):
        r = subprocess.run([a.hall] + list(args), stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=30,
                           stdin=subprocess.DEVNULL)
        return r.returncode, r.stderr

    for args, status, said in ((["--bogus"], 2, "unknown option '--bogus'"),
                               (["--bogus", "5"], 2, "unknown option '--bogus'"),
                               (["extra"], 2, "unknown argument 'extra'"),
                               (["--workers"], 2, "--workers needs a value"),
                               (["--workers=0"], 2, "--workers needs a number from 1 to 1024"),
                               (["--listen=nowhere"], 2, "--listen needs HOST:PORT, not 'nowhere'"),
                               (["--behind-proxy=yes"], 2, "unknown option '--behind-proxy=yes'"),
                               (["--listen", "127.0.0.1:1\x1b]0;t\x07"], 2, "not '127.0.0.1:1\\x1b]0;t\\x07'")):
        code, err = hall(*args)
        check(code == status and said in err, "kuvero-hall %r: %d %r" % (args, code, err))
    # A place that cannot be listened on: why not.
    taken = socket.socket()
    try:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        for place, why in (("127.0.0.1:%d" % taken.getsockname()[1], "Address already in use"),
                           ("192.0.2.1:0", "Cannot assign requested address")):
            code, err = hall("--listen", place, "--database", "sqlite:" + os.path.join(a.work, "hall.db"))
            check(code == 2 and ("cannot listen on %s: %s" % (place, why)) in err, "--listen %s: %d %r" % (place, code, err))
    finally:
        taken.close()
    help_text = subprocess.run([a.hall, "--help"], capture_output=True, text=True, timeout=30).stdout
    wide = [line for line in help_text.splitlines() if len(line) > 80]
    check(help_text.startswith("Usage: kuvero-hall") and not wide, "--help wider than 80 columns: %r" % wide)
    for asked in ("--help", "--version"):
        with open("/dev/full", "w") as full:
            code, err = hall(asked, stdout=full)
        check(code == 1 and "kuvero-hall: cannot write standard output: No space left on device" in err,
              "kuvero-hall %s onto a full disk: %d %r" % (asked, code, err))
    # --name=value starts the server as --name value does.
    server = Hall.__new__(Hall)
    server.args = [a.hall, "--listen=127.0.0.1:0", "--database=sqlite:" + os.path.join(a.work, "hall.db"), "--rate=0"]
    server.start()
    try:
        status, _, _ = server.request("GET", "/api/hall?mode=normal")
        check(status == 200, "the hall started with --name=value answered %d" % status)
    finally:
        server.stop()


def case_program_submits_and_lists(a):
    """kuvero --submit sends a demo and prints the hall's answer (exit 1
    when refused, 2 when no hall answers); kuvero --hall prints the list."""
    hall = Hall(a.hall, "sqlite:" + os.path.join(a.work, "hall.db"), "--rate", "0")
    url = "http://127.0.0.1:%d" % hall.port

    def kuvero(*args):
        r = subprocess.run([a.kuvero] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=60, stdin=subprocess.DEVNULL)
        return r.returncode, r.stdout, r.stderr

    try:
        demo = os.path.join(a.demos, "tactics2_name.demo")
        code, out, err = kuvero("--submit", url, demo)
        check(code == 0, "--submit: %d %s" % (code, err))
        check(re.search(r"accepted.*\n\s+tactics2 1 Ac: rank 1, game \d+", out), "--submit printed %r" % out)
        code, out, err = kuvero("--submit", url + "/", demo)
        check(code == 0 and "already in the hall" in out, "sent again: %d %r %r" % (code, out, err))
        code, out, err = kuvero("--submit", url, os.path.join(a.demos, "normal_game.demo"))
        check(code == 1 and "refused" in err and "no game" in err, "refused: %d %r" % (code, err))
        code, out, err = kuvero("--hall", url, "--mode", "tactics2")
        check(code == 0 and re.search(r"^\s+1\.\s+1  Ac  \(", out, re.MULTILINE), "--hall: %d %r %r" % (code, out, err))
        code, out, err = kuvero("--hall", url)
        check(code == 0 and "no games yet" in out, "--hall, normal: %d %r" % (code, out))
        code, out, err = kuvero("--hall", url, "--mode", "chess")
        check(code == 2, "--mode chess: %d" % code)
        code, out, err = kuvero("--submit", url, os.path.join(a.work, "missing.demo"))
        check(code == 2 and "missing.demo: No such file or directory" in err, "no file: %d %r" % (code, err))
        code, out, err = kuvero("--submit", url, a.work)
        check(code == 2 and "Is a directory" in err, "a folder: %d %r" % (code, err))
        # More than a hall takes is neither read to its end nor sent.
        big = os.path.join(a.work, "big.demo")
        with open(big, "w") as f:
            f.write("kuvero-demo 1\n" + "# filler\n" * 300000)
        for path in (big, "/dev/zero"):
            code, out, err = kuvero("--submit", url, path)
            check(code == 2 and "longer than a hall of fame takes (1 MiB)" in err, "%s: %d %r" % (path, code, err))
        code, out, err = kuvero("--hall", "ftp://x")
        check(code == 2 and "http://" in err, "ftp: %d %r" % (code, err))
        # An answer that cannot be printed is no success.
        for args in (["--submit", url, demo], ["--hall", url, "--mode", "tactics2"]):
            with open("/dev/full", "w") as full:
                r = subprocess.run([a.kuvero] + args, stdout=full, stderr=subprocess.PIPE, text=True, timeout=60,
                                   stdin=subprocess.DEVNULL)
            check(r.returncode == 1 and "cannot write standard output: No space left on device" in r.stderr,
                  "%s onto a full disk: %d %r" % (args[0], r.returncode, r.stderr))
    finally:
        hall.stop()
    # A hall that answers and hangs up before the demo is all sent (as one
    # past its rate does): the program says so, and is not ended by SIGPIPE.
    rude = socket.socket()
    rude.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    rude.bind(("127.0.0.1", 0))
    rude.listen(1)

    def hang_up():
        peer, _ = rude.accept()
        head = b""
        while b"\r\n\r\n" not in head:
            got = peer.recv(4096)
            if not got:
                break
            head += got
        peer.sendall(b"HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        peer.close()
    threading.Thread(target=hang_up, daemon=True).start()
    near_limit = os.path.join(a.work, "near.demo")
    with open(near_limit, "w") as f:
        f.write("kuvero-demo 1\n" + "# filler\n" * 100000)
    code, out, err = kuvero("--submit", "http://127.0.0.1:%d" % rude.getsockname()[1], near_limit)
    rude.close()
    check(code in (1, 2) and "kuvero: " in err, "a hall that hung up: %d %r" % (code, err))
    # Nobody listening any more.
    code, out, err = kuvero("--hall", url)
    check(code == 2 and re.search(r"no hall of fame answered at .*: the connection could not be made$", err.strip()),
          "no hall: %d %r" % (code, err))


def case_replica_serves_the_lists(a):
    """A server on a streaming replica of the database lists what a server
    on the primary accepted, and turns submissions away (503): the
    balancer sends those to the primary's servers."""
    pg = Postgres(a.work)
    standby = os.path.join(pg.dir, "standby")
    pg.run("pg_basebackup", "-h", pg.dir, "-p", "5432", "-U", "hall", "-D", standby, "-R", "-X", "stream")
    pg.run("pg_ctl", "-D", standby, "-w", "-t", "30", "-l", pg.dir + "/standby.log", "-o",
           "-k %s -p 5433 -c listen_addresses='' -c max_connections=60" % pg.dir, "start")
    primary = Hall(a.hall, pg.url(), "--rate", "0")
    replica = None
    try:
        replica = Hall(a.hall, pg.url().replace("port=5432", "port=5433"), "--rate", "0")
        status, _, answer = primary.submit(demo_text(a.demos, "tactics2_name.demo"))
        check(status == 201, "the primary's server: %d %s" % (status, answer))
        gid = answer["games"][0]["id"]
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and gid not in [e["id"] for e in replica.hall("tactics2")]:
            time.sleep(0.1)
        check(gid in [e["id"] for e in replica.hall("tactics2")], "the replica's server does not list the game")
        check(replica.request("GET", "/api/games/%d/demo" % gid)[0] == 200, "the replica's server has no demo")
        status, _, answer = replica.submit(variant(demo_text(a.demos, "tactics2_name.demo"), 1))
        check(status == 503, "a submission to the replica's server: %d %s" % (status, answer))
    finally:
        primary.stop()
        if replica:
            replica.stop()
        pg.run("pg_ctl", "-D", standby, "-m", "fast", "-w", "stop")
        pg.stop()


class Args:
    pass


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    a = Args()
    a.hall, a.kuvero, a.demo_gen, a.demos, case = argv[1:]
    fn = globals().get("case_" + case)
    if fn is None:
        print("no case %s" % case, file=sys.stderr)
        return 2
    a.work = tempfile.mkdtemp(prefix="kuvero-hall-e2e-")
    try:
        fn(a)
    except Skip as e:
        print("skipped: %s" % e)
        return SKIP
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(a.work, ignore_errors=True)
    print("ok: %s" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
