"""Real faults of the file system under the real binary: a disk that fills
(a file-size limit, and a small file system of its own), read-only files, a
missing directory and a directory named as a file. Each must give its failure's message and exit status and
leave every file as it was, except the changes the run had completed before
the fault."""

import os
import re
import resource
import signal
import subprocess
import time

import pytest

import harness

SET_SIZE = 5
WORDS = harness.word_list(60, prefix="F")
DAT = harness.database_bytes(WORDS)
QUE_OLD = harness.database_bytes(harness.word_list(5, prefix="OLD"))
QUE_NEW = harness.database_bytes(WORDS[:SET_SIZE])
DAT_NEW = harness.database_bytes(WORDS[SET_SIZE:])
SCO = b"ANNA,1,2,5\r\nBERT,3,4,5\r\n"
USR = b"ANNA\r\nBERT\r\n"


def make(tmp_path, **changes):
    files = {
        "GAME.CFG": harness.config_bytes(SET_SIZE, 0),
        "JUMBLIX.DAT": DAT,
        "JUMBLIX.QUE": QUE_OLD,
        "JUMBLIX.SCO": SCO,
        "JUMBLIX.USR": USR,
    }
    files.update(changes)
    return harness.make_game(tmp_path, files, demo=False)


def run(game, args, stdin=b"", file_size_limit=None):
    """Runs the binary redirected, optionally under a file-size limit with
    SIGXFSZ ignored, so that a write past the limit fails with EFBIG."""

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

    proc = subprocess.run([harness.JUMBMAIN] + args, cwd=game, input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=30,
                          preexec_fn=limit if file_size_limit is not None else None)
    return proc.returncode, proc.stdout


def untrapped(message, section):
    """The untrapped failure report, on a line of its own."""
    return re.compile(rb"(?:^|\r\n)" + re.escape(message) + rb" in line " +
                      str(section).encode() +
                      rb" of module JUMBMAIN at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")


def trapped(message):
    """The message alone on its line, as a failure after a menu rotation."""
    return re.compile(rb"\r\n" + re.escape(message) + rb"\r\n")


ROTATED = {"JUMBLIX.QUE": QUE_NEW, "JUMBLIX.DAT": DAT_NEW}

# (id, file made read-only, args, stdin, file-size limit,
#  expected output pattern, changes on disk after the run)
CASES = [
    # The disk fills while the database is rewritten by an unattended
    # rotation: the puzzle file is complete, the database as it was.
    ("disk-full-event-dat", None, ["GAME.CFG", "/E"], b"", 300,
     untrapped(b"Disk full", 454), {"JUMBLIX.QUE": QUE_NEW}),
    # ... already while the puzzle file is written: nothing changes.
    ("disk-full-event-que", None, ["GAME.CFG", "/E"], b"", 50,
     untrapped(b"Disk full", 454), {}),
    # The same from the menu: the trap is armed, the message stands alone.
    ("disk-full-menu-rotation", None, ["GAME.CFG"], b"C\r", 300,
     trapped(b"Disk full"), {"JUMBLIX.QUE": QUE_NEW}),
    # The add-words dialogue cannot save: the database keeps its old words.
    ("disk-full-add-words", None, ["GAME.CFG"], b"A\rNEWWORDXY\r\r0\r", 300,
     untrapped(b"Disk full", 300), {}),
    # A read-only database (no write bit, refused even for root).
    ("read-only-dat-add-words", "JUMBLIX.DAT", ["GAME.CFG"], b"A\rNEWWORDXY\r\r0\r", None,
     untrapped(b"Path/File access error", 300), {}),
    ("read-only-dat-event", "JUMBLIX.DAT", ["GAME.CFG", "/E"], b"", None,
     untrapped(b"Path/File access error", 454), {"JUMBLIX.QUE": QUE_NEW}),
    ("read-only-dat-menu-rotation", "JUMBLIX.DAT", ["GAME.CFG"], b"C\r", None,
     trapped(b"Path/File access error"), {"JUMBLIX.QUE": QUE_NEW}),
    # A read-only score file: the set has changed, the score and user files
    # are untouched.
    ("read-only-sco-menu-rotation", "JUMBLIX.SCO", ["GAME.CFG"], b"C\r", None,
     trapped(b"Path/File access error"), ROTATED),
    ("read-only-sco-event", "JUMBLIX.SCO", ["GAME.CFG", "/E"], b"", None,
     untrapped(b"Path/File access error", 333), ROTATED),
    # A read-only user file: the score file is gone, the user file stays.
    ("read-only-usr-menu-rotation", "JUMBLIX.USR", ["GAME.CFG"], b"C\r", None,
     trapped(b"Path/File access error"), dict(ROTATED, **{"JUMBLIX.SCO": None})),
    # A missing directory on the way to the configuration.
    ("missing-dir-slash", None, ["NODIR/GAME.CFG"], b"", None,
     untrapped(b"Path not found", 0), {}),
    ("missing-dir-backslash", None, ["NODIR\\GAME.CFG"], b"", None,
     untrapped(b"Path not found", 0), {}),
    ("missing-dir-event", None, ["NODIR/GAME.CFG", "/E"], b"", None,
     untrapped(b"Path not found", 0), {}),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_fault_is_reported_and_nothing_is_lost(tmp_path, case):
    _, read_only, args, stdin, fsize, pattern, changes = case
    game = make(tmp_path)
    if read_only:
        os.chmod(os.path.join(game, read_only), 0o444)
    modes = {f: os.stat(os.path.join(game, f)).st_mode for f in harness.listing(game)}
    before = harness.snapshot(game)
    names = harness.listing(game)

    status, out = run(game, args, stdin, fsize)

    assert status == 255, out
    assert pattern.search(out), out
    assert b"Hit any key" not in out
    # A rotation whose deletion failed keeps its record, for the next run.
    records = harness.records(game)
    assert len(records) == (read_only in ("JUMBLIX.SCO", "JUMBLIX.USR")), records
    harness.assert_disk(game, before, names + records,
                        dict(changes, **{r: harness.read(game, r) for r in records}))
    # A rewritten file keeps the permission bits of the old one.
    for f in harness.listing(game):
        if f in modes:
            assert os.stat(os.path.join(game, f)).st_mode == modes[f], f


@pytest.mark.parametrize("args", [["GAME.CFG"], ["GAME.CFG", "/E"]], ids=["menu", "event"])
def test_configuration_that_is_a_directory(tmp_path, args):
    game = make(tmp_path, **{"GAME.CFG": None})
    os.mkdir(os.path.join(game, "GAME.CFG"))
    before = harness.snapshot(game)
    names = harness.listing(game)

    status, out = run(game, args)

    assert status == 255, out
    assert untrapped(b"Path/File access error", 0).search(out), out
    harness.assert_disk(game, before, names, {})
    assert os.path.isdir(os.path.join(game, "GAME.CFG"))


@pytest.mark.parametrize("args,stdin,pattern", [
    (["GAME.CFG"], b"A\r0\rX\r", untrapped(b"Path/File access error", 50)),
    (["GAME.CFG", "/E"], b"", untrapped(b"Path/File access error", 454)),
    (["GAME.CFG"], b"C\r", trapped(b"Path/File access error")),
])
def test_database_that_is_a_directory(tmp_path, args, stdin, pattern):
    game = make(tmp_path, **{"JUMBLIX.DAT": None})
    os.mkdir(os.path.join(game, "JUMBLIX.DAT"))
    before = harness.snapshot(game)
    names = harness.listing(game)

    status, out = run(game, args, stdin)

    assert status == 255, out
    assert pattern.search(out), out
    harness.assert_disk(game, before, names, {})


def test_disk_full_twice_then_room_again(tmp_path):
    """A fault leaves nothing that disturbs the next run: after two refused
    rotations the same rotation, given room, completes normally."""
    game = make(tmp_path)
    for _ in range(2):
        status, out = run(game, ["GAME.CFG", "/E"], b"", 50)
        assert status == 255, out
    names = harness.listing(game)
    assert names == sorted(["GAME.CFG"] + list(harness.DATA_FILES))

    status, out = run(game, ["GAME.CFG", "/E"])

    assert status == 0, out
    assert harness.read(game, "JUMBLIX.QUE") == QUE_NEW
    assert harness.read(game, "JUMBLIX.DAT") == DAT_NEW
    assert harness.listing(game) == ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE"]


def test_untrapped_report_waits_for_a_key_on_a_terminal(tmp_path):
    """With both standard streams on the terminal the report is followed by
    the acknowledgement prompt, and one key ends the run with 255."""
    game = make(tmp_path)
    before = harness.snapshot(game)
    term = harness.Terminal(game, ["NODIR/GAME.CFG"])
    try:
        term.wait_text("Hit any key to return to system")
        report = [r for r in range(1, 26) if "Path not found in line 0 of module JUMBMAIN" in term.row(r)]
        assert report, term.dump()
        assert term.child.isalive()
        # Keys typed during the short pause before the wait are discarded.
        time.sleep(1.0)
        assert term.child.isalive()
        term.send("x")
        assert term.wait_exit() == 255
    finally:
        term.close()
    assert harness.snapshot(game) == before


@pytest.fixture
def small_disk(tmp_path):
    """A file system of its own, 256 kB, mounted for the test (skipped where
    mounting is not allowed)."""
    point = tmp_path / "disk"
    point.mkdir()
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system needs root")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(point)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if mounted.returncode != 0:
        pytest.skip("cannot mount a small file system here: %r" % mounted.stdout)
    try:
        yield str(point)
    finally:
        subprocess.run(["umount", str(point)])


BIG_WORDS = harness.word_list(999, prefix="D")


@pytest.mark.parametrize("args,stdin,pattern,changes", [
    (["GAME.CFG", "/E"], b"", untrapped(b"Disk full", 454),
     {"JUMBLIX.QUE": harness.database_bytes(BIG_WORDS[:SET_SIZE])}),
    (["GAME.CFG"], b"C\r", trapped(b"Disk full"),
     {"JUMBLIX.QUE": harness.database_bytes(BIG_WORDS[:SET_SIZE])}),
    # The thousandth word fills the table, which is then saved at once.
    (["GAME.CFG"], b"A\rNEWWORDXY\r\r", untrapped(b"Disk full", 300), {}),
], ids=["event-rotation", "menu-rotation", "add-words"])
def test_a_file_system_that_fills_up(small_disk, args, stdin, pattern, changes):
    """A real full disk (ENOSPC): two blocks are left, enough for the puzzle
    file but not for a new copy of the database."""
    game = harness.make_game(small_disk, {
        "GAME.CFG": harness.config_bytes(SET_SIZE, 0),
        "JUMBLIX.DAT": harness.database_bytes(BIG_WORDS),
        "JUMBLIX.QUE": QUE_OLD,
        "JUMBLIX.SCO": SCO,
        "JUMBLIX.USR": USR,
    }, demo=False)
    fs = os.statvfs(game)
    with open(os.path.join(game, "FILLER.BIN"), "wb") as f:
        f.write(b"\0" * (fs.f_bavail * fs.f_frsize - 2 * fs.f_frsize))
    before = harness.snapshot(game)
    names = harness.listing(game)

    status, out = run(game, args, stdin)

    assert status == 255, out
    assert pattern.search(out), out
    harness.assert_disk(game, before, names, changes)
