"""A rotation's record, through real runs: a run killed after deciding
leaves a record that the next run finishes wherever the game directory has
gone; a record that cannot be finished is reported and kept; a record
planted by the game's user reaches nothing outside the game; the lock set
is checked again after the wait; linked score and user files are deleted
where they live, the links kept.

A power loss at any moment of a rotation, a save or a recovery is built
from the run's system calls and leaves zero or one whole rotation.

JUMB_RECORD_ROUNDS sets the rounds of the race of two linked game
directories (20 in `make check`; 200 for the full run), JUMB_PLANTED the
number of planted records (2000; 20000 for the full run), and
JUMB_RECORD_ERRORS=all injects an error at every call of the recovery (the
first three of each kind otherwise)."""

import fcntl
import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import pytest

import harness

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
    return run_command(game, list(prefix) + [harness.JUMBMAIN] + list(args), stdin)


def run_command(game, command, stdin=b""):
    """Runs `command` in `game`; returns (exit status, output and errors)."""
    proc = subprocess.run(command, cwd=game, input=stdin, stdout=subprocess.PIPE,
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
def test_a_killed_rotation_is_finished_through_a_bind_mount(tmp_path):
    """The game directory seen at another path in another mount namespace:
    the record names no path, so the run there finishes it."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("a mount namespace needs root and unshare")
    game = make(tmp_path / "game")
    kill_at_first_deletion(game)
    other = tmp_path / "elsewhere"
    other.mkdir()
    script = 'mount --bind "$1" "$2" && cd "$2" && exec "$3" GAME.CFG /E'
    proc = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                           "sh", game, str(other), harness.JUMBMAIN],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    if b"mount:" in proc.stdout or b"unshare:" in proc.stdout:
        pytest.skip("no bind mount here: %r" % proc.stdout)
    assert proc.returncode == 0, proc.stdout
    assert SCO_MISSING in proc.stdout
    assert_rotated_once(game)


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
    # The dead temporary files of the game's own names go, in the game
    # directory and where the linked database lives.
    assert not os.path.exists(str(shared / dead))
    assert not os.path.exists(os.path.join(game, dead))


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
    nobody = harness.nobody_or_skip()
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
                              + [b"JUMBLIX.QUE"] + [b"0"] * 4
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


# --- Power loss ---------------------------------------------------------------

def unhex(text):
    """A string strace printed with -xx, decoded."""
    return bytes.fromhex(text.replace("\\x", ""))


def traced_operations(game, args, stdin, log):
    """The game directory's changes a run makes, in order, from its system
    calls: ("create", name, inode), ("write", inode, bytes),
    ("rename", a, b), ("unlink", a), ("fsync-file", inode), ("fsync-dir",)."""
    import re
    status, out = run(game, args, [STRACE, "-qq", "-y", "-s", "1000000", "-xx", "-o", log,
                                   "-e", "trace=openat,write,fsync,fdatasync,renameat,unlinkat"],
                      stdin)
    assert status == 0, out
    real_game = os.path.realpath(game).encode()
    path = r'<((?:\\x[0-9a-f]{2})*)>'
    fds = {}       # descriptor -> inode of a game file
    entries = {n: ("old", n) for n in os.listdir(game)}
    ops = []
    serial = 0
    with open(log) as f:
        for line in f:
            m = re.match(r"(\w+)\((.*)\) += (-?\d+)(?:%s)?" % path, line.strip())
            if not m or m.group(3).startswith("-"):
                continue
            call, rest = m.group(1), m.group(2)
            targets = [unhex(p) for p in re.findall(path, rest)]
            strings = [unhex(s) for s in re.findall(r'"((?:\\x[0-9a-f]{2})*)"', rest)]
            if call == "openat" and "O_CREAT" in rest and targets and targets[0] == real_game:
                serial += 1
                inode = ("new", serial)
                name = strings[0].decode()
                entries[name] = inode
                fds[int(m.group(3))] = inode
                ops.append(("create", name, inode))
            elif call == "openat" and m.group(4) is not None:
                opened = unhex(m.group(4))
                if os.path.dirname(opened) == real_game:
                    name = os.path.basename(opened).decode()
                    if name in entries:
                        fds[int(m.group(3))] = entries[name]
                else:
                    fds.pop(int(m.group(3)), None)
            elif call == "write":
                fd = int(rest.split("<", 1)[0])
                if fd in fds and strings:
                    ops.append(("write", fds[fd], strings[0]))
            elif call in ("fsync", "fdatasync") and targets:
                if targets[0] == real_game:
                    ops.append(("fsync-dir",))
                else:
                    fd = int(rest.split("<", 1)[0])
                    if fd in fds:
                        ops.append(("fsync-file", fds[fd]))
            elif call == "renameat" and targets and targets[0] == real_game:
                a, b = (s.decode() for s in strings)
                entries[b] = entries.pop(a)
                ops.append(("rename", a, b))
            elif call == "unlinkat" and targets and targets[0] == real_game:
                entries.pop(strings[0].decode(), None)
                ops.append(("unlink", strings[0].decode()))
    return ops, entries


def crash_states(ops, before):
    """Every state a power loss after some call can leave, under POSIX
    ordering: directory changes since the last directory sync kept or
    dropped in any subset, file contents since their last sync lost.
    Yields name -> (inode, bytes)."""
    import itertools
    for end in range(len(ops) + 1):
        done = ops[:end]
        last_sync = max([i for i, op in enumerate(done) if op[0] == "fsync-dir"],
                        default=-1)
        durable_dir, pending = done[:last_sync + 1], [
            op for op in done[last_sync + 1:] if op[0] in ("create", "rename", "unlink")]
        contents, synced = {}, {}
        for op in done:
            if op[0] == "create":
                contents[op[2]] = b""
            elif op[0] == "write":
                contents[op[1]] = contents.get(op[1], b"") + op[2]
            elif op[0] == "fsync-file":
                synced[op[1]] = contents.get(op[1], b"")
        for keep in itertools.product((False, True), repeat=len(pending)):
            kept = iter(keep)
            entries = {n: ("old", n) for n in before}
            for op in durable_dir + [op for op in done[last_sync + 1:]
                                     if op[0] in ("create", "rename", "unlink")
                                     and next(kept)]:
                if op[0] == "create":
                    entries[op[1]] = op[2]
                elif op[0] == "rename" and op[1] in entries:
                    entries[op[2]] = entries.pop(op[1])
                elif op[0] == "unlink":
                    entries.pop(op[1], None)
            state = {}
            for name, inode in entries.items():
                data = before[inode[1]] if inode[0] == "old" else synced.get(inode, b"")
                state[name] = (inode, data)
            yield end, keep, state


def materialize(game, state, stats, identity_of):
    """Writes `state` into the empty `game`: the files a run had kept keep
    their modification times, and a record's identities are those of the
    files standing for the inodes it named (`identity_of`: the run's
    (device, inode) -> inode of the model)."""
    made = {}
    for name, (inode, data) in state.items():
        with open(os.path.join(game, name), "wb") as f:
            f.write(data)
        if inode[0] == "old":
            os.utime(os.path.join(game, name), ns=(stats[inode[1]].st_atime_ns,
                                                  stats[inode[1]].st_mtime_ns))
        made[inode] = os.stat(os.path.join(game, name))
    for name, (inode, data) in state.items():
        if not name.startswith(harness.RECORD_PREFIX) or not data:
            continue
        header, body = data.split(b"\n", 1)
        fields = body.split(b"\0")[:-1]
        i = 0
        while i + 1 < len(fields):
            key = (fields[i], fields[i + 1])
            inode_named = identity_of.get(key)
            if inode_named in made:
                fields[i] = str(made[inode_named].st_dev).encode()
                fields[i + 1] = str(made[inode_named].st_ino).encode()
            i += 1
        with open(os.path.join(game, name), "wb") as f:
            f.write(header + b"\n" + b"".join(x + b"\0" for x in fields))


def identity(st):
    return (str(st.st_dev).encode(), str(st.st_ino).encode())


NEW_WORD = "NEWWORDXY"
POWER_RUNS = {
    "event": (["GAME.CFG", "/E"], b""),
    "menu": (["GAME.CFG"], b"C\rX\r"),
    "save": (["GAME.CFG"], b"A\r" + NEW_WORD.encode() + b"\r\r0\rX\r"),
    "recovery": (["GAME.CFG", "/E"], b""),
}


@needs_strace
@pytest.mark.parametrize("which", sorted(POWER_RUNS))
def test_a_power_loss_at_any_moment_leaves_zero_or_one_rotation(tmp_path, which):
    """The power lost after any call of a rotation, a menu C, a save, or a
    run that finishes a killed rotation: the next /E leaves the game as one
    whole rotation does (the saved word kept or not)."""
    args, stdin = POWER_RUNS[which]
    game = make(tmp_path / "game")
    if which == "recovery":
        kill_at_first_deletion(game)
    before = {n: harness.read(game, n) for n in os.listdir(game)}
    stats = {n: os.stat(os.path.join(game, n)) for n in os.listdir(game)}
    ops, final = traced_operations(game, args, stdin, str(tmp_path / "trace.log"))
    assert "fsync-dir" in [op[0] for op in ops]
    identity_of = {identity(st): ("old", n) for n, st in stats.items()}
    for name, inode in final.items():
        if inode[0] == "new":
            identity_of[identity(os.stat(os.path.join(game, name)))] = inode
    crash = tmp_path / "crash"
    crash.mkdir()
    wrong, count = [], 0
    for end, keep, state in crash_states(ops, before):
        count += 1
        for name in os.listdir(str(crash)):
            os.remove(os.path.join(str(crash), name))
        materialize(str(crash), state, stats, identity_of)
        status, out = run(str(crash), ["GAME.CFG", "/E"])
        try:
            assert status == 0, out
            assert harness.listing(str(crash)) == ROTATED_FILES
            assert (harness.answers_of(harness.read(str(crash), "JUMBLIX.QUE"))
                    == WORDS[:SET_SIZE])
            assert (harness.answers_of(harness.read(str(crash), "JUMBLIX.DAT"))
                    in (WORDS[SET_SIZE:], WORDS[SET_SIZE:] + [NEW_WORD]))
        except AssertionError as e:
            wrong.append("after %d calls, kept %s: %s" % (end, keep, e))
    print("%s: %d power-loss states, %d wrong" % (which, count, len(wrong)))
    assert count > len(ops)
    assert not wrong, "\n".join(wrong[:5])


def test_a_refused_deletion_in_a_sticky_directory_keeps_the_rotation(tmp_path):
    """Run as nobody in a sticky game directory, the score file another
    user's (mode 666): the deletion is refused, reported by menu C and /E
    alike, the score file and the record kept; every /E reports it again
    and rotates nothing until the file can go, then finishes the rotation."""
    nobody = harness.nobody_or_skip()
    if shutil.which("runuser") is None:
        pytest.skip("no runuser")
    base = tempfile.mkdtemp(prefix="jumb_sticky_")
    try:
        # nobody runs its own copy of the binary: the build tree may be in a
        # folder only root can reach (/root in a container).
        as_nobody = harness.NobodyGame(base, nobody.pw_uid, nobody.pw_gid)
        game = as_nobody.game
        # The sticky directory is root's: as its owner nobody could delete
        # any file in it.
        os.chown(game, 0, 0)
        make_in = harness.make_game(pathlib.Path(game), {
            "GAME.CFG": harness.config_bytes(SET_SIZE, 0),
            "JUMBLIX.DAT": DAT, "JUMBLIX.QUE": QUE_OLD,
            "JUMBLIX.SCO": SCO, "JUMBLIX.USR": USR,
        }, demo=False)
        assert make_in == game
        os.chmod(game, 0o1777)
        for name in os.listdir(game):
            os.chmod(os.path.join(game, name), 0o666)
            os.chown(os.path.join(game, name), nobody.pw_uid, nobody.pw_gid)
        os.chown(os.path.join(game, "JUMBLIX.SCO"), 1, 1)  # another user's
        for args, stdin in ((["GAME.CFG"], b"C\rX\r"), (["GAME.CFG", "/E"], b"")):
            status, out = run_command(game, as_nobody.command(*args), stdin)
            assert status == 255, out
            assert b"Path/File access error" in out, out
            assert harness.read(game, "JUMBLIX.SCO") == SCO
            assert len(harness.records(game)) == 1
            assert harness.answers_of(harness.read(game, "JUMBLIX.QUE")) == WORDS[:SET_SIZE]
        # Once the file can go, the next /E finishes the rotation: the set
        # published is the one played next.
        os.chown(os.path.join(game, "JUMBLIX.SCO"), nobody.pw_uid, nobody.pw_gid)
        status, out = run_command(game, as_nobody.command("GAME.CFG", "/E"))
        assert status == 0, out
        assert SCO_MISSING in out
        assert_rotated_once(game)
    finally:
        shutil.rmtree(base)
