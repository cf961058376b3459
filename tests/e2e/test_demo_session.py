"""A session with the sample game of demo/: the operator adds three words and
changes the set in a terminal; then cron runs the unattended check with no
terminal at all."""

import os

import harness
from harness import make_game, read, snapshot
from ops_helpers import (DEMO_DAT, DEMO_WORDS, PROGRESS, run_detached,
                         scrambles, screen_after, screen_row, untrapped)

NEW_WORDS = ["WALRUS", "BANJO", "CACTUS"]
SET_SIZE = 10  # entry 11 of demo/GAME.CFG


def demo_records():
    return DEMO_DAT.split(b"\r\n")[:-1]


def records_bytes(lines):
    return b"".join(line + b"\r\n" for line in lines)




def test_operator_adds_three_words_and_changes_the_set(tmp_path, terminals):
    game = make_game(tmp_path)
    assert sorted(harness.listing(game)) == [
        "GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.SCO", "JUMBLIX.USR"]
    t = terminals(game, ["GAME.CFG"])
    t.wait_text("Your Choice: ", row=9)
    t.send("a\r")
    for n, word in enumerate(NEW_WORDS):
        t.wait_for(lambda t: t.row(10).rstrip() == "Enter Word (0=Quit):"
                   and t.text(6, 62, 3) == "%3d" % (len(DEMO_WORDS) + n),
                   what="prompt for word %d" % (n + 1))
        t.send(word.lower() + "\r")
        t.wait_text("Shall I Save It? <Y/n>: ", row=16)
        assert t.row(12).rstrip() == "     Original Word : " + word
        t.send("y\r")
    t.wait_for(lambda t: t.text(6, 62, 3) == "%3d" % (len(DEMO_WORDS) + 3),
               what="count after three words")
    t.send("0\r")
    t.wait_text("Your Choice: ", row=9)

    added = [harness.record_bytes(s, w, harness.points_of(w))
             for s, w in zip(scrambles(*NEW_WORDS), NEW_WORDS)]
    assert read(game, "JUMBLIX.DAT") == DEMO_DAT + b"".join(added)

    t.send("c\r")
    # The menu comes back once the last progress line has been shown.
    t.wait_for(lambda t: b"Delete the .USR File..............." in t.raw
               and "Your Choice: " in t.row(9) and t.cursor() == (9, 14),
               what="the menu after the rotation")
    screen = screen_after(t.raw, PROGRESS[-1].encode())
    for r, line in enumerate(PROGRESS, start=1):
        assert screen_row(screen, r) == line
    t.send("x\r")
    assert t.wait_exit() == 0

    records = demo_records()
    assert read(game, "JUMBLIX.QUE") == records_bytes(records[:SET_SIZE])
    assert read(game, "JUMBLIX.DAT") == \
        records_bytes(records[SET_SIZE:]) + b"".join(added)
    assert harness.listing(game) == ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE"]


def test_cron_rotates_then_finds_nothing_to_do(tmp_path):
    game_dir = tmp_path / "game"
    game_dir.mkdir()
    game = make_game(game_dir)
    log = str(tmp_path / "jumbmain.log")
    records = demo_records()

    # The demo's first three score records all show the set size: rotate.
    assert run_detached(game, ["GAME.CFG", "/E"], log) == 0
    with open(log, "rb") as f:
        assert f.read() == b"".join(p.encode() + b"\r\n" for p in PROGRESS)
    assert read(game, "JUMBLIX.QUE") == records_bytes(records[:SET_SIZE])
    assert read(game, "JUMBLIX.DAT") == records_bytes(records[SET_SIZE:])
    assert harness.listing(game) == ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE"]

    # The next night the game has not written a score file yet.
    before = snapshot(game)
    assert run_detached(game, ["GAME.CFG", "/E"], log) == 0
    with open(log, "rb") as f:
        assert f.read() == b".SCO File NOT Found..............\r\n"
    assert snapshot(game) == before

    # Then one player is still short of the set: nothing to do.
    with open(os.path.join(game, "JUMBLIX.SCO"), "wb") as f:
        f.write(b"ALICE,02/16/93,300,10\r\nBOB,02/16/93,120,4\r\n"
                b"CAROL,02/16/93,500,10\r\n")
    before = snapshot(game)
    assert run_detached(game, ["game.cfg/e"], log) == 0
    with open(log, "rb") as f:
        assert f.read() == b"NO ACTION REQUIRED !!\r\n"
    assert snapshot(game) == before


def test_cron_sees_the_failure_status(tmp_path):
    """A failure in an unattended run is reported in the log and exits 255
    without waiting for a key."""
    game_dir = tmp_path / "game"
    game_dir.mkdir()
    game = make_game(game_dir, {"JUMBLIX.USR": None})
    log = str(tmp_path / "jumbmain.log")
    records = demo_records()
    assert run_detached(game, ["GAME.CFG", "/E"], log) == 255
    with open(log, "rb") as f:
        out = f.read()
    assert untrapped(b"File not found", 333).search(out), out
    assert b"Hit any key" not in out
    # The set was changed and the score file deleted before the failure.
    assert read(game, "JUMBLIX.QUE") == records_bytes(records[:SET_SIZE])
    assert read(game, "JUMBLIX.DAT") == records_bytes(records[SET_SIZE:])
    assert harness.listing(game) == ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE"]
