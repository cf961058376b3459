"""A rotation's record, through real runs: a run killed after deciding
leaves a record that the next run finishes wherever the game directory has
gone; a record that cannot be finished is reported and kept; a record
planted by the game's user reaches nothing outside the game; the lock set
is checked again after the wait; linked score and user files are deleted
where they live, the links kept.

JUMB_RECORD_ROUNDS sets the rounds of the race of two linked game
directories (20 in `make check`; 200 for the full run), JUMB_PLANTED the
number of planted records (2000; 20000 for the full run)."""

import fcntl
import os
import pwd
import shutil
import subprocess
import time

import pytest

import harness
from ops_helpers import untrapped

STRACE = shutil.which("strace")
SET_SIZE = 5
WORDS = harness.word_list(40, prefix="R")
DAT = harness.database_bytes(WORDS)
QUE_OLD = harness.database_bytes(harness.word_list(5, prefix="OLD"))
SCO = b"ANNA,1,2,5\r\nBERT,3,4,5\r\n"
USR = b"ANNA\r\nBERT\r\n"
ROUNDS = int(os.environ.get("JUMB_RECORD_ROUNDS", "20"))
PLANTED = int(os.environ.get("JUMB_PLANTED", "2000"))
SCO_MISSING = b".SCO File NOT Found.............."
ROTATED_FILES = ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE"]


def make(path, checks=0):
    path.mkdir(exist_ok=True)
    for name in os.listdir(path):
        os.remove(os.path.join(path, name))
    return harness.make_game(path, {
        "GAME.CFG": harness.config_bytes(SET_SIZE, checks),
        "JUMBLIX.DAT": DAT, "JUMBLIX.QUE": QUE_OLD,
        "JUMBLIX.SCO": SCO, "JUMBLIX.USR": USR,
    }, demo=False)


def run(game, args, prefix=(), stdin=b""):
    proc = subprocess.run(list(prefix) + [harness.JUMBMAIN] + list(args),
                          cwd=game, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60)
    return proc.returncode, proc.stdout


def assert_rotated_once(game):
    assert harness.listing(game) == ROTATED_FILES
    assert harness.answers_of(harness.read(game, "JUMBLIX.QUE")) == WORDS[:SET_SIZE]
    assert harness.answers_of(harness.read(game, "JUMBLIX.DAT")) == WORDS[SET_SIZE:]


def kill_at_first_deletion(game):
    """An /E killed at its first deletion: the database replaced, the record
    left, the score and user files still there."""
    status, out = run(game, ["GAME.CFG", "/E"],
                      [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlinkat",
                       "-e", "inject=unlinkat:signal=KILL:when=1"])
    assert status in (-9, 137), out
    assert len(harness.records(game)) == 1
    assert "JUMBLIX.SCO" in harness.listing(game)


needs_strace = pytest.mark.skipif(STRACE is None, reason="needs strace")


@needs_strace
@pytest.mark.parametrize("limit", [None, 8, 9])
def test_a_killed_rotation_is_finished_after_the_game_directory_moved(tmp_path, limit):
    game = make(tmp_path / "game")
    kill_at_first_deletion(game)
    moved = str(tmp_path / "renamed" / "deeper")
    os.makedirs(os.path.dirname(moved))
    os.rename(game, moved)
    prefix = ["prlimit", "--nofile=%d" % limit] if limit else []
    status, out = run(moved, ["GAME.CFG", "/E"], prefix)
    if status != 0:
        # Too few descriptors to finish it: reported, the record kept.
        assert status == 255, out
        assert len(harness.records(moved)) == 1
        status, out = run(moved, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert SCO_MISSING in out
    assert_rotated_once(moved)


CALLS = ["openat", "read", "getdents64", "flock", "newfstatat", "renameat",
         "unlinkat", "fsync", "close"]


def recovery_points(game, tmp_path):
    """(call, k) for the recovering run's calls from its lock on: the first
    few of each kind (every one with JUMB_RECORD_ERRORS=all)."""
    log = str(tmp_path / "recovery.log")
    status, out = run(game, ["GAME.CFG", "/E"],
                      [STRACE, "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(CALLS)])
    assert status == 0, out
    with open(log) as f:
        lines = f.read().splitlines()
    seen = {c: 0 for c in CALLS}
    points = []
    locked = False
    for line in lines:
        name = line.split("(", 1)[0].split()[-1]
        if name not in seen:
            continue
        seen[name] += 1
        if name == "flock" and "LOCK_EX" in line:
            locked = True
        if locked:
            points.append((name, seen[name]))
    if os.environ.get("JUMB_RECORD_ERRORS") == "all":
        return points
    kept, per_kind = [], {}
    for name, k in points:
        per_kind[name] = per_kind.get(name, 0) + 1
        if per_kind[name] <= 3:
            kept.append((name, k))
    return kept


@needs_strace
@pytest.mark.parametrize("error", ["EIO", "EMFILE", "EACCES"])
def test_an_error_in_the_recovery_keeps_the_record_and_skips_no_set(tmp_path, error):
    """One injected error at one call of the recovering run: it finishes
    the rotation or reports its failure and keeps the record; the next
    clean run always ends with exactly one rotation."""
    game = make(tmp_path / "game")
    kill_at_first_deletion(game)
    points = recovery_points(game, tmp_path)
    assert {"getdents64", "unlinkat", "fsync", "read"} <= {c for c, _ in points}
    wrong = []
    reported = 0
    for call, k in points:
        make(tmp_path / "game")
        kill_at_first_deletion(game)
        status, out = run(game, ["GAME.CFG", "/E"],
                          [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                           "-e", "inject=%s:error=%s:when=%d" % (call, error, k)])
        reported += status != 0
        status, out = run(game, ["GAME.CFG", "/E"])
        try:
            assert status == 0, out
            assert_rotated_once(game)
        except AssertionError as e:
            wrong.append("%s #%d: %s" % (call, k, e))
    print("%s at %d calls of the recovery: %d reported, %d wrong"
          % (error, len(points), reported, len(wrong)))
    assert not wrong, "\n".join(wrong)


@needs_strace
def test_an_error_at_the_records_removal_never_costs_the_next_set(tmp_path):
    game = make(tmp_path / "game", checks=2)
    # The deletions of the score and user files, then the record's removal.
    status, out = run(game, ["GAME.CFG", "/E"],
                      [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlinkat",
                       "-e", "inject=unlinkat:error=EIO:when=3"])
    assert status == 0, out
    assert len(harness.records(game)) == 1
    # The game plays the new set and writes its own score and user files
    # (a set not played out: no rotation is due).
    new_sco, new_usr = b"CARL,1,2,3\r\nDORA,1,2,4\r\n", b"CARL\r\n"
    for name, data in (("JUMBLIX.SCO", new_sco), ("JUMBLIX.USR", new_usr)):
        with open(os.path.join(game, name), "wb") as f:
            f.write(data)
    for args, stdin in ((["GAME.CFG", "/E"], b""), (["GAME.CFG"], b"X\r")):
        status, out = run(game, args, stdin=stdin)
        assert status == 0, out
        assert harness.read(game, "JUMBLIX.SCO") == new_sco
        assert harness.read(game, "JUMBLIX.USR") == new_usr
        assert harness.records(game) == []


@needs_strace
@pytest.mark.parametrize("args, stdin", [(["GAME.CFG", "/E"], b""),
                                         (["GAME.CFG"], b"C\rX\r")],
                         ids=["event", "menu"])
def test_a_rotation_makes_five_syncs(tmp_path, args, stdin):
    game = make(tmp_path / "game")
    log = str(tmp_path / "sync.log")
    status, out = run(game, args, [STRACE, "-f", "-qq", "-o", log,
                                   "-e", "trace=fsync,fdatasync,sync,syncfs"], stdin)
    assert status == 0, out
    assert_rotated_once(game)
    with open(log) as f:
        syncs = [line for line in f if "sync" in line]
    print("syncs of a rotation (%s): %d" % (args[-1], len(syncs)))
    assert len(syncs) == 5, syncs


def test_other_programs_temporary_files_survive_also_behind_a_link(tmp_path):
    game = make(tmp_path / "game")
    shared = tmp_path / "shared"
    shared.mkdir()
    os.rename(os.path.join(game, "JUMBLIX.DAT"), str(shared / "JUMBLIX.DAT"))
    os.symlink(str(shared / "JUMBLIX.DAT"), os.path.join(game, "JUMBLIX.DAT"))
    notes = ".NOTES.TXT.tmp-0123456789abcdef"
    dead = ".JUMBLIX.DAT.tmp-0123456789abcdef"
    for where in (game, str(shared)):
        for name in (notes, dead, ".profile.tmp-0123456789abcdef"):
            with open(os.path.join(where, name), "wb") as f:
                f.write(b"half")
    status, out = run(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    for where in (game, str(shared)):
        assert harness.read(where, notes) == b"half"
        assert harness.read(where, ".profile.tmp-0123456789abcdef") == b"half"
    # The dead temporary file of the linked database goes where it lives;
    # the game directory has no database of that name to have one.
    assert not os.path.exists(str(shared / dead))
    assert os.path.exists(os.path.join(game, dead)) is False


def test_a_link_swapped_during_the_wait_is_followed_to_a_locked_directory(tmp_path):
    game = make(tmp_path / "game")
    first, second = tmp_path / "first", tmp_path / "second"
    for d in (first, second):
        d.mkdir()
        (d / "JUMBLIX.DAT").write_bytes(DAT)
    os.remove(os.path.join(game, "JUMBLIX.DAT"))
    os.symlink(str(first / "JUMBLIX.DAT"), os.path.join(game, "JUMBLIX.DAT"))
    held = os.open(game, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(held, fcntl.LOCK_EX)
    proc = subprocess.Popen([harness.JUMBMAIN, "GAME.CFG", "/E"], cwd=game,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        time.sleep(0.5)
        # The link now leads to the second directory, which is held too.
        os.remove(os.path.join(game, "JUMBLIX.DAT"))
        os.symlink(str(second / "JUMBLIX.DAT"), os.path.join(game, "JUMBLIX.DAT"))
        held_second = os.open(str(second), os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(held_second, fcntl.LOCK_EX)
        os.close(held)
        held = None
        time.sleep(0.5)
        # Waiting for the second directory: nothing replaced yet.
        assert proc.poll() is None
        assert (second / "JUMBLIX.DAT").read_bytes() == DAT
        os.close(held_second)
        out = proc.communicate(timeout=30)[0]
    finally:
        if held is not None:
            os.close(held)
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == 0, out
    assert (first / "JUMBLIX.DAT").read_bytes() == DAT
    assert harness.answers_of((second / "JUMBLIX.DAT").read_bytes()) == WORDS[SET_SIZE:]


def test_linked_score_and_user_files_are_deleted_where_they_live(tmp_path):
    """Every file of the node directory a link into the shared game: /E in
    both at once, many rounds: one rotation each round, the node's links
    kept, the shared score and user files gone."""
    shared = make(tmp_path / "shared")
    node = tmp_path / "node"
    node.mkdir()
    for name in os.listdir(shared):
        os.symlink(os.path.join(shared, name), str(node / name))
    rotations = 0
    for _ in range(ROUNDS):
        for name, data in (("JUMBLIX.DAT", DAT), ("JUMBLIX.QUE", QUE_OLD),
                           ("JUMBLIX.SCO", SCO), ("JUMBLIX.USR", USR)):
            with open(os.path.join(shared, name), "wb") as f:
                f.write(data)
        procs = [subprocess.Popen([harness.JUMBMAIN, "GAME.CFG", "/E"], cwd=where,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                 for where in (shared, str(node))]
        outs = [p.communicate(timeout=30)[0] for p in procs]
        assert [p.returncode for p in procs] == [0, 0], outs
        assert sorted(SCO_MISSING in out for out in outs) == [False, True], outs
        rotations += 1
        assert_rotated_once(shared)
        assert sorted(os.listdir(str(node))) == sorted(
            ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE", "JUMBLIX.SCO", "JUMBLIX.USR"])
        assert all(os.path.islink(str(node / n)) for n in os.listdir(str(node)))
    print("two linked game directories, %d rounds: %d rotations" % (ROUNDS, rotations))


# --- Records planted by the game's own user ----------------------------------

def planted_record(fields):
    return b"jumbmain rotation 2\n" + b"".join(f + b"\0" for f in fields)


@pytest.fixture
def nobody_game(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("a game of another user's needs root to make")
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        pytest.skip("no user nobody to own the game")
    game = make(tmp_path / "game")
    for name in [""] + os.listdir(game):
        os.lchown(os.path.join(game, name), nobody.pw_uid, nobody.pw_gid)
    private = tmp_path / "private"
    private.mkdir(mode=0o700)
    for name in ("JUMBLIX.SCO", "JUMBLIX.DAT", ".JUMBLIX.DAT.tmp-0123456789abcdef",
                 ".x.tmp-0123456789abcdef", "secret"):
        (private / name).write_bytes(b"root's")
        os.chmod(str(private / name), 0o600)
    return game, str(private), nobody


def plant(game, private, count, owner):
    """The records the game's user can write: fields naming places outside
    the game, junk, a link, a FIFO, a hard link to a root-only file, and
    `count` well-formed ones; all owned by `owner`."""
    st = os.stat(os.path.join(game, "JUMBLIX.DAT"))
    ident = [str(st.st_dev).encode(), str(st.st_ino).encode(), b"0", b"0"]

    def record(db, temp, sco):
        return planted_record([db, temp, b"1"] + ident + [b"0"] * 4
                              + [b"1", b"S", sco] + [b"0"] * 4)

    temp = b".JUMBLIX.DAT.tmp-0123456789abcdef"
    p = private.encode()
    forms = [record(p + b"/JUMBLIX.DAT", temp, b"JUMBLIX.SCO"),
             record(b"../private/JUMBLIX.DAT", temp, b"JUMBLIX.SCO"),
             record(b"./../private/JUMBLIX.DAT", temp, b"JUMBLIX.SCO"),
             record(b"JUMBLIX.DAT", temp, p + b"/JUMBLIX.SCO"),
             record(b"JUMBLIX.DAT", b"../private/" + temp, b"JUMBLIX.SCO"),
             b"jumbmain rotation 2\n" + os.urandom(8192)]
    names = (os.path.join(game, ".JUMBLIX.ROT.tmp-%016x" % n) for n in range(1, 10**6))
    for data in forms:
        with open(next(names), "wb") as f:
            f.write(data)
    made = [next(names) for _ in range(3)]
    os.symlink(os.path.join(private, "secret"), made[0])
    os.mkfifo(made[1])
    os.link(os.path.join(private, "secret"), made[2])
    valid = record(b"JUMBLIX.DAT", temp, b"JUMBLIX.SCO")
    for _ in range(count):
        name = next(names)
        with open(name, "wb") as f:
            f.write(valid)
    for name in os.listdir(game):
        os.lchown(os.path.join(game, name), owner.pw_uid, owner.pw_gid)
    return made


def private_state(private):
    out = {}
    for name in sorted(os.listdir(private)):
        st = os.lstat(os.path.join(private, name))
        with open(os.path.join(private, name), "rb") as f:
            out[name] = (f.read(), st.st_ino, st.st_mtime_ns, st.st_nlink)
    return out


def test_records_planted_by_the_games_user_reach_nothing_outside(nobody_game):
    game, private, nobody = nobody_game
    before = private_state(private)
    odd = plant(game, private, PLANTED, nobody)
    before["secret"] = before["secret"][:3] + (2,)  # the planted hard link
    start = time.monotonic()
    status, out = run(game, ["GAME.CFG", "/E"])
    elapsed = time.monotonic() - start
    print("root's /E with %d planted records: %.2f s" % (PLANTED, elapsed))
    assert status == 0, out
    assert private_state(private) == before
    # Every planted record goes; the names that are no regular file of one
    # link (which this program never makes) are left as they are, unread.
    assert harness.records(game) == sorted(os.path.basename(n) for n in odd)
    for name in odd:
        os.remove(name)
    assert_rotated_once(game)
