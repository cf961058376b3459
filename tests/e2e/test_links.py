"""A run by root in a game directory that belongs to the game's own,
unprivileged user, who has put symbolic links or FIFOs in place of the
game's files: a link of that user is followed only to that user's own file,
a FIFO is refused at once, and nothing outside the game's own files is ever
read, written or created. Links made by root are followed as before."""

import os
import pwd
import stat
import subprocess
import sys
import time

import pytest

import harness
from ops_helpers import alone, untrapped

# Links owned by another user: only root can make them (lchown).
_REASON = harness.why_files_cannot_be_given_away()
if _REASON:
    pytest.skip(_REASON, allow_module_level=True)
NOBODY = pwd.getpwnam("nobody")

SET_SIZE = 5
WORDS = harness.word_list(40, prefix="L")
DAT = harness.database_bytes(WORDS)
QUE_OLD = harness.database_bytes(harness.word_list(5, prefix="OLD"))
ROTATED = harness.rotated(WORDS, SET_SIZE)
QUE_NEW, DAT_NEW = ROTATED["JUMBLIX.QUE"], ROTATED["JUMBLIX.DAT"]
SCO = b"ANNA,1,2,5\r\nBERT,3,4,5\r\n"
USR = b"ANNA\r\nBERT\r\n"
ROOT_FILE = b"root's own file, not the game's\n"
SECRET_WORDS = harness.word_list(12, prefix="SECRET")
SECRET = harness.database_bytes(SECRET_WORDS)
ACCESS_ERROR = b"Path/File access error"
ROTATION = 454  # the section of an unattended rotation


def chown_nobody(path):
    os.lchown(path, NOBODY.pw_uid, NOBODY.pw_gid)


def link(target, path, owner):
    os.symlink(target, path)
    os.lchown(path, owner, owner)


def state(path):
    """What must not change about a file: bytes, inode, mode, owner, time."""
    info = os.lstat(path)
    with open(path, "rb") as f:
        data = f.read()
    return data, info.st_ino, info.st_mode, info.st_uid, info.st_mtime_ns


@pytest.fixture
def place(tmp_path):
    """A game directory of nobody's with nobody's game files; beside it a
    directory only root may enter (root/, holding root's file and a
    root-only database) and one of nobody's own (own/, holding MINE.QUE)."""
    (tmp_path / "game").mkdir()
    game = harness.make_game(tmp_path / "game", {
        "GAME.CFG": harness.config_bytes(SET_SIZE, 2),
        "JUMBLIX.DAT": DAT,
        "JUMBLIX.QUE": QUE_OLD,
        "JUMBLIX.SCO": SCO,
        "JUMBLIX.USR": USR,
    }, demo=False)
    for name in [""] + os.listdir(game):
        chown_nobody(os.path.join(game, name))
    root = tmp_path / "root"
    root.mkdir(mode=0o700)
    (root / "ROOT.QUE").write_bytes(ROOT_FILE)
    (root / "SECRET.DAT").write_bytes(SECRET)
    os.chmod(root / "SECRET.DAT", 0o600)
    own = tmp_path / "own"
    own.mkdir()
    chown_nobody(own)
    (own / "MINE.QUE").write_bytes(QUE_OLD)
    chown_nobody(own / "MINE.QUE")
    return game, str(root), str(own)


def run(game, args, stdin=b""):
    return harness.run_redirected(game, args, stdin, timeout=30)


def game_bytes(game):
    """The bytes of every regular file in the game directory."""
    out = b""
    for name in harness.listing(game):
        path = os.path.join(game, name)
        if stat.S_ISREG(os.lstat(path).st_mode):
            out += harness.read(game, name)
    return out


def test_link_to_roots_file_leaves_it_untouched(place):
    game, root, _ = place
    os.remove(os.path.join(game, "JUMBLIX.QUE"))
    link(os.path.join(root, "ROOT.QUE"), os.path.join(game, "JUMBLIX.QUE"), NOBODY.pw_uid)
    before = state(os.path.join(root, "ROOT.QUE"))
    game_before = harness.snapshot(game)
    names = harness.listing(game)

    status, out = run(game, ["GAME.CFG", "/E"])

    assert status == 255, out
    assert untrapped(ACCESS_ERROR, ROTATION).search(out), out
    assert state(os.path.join(root, "ROOT.QUE")) == before
    assert sorted(os.listdir(root)) == ["ROOT.QUE", "SECRET.DAT"]
    harness.assert_disk(game, game_before, names, {})


@pytest.mark.parametrize("args,stdin,pattern", [
    (["GAME.CFG", "/E"], b"", untrapped(ACCESS_ERROR, ROTATION)),
    (["GAME.CFG"], b"C\r", alone(ACCESS_ERROR)),
    (["GAME.CFG"], b"A\r0\rX\r", untrapped(ACCESS_ERROR, 50)),
], ids=["event", "menu-rotation", "add-words"])
def test_link_to_a_root_only_database_discloses_nothing(place, args, stdin, pattern):
    game, root, _ = place
    os.remove(os.path.join(game, "JUMBLIX.DAT"))
    link(os.path.join(root, "SECRET.DAT"), os.path.join(game, "JUMBLIX.DAT"), NOBODY.pw_uid)
    before = state(os.path.join(root, "SECRET.DAT"))
    names = harness.listing(game)

    status, out = run(game, args, stdin)

    assert status == 255, out
    assert pattern.search(out), out
    assert b"SECRET" not in out
    assert b"SECRET" not in game_bytes(game)
    assert harness.listing(game) == names
    assert harness.read(game, "JUMBLIX.QUE") == QUE_OLD
    assert state(os.path.join(root, "SECRET.DAT")) == before


def test_dangling_link_into_a_root_only_directory_creates_nothing(place):
    game, root, _ = place
    os.remove(os.path.join(game, "JUMBLIX.QUE"))
    link(os.path.join(root, "NEW.QUE"), os.path.join(game, "JUMBLIX.QUE"), NOBODY.pw_uid)
    game_before = harness.snapshot(game)
    names = harness.listing(game)

    status, out = run(game, ["GAME.CFG", "/E"])

    assert status == 255, out
    assert untrapped(ACCESS_ERROR, ROTATION).search(out), out
    assert sorted(os.listdir(root)) == ["ROOT.QUE", "SECRET.DAT"]
    harness.assert_disk(game, game_before, names, {})


@pytest.mark.parametrize("args", [["GAME.CFG"], ["GAME.CFG", "/E"]], ids=["menu", "event"])
def test_configuration_linked_to_a_root_only_file_is_not_read(place, args):
    game, root, _ = place
    os.remove(os.path.join(game, "GAME.CFG"))
    link(os.path.join(root, "SECRET.DAT"), os.path.join(game, "GAME.CFG"), NOBODY.pw_uid)
    before = harness.snapshot(game)
    names = harness.listing(game)

    status, out = run(game, args)

    assert status == 255, out
    assert untrapped(ACCESS_ERROR, 0).search(out), out
    assert b"SECRET" not in out
    harness.assert_disk(game, before, names, {})


@pytest.mark.parametrize("owner", ["root", "nobody"])
def test_links_to_the_game_users_own_file_are_followed(place, owner):
    game, _, own = place
    uid = 0 if owner == "root" else NOBODY.pw_uid
    que = os.path.join(game, "JUMBLIX.QUE")
    os.remove(que)
    link(os.path.join(own, "MINE.QUE"), que, uid)

    status, out = run(game, ["GAME.CFG", "/E"])

    assert status == 0, out
    assert os.path.islink(que) and os.lstat(que).st_uid == uid
    assert harness.read(own, "MINE.QUE") == QUE_NEW
    assert os.stat(os.path.join(own, "MINE.QUE")).st_uid == NOBODY.pw_uid
    assert os.listdir(own) == ["MINE.QUE"]
    assert harness.read(game, "JUMBLIX.DAT") == DAT_NEW
    assert harness.listing(game) == ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE"]


@pytest.mark.parametrize("fifo,pattern", [
    ("JUMBLIX.SCO", alone(ACCESS_ERROR)),
    ("JUMBLIX.DAT", untrapped(ACCESS_ERROR, ROTATION)),
])
def test_fifo_in_place_of_a_game_file_is_refused_at_once(place, fifo, pattern):
    game, _, _ = place
    path = os.path.join(game, fifo)
    os.remove(path)
    os.mkfifo(path)
    chown_nobody(path)
    before = harness.snapshot(game)
    names = harness.listing(game)

    started = time.monotonic()
    status, out = run(game, ["GAME.CFG", "/E"])  # a wait in the open: timeout
    elapsed = time.monotonic() - started

    print("run with a FIFO as %s ended after %.3f s" % (fifo, elapsed))
    assert status == 255, out
    assert pattern.search(out), out
    assert stat.S_ISFIFO(os.lstat(path).st_mode)
    harness.assert_disk(game, before, names, {})


# The game's user flipping JUMBLIX.QUE, as fast as it can, between a link to
# its own file and one to root's: each flip puts a ready link in place with
# one rename, so JUMBLIX.QUE is never missing. The links are nobody's: hard
# links of two prepared symbolic links.
FLIPPER = r"""
import os, signal, sys
game, entry, first, second = sys.argv[1:5]
os.chdir(game)
flips = 0
def stop(*_):
    print(flips, flush=True)
    os._exit(0)
signal.signal(signal.SIGTERM, stop)
print("ready", flush=True)
while True:
    for ready in (second, first):  # it starts as the first
        os.link(ready, ".flip", follow_symlinks=False)
        os.rename(".flip", entry)
        flips += 1
"""

# Rotations per flipping test: 100 keeps `make check` to seconds on two
# cores; JUMB_LINK_RACE_ROUNDS=300 gives the full count.
RACE_ROUNDS = int(os.environ.get("JUMB_LINK_RACE_ROUNDS", "100"))


@pytest.mark.parametrize("flipped", ["entry", "directory"])
def test_flipping_links_during_rotations_never_reach_roots_file(place, flipped):
    """`entry`: JUMBLIX.QUE itself flips between a link to nobody's own
    MINE.QUE and one to root's file. `directory`: JUMBLIX.QUE is a fixed
    link to D/MINE.QUE, and the link D flips between nobody's directory and
    root's, which holds a MINE.QUE of root's."""
    game, root, own = place
    uid = NOBODY.pw_uid
    que = os.path.join(game, "JUMBLIX.QUE")
    os.remove(que)
    root_que = os.path.join(root, "MINE.QUE")
    with open(root_que, "wb") as f:
        f.write(ROOT_FILE)
    if flipped == "entry":
        link(os.path.join(own, "MINE.QUE"), os.path.join(game, ".mine"), uid)
        link(root_que, os.path.join(game, ".root"), uid)
        entry = "JUMBLIX.QUE"
    else:
        link(own, os.path.join(game, ".mine"), uid)
        link(root, os.path.join(game, ".root"), uid)
        link("D/MINE.QUE", que, uid)
        entry = "D"
    os.link(os.path.join(game, ".mine"), os.path.join(game, entry), follow_symlinks=False)
    before = state(root_que)
    root_names = sorted(os.listdir(root))
    flipper = subprocess.Popen([sys.executable, "-c", FLIPPER, game, entry, ".mine", ".root"],
                               stdout=subprocess.PIPE)
    outcomes = {0: 0, 255: 0}
    try:
        assert flipper.stdout.readline() == b"ready\n"
        started = time.monotonic()
        for _ in range(RACE_ROUNDS):
            for name, data in (("JUMBLIX.DAT", DAT), ("JUMBLIX.SCO", SCO),
                               ("JUMBLIX.USR", USR)):
                with open(os.path.join(game, name), "wb") as f:
                    f.write(data)
            status, out = run(game, ["GAME.CFG", "/E"])
            assert status in outcomes, out
            if status == 255:
                # The link refused, or a lock set that kept changing while
                # it was taken.
                assert (untrapped(ACCESS_ERROR, ROTATION).search(out) or
                        untrapped(b"Permission denied", ROTATION).search(out)), out
            outcomes[status] += 1
            assert state(root_que)[:2] == before[:2]
        elapsed = time.monotonic() - started
        assert flipper.poll() is None, "the flipper stopped"
    finally:
        flipper.terminate()
        flips = int(flipper.communicate(timeout=10)[0].split()[-1])
    print("%d rotations in %.1f s with %d flips: %d followed to nobody's file, "
          "%d refused" % (RACE_ROUNDS, elapsed, flips, outcomes[0], outcomes[255]))
    assert state(root_que) == before
    assert sorted(os.listdir(root)) == root_names
    assert harness.read(own, "MINE.QUE") == QUE_NEW
    # Both outcomes came up: the race was run, not just one side of it.
    assert outcomes[0] > 0 and outcomes[255] > 0, outcomes
    assert not [n for n in harness.listing(game) if ".tmp-" in n]
