"""Set rotation and the unattended event check on the real binary: every
file byte for byte after each run, the progress lines, and the failure
paths with their exit statuses."""

import os

import pytest

import harness
from harness import read, run_redirected, snapshot
from ops_helpers import PROGRESS, alone, screen_after, screen_row, untrapped

SCO = b"ANNA,02/14/93,1250,10\r\nBERT,02/14/93,990,10\r\nCORA,02/15/93,700,10\r\n"
USR = b"ANNA\r\nBERT\r\nCORA\r\n"
NO_ACTION = b"NO ACTION REQUIRED !!\r\n"
SCO_MISSING = ".SCO File NOT Found.............."


def game_with(tmp_path, words, set_size=10, check_count=3, sco=SCO, usr=USR,
              que=b"OLD,DLO, 1 \r\n"):
    files = {"GAME.CFG": harness.config_bytes(set_size, check_count),
             "JUMBLIX.DAT": harness.database_bytes(words),
             "JUMBLIX.QUE": que, "JUMBLIX.SCO": sco, "JUMBLIX.USR": usr}
    return harness.make_game(tmp_path, files, demo=False)


def assert_changed(game, before, names, changes):
    harness.assert_disk(game, before, names, changes)


def progress_bytes(lines):
    return b"".join(p.encode() + b"\r\n" for p in PROGRESS[:lines])


# --- Rotation from the menu ------------------------------------------------

@pytest.mark.parametrize("set_size,count", [
    (10, 25),  # records 1-10 to the puzzle file, 11-25 stay in order
    (10, 10),  # the database is left empty
    (1, 3),    # the smallest set
])
def test_rotation_from_the_menu(tmp_path, set_size, count):
    words = harness.word_list(count)
    game = game_with(tmp_path, words, set_size)
    before, names = snapshot(game), harness.listing(game)
    status, out = run_redirected(game, ["GAME.CFG"], b"C\rX\r")
    assert status == 0, out
    assert progress_bytes(5) in out
    assert_changed(game, before, names, harness.rotated(words, set_size))
    if set_size == count:
        assert read(game, "JUMBLIX.DAT") == b""


# A set of no words never rotates: the game would get an empty puzzle file
# and lose the scores of the set in play. Menu C and /E (whose check count
# of 0 always rotates) fail in the rotation's first section, every file as
# it was.
NO_SET_CONFIGS = [
    ("empty", b""),
    ("ten-lines", harness.config_bytes(10, 0, lines=10)),
    ("zero", harness.config_bytes(0, 0)),
    ("negative", harness.config_bytes(-4, 0)),
    ("not-a-number", harness.config_bytes("ten", 0)),
    ("rounds-to-zero", harness.config_bytes("0.4", 0)),
]


@pytest.mark.parametrize("cfg", [c[1] for c in NO_SET_CONFIGS],
                         ids=[c[0] for c in NO_SET_CONFIGS])
@pytest.mark.parametrize("mode", ["menu", "event"])
def test_a_set_of_no_words_never_rotates(tmp_path, cfg, mode):
    game = game_with(tmp_path, harness.word_list(12), sco=b"")
    with open(os.path.join(game, "GAME.CFG"), "wb") as f:
        f.write(cfg)
    before, names = snapshot(game), harness.listing(game)
    if mode == "menu":
        status, out = run_redirected(game, ["GAME.CFG"], b"C\rX\r")
        assert alone(b"Illegal function call").search(out), out
        assert b" in line " not in out
    else:
        status, out = run_redirected(game, ["GAME.CFG", "/E"])
        assert untrapped(b"Illegal function call", 454).search(out), out
    assert status == 255, out
    assert PROGRESS[0].encode() not in out
    assert_changed(game, before, names, {})


def test_missing_score_and_user_files_are_skipped_from_the_menu(tmp_path, terminals):
    words = harness.word_list(12)
    game = game_with(tmp_path, words, sco=None, usr=None)
    before, names = snapshot(game), harness.listing(game)
    t = terminals(game, ["GAME.CFG"])
    t.wait_text("Your Choice: ", row=9)
    t.send("C\r")
    t.wait_for(lambda t: PROGRESS[-1].encode() in t.raw
               and "Your Choice: " in t.row(9) and t.cursor() == (9, 14),
               what="the menu after the rotation")
    # The progress lines as they stood before the menu came back.
    screen = screen_after(t.raw, PROGRESS[-1].encode())
    for r, line in enumerate(PROGRESS, start=1):
        assert screen_row(screen, r) == line
    t.send("X\r")
    assert t.wait_exit() == 0
    assert_changed(game, before, names, harness.rotated(words, 10))


def test_too_few_words_ends_the_run_and_changes_nothing(tmp_path):
    game = game_with(tmp_path, harness.word_list(9))
    before = snapshot(game)
    status, out = run_redirected(game, ["GAME.CFG"], b"C\r")
    assert status == 0, out
    assert out.endswith(b"Loading Database...........\r\n\x07\r\n"
                        b"NOT ENOUGH WORDS IN DATABASE\r\n"), out
    assert snapshot(game) == before


# --- Failure paths of a rotation -------------------------------------------

def test_missing_database_from_the_menu(tmp_path):
    game = game_with(tmp_path, [])
    os.remove(os.path.join(game, "JUMBLIX.DAT"))
    before = snapshot(game)
    status, out = run_redirected(game, ["GAME.CFG"], b"C\r")
    assert status == 255, out
    assert alone(b"File not found").search(out), out
    assert b" in line " not in out and SCO_MISSING.encode() not in out
    assert snapshot(game) == before


def test_refused_score_deletion_from_the_menu(tmp_path):
    words = harness.word_list(12)
    game = game_with(tmp_path, words)
    os.chmod(os.path.join(game, "JUMBLIX.SCO"), 0o444)
    before, names = snapshot(game), harness.listing(game)
    status, out = run_redirected(game, ["GAME.CFG"], b"C\rX\r")
    assert status == 255, out
    assert progress_bytes(4) in out and PROGRESS[4].encode() not in out
    assert alone(b"Path/File access error").search(out), out
    changes = harness.rotated(words, 10)
    del changes["JUMBLIX.SCO"], changes["JUMBLIX.USR"]
    # The rotation keeps its record: its deletions are not done.
    records = harness.records(game)
    assert len(records) == 1, records
    changes[records[0]] = read(game, records[0])
    assert_changed(game, before, names, changes)
    # While the file stays read-only every rotation reports the same
    # failure and rotates nothing: the set just published is not skipped.
    published = snapshot(game)
    for args, stdin, report in ((["GAME.CFG", "/E"], b"",
                                 untrapped(b"Path/File access error", 333)),
                                (["GAME.CFG"], b"C\rX\r",
                                 alone(b"Path/File access error"))):
        status, out = run_redirected(game, args, stdin)
        assert status == 255, out
        assert report.search(out), out
        assert snapshot(game) == published
    # Once it can be deleted the next run finishes the rotation: the set
    # published is the one played next.
    os.chmod(os.path.join(game, "JUMBLIX.SCO"), 0o644)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert_changed(game, before, names, harness.rotated(words, 10))


def test_missing_user_file_in_an_event_rotation(tmp_path):
    words = harness.word_list(12)
    game = game_with(tmp_path, words, usr=None)
    before, names = snapshot(game), harness.listing(game)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 255, out
    assert untrapped(b"File not found", 333).search(out), out
    assert_changed(game, before, names, harness.rotated(words, 10))


# --- Deletions the system refuses -------------------------------------------
# Run as user nobody: a score or user file nobody may not write is read-only,
# and a deletion refused while the file is there (a sticky directory) is a
# failure of the rotation, never taken for a missing file and skipped.

def nobody_game_with(ng, words, owners=None, modes=None):
    """The files of game_with in a NobodyGame, each nobody's 644 unless
    `owners` / `modes` (name -> uid / mode) say else."""
    files = {"GAME.CFG": harness.config_bytes(10, 0),
             "JUMBLIX.DAT": harness.database_bytes(words),
             "JUMBLIX.QUE": b"OLD,DLO, 1 \r\n", "JUMBLIX.SCO": SCO,
             "JUMBLIX.USR": USR}
    for name, data in files.items():
        ng.write(name, data, mode=(modes or {}).get(name, 0o644),
                 owner=(owners or {}).get(name))
    return ng.game


def refused(mode, out):
    """The refusal as each mode reports it: the untrapped report in line 333
    for /E, the message alone for menu C."""
    if mode == "event":
        return untrapped(b"Path/File access error", 333).search(out)
    return alone(b"Path/File access error").search(out)


RUN_ARGS = {"event": (["GAME.CFG", "/E"], b""), "menu": (["GAME.CFG"], b"C\rX\r")}


@pytest.mark.parametrize("mode", ["event", "menu"])
@pytest.mark.parametrize("name", ["JUMBLIX.SCO", "JUMBLIX.USR"])
def test_a_file_the_user_may_not_write_is_read_only(nobody_game, name, mode):
    words = harness.word_list(12)
    game = nobody_game_with(nobody_game, words, owners={name: 0})
    before, names = snapshot(game), harness.listing(game)
    status, out = nobody_game.run(*RUN_ARGS[mode])
    assert status == 255, out
    assert refused(mode, out), out
    changes = harness.rotated(words, 10)
    del changes[name]
    if name == "JUMBLIX.SCO":  # the user file comes after
        del changes["JUMBLIX.USR"]
    # The change of set's record stays, for the next run to finish the
    # deletion once the file can go.
    kept = harness.records(game)
    assert len(kept) == 1, kept
    changes[kept[0]] = read(game, kept[0])
    assert_changed(game, before, names, changes)


@pytest.mark.parametrize("mode", ["event", "menu"])
def test_a_deletion_a_sticky_directory_refuses_is_reported(nobody_game, mode):
    words = harness.word_list(12)
    game = nobody_game_with(nobody_game, words, owners={"JUMBLIX.SCO": 0},
                            modes={"JUMBLIX.SCO": 0o666})
    os.chown(game, 0, 0)
    os.chmod(game, 0o1777)
    status, out = nobody_game.run(*RUN_ARGS[mode])
    assert status == 255, out
    assert refused(mode, out), out
    assert b"Delete the .USR File" not in out
    assert read(game, "JUMBLIX.SCO") == SCO
    assert read(game, "JUMBLIX.USR") == USR
    # The new set was published before the deletion (what becomes of the
    # change of set's record is not looked at here).
    assert read(game, "JUMBLIX.QUE") == harness.database_bytes(words[:10])
    assert read(game, "JUMBLIX.DAT") == harness.database_bytes(words[10:])


# --- The event check ---------------------------------------------------------

def scores(fourth_items):
    return b"".join(b"P%d,02/15/93,%d," % (i, 100 * i) + item + b"\r\n"
                    for i, item in enumerate(fourth_items, start=1))


@pytest.mark.parametrize("item", [b"10", b"10.0", b"1 0", b"10%", b"  10  "])
def test_matching_score_records_rotate(tmp_path, item):
    words = harness.word_list(15)
    game = game_with(tmp_path, words, sco=scores([b"10", item, b"10"]))
    before, names = snapshot(game), harness.listing(game)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert out == progress_bytes(5)
    assert_changed(game, before, names, harness.rotated(words, 10))


@pytest.mark.parametrize("items", [
    [b"10", b"10.5", b"10"],  # the second record differs
    [b"9", b"10", b"10"],
    [b"10", b"10", b""],
])
def test_a_record_that_differs_needs_no_action(tmp_path, items):
    game = game_with(tmp_path, harness.word_list(15), sco=scores(items))
    before = snapshot(game)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert out == NO_ACTION
    assert snapshot(game) == before


def test_no_action_stands_on_the_first_row(tmp_path, terminals):
    game = game_with(tmp_path, harness.word_list(15),
                     sco=scores([b"10", b"7", b"10"]))
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG", "/E"])
    assert t.wait_exit() == 0
    assert t.row(1).rstrip() == "NO ACTION REQUIRED !!"
    assert all(t.row(r).strip() == "" for r in range(2, 26))
    assert snapshot(game) == before


@pytest.mark.parametrize("sco,check_count,message", [
    # Fewer records than the check count.
    (scores([b"10", b"10"]), 3, b"Input past end of file"),
    # A type mark the number does not satisfy.
    (scores([b"10", b"10.5%", b"10"]), 3, b"Type mismatch"),
    # A check count beyond 16 bits, converted once the file is open.
    (scores([b"10", b"10", b"10"]), 40000, b"Overflow"),
])
def test_score_file_that_cannot_be_read(tmp_path, sco, check_count, message):
    game = game_with(tmp_path, harness.word_list(15), check_count=check_count,
                     sco=sco)
    before = snapshot(game)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 255, out
    assert untrapped(message, 454).search(out), out
    assert snapshot(game) == before


def test_records_after_the_check_count_are_never_read(tmp_path):
    words = harness.word_list(15)
    game = game_with(tmp_path, words,
                     sco=scores([b"10", b"10", b"10", b"10.5%"]))
    before, names = snapshot(game), harness.listing(game)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert_changed(game, before, names, harness.rotated(words, 10))


def test_quoted_items_with_commas_before_the_fourth(tmp_path):
    words = harness.word_list(15)
    sco = (b'"SMITH, JO","FEB 14, 1993",1175,10\r\n' * 3)
    game = game_with(tmp_path, words, sco=sco)
    before, names = snapshot(game), harness.listing(game)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert_changed(game, before, names, harness.rotated(words, 10))


@pytest.mark.parametrize("check_count", [0, "none", -2, "missing"])
def test_check_count_zero_or_less_always_rotates(tmp_path, check_count):
    words = harness.word_list(15)
    game = game_with(tmp_path, words, check_count=check_count, sco=b"")
    if check_count == "missing":  # a file of 12 lines has no entry 13
        with open(os.path.join(game, "GAME.CFG"), "wb") as f:
            f.write(harness.config_bytes(10, 0, lines=12))
    before, names = snapshot(game), harness.listing(game)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert_changed(game, before, names, harness.rotated(words, 10))


def test_missing_score_file(tmp_path, terminals):
    game = game_with(tmp_path, harness.word_list(15), sco=None)
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG", "/E"])
    assert t.wait_exit() == 0
    assert t.row(12).rstrip() == SCO_MISSING
    assert t.text(12, 1, 1) == "."
    assert all(t.row(r).strip() == "" for r in range(1, 26) if r != 12)
    assert "Hit any key" not in t.dump()
    assert snapshot(game) == before
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 0 and out == SCO_MISSING.encode() + b"\r\n", out
    assert snapshot(game) == before


def test_score_file_that_cannot_be_opened(tmp_path):
    """Refused for a reason other than its absence: no score-file message;
    the failure's message alone and status 255, nothing changed."""
    game = game_with(tmp_path, harness.word_list(15), sco=None)
    os.mkdir(os.path.join(game, "JUMBLIX.SCO"))
    before, names = snapshot(game), harness.listing(game)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 255, out
    assert out == b"\r\nPath/File access error\r\n", out
    assert_changed(game, before, names, {})


def test_too_few_words_in_an_event_rotation(tmp_path):
    game = game_with(tmp_path, harness.word_list(9))
    before = snapshot(game)
    status, out = run_redirected(game, ["GAME.CFG", "/E"])
    assert status == 0, out
    assert b"NOT ENOUGH WORDS IN DATABASE\r\n" in out
    assert snapshot(game) == before


# --- helpers for the terminal tests ------------------------------------------

