"""Malformed databases, configurations and score files fed to the real
binary: each gives a clear failure message or the reading the record rules
give, never a crash or a hang, and changes no file that should not change."""

import random
import re
import subprocess

import pytest

import harness

SET_SIZE = 5
WORDS = harness.word_list(12, prefix="B")
DAT = harness.database_bytes(WORDS)
QUE_OLD = harness.database_bytes(harness.word_list(3, prefix="OLD"))
SCO = b"ANNA,1,2,5\r\nBERT,3,4,5\r\nCARL,5,6,5\r\n"
USR = b"ANNA\r\nBERT\r\nCARL\r\n"

ADD_AND_QUIT = b"A\r0\rX\r"  # menu, add-words dialogue, save at once, exit

# Every message a failure of these runs may give.
MESSAGES = [b"Illegal function call", b"Overflow", b"Subscript out of range",
            b"Type mismatch", b"Input past end of file", b"Out of memory",
            b"Out of string space"]
REPORT = re.compile(rb"(?:^|\r\n)(" + b"|".join(re.escape(m) for m in MESSAGES) +
                    rb") in line \d+ of module JUMBMAIN at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")

ROTATED = harness.rotated(WORDS, SET_SIZE)


def config(set_size=SET_SIZE, check_count=0):
    return harness.config_bytes(set_size, check_count)


def game_of(tmp_path, changes):
    files = {"GAME.CFG": config(), "JUMBLIX.DAT": DAT, "JUMBLIX.QUE": QUE_OLD,
             "JUMBLIX.SCO": SCO, "JUMBLIX.USR": USR}
    files.update(changes)
    return harness.make_game(tmp_path, files, demo=False)


def run(game, args, stdin):
    """Runs redirected; a run that does not end within the limit is a hang."""
    try:
        return harness.run_redirected(game, args, stdin, timeout=20)
    except subprocess.TimeoutExpired:
        pytest.fail("jumbmain hung")


def report(message, section):
    return re.compile(rb"(?:^|\r\n)" + re.escape(message) + rb" in line " +
                      str(section).encode() +
                      rb" of module JUMBMAIN at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")


def rec(scrambled, answer, points):
    return harness.record_bytes(scrambled, answer, points)


GORANE = rec("GORANE", "ORANGE", 84)
LEPAP = rec("LEPAP", "APPLE", 54)
LONG = b"X" * 40000


class Fails:
    """The untrapped report of `message` in `section`, exit 255, no change."""

    def __init__(self, message, section):
        self.message, self.section = message, section


class Ends:
    """A normal end (exit 0) with `changes` on disk and `text` in the output."""

    def __init__(self, changes, text=None):
        self.changes, self.text = changes, text


# (id, files, command-line arguments, standard input, expected)
DATABASE_CASES = [
    ("dat-line-of-40000-bytes", {"JUMBLIX.DAT": LONG + b",ANSWER, 5 \r\n"},
     ADD_AND_QUIT, Fails(b"Illegal function call", 55)),
    ("dat-answer-of-40000-bytes", {"JUMBLIX.DAT": GORANE + b"ABCDE," + LONG + b", 5 \r\n"},
     ADD_AND_QUIT, Fails(b"Illegal function call", 55)),
    ("dat-1001-records", {"JUMBLIX.DAT": harness.database_bytes(harness.word_list(1001))},
     ADD_AND_QUIT, Fails(b"Subscript out of range", 55)),
    ("dat-1000-records-is-full", {"JUMBLIX.DAT": harness.database_bytes(harness.word_list(1000))},
     b"A\rX\r", Ends({}, b"DATABASE IS FULL...........")),
    ("dat-only-end-of-data-mark", {"JUMBLIX.DAT": b"\x1a"},
     ADD_AND_QUIT, Ends({"JUMBLIX.DAT": b""})),
    ("dat-end-of-data-mark-then-garbage",
     {"JUMBLIX.DAT": GORANE + LEPAP + b"\x1aJUNK,,\r\n\x00\xff\r\n"},
     ADD_AND_QUIT, Ends({"JUMBLIX.DAT": GORANE + LEPAP})),
    ("dat-end-of-data-mark-inside-a-record",
     {"JUMBLIX.DAT": GORANE + b"LEPAP,APP\x1aLE, 54 \r\n"},
     ADD_AND_QUIT, Fails(b"Input past end of file", 55)),
    ("dat-nuls-dropped",
     {"JUMBLIX.DAT": b"GOR\x00ANE,ORA\x00NGE, 8\x004 \r\n\x00LEPAP,APP\x00LE, 5\x004 \r\n"},
     ADD_AND_QUIT, Ends({"JUMBLIX.DAT": GORANE + LEPAP})),
    ("dat-cr-only-line-ends",
     {"JUMBLIX.DAT": b"GORANE,ORANGE, 84 \rLEPAP,APPLE, 54 \r"},
     ADD_AND_QUIT, Ends({"JUMBLIX.DAT": GORANE + LEPAP})),
    # LF alone ends no line: after the last number the LF starts a further
    # record, whose answer then lies past the end.
    ("dat-lf-only-line-ends",
     {"JUMBLIX.DAT": b"GORANE,ORANGE, 84 \nLEPAP,APPLE, 54 \n"},
     ADD_AND_QUIT, Fails(b"Input past end of file", 55)),
    # A number directly before an LF takes in the next line's first item.
    ("dat-lf-only-runs-together",
     {"JUMBLIX.DAT": b"AAAAA,BBBBB, 5\nCCCCC,DDDDD,EEEEE, 7\n"},
     ADD_AND_QUIT, Ends({"JUMBLIX.DAT": rec("AAAAA", "BBBBB", 5) + rec("DDDDD", "EEEEE", 7)})),
    ("dat-empty", {"JUMBLIX.DAT": b""}, ADD_AND_QUIT, Ends({})),
    ("dat-missing-last-line-end",
     {"JUMBLIX.DAT": GORANE + b"LEPAP,APPLE, 54"},
     ADD_AND_QUIT, Ends({"JUMBLIX.DAT": GORANE + LEPAP})),
    ("dat-empty-line-after-last-record", {"JUMBLIX.DAT": GORANE + b"\r\n"},
     ADD_AND_QUIT, Fails(b"Input past end of file", 55)),
    ("dat-quoted-item-with-comma", {"JUMBLIX.DAT": b'"GOR,ANE",ORANGE, 84 \r\n'},
     ADD_AND_QUIT, Ends({})),
    ("dat-number-overflows", {"JUMBLIX.DAT": b"GORANE,ORANGE, 40000 \r\n"},
     ADD_AND_QUIT, Fails(b"Overflow", 55)),
    ("dat-number-type-mismatch", {"JUMBLIX.DAT": b"GORANE,ORANGE, 7.5% \r\n"},
     ADD_AND_QUIT, Fails(b"Type mismatch", 55)),
    ("dat-number-not-a-number", {"JUMBLIX.DAT": b"GORANE,ORANGE,ABC\r\n"},
     ADD_AND_QUIT, Ends({"JUMBLIX.DAT": rec("GORANE", "ORANGE", 0)})),
    ("dat-short-lines-borrow", {"JUMBLIX.DAT": b"GORANE\r\nORANGE\r\n84\r\n"},
     ADD_AND_QUIT, Ends({"JUMBLIX.DAT": GORANE})),
    ("dat-long-line-lends", {"JUMBLIX.DAT": b"AAAAA,BBBBB, 1 ,CCCCC,DDDDD, 2 \r\n"},
     ADD_AND_QUIT, Ends({"JUMBLIX.DAT": rec("AAAAA", "BBBBB", 1) + rec("CCCCC", "DDDDD", 2)})),
]

EVENT_DATABASE_CASES = [
    ("event-dat-1001-records", {"JUMBLIX.DAT": harness.database_bytes(harness.word_list(1001))},
     Fails(b"Subscript out of range", 454)),
    ("event-dat-line-of-40000-bytes", {"JUMBLIX.DAT": GORANE + LONG + b"\r\n"},
     Fails(b"Illegal function call", 454)),
    ("event-dat-only-end-of-data-mark", {"JUMBLIX.DAT": b"\x1a"},
     Ends({}, b"NOT ENOUGH WORDS IN DATABASE")),
    ("event-dat-empty", {"JUMBLIX.DAT": b""},
     Ends({}, b"NOT ENOUGH WORDS IN DATABASE")),
    ("event-dat-lf-only", {"JUMBLIX.DAT": DAT.replace(b"\r\n", b"\n")},
     Fails(b"Input past end of file", 454)),
    ("event-dat-cr-only", {"JUMBLIX.DAT": DAT.replace(b"\r\n", b"\r")},
     Ends(ROTATED)),
]


# The same through the menu: the rotation arms the trap, so a failure is
# its message alone on its line, still with status 255 and nothing changed.
MENU_ROTATION_CASES = [
    ("menu-dat-1001-records", {"JUMBLIX.DAT": harness.database_bytes(harness.word_list(1001))},
     b"Subscript out of range"),
    ("menu-dat-lf-only", {"JUMBLIX.DAT": DAT.replace(b"\r\n", b"\n")},
     b"Input past end of file"),
    ("menu-dat-number-overflows", {"JUMBLIX.DAT": GORANE + b"AAAAA,BBBBB,99999\r\n"},
     b"Overflow"),
]


def config_lines(lines, end=b"\r\n"):
    return b"".join(line + end for line in lines)


CFG_LINES = [b"SETTING %d" % n for n in range(1, 14)]
CFG_LINES[10] = b"5"
CFG_LINES[12] = b"0"

# A configuration without a set size of 1 or more never rotates.
NO_SET = Fails(b"Illegal function call", 454)

CONFIG_CASES = [
    ("cfg-line-of-40000-bytes",
     {"GAME.CFG": config_lines(CFG_LINES[:2] + [LONG] + CFG_LINES[3:])},
     Fails(b"Illegal function call", 0)),
    # No entries at all: set size 0, check count 0, no set to publish.
    ("cfg-only-end-of-data-mark", {"GAME.CFG": b"\x1a"}, NO_SET),
    ("cfg-empty", {"GAME.CFG": b""}, NO_SET),
    ("cfg-nuls-dropped",
     {"GAME.CFG": config_lines(CFG_LINES[:10] + [b"\x004\x00"] + CFG_LINES[11:])},
     Ends(harness.rotated(WORDS, 4))),
    ("cfg-cr-only-line-ends", {"GAME.CFG": config_lines(CFG_LINES, b"\r")},
     Ends(ROTATED)),
    # LF alone ends no line: the whole file is entry 1.
    ("cfg-lf-only-one-line", {"GAME.CFG": config_lines(CFG_LINES, b"\n")},
     NO_SET),
    ("cfg-missing-last-line-end", {"GAME.CFG": config_lines(CFG_LINES)[:-2]},
     Ends(ROTATED)),
    ("cfg-5000-lines", {"GAME.CFG": config_lines(CFG_LINES + [b"MORE"] * 5000)},
     Ends(ROTATED)),
    ("cfg-set-size-overflows",
     {"GAME.CFG": config_lines(CFG_LINES[:10] + [b"40000"] + CFG_LINES[11:])},
     Fails(b"Overflow", 0)),
    ("cfg-set-size-type-mismatch",
     {"GAME.CFG": config_lines(CFG_LINES[:10] + [b"7.5%"] + CFG_LINES[11:])},
     Fails(b"Type mismatch", 0)),
    ("cfg-check-count-overflows",
     {"GAME.CFG": config_lines(CFG_LINES[:12] + [b"99999"])},
     Fails(b"Overflow", 454)),
]


def check_count_config(n):
    return config_lines(CFG_LINES[:12] + [str(n).encode()])


SCORE_CASES = [
    ("sco-item-of-40000-bytes", 1, b"A,B,C," + b"5" * 40000 + b"\r\n",
     Fails(b"Illegal function call", 454)),
    ("sco-only-end-of-data-mark", 1, b"\x1a", Fails(b"Input past end of file", 454)),
    ("sco-only-end-of-data-mark-no-check", 0, b"\x1a", Ends(ROTATED)),
    ("sco-empty", 1, b"", Fails(b"Input past end of file", 454)),
    ("sco-too-few-records", 3, b"A,B,C,5\r\n", Fails(b"Input past end of file", 454)),
    ("sco-nuls-dropped", 3, b"A,B,C,\x005\x00\r\n" * 3, Ends(ROTATED)),
    ("sco-cr-only-line-ends", 3, b"A,B,C,5\r" * 3, Ends(ROTATED)),
    # LF alone ends no line: the fourth item of the second record is "B".
    ("sco-lf-only-runs-together", 3, b"A,B,C,5\n" * 3, Ends({}, b"NO ACTION REQUIRED !!")),
    ("sco-missing-last-line-end", 3, (b"A,B,C,5\r\n" * 3)[:-2], Ends(ROTATED)),
    ("sco-type-mismatch", 1, b"A,B,C,5.5%\r\n", Fails(b"Type mismatch", 454)),
    ("sco-quoted-items", 2, b'"A,x",B,"C\r\nD",5\r\n"E",F,G," 5"\r\n', Ends(ROTATED)),
    ("sco-binary-after-checked-records", 1, b"A,B,C,5\r\n\xff\x00\x1a\x80,,,", Ends(ROTATED)),
]


def check(game, before, names, status, out, expected):
    assert status in (0, 255), "status %r (a signal?)\n%r" % (status, out[-500:])
    if isinstance(expected, Fails):
        assert status == 255, out[-500:]
        assert report(expected.message, expected.section).search(out), out[-500:]
        harness.assert_disk(game, before, names, {})
    else:
        assert status == 0, out[-500:]
        if expected.text:
            assert expected.text in out, out[-500:]
        harness.assert_disk(game, before, names, expected.changes)


@pytest.mark.parametrize("case", DATABASE_CASES, ids=[c[0] for c in DATABASE_CASES])
def test_database_read_by_add_words(tmp_path, case):
    _, files, stdin, expected = case
    game = game_of(tmp_path, files)
    before, names = harness.snapshot(game), harness.listing(game)
    status, out = run(game, ["GAME.CFG"], stdin)
    check(game, before, names, status, out, expected)


@pytest.mark.parametrize("case", EVENT_DATABASE_CASES, ids=[c[0] for c in EVENT_DATABASE_CASES])
def test_database_read_by_event_rotation(tmp_path, case):
    _, files, expected = case
    game = game_of(tmp_path, files)
    before, names = harness.snapshot(game), harness.listing(game)
    status, out = run(game, ["GAME.CFG", "/E"], b"")
    check(game, before, names, status, out, expected)


@pytest.mark.parametrize("case", MENU_ROTATION_CASES, ids=[c[0] for c in MENU_ROTATION_CASES])
def test_database_read_by_menu_rotation(tmp_path, case):
    _, files, message = case
    game = game_of(tmp_path, files)
    before, names = harness.snapshot(game), harness.listing(game)
    status, out = run(game, ["GAME.CFG"], b"C\rX\r")
    assert status == 255, out[-500:]
    assert re.search(rb"\r\n" + re.escape(message) + rb"\r\n", out), out[-500:]
    assert b" in line " not in out
    harness.assert_disk(game, before, names, {})


@pytest.mark.parametrize("case", CONFIG_CASES, ids=[c[0] for c in CONFIG_CASES])
def test_configuration(tmp_path, case):
    _, files, expected = case
    game = game_of(tmp_path, files)
    before, names = harness.snapshot(game), harness.listing(game)
    status, out = run(game, ["GAME.CFG", "/E"], b"")
    check(game, before, names, status, out, expected)


@pytest.mark.parametrize("case", SCORE_CASES, ids=[c[0] for c in SCORE_CASES])
def test_score_file(tmp_path, case):
    _, check_count, score, expected = case
    game = game_of(tmp_path, {"GAME.CFG": check_count_config(check_count),
                              "JUMBLIX.SCO": score})
    before, names = harness.snapshot(game), harness.listing(game)
    status, out = run(game, ["GAME.CFG", "/E"], b"")
    check(game, before, names, status, out, expected)


def random_bytes(seed, size):
    """Bytes of every value, with the record syntax's separators frequent
    enough that the reader meets every rule."""
    rng = random.Random(seed)
    separators = b',,,"\r\n\r\n \t\x00\x1a'
    return bytes(rng.choice(separators) if rng.random() < 0.3 else rng.randrange(256)
                 for _ in range(size))


def assert_clear_end(status, out):
    assert status in (0, 255), "status %r (a signal?)" % status
    if status == 255:
        assert REPORT.search(out), out[-500:]


@pytest.mark.parametrize("seed", range(12))
def test_binary_database_loads_or_fails_cleanly(tmp_path, seed):
    """Whatever the bytes: a clear failure with the database untouched, or
    a load whose saved form loads back and saves to the same bytes."""
    game = game_of(tmp_path, {"JUMBLIX.DAT": random_bytes(seed, 3000)})
    before, names = harness.snapshot(game), harness.listing(game)
    status, out = run(game, ["GAME.CFG"], ADD_AND_QUIT)
    assert_clear_end(status, out)
    if status == 255:
        harness.assert_disk(game, before, names, {})
        return
    saved = harness.read(game, "JUMBLIX.DAT")
    assert harness.listing(game) == names
    assert saved == b"" or saved.endswith(b"\r\n")
    status, out = run(game, ["GAME.CFG"], ADD_AND_QUIT)
    assert status == 0, out[-500:]
    assert harness.read(game, "JUMBLIX.DAT") == saved


@pytest.mark.parametrize("seed", range(12))
def test_binary_configuration_changes_nothing_in_the_menu(tmp_path, seed):
    game = game_of(tmp_path, {"GAME.CFG": random_bytes(100 + seed, 2000)})
    before, names = harness.snapshot(game), harness.listing(game)
    status, out = run(game, ["GAME.CFG"], b"X\r")
    assert_clear_end(status, out)
    harness.assert_disk(game, before, names, {})


@pytest.mark.parametrize("seed", range(12))
def test_binary_score_file_checks_or_fails_cleanly(tmp_path, seed):
    """With a check count of 3 a random score file gives "no action", a
    clear failure, or (should its fourth items all read as the set size) a
    complete rotation; never anything in between."""
    game = game_of(tmp_path, {"GAME.CFG": check_count_config(3),
                              "JUMBLIX.SCO": random_bytes(200 + seed, 2000)})
    before, names = harness.snapshot(game), harness.listing(game)
    status, out = run(game, ["GAME.CFG", "/E"], b"")
    assert_clear_end(status, out)
    if status == 0 and b"NO ACTION REQUIRED !!" not in out:
        harness.assert_disk(game, before, names, ROTATED)
    else:
        harness.assert_disk(game, before, names, {})
