"""The add-words dialogue on the real binary: its screens in a real
pseudo-terminal read back through a terminal emulator, and its files with
standard input and output redirected."""

import os
import signal
import time

import pytest

import harness
from harness import make_game, read, run_redirected, shows, snapshot
from ops_helpers import (DEMO_DAT, DEMO_WORDS, cell, scrambles,
                         screen_after, screen_row, untrapped)

PROMPT = "Enter Word (0=Quit): "
SAVE_PROMPT = "Shall I Save It? <Y/n>: "
TOO_SHORT = "ERROR: Word Must Contain a Minimum of 5 Characters!"
DUPLICATE = "Word Duplicates Database Entry....Press <ENTER>"
FULL = "DATABASE IS FULL..........."

BOX = [
    "    ╔══════════════════════════════╗       v2.6   02/15/93",
    "    ║                              ║",
    "    ║    WORD JUMBLIX DATABASE     ║              ┌───────────────────────┐",
    "╔═══║                              ║══╗           │   Database  Contains  │",
    "║   ╚══════════════════════════════╝  ║           │                       │",
    "║    Add Words/Answers/Point Values   ║───────────┤                       │",
    "║                                     ║           │        Entries        │",
    "╚═════════════════════════════════════╝           └───────────────────────┘",
]




def open_dialogue(t):
    t.wait_text("Your Choice: ", row=9)
    t.send("A\r")
    wait_prompt(t)


def wait_prompt(t, typed=""):
    """The word prompt on row 10 with the cursor after it (and `typed`)."""
    t.wait_for(lambda t: t.row(10).rstrip() == (PROMPT + typed).rstrip()
               and t.cursor() == (10, 22 + len(typed)),
               what="word prompt with %r" % typed)


def finish(t):
    """Quits the dialogue and the program."""
    t.send("0\r")
    t.wait_text("Your Choice: ", row=9)
    t.send("X\r")
    assert t.wait_exit() == 0


def box_count(t):
    return t.text(6, 62, 3)


def test_database_box_cell_by_cell(tmp_path, terminals):
    game = make_game(tmp_path)
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)
    count = len(DEMO_WORDS)
    for r, text in enumerate(BOX, start=1):
        expected = text.ljust(80)
        if r == 6:
            expected = expected[:61] + "%3d" % count + expected[64:]
        for c in range(1, 81):
            assert shows(cell(t, r, c)) == shows((expected[c - 1], 15, 0)), \
                "row %d column %d\n%s" % (r, c, t.dump())
    assert t.row(9).strip() == ""
    assert t.text(1, 44, 15) == "v2.6   02/15/93"
    assert box_count(t) == "%3d" % count
    finish(t)


@pytest.mark.parametrize("count", [0, 7, 999])
def test_count_stands_in_columns_62_to_64(tmp_path, terminals, count):
    game = make_game(tmp_path, {
        "JUMBLIX.DAT": harness.database_bytes(harness.word_list(count))})
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)
    assert t.text(6, 61, 5) == " %3d " % count
    finish(t)


def test_rows_of_one_word(tmp_path, terminals):
    game = make_game(tmp_path)
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)
    t.send("walrus")
    wait_prompt(t, "walrus")
    t.send("\r")
    t.wait_for(lambda t: t.row(16).rstrip() == SAVE_PROMPT.rstrip()
               and t.cursor() == (16, 25), what="save prompt")
    (scrambled,) = scrambles("WALRUS")
    assert t.row(10).rstrip() == PROMPT + "walrus"
    assert t.row(11).strip() == ""
    assert t.row(12).rstrip() == "     Original Word : WALRUS"
    assert t.row(13).rstrip() == "     Scrambled Word: " + scrambled
    assert t.row(14).strip() == "" and t.row(15).strip() == ""
    assert t.text(12, 6, 16) == "Original Word : "
    assert t.text(13, 6, 16) == "Scrambled Word: "
    t.send("\r")
    wait_prompt(t)
    assert box_count(t) == "%3d" % (len(DEMO_WORDS) + 1)
    finish(t)
    assert read(game, "JUMBLIX.DAT") == DEMO_DAT + harness.record_bytes(
        scrambled, "WALRUS", harness.points_of("WALRUS"))


def text_from(t, r, c, length):
    """`length` characters read from row r, column c on, row after row."""
    out = ""
    while len(out) < length:
        take = min(81 - c, length - len(out))
        out += t.text(r, c, take)
        r, c = r + 1, 1
    return out


# length of the word; where the word and its scrambled form start; the row
# of the save prompt; rows the screen scrolled by then.
@pytest.mark.parametrize("length,word_at,scrambled_at,save_row,scrolled", [
    # The entry fills row 10 exactly, so the cursor waits on row 11 and Enter
    # leaves it on row 12; both words just fit the rest of their rows.
    (59, (13, 22), (14, 22), 17, 0),
    # One more character: the entry wraps, and neither word fits after its
    # label, so each starts on the row below it.
    (60, (14, 1), (16, 1), 19, 0),
    # The longest entry: the rows run past row 24 and the screen scrolls.
    (255, (13, 1), (18, 1), 24, 3),
])
def test_long_words_push_the_rows_down(tmp_path, terminals, length, word_at,
                                       scrambled_at, save_row, scrolled):
    word = ("walrusbanjo" * 24)[:length]
    (scrambled,) = scrambles(word.upper())
    game = make_game(tmp_path)
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)
    t.send(word + "\r")
    t.wait_for(lambda t: t.row(save_row).rstrip() == SAVE_PROMPT.rstrip()
               and t.cursor() == (save_row, 25), what="save prompt")
    assert t.text(10 - scrolled, 1, 21) == PROMPT
    assert text_from(t, 10 - scrolled, 22, length) == word
    assert t.text(word_at[0] - 1 if word_at[1] == 1 else word_at[0], 1, 21) \
        == "     Original Word : "
    assert text_from(t, *word_at, length) == word.upper()
    assert t.text(scrambled_at[0] - 1 if scrambled_at[1] == 1 else
                  scrambled_at[0], 1, 21) == "     Scrambled Word: "
    assert text_from(t, *scrambled_at, length) == scrambled
    if scrolled:
        assert t.row(1).rstrip() == BOX[scrolled]
    t.send("n\r")
    wait_prompt(t)
    finish(t)
    assert snapshot(game) == before


def test_too_short_pause_ends_early_on_a_key_that_starts_the_next_entry(
        tmp_path, terminals):
    game = make_game(tmp_path)
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)

    # Left alone, the message stands for about three seconds.
    t.send("abc\r")
    t.wait_text(TOO_SHORT, row=13)
    shown = time.time()
    assert t.row(11).strip() == "" and t.row(12).strip() == ""
    assert t.cursor() == (13, len(TOO_SHORT) + 1)
    assert b"\x07" in t.raw
    t.wait_for(lambda t: TOO_SHORT not in t.row(13), timeout=6, what="pause end")
    assert time.time() - shown > 2.4
    wait_prompt(t)

    # A key ends it at once and is the first key of the next entry.
    t.send("abcd\r")
    t.wait_text(TOO_SHORT, row=13)
    shown = time.time()
    t.send("w")
    wait_prompt(t, "w")
    assert time.time() - shown < 2.0
    t.send("\x15")  # Ctrl-U clears the entry
    wait_prompt(t)
    finish(t)
    assert snapshot(game) == before


def test_refused_character_pauses_like_a_short_word(tmp_path, terminals):
    game = make_game(tmp_path)
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)
    t.send('say"cheese\r')
    t.wait_text("ERROR: Word Contains a Character That Cannot Be Stored!", row=13)
    assert t.row(12).strip() == ""
    t.send("x")
    wait_prompt(t, "x")
    t.send("\x15")
    wait_prompt(t)
    finish(t)
    assert snapshot(game) == before


def test_duplicate_waits_for_any_key_and_consumes_it(tmp_path, terminals):
    game = make_game(tmp_path)
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)
    t.send("orange\r")  # ORANGE is the first answer of the demo database
    t.wait_text(DUPLICATE, row=16)
    assert t.row(12).rstrip() == "     Original Word : ORANGE"
    t.settle(1.0)
    assert t.row(16).rstrip() == DUPLICATE  # still waiting
    t.send("q")
    wait_prompt(t)  # the key was taken by the wait, not by the prompt
    t.settle(0.2)
    assert t.row(10).rstrip() == PROMPT.rstrip()
    finish(t)
    assert snapshot(game) == before


def test_break_during_the_duplicate_wait_acts_at_the_next_prompt(tmp_path,
                                                                  terminals):
    game = make_game(tmp_path)
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)
    t.send("orange\r")
    t.wait_text(DUPLICATE, row=16)
    os.kill(t.child.pid, signal.SIGINT)  # Ctrl+Break
    t.settle(0.5)
    assert t.row(16).rstrip() == DUPLICATE and t.child.isalive()
    t.send("q")
    t.wait_text(PROMPT + "*Break*", row=10)
    t.wait_text("Hit any key to return to system")
    t.settle(0.3)
    t.send(" ")
    assert t.wait_exit() == 0
    assert snapshot(game) == before


def test_ctrl_c_at_the_duplicate_wait_is_just_a_key(tmp_path, terminals):
    game = make_game(tmp_path)
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)
    t.send("orange\r")
    t.wait_text(DUPLICATE, row=16)
    t.send("\x03")
    wait_prompt(t)
    assert "*Break*" not in t.dump()
    finish(t)


def test_full_table_saves_without_another_prompt(tmp_path, terminals):
    words = harness.word_list(999)
    game = make_game(tmp_path, {"JUMBLIX.DAT": harness.database_bytes(words)})
    t = terminals(game, ["GAME.CFG"])
    open_dialogue(t)
    assert box_count(t) == "999"
    t.send("walrus\r\r")
    # The dialogue saves and returns to the menu by itself.
    t.wait_text("Your Choice: ", row=9)
    screen = screen_after(t.raw, FULL.encode())
    assert screen_row(screen, 20) == FULL
    t.send("X\r")
    assert t.wait_exit() == 0
    (scrambled,) = scrambles("WALRUS")
    assert read(game, "JUMBLIX.DAT") == harness.database_bytes(words) + \
        harness.record_bytes(scrambled, "WALRUS", harness.points_of("WALRUS"))


def test_a_full_database_is_reported_at_once(tmp_path, terminals):
    words = harness.word_list(1000)
    game = make_game(tmp_path, {"JUMBLIX.DAT": harness.database_bytes(words)})
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG"])
    t.wait_text("Your Choice: ", row=9)
    t.send("A\r")
    t.wait_text("Your Choice: ", row=9)
    screen = screen_after(t.raw, FULL.encode())
    assert screen_row(screen, 20) == FULL
    assert screen_row(screen, 10) == "One Moment Please...."
    assert screen.buffer[5][61].data + screen.buffer[5][62].data + \
        screen.buffer[5][63].data == "  0"
    t.send("X\r")
    assert t.wait_exit() == 0
    assert snapshot(game) == before


# With redirected input and output: the files byte for byte.

def test_session_files_are_byte_exact(tmp_path):
    game = make_game(tmp_path)
    # WALRUS saved; ORANGE a duplicate; BANJO declined; " 0", ABC too short;
    # abcdefg saved as ABCDEFG; BANJO saved on the second try ("no" saves).
    keys = b"A\rwalrus\r\rorange\rxbanjo\rn\r 0\rabc\rabcdefg\ry\rbanjo\rno\r0\rX\r"
    status, out = run_redirected(game, ["GAME.CFG"], keys)
    assert status == 0, out
    walrus, _, _, abcdefg, banjo = scrambles(
        "WALRUS", "ORANGE", "BANJO", "ABCDEFG", "BANJO")
    added = [(walrus, "WALRUS"), (abcdefg, "ABCDEFG"), (banjo, "BANJO")]
    assert read(game, "JUMBLIX.DAT") == DEMO_DAT + b"".join(
        harness.record_bytes(s, w, harness.points_of(w)) for s, w in added)
    assert (b"\r\n     Original Word : WALRUS\r\n     Scrambled Word: " +
            walrus.encode() + b"\r\n\r\n\r\nShall I Save It? <Y/n>: ") in out
    assert b"\r\n\r\n" + DUPLICATE.encode() + b"\r\n" in out
    assert b"\r\n\r\n\x07" + TOO_SHORT.encode() in out
    assert b"One Moment Please....\r\n" in out


@pytest.mark.parametrize("line", [b"0", b"0ABC", b"007"])
def test_quitting_at_once_rewrites_the_same_bytes(tmp_path, line):
    game = make_game(tmp_path)
    before = snapshot(game)
    os.utime(os.path.join(game, "JUMBLIX.DAT"), (0, 0))
    status, out = run_redirected(game, ["GAME.CFG"], b"A\r" + line + b"\rX\r")
    assert status == 0, out
    assert snapshot(game) == before
    # Rewritten, not merely left alone.
    assert os.stat(os.path.join(game, "JUMBLIX.DAT")).st_mtime > 0


def test_awkward_words_are_stored_so_that_they_read_back(tmp_path):
    """A comma or a blank at an end is stored (quoted by the file layer) and
    a later rotation carries the word over unchanged."""
    game = make_game(tmp_path, {
        "GAME.CFG": harness.config_bytes(1, 0),
        "JUMBLIX.DAT": b""})
    status, out = run_redirected(game, ["GAME.CFG"],
                                 b"A\rfish,chips\r\r lead\r\r0\rC\rX\r")
    assert status == 0, out
    fish, lead = scrambles("FISH,CHIPS", " LEAD")
    que = read(game, "JUMBLIX.QUE")
    dat = read(game, "JUMBLIX.DAT")
    # Whatever form the file layer chose, the words come back through the
    # add-words dialogue: both are duplicates now.
    assert b"FISH,CHIPS" in que and fish.encode() in que
    assert b" LEAD" in dat and lead.encode() in dat
    status, out = run_redirected(game, ["GAME.CFG"],
                                 b"A\r lead\rx0\rX\r")
    assert status == 0, out
    assert DUPLICATE.encode() in out
    assert read(game, "JUMBLIX.DAT") == dat


@pytest.mark.parametrize("files,keys,pattern,status", [
    # No rotation yet: the untrapped report in section 50.
    ({"JUMBLIX.DAT": None}, b"A\r", untrapped(b"File not found", 50), 255),
    # An empty line after the last record: the reading half, section 55.
    ({"JUMBLIX.DAT": DEMO_DAT + b"\r\n"}, b"A\r",
     untrapped(b"Input past end of file", 55), 255),
])
def test_database_that_cannot_be_loaded(tmp_path, files, keys, pattern, status):
    game = make_game(tmp_path, files)
    before = snapshot(game)
    code, out = run_redirected(game, ["GAME.CFG"], keys)
    assert code == status, out
    assert pattern.search(out), out
    assert b"Hit any key" not in out
    assert snapshot(game) == before


def test_missing_database_after_a_rotation_in_the_same_run(tmp_path, terminals):
    """Once a rotation has armed the trap, the failure ends the run with the
    message alone on its line and status 255, no report, no prompt."""
    game = make_game(tmp_path)
    t = terminals(game, ["GAME.CFG"])
    t.wait_text("Your Choice: ", row=9)
    t.send("C\r")
    # The menu comes back once the last progress line has been shown.
    t.wait_for(lambda t: b"Delete the .USR File..............." in t.raw
               and "Your Choice: " in t.row(9) and t.cursor() == (9, 14),
               what="the menu after the rotation")
    os.remove(os.path.join(game, "JUMBLIX.DAT"))
    before = snapshot(game)
    t.send("A\r")
    assert t.wait_exit() == 255
    rows = [t.row(r).rstrip() for r in range(1, 26)]
    assert "File not found" in rows, t.dump()
    assert " in line " not in t.dump()
    assert "Hit any key" not in t.dump()
    assert snapshot(game) == before
