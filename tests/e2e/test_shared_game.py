"""Runs side by side on one game directory, as cron and an operator make
them: real processes started together at a barrier, many rounds, and every
file checked after each.

JUMB_RACE_ROUNDS scales the rounds (1 is the count kept for `make check`;
the closing figures were measured with more)."""

import fcntl
import os
import random
import shutil
import subprocess
import threading
import time

import harness
from ops_helpers import PROGRESS, untrapped

SCALE = max(1, int(os.environ.get("JUMB_RACE_ROUNDS", "1")))
SET_SIZE = 10
SCO = b"ANNA,1,2,10\r\nBERT,3,4,10\r\n"
USR = b"ANNA\r\nBERT\r\n"
QUE_OLD = harness.database_bytes(harness.word_list(10, prefix="OLD"))
GAME_FILES = ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE", "JUMBLIX.SCO",
              "JUMBLIX.USR"]
ROTATED_FILES = ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE"]
SCO_MISSING = b".SCO File NOT Found.............."


def make(path, words):
    path.mkdir()
    return harness.make_game(path, {
        "GAME.CFG": harness.config_bytes(SET_SIZE, 2),
        "JUMBLIX.DAT": harness.database_bytes(words),
        "JUMBLIX.QUE": QUE_OLD, "JUMBLIX.SCO": SCO, "JUMBLIX.USR": USR,
    }, demo=False)


def reset(game, words):
    """The game before a rotation: `words` in the database, a score file
    that asks for one."""
    for name, data in (("JUMBLIX.DAT", harness.database_bytes(words)),
                       ("JUMBLIX.QUE", QUE_OLD), ("JUMBLIX.SCO", SCO),
                       ("JUMBLIX.USR", USR)):
        with open(os.path.join(game, name), "wb") as f:
            f.write(data)


class Barrier:
    """Processes started one by one that all begin their run at once: each
    waits in a shell reading a pipe, and closing the pipe lets all of them
    go on to exec jumbmain at the same moment. (bash, for descriptors past
    9 in a redirection.)"""

    def __init__(self):
        self.read_end, self.write_end = os.pipe()
        self.procs = []

    def start(self, game, args, stdin=subprocess.DEVNULL, out=None):
        fd = self.read_end
        script = 'read -r _ <&%d; exec %d<&-; exec "$@"' % (fd, fd)
        proc = subprocess.Popen(["/bin/bash", "-c", script, "bash", harness.JUMBMAIN]
                                + list(args), cwd=game, pass_fds=(self.read_end,),
                                stdin=stdin, stdout=out or subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc

    def release(self):
        os.close(self.read_end)
        os.close(self.write_end)


def answers(game, name):
    return harness.answers_of(harness.read(game, name))


def test_two_unattended_runs_together_rotate_once(tmp_path):
    rounds = 100 * SCALE
    words = harness.word_list(40, prefix="E")
    game = make(tmp_path / "game", words)
    waited = 0
    slowest = 0.0
    for _ in range(rounds):
        reset(game, words)
        barrier = Barrier()
        procs = [barrier.start(game, ["GAME.CFG", "/E"]) for _ in range(2)]
        start = time.monotonic()
        barrier.release()
        outs = [p.communicate(timeout=30)[0] for p in procs]
        slowest = max(slowest, time.monotonic() - start)
        assert [p.returncode for p in procs] == [0, 0], outs
        # One rotated; the other waited for it and found the score file gone.
        missing = [SCO_MISSING in out for out in outs]
        assert sorted(missing) == [False, True], outs
        rotated_out = outs[missing.index(False)]
        assert PROGRESS[-1].encode() in rotated_out
        waited += 1
        assert harness.listing(game) == ROTATED_FILES
        assert answers(game, "JUMBLIX.QUE") == words[:SET_SIZE]
        assert answers(game, "JUMBLIX.DAT") == words[SET_SIZE:]
    print("two /E runs together, %d rounds: one rotation each round, "
          "slowest round %.0f ms" % (rounds, slowest * 1000))


def test_a_menu_rotation_and_an_unattended_run_together(tmp_path):
    rounds = 30 * SCALE
    words = harness.word_list(40, prefix="M")
    game = make(tmp_path / "game", words)
    orders = {"menu first": 0, "unattended first": 0}
    keys = str(tmp_path / "keys")
    with open(keys, "wb") as f:
        f.write(b"C\rX\r")
    for _ in range(rounds):
        reset(game, words)
        barrier = Barrier()
        with open(keys, "rb") as stdin:
            menu = barrier.start(game, ["GAME.CFG"], stdin=stdin)
        event = barrier.start(game, ["GAME.CFG", "/E"])
        barrier.release()
        menu_out = menu.communicate(timeout=30)[0]
        event_out = event.communicate(timeout=30)[0]
        assert (menu.returncode, event.returncode) == (0, 0), (menu_out, event_out)
        assert harness.listing(game) == ROTATED_FILES
        if SCO_MISSING in event_out:
            # The menu's rotation came first; the unattended run found the
            # score file gone and changed nothing.
            orders["menu first"] += 1
            assert answers(game, "JUMBLIX.QUE") == words[:SET_SIZE]
            assert answers(game, "JUMBLIX.DAT") == words[SET_SIZE:]
        else:
            # The unattended rotation came first, then the menu's rotated
            # again (its deletions skipped).
            orders["unattended first"] += 1
            assert PROGRESS[-1].encode() in event_out
            assert answers(game, "JUMBLIX.QUE") == words[SET_SIZE:2 * SET_SIZE]
            assert answers(game, "JUMBLIX.DAT") == words[2 * SET_SIZE:]
    print("menu C and /E together, %d rounds: %r" % (rounds, orders))


class Operator:
    """An operator in the add-words dialogue, in a pseudo-terminal."""

    def __init__(self, game, env=None):
        self.term = harness.Terminal(game, ["GAME.CFG"], env=env)
        self.term.wait_text("Your Choice: ", row=9)

    def add(self, words):
        """Opens the dialogue and confirms `words`; the save prompt's answer
        (Enter) is typed ahead with each word."""
        t = self.term
        t.send("A\r")
        t.wait_text("Enter Word (0=Quit): ", row=10)
        start = int(t.text(6, 62, 3))
        t.send("".join(w + "\r\r" for w in words))
        t.wait_for(lambda s: s.text(6, 62, 3) == "%3d" % (start + len(words))
                   and s.cursor() == (10, 22), what="the words confirmed")

    def quit_dialogue(self):
        self.term.send("0\r")

    def wait_menu(self):
        self.term.wait_for(lambda s: "Your Choice: " in s.row(9)
                           and s.cursor() == (9, 14), what="the menu")

    def close(self):
        self.term.send("X\r")
        assert self.term.wait_exit() == 0


def test_an_operators_save_and_a_rotation_within_milliseconds(tmp_path):
    rounds = 20 * SCALE
    rng = random.Random(11)
    base = harness.word_list(30, prefix="B")
    game = make(tmp_path / "game", base)
    operator = Operator(game)
    database = list(base)
    try:
        for n in range(rounds):
            added = harness.word_list(2, prefix="N%02d" % n)
            operator.add(added)
            for name, data in (("JUMBLIX.SCO", SCO), ("JUMBLIX.USR", USR)):
                with open(os.path.join(game, name), "wb") as f:
                    f.write(data)
            barrier = Barrier()
            event = barrier.start(game, ["GAME.CFG", "/E"])
            offset = rng.uniform(-0.01, 0.01)
            if offset < 0:
                operator.quit_dialogue()
                time.sleep(-offset)
                barrier.release()
            else:
                barrier.release()
                time.sleep(offset)
                operator.quit_dialogue()
            event_out = event.communicate(timeout=30)[0]
            assert event.returncode == 0, event_out
            assert PROGRESS[-1].encode() in event_out
            operator.wait_menu()
            # Whichever came first, the rotation took the next set and the
            # operator's words stand at the end of the database.
            que = answers(game, "JUMBLIX.QUE")
            dat = answers(game, "JUMBLIX.DAT")
            assert que == database[:SET_SIZE]
            assert dat == database[SET_SIZE:] + added
            assert not set(que) & set(dat)
            assert harness.listing(game) == ROTATED_FILES
            database = dat
            if len(database) < 2 * SET_SIZE:
                database = database + harness.word_list(20, prefix="R%02d" % n)
                with open(os.path.join(game, "JUMBLIX.DAT"), "wb") as f:
                    f.write(harness.database_bytes(database))
    finally:
        operator.close()
    print("operator's save and /E within 10 ms, %d rounds: no word lost, "
          "none in both files, no rotation undone" % rounds)


def test_a_save_after_a_rotation_keeps_the_rotation(tmp_path):
    base = harness.word_list(30, prefix="A")
    game = make(tmp_path / "game", base)
    operator = Operator(game)
    try:
        added = ["LATEWORDA", "LATEWORDB", base[3]]  # the last one a duplicate
        operator.add(added[:2])
        status, out = harness.run_redirected(game, ["GAME.CFG", "/E"])
        assert status == 0 and PROGRESS[-1].encode() in out
        operator.quit_dialogue()
        operator.wait_menu()
    finally:
        operator.close()
    assert answers(game, "JUMBLIX.QUE") == base[:SET_SIZE]
    assert answers(game, "JUMBLIX.DAT") == base[SET_SIZE:] + added[:2]
    assert harness.listing(game) == ROTATED_FILES


def test_a_lock_held_past_the_bound_fails_the_unattended_run(tmp_path):
    words = harness.word_list(30, prefix="L")
    game = make(tmp_path / "game", words)
    before, names = harness.snapshot(game), harness.listing(game)
    holder = os.open(game, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX)
        start = time.monotonic()
        status, out = harness.run_redirected(game, ["GAME.CFG", "/E"])
        elapsed = time.monotonic() - start
    finally:
        os.close(holder)
    assert status == 255
    assert untrapped(b"Permission denied", 454).search(out), out
    assert 5.0 <= elapsed < 6.0, elapsed
    harness.assert_disk(game, before, names, {})
    print("/E against a lock held throughout: failure 70 after %.2f s" % elapsed)


def test_a_lock_given_back_within_the_bound_is_waited_for(tmp_path):
    words = harness.word_list(30, prefix="W")
    game = make(tmp_path / "game", words)
    holder = os.open(game, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(holder, fcntl.LOCK_EX)
    # A temporary file as a killed writer leaves it: gone once the waiting
    # run holds the lock.
    stale = os.path.join(game, ".JUMBLIX.DAT.tmp-00000000000099a1")
    with open(stale, "wb") as f:
        f.write(b"half")
    proc = subprocess.Popen([harness.JUMBMAIN, "GAME.CFG", "/E"], cwd=game,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    time.sleep(1.0)
    assert proc.poll() is None  # still waiting
    assert harness.read(game, "JUMBLIX.SCO") == SCO
    os.close(holder)
    out = proc.communicate(timeout=30)[0]
    assert proc.returncode == 0, out
    assert answers(game, "JUMBLIX.QUE") == words[:SET_SIZE]
    assert harness.listing(game) == ROTATED_FILES


WAITING = "Waiting for another jumbmain run on this game"


def test_the_operators_save_waits_as_long_as_the_lock_is_held(tmp_path):
    """Past the unattended runs' 5 seconds: the words are saved once the
    lock comes back, and the wait is said on the screen after a second."""
    base = harness.word_list(30, prefix="P")
    game = make(tmp_path / "game", base)
    operator = Operator(game)
    try:
        added = ["PATIENTWA", "PATIENTWB"]
        operator.add(added)
        holder = harness.hold_lock(game)
        try:
            start = time.monotonic()
            operator.quit_dialogue()
            operator.term.wait_text(WAITING, timeout=3)
            shown = time.monotonic() - start
            assert 0.9 <= shown < 3.0, shown
            operator.term.pump(5.0)
            assert harness.answers_of(harness.read(game, "JUMBLIX.DAT")) == base
        finally:
            os.close(holder)
        operator.wait_menu()
        assert "Permission denied" not in operator.term.raw.decode("latin-1")
    finally:
        operator.close()
    assert answers(game, "JUMBLIX.DAT") == base + added


def test_ctrl_break_ends_the_operators_wait_as_a_break(tmp_path):
    base = harness.word_list(30, prefix="K")
    game = make(tmp_path / "game", base)
    before = harness.snapshot(game)
    operator = Operator(game)
    operator.add(["BREAKWORD"])
    holder = harness.hold_lock(game)
    try:
        operator.quit_dialogue()
        operator.term.wait_text(WAITING, timeout=3)
        operator.term.send("\x03")
        operator.term.wait_text("*Break*", timeout=2)
        operator.term.wait_text("Hit any key to return to system", timeout=2)
        operator.term.settle()
        operator.term.send(" ")
        assert operator.term.wait_exit() == 0
    finally:
        os.close(holder)
        operator.term.close()
    # A break saves nothing: the game is as it was.
    assert harness.snapshot(game) == before


def test_two_games_linked_to_one_database_exclude_each_other(tmp_path):
    """Two game directories whose database and puzzle file are root's links
    to one shared pair, each with its own score file: /E in both at once
    makes two whole rotations one after the other, every round."""
    rounds = 60 * SCALE
    words = harness.word_list(60, prefix="D")
    shared = tmp_path / "shared"
    shared.mkdir()
    games = []
    for name in ("node1", "node2"):
        game = make(tmp_path / name, words)
        for linked in ("JUMBLIX.DAT", "JUMBLIX.QUE"):
            os.remove(os.path.join(game, linked))
            os.symlink(os.path.join("..", "shared", linked),
                       os.path.join(game, linked))
        games.append(game)
    for _ in range(rounds):
        for name, data in (("JUMBLIX.DAT", harness.database_bytes(words)),
                           ("JUMBLIX.QUE", QUE_OLD)):
            with open(os.path.join(str(shared), name), "wb") as f:
                f.write(data)
        for game in games:
            for name, data in (("JUMBLIX.SCO", SCO), ("JUMBLIX.USR", USR)):
                with open(os.path.join(game, name), "wb") as f:
                    f.write(data)
        barrier = Barrier()
        procs = [barrier.start(game, ["GAME.CFG", "/E"]) for game in games]
        barrier.release()
        outs = [p.communicate(timeout=30)[0] for p in procs]
        assert [p.returncode for p in procs] == [0, 0], outs
        assert all(PROGRESS[-1].encode() in out for out in outs), outs
        assert answers(str(shared), "JUMBLIX.QUE") == words[SET_SIZE:2 * SET_SIZE]
        assert answers(str(shared), "JUMBLIX.DAT") == words[2 * SET_SIZE:]
        assert sorted(os.listdir(str(shared))) == ["JUMBLIX.DAT", "JUMBLIX.QUE"]
        for game in games:
            assert harness.listing(game) == ROTATED_FILES
    print("/E in two games linked to one database, %d rounds: two whole "
          "rotations each round" % rounds)


SLOW_DISK_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

/* Every write and rename takes 5 ms longer, as on a slow disk. */
static void slow(void) {
  struct timespec pause = {0, 5000000};
  nanosleep(&pause, NULL);
}

ssize_t write(int fd, const void *data, size_t size) {
  static ssize_t (*real)(int, const void *, size_t);
  if (!real) real = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  slow();
  return real(fd, data, size);
}

int rename(const char *from, const char *to) {
  static int (*real)(const char *, const char *);
  if (!real) real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  slow();
  return real(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  static int (*real)(int, const char *, int, const char *);
  if (!real) real = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
  slow();
  return real(from_dir, from, to_dir, to);
}
"""


def build_slow_disk_shim(tmp_path):
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    assert compiler, "no C compiler for the shim"
    source = tmp_path / "slow_disk.c"
    source.write_text(SLOW_DISK_SHIM)
    shim = str(tmp_path / "slow_disk.so")
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", shim, str(source), "-ldl"],
                   check=True)
    return shim


def linked_game(path, shared, set_size):
    """A game directory whose database and puzzle file are links into
    `shared`, with a score file of its own."""
    path.mkdir()
    game = harness.make_game(path, {"GAME.CFG": harness.config_bytes(set_size, 2)},
                             demo=False)
    for linked in ("JUMBLIX.DAT", "JUMBLIX.QUE"):
        os.symlink(os.path.join(str(shared), linked), os.path.join(game, linked))
    return game


def test_twenty_unattended_streams_and_an_operator_on_a_slow_disk(tmp_path):
    """20 nodes of one game, each an /E stream of back-to-back rotations of
    the one shared database (its score file written again before each run),
    and an operator adding a word and saving it each cycle, every write and
    rename 5 ms slower: no run fails "Permission denied", no word is lost or
    doubled."""
    seconds = 8 * SCALE
    shim = build_slow_disk_shim(tmp_path)
    env = dict(os.environ, LD_PRELOAD=shim)
    base = harness.word_list(150, prefix="F")
    shared = tmp_path / "shared"
    shared.mkdir()
    (shared / "JUMBLIX.DAT").write_bytes(harness.database_bytes(base))
    (shared / "JUMBLIX.QUE").write_bytes(QUE_OLD)
    finished = b"ANNA,1,2,1\r\nBERT,3,4,1\r\n"
    deadline = time.monotonic() + seconds
    results = []
    lock = threading.Lock()

    def stream(game):
        while time.monotonic() < deadline:
            for name, data in (("JUMBLIX.SCO", finished), ("JUMBLIX.USR", USR)):
                with open(os.path.join(game, name), "wb") as f:
                    f.write(data)
            start = time.monotonic()
            proc = subprocess.run([harness.JUMBMAIN, "GAME.CFG", "/E"], cwd=game,
                                  env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=60)
            with lock:
                results.append((proc.returncode, time.monotonic() - start, proc.stdout))

    games = [linked_game(tmp_path / ("node%02d" % n), shared, 1) for n in range(20)]
    threads = [threading.Thread(target=stream, args=(game,)) for game in games]
    for t in threads:
        t.start()
    operator = Operator(linked_game(tmp_path / "operator", shared, 1), env=env)
    added = []
    try:
        while time.monotonic() < deadline:
            word = "SLOWDISK" + "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[len(added) % 26] + str(len(added))
            operator.add([word])
            operator.quit_dialogue()
            operator.wait_menu()
            added.append(word)
    finally:
        for t in threads:
            t.join()
        operator.close()
    assert "Permission denied" not in operator.term.raw.decode("latin-1")
    # A run finds the set rotated, or (in a long run) the database used up.
    ends = (PROGRESS[-1].encode(), b"NOT ENOUGH WORDS IN DATABASE")
    failed = [(rc, out) for rc, _, out in results
              if rc != 0 or not any(end in out for end in ends)]
    assert failed == []
    # Each rotation took the first word of the database; the operator's
    # words were appended at its end.
    rotations = sum(PROGRESS[-1].encode() in out for _, _, out in results)
    words = base + added
    assert rotations <= len(words)
    assert answers(str(shared), "JUMBLIX.DAT") == words[rotations:]
    assert answers(str(shared), "JUMBLIX.QUE") == words[rotations - 1:rotations]
    times = sorted(elapsed for _, elapsed, _ in results)
    print("20 /E streams and an operator on one database, writes and renames "
          "5 ms slower, %d s: %d runs (%d rotations), none failed; %d words saved, "
          "none lost or doubled; run time p50 %.2f s, p99 %.2f s, worst %.2f s"
          % (seconds, len(times), rotations, len(added), times[len(times) // 2],
             times[int(len(times) * 0.99)], times[-1]))
