"""Every moment of a run is safe: a run killed at any of its file system
calls leaves what the next unattended run makes into exactly one whole
rotation; the last change of a run is synced; a file-size limit is a full
disk; the clean-up removes only dead temporary files of the program's own
naming, never a live run's; a hard link to a file of someone else's in a
directory of the game's user is refused.

Kills come from strace's fault injection: SIGKILL at the k-th call of one
system call. JUMB_KILL_POINTS=all tries every kill point (the default tries
every point of the rare calls and a spread of the common ones)."""

import collections
import os
import re
import shutil
import subprocess

import pytest

import harness

STRACE = shutil.which("strace")
SET_SIZE = 5
WORDS = harness.word_list(30, prefix="K")
NEW_WORD = "NEWWORDXY"
SCO = b"ANNA,1,2,5\r\nBERT,3,4,5\r\n"
USR = b"ANNA\r\nBERT\r\n"
QUE_OLD = harness.database_bytes(harness.word_list(5, prefix="OLD"))
ROTATED_FILES = ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE"]

# The calls a run makes on its files, as strace names them.
CALLS = ["openat", "read", "write", "fsync", "renameat", "unlinkat", "close",
         "getdents64", "flock", "newfstatat"]
# Calls made a few times a run: every one of them is a kill point.
RARE_CALLS = {"write", "fsync", "renameat", "unlinkat", "flock", "read"}

# The runs that are killed: name -> (arguments, standard input).
RUNS = {
    "event": (["GAME.CFG", "/E"], b""),
    "menu": (["GAME.CFG"], b"C\rX\r"),
    "save": (["GAME.CFG"], b"A\r" + NEW_WORD.encode() + b"\r\r0\rX\r"),
}


def make(game):
    os.makedirs(game, exist_ok=True)
    for name in os.listdir(game):
        os.remove(os.path.join(game, name))
    return harness.make_game(game, {
        "GAME.CFG": harness.config_bytes(SET_SIZE, 0),
        "JUMBLIX.DAT": harness.database_bytes(WORDS),
        "JUMBLIX.QUE": QUE_OLD, "JUMBLIX.SCO": SCO, "JUMBLIX.USR": USR,
    }, demo=False)


def run(game, args, stdin=b"", prefix=()):
    proc = subprocess.run(list(prefix) + [harness.JUMBMAIN] + list(args),
                          cwd=game, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=30)
    return proc.returncode, proc.stdout


def traced_calls(game, args, stdin):
    """The file system calls of a whole run, in order, from its reading of
    the configuration on (what the loader does before is no game work)."""
    log = os.path.join(os.path.dirname(game), "trace.log")
    status, out = run(game, args, stdin,
                      [STRACE, "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(CALLS)])
    assert status == 0, out
    with open(log) as f:
        lines = f.read().splitlines()
    os.remove(log)
    calls = []
    for line in lines:
        m = re.match(r"\d+\s+(\w+)\((.*)", line)
        if m:
            calls.append((m.group(1), m.group(2)))
    start = next(i for i, (_, a) in enumerate(calls) if "GAME.CFG" in a)
    return calls, start


def traced_game(tmp_path, which):
    """A fresh game and the calls of a whole run of `which` on it."""
    args, stdin = RUNS[which]
    game = make(str(tmp_path / "game"))
    calls, start = traced_calls(game, args, stdin)
    return game, args, stdin, calls, start


def kill_points(calls, start):
    """(call, k): the k-th call of that name (counted from the run's start,
    as strace counts) for every call of the game's work."""
    seen = collections.Counter()
    points = []
    for i, (name, _) in enumerate(calls):
        seen[name] += 1
        if i >= start:
            points.append((name, seen[name]))
    if os.environ.get("JUMB_KILL_POINTS") == "all":
        return points
    # Every rare call; of the common ones every third, so that each phase
    # of the run still meets each kind.
    kept = []
    spread = collections.Counter()
    for name, k in points:
        spread[name] += 1
        if name in RARE_CALLS or spread[name] % 3 == 1:
            kept.append((name, k))
    return kept


def assert_one_rotation(game, what, saved_word_allowed):
    assert harness.listing(game) == ROTATED_FILES, what
    assert harness.answers_of(harness.read(game, "JUMBLIX.QUE")) == WORDS[:SET_SIZE], what
    dat = harness.answers_of(harness.read(game, "JUMBLIX.DAT"))
    expected = [WORDS[SET_SIZE:]]
    if saved_word_allowed:
        expected.append(WORDS[SET_SIZE:] + [NEW_WORD])
    assert dat in expected, what


@pytest.mark.skipif(STRACE is None, reason="needs strace")
@pytest.mark.parametrize("which", sorted(RUNS))
def test_a_kill_at_any_call_then_the_next_run_give_one_rotation(tmp_path, which):
    game, args, stdin, calls, start = traced_game(tmp_path, which)
    points = kill_points(calls, start)
    kinds = {name for name, _ in points}
    # Every kind of call the run makes on the game's files is tried.
    assert {"openat", "write", "fsync", "renameat", "close", "flock",
            "getdents64"} <= kinds
    if which != "save":
        assert "unlinkat" in kinds
    wrong = []
    killed = 0
    for name, k in points:
        make(game)
        status, _ = run(game, args, stdin,
                        [STRACE, "-f", "-qq", "-o", "/dev/null",
                         "-e", "trace=" + name,
                         "-e", "inject=%s:signal=KILL:when=%d" % (name, k)])
        killed += status == -9 or status == 128 + 9
        status, out = run(game, ["GAME.CFG", "/E"])
        what = "%s killed at %s #%d" % (which, name, k)
        try:
            assert status == 0, out
            assert_one_rotation(game, what, which == "save")
        except AssertionError as e:
            wrong.append("%s: %s" % (what, e))
    # The injection really killed the runs.
    assert killed >= len(points) * 0.9, (killed, len(points))
    assert not wrong, "%d of %d wrong:\n%s" % (len(wrong), len(points),
                                              "\n".join(wrong[:10]))


@pytest.mark.skipif(STRACE is None, reason="needs strace")
@pytest.mark.parametrize("which", sorted(RUNS))
def test_the_last_change_of_a_run_is_synced(tmp_path, which):
    """Only the removal of a rotation's record may stay unsynced: a record
    that comes back after a power loss is found done and goes."""
    calls = traced_game(tmp_path, which)[3]
    changes = [i for i, (name, args) in enumerate(calls)
               if name in ("renameat", "unlinkat")
               and harness.RECORD_PREFIX not in args]
    assert changes
    assert "fsync" in [name for name, _ in calls[changes[-1] + 1:]]
    removals = [i for i, (name, args) in enumerate(calls)
                if name == "unlinkat" and harness.RECORD_PREFIX in args]
    assert len(removals) == (which != "save")
    assert all(i > changes[-1] for i in removals)


@pytest.mark.parametrize("which", sorted(RUNS))
def test_a_file_size_limit_is_a_full_disk(tmp_path, which):
    args, stdin = RUNS[which]
    game = make(str(tmp_path / "game"))
    before = harness.snapshot(game)
    status, out = run(game, args, stdin, ["prlimit", "--fsize=256"])
    assert status == 255, out
    assert b"Disk full" in out
    # The puzzle file (100 bytes) fits; the database does not.
    after = harness.snapshot(game)
    expected = dict(before)
    if which != "save":
        expected["JUMBLIX.QUE"] = harness.database_bytes(WORDS[:SET_SIZE])
    assert after == expected
    assert [n for n in harness.listing(game) if n.startswith(".")] == []
    status, out = run(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert_one_rotation(game, which, False)


def test_names_that_are_not_the_programs_temporary_files_survive(tmp_path):
    game = make(str(tmp_path / "game"))
    foreign = {".JUMBLIX.DAT.tmp-backup": b"mine", ".NOTES.TXT.tmp-1": b"notes",
               ".JUMBLIX.QUE.tmp-0123": b"que"}
    dead = ".JUMBLIX.DAT.tmp-0123456789abcdef"
    for name, data in dict(foreign, **{dead: b"half"}).items():
        with open(os.path.join(game, name), "wb") as f:
            f.write(data)
    status, out = run(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    for name, data in foreign.items():
        assert harness.read(game, name) == data
    assert not os.path.exists(os.path.join(game, dead))


# Refuses flock() on directories (a file system without directory locks, as
# NFS can be) and slows every write, so that the run's temporary files live
# long beside the other runs.
SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

int flock(int fd, int op) {
  static int (*real)(int, int);
  if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = ENOLCK;
    return -1;
  }
  return real(fd, op);
}

ssize_t write(int fd, const void *buf, size_t n) {
  static ssize_t (*real)(int, const void *, size_t);
  if (!real) real = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  if (fd > 2) usleep(3000);
  return real(fd, buf, n);
}
"""


@pytest.fixture
def unlocked_shim(tmp_path):
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("needs a C compiler for the shim")
    source = tmp_path / "shim.c"
    source.write_text(SHIM)
    lib = tmp_path / "shim.so"
    subprocess.run([cc, "-shared", "-fPIC", "-o", str(lib), str(source), "-ldl"],
                   check=True)
    return str(lib)


def test_a_live_temporary_file_of_an_unlocked_run_is_never_removed(tmp_path, unlocked_shim):
    rounds = 60
    game = make(str(tmp_path / "game"))
    os.remove(os.path.join(game, "JUMBLIX.SCO"))
    # A large database, so that the unlocked run's save writes for a while.
    many = harness.word_list(400, prefix="M")
    with open(os.path.join(game, "JUMBLIX.DAT"), "wb") as f:
        f.write(harness.database_bytes(many))
    env = dict(os.environ, LD_PRELOAD=unlocked_shim)
    failures = []
    locked_runs = 0
    for r in range(rounds):
        word = harness.word_list(rounds, prefix="ADDED")[r]
        saver = subprocess.Popen(
            [harness.JUMBMAIN, "GAME.CFG"], cwd=game, env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        saver.stdin.write(b"A\r" + word.encode() + b"\r\r0\rX\r")
        saver.stdin.close()
        # Locked runs, each cleaning up as it takes the lock, for as long as
        # the unlocked run is at work.
        while saver.poll() is None:
            status, out = run(game, ["GAME.CFG", "/E"])
            assert status == 0, out
            locked_runs += 1
        out = saver.stdout.read()
        saver.wait()
        if saver.returncode != 0 or word not in harness.answers_of(
                harness.read(game, "JUMBLIX.DAT")):
            failures.append((r, saver.returncode, out[-200:]))
    assert locked_runs >= rounds
    assert not failures, failures[:5]
    assert [n for n in harness.listing(game) if n.startswith(".")] == []


def test_a_hard_link_to_someone_elses_file_is_refused(tmp_path):
    nobody = harness.nobody_or_skip("a directory of another user")
    game = make(str(tmp_path / "game"))
    # root's own file in record form, readable by root alone.
    secret_words = harness.word_list(12, prefix="SECRET")
    secret = str(tmp_path / "secret.dat")
    with open(secret, "wb") as f:
        f.write(harness.database_bytes(secret_words))
    os.chmod(secret, 0o600)
    os.remove(os.path.join(game, "JUMBLIX.DAT"))
    # What the game's user can do where fs.protected_hardlinks=0.
    os.link(secret, os.path.join(game, "JUMBLIX.DAT"))
    for name in os.listdir(game):
        if name != "JUMBLIX.DAT":
            os.chown(os.path.join(game, name), nobody.pw_uid, nobody.pw_gid)
    os.chown(game, nobody.pw_uid, nobody.pw_gid)
    before = harness.snapshot(game)
    status, out = run(game, ["GAME.CFG", "/E"])
    assert status == 255, out
    assert b"Path/File access error" in out
    assert harness.snapshot(game) == before
    assert b"SECRET" not in harness.read(game, "JUMBLIX.QUE")

    # The game user's own hard link (a second name of the game's own file)
    # is used as before.
    os.remove(os.path.join(game, "JUMBLIX.DAT"))
    own = str(tmp_path / "own.dat")
    with open(own, "wb") as f:
        f.write(harness.database_bytes(WORDS))
    os.chown(own, nobody.pw_uid, nobody.pw_gid)
    os.link(own, os.path.join(game, "JUMBLIX.DAT"))
    status, out = run(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert harness.answers_of(harness.read(game, "JUMBLIX.QUE")) == WORDS[:SET_SIZE]
