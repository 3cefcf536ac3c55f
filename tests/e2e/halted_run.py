"""A run halted while a name was being typed, as the player sees it after:
the table it saved holds the name as typed so far, its recording ends with a
halt line, the recording's replay leaves that very table, and a hall of fame
sent the recording lists the game with that name.

The terminal's and the window's end-to-end cases use it. The table a replay
leaves comes from kuvero_replay_table (KUVERO_REPLAY_TABLE); the hall is a
kuvero-hall (KUVERO_HALL_SERVER) on 127.0.0.1, sent the recording by
`kuvero --submit`, where the build has one.
"""
import os
import re
import signal
import subprocess


def _hall_answer(kuvero, hall, workdir, demo):
    """What `kuvero --submit` printed, and its status, for a hall of its own."""
    database = os.path.join(workdir, "hall-%d.db" % os.getpid())
    for leftover in (database, database + "-wal", database + "-shm"):
        if os.path.exists(leftover):
            os.remove(leftover)
    server = subprocess.Popen([hall, "--listen", "127.0.0.1:0", "--database", "sqlite:" + database, "--rate", "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not m:
            return 2, "kuvero-hall did not start: %r" % line
        r = subprocess.run([kuvero, "--submit", "http://127.0.0.1:%s" % m.group(1), demo], capture_output=True,
                           text=True, timeout=60, stdin=subprocess.DEVNULL)
        return r.returncode, r.stdout + r.stderr
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        server.stdout.close()
        server.stderr.close()


def check_halted_at_the_prompt(check, kuvero, workdir, demo, typed, what):
    """`check(condition, message)` fails the case. `typed` is the name as
    typed so far (ASCII), `demo` the run's recording."""
    with open(os.path.join(workdir, "kuvero.hi"), "rb") as f:
        saved = f.read()
    check(len(saved) == 198 and saved[2:22] == typed.encode() + b"." * (20 - len(typed)) and saved[:2] != b"\0\0",
          "%s: the table saved does not hold the name as typed so far first: %r" % (what, saved[:22]))
    with open(demo) as f:
        lines = f.read().splitlines()
    check(lines and re.fullmatch(r"\d+ halt", lines[-1]), "%s: the recording does not end with a halt: %r" %
          (what, lines[-3:]))

    replay_table = os.environ.get("KUVERO_REPLAY_TABLE")
    check(replay_table, "KUVERO_REPLAY_TABLE does not name kuvero_replay_table")
    r = subprocess.run([replay_table, demo], capture_output=True, text=True, timeout=60)
    check(r.returncode == 0, "%s: the replay failed: %s" % (what, r.stderr))
    check(r.stdout.strip() == saved.hex(), "%s: the replay leaves another table than the run saved:\n%s\n%s" %
          (what, r.stdout.strip(), saved.hex()))

    hall = os.environ.get("KUVERO_HALL_SERVER")
    if not hall:
        print("note: this build has no hall of fame; the recording was not sent to one")
        return
    status, answer = _hall_answer(kuvero, hall, workdir, demo)
    score = saved[0] * 256 + saved[1]
    check(status == 0 and re.search(r"\bnormal %d %s: rank 1\b" % (score, re.escape(typed)), answer),
          "%s: the hall did not list the game as %s: %d %r" % (what, typed, status, answer))
