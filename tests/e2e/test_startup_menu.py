"""Start-up, the main menu and every way a run ends, on the real binary."""

import os
import re
import signal
import subprocess

import pytest

from harness import JUMBMAIN, MENU_ROWS, make_game, run_redirected, shows, snapshot

PROMPT = "Hit any key to return to system"
NAME_MISSING = "CONFIGURATION FILE NAME MISSING....."
REPORT = re.compile(
    rb"\r\n(?P<message>[^\r\n]*) in line (?P<section>\d+) of module JUMBMAIN"
    rb" at address (?P<area>[0-9A-F]{4}):(?P<offset>[0-9A-F]{4})\r\n")


def config(set_size=b"3", check_count=b"1"):
    lines = [b"JUMBLIX", b"2", b"3", b"4", b"5", b"6", b"7", b"8", b"9",
             b"10", set_size, b"12", check_count]
    return b"".join(line + b"\r\n" for line in lines)


def database(*answers):
    return b"".join(b"X" + a + b"," + a + b", 10 \r\n" for a in answers)


@pytest.fixture
def game(tmp_path):
    return make_game(tmp_path, {
        "GAME.CFG": config(),
        "JUMBLIX.DAT": database(b"APPLE", b"BERRY", b"CHERRY", b"DATES"),
    }, demo=False)




def wait_menu(t):
    t.wait_text("Your Choice: ", row=9)
    t.wait_for(lambda t: t.cursor() == (9, 14), what="cursor at 9,14")
    t.settle(0.2)


def cell(t, r, c):
    """(character, foreground, background) in PC colours."""
    return t.cell(r, c)[:3]


def assert_menu(t):
    for r in range(1, 26):
        text, fg, bg = MENU_ROWS.get(r, ("", None, 0))
        for c in range(1, 81):
            ch, cell_fg, cell_bg = cell(t, r, c)
            where = "row %d column %d\n%s" % (r, c, t.dump())
            if c <= len(text):
                assert shows((ch, cell_fg, cell_bg)) == shows((text[c - 1], fg, bg)), where
            else:
                assert ch == " ", where
                assert cell_bg == 0, where
    assert t.cursor() == (9, 14)
    assert not t.cursor_hidden()


def test_menu_screen_cell_by_cell(game, terminals):
    t = terminals(game, ["GAME.CFG"])
    wait_menu(t)
    assert_menu(t)
    # On the first draw the blanks beside the title bars are still those of
    # the start-up clear: light grey on black, not the bars' bright white.
    for r in (1, 2):
        for c in (27, 80):
            assert shows(cell(t, r, c)) == shows((" ", 7, 0)), "row %d column %d" % (r, c)
    t.send("x\r")
    assert t.wait_exit() == 0


@pytest.mark.parametrize("choice", ["X", "x"])
def test_exit_leaves_the_menu_and_the_files(game, terminals, choice):
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG"])
    wait_menu(t)
    t.send(choice + "\r")
    assert t.wait_exit() == 0
    # The menu stays on view; only the answer and its line end were added.
    for r, (text, fg, bg) in MENU_ROWS.items():
        expected = text + choice if r == 9 else text
        assert t.text(r, 1, len(expected)) == expected
    assert PROMPT not in t.dump()
    assert snapshot(game) == before


@pytest.mark.parametrize("choice", ["Q", "", " X", "X ", "ADD", "xx"])
def test_unrecognised_choice_redraws_the_menu(game, terminals, choice):
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG"])
    wait_menu(t)
    t.send(choice + "\r")
    t.settle(0.3)
    wait_menu(t)
    assert_menu(t)
    t.send("X\r")
    assert t.wait_exit() == 0
    assert snapshot(game) == before


def test_lower_case_a_opens_the_add_words_dialogue(game, terminals):
    t = terminals(game, ["GAME.CFG"])
    wait_menu(t)
    t.send("a\r")
    t.wait_text("Enter Word (0=Quit): ", row=10)
    # The dialogue draws in white on black.
    assert cell(t, 10, 1)[1:] == (15, 0)
    t.send("0\r")
    wait_menu(t)
    assert_menu(t)
    t.send("x\r")
    assert t.wait_exit() == 0


def test_lower_case_c_rotates_and_returns_to_the_menu(game, terminals):
    t = terminals(game, ["GAME.CFG"])
    wait_menu(t)
    t.send("c\r")
    wait_menu(t)
    assert_menu(t)
    t.send("x\r")
    assert t.wait_exit() == 0
    assert snapshot(game)["JUMBLIX.QUE"] == database(b"APPLE", b"BERRY", b"CHERRY")
    assert snapshot(game)["JUMBLIX.DAT"] == database(b"DATES")


def test_missing_configuration_redirected(game):
    status, out = run_redirected(game, ["NOSUCH.CFG"])
    assert status == 255
    m = REPORT.fullmatch(out)
    assert m, out
    assert m.group("message") == b"File not found"
    assert m.group("section") == b"0"
    # The failing operation has the same number in every run.
    again = REPORT.fullmatch(run_redirected(game, ["OTHER.CFG"])[1])
    assert again and again.group("offset") == m.group("offset")


def test_missing_configuration_in_a_terminal_waits_for_a_key(game, terminals):
    t = terminals(game, ["NOSUCH.CFG"])
    t.wait_text(PROMPT)
    text = t.dump()
    assert re.search(r"File not found in line 0 of module JUMBMAIN at address "
                     r"[0-9A-F]{4}:[0-9A-F]{4}", text), text
    t.settle(0.5)
    assert t.child.isalive()
    t.send("k")
    assert t.wait_exit() == 255


@pytest.mark.parametrize("args", [[], ["/E"], ["/e"], ["GAME"], ["GAME", "/E"]])
def test_no_full_stop_is_a_missing_name(game, args):
    status, out = run_redirected(game, args)
    assert (status, out) == (0, NAME_MISSING.encode() + b"\r\n")


def test_no_full_stop_on_the_terminal(game, terminals):
    t = terminals(game, [])
    assert t.wait_exit() == 0
    assert t.row(1).rstrip() == NAME_MISSING
    assert PROMPT not in t.dump()


def test_empty_name_before_the_switch_is_failure_52(game):
    status, out = run_redirected(game, ["/E", "X.CFG"])
    assert status == 255
    m = REPORT.fullmatch(out)
    assert m, out
    assert (m.group("message"), m.group("section")) == (b"Bad file name or number", b"0")


def test_switch_after_the_name_starts_event_mode(game):
    # No score file: the event check's message, a normal end, nothing changed.
    before = snapshot(game)
    for args in (["game.cfg/e"], ["GAME.CFG", "/E"], ["GAME.CFG", "/EXTRA"]):
        status, out = run_redirected(game, args)
        assert (status, out) == (0, b".SCO File NOT Found..............\r\n"), args
    assert snapshot(game) == before


def test_set_size_overflow_is_reported(tmp_path):
    game = make_game(tmp_path, {"GAME.CFG": config(set_size=b"40000")}, demo=False)
    status, out = run_redirected(game, ["GAME.CFG"])
    assert status == 255
    m = REPORT.fullmatch(out)
    assert m and (m.group("message"), m.group("section")) == (b"Overflow", b"0"), out


def test_break_from_the_menu(game, terminals):
    before = snapshot(game)
    t = terminals(game, ["GAME.CFG"])
    wait_menu(t)
    t.send("A")
    t.wait_text("Your Choice: A", row=9)
    t.send("\x03")
    t.wait_text(PROMPT, row=10)
    assert t.row(9).rstrip() == "Your Choice: A*Break*"
    t.settle(0.5)
    assert t.child.isalive()
    t.send("k")
    assert t.wait_exit() == 0
    assert snapshot(game) == before


def test_interrupt_signal_while_waiting_is_a_break(game, terminals):
    t = terminals(game, ["GAME.CFG"])
    wait_menu(t)
    os.kill(t.child.pid, signal.SIGINT)
    t.wait_text(PROMPT, row=10)
    assert t.row(9).rstrip() == "Your Choice: *Break*"
    t.settle(0.5)  # keys typed during the prompt's pause are discarded
    assert t.child.isalive()
    t.send(" ")
    assert t.wait_exit() == 0


def test_break_with_redirected_output_has_no_prompt(game):
    status, out = run_redirected(game, ["GAME.CFG"], stdin=b"A\x03")
    assert status == 0
    # The menu's texts reach the redirected output; the echo does not.
    assert out == (b" WORD JUMBLIX MAINTENANCE \r\n     v2.6   02/15/93      \r\n"
                   b"(A)dd Words to Database\r\n(C)hange Current Set of Words\r\n"
                   b"e(X)it\r\nYour Choice: *Break*"), out


# Each kind of end, with what to type once the program runs.
ENDS = {
    "exit": (["GAME.CFG"], "Your Choice: ", "X\r", 0),
    "break": (["GAME.CFG"], "Your Choice: ", "\x03", 0),
    "report": (["NOSUCH.CFG"], PROMPT, None, 255),
    "event": (["GAME.CFG", "/E"], None, None, 0),
}


@pytest.mark.parametrize("kind", sorted(ENDS))
def test_terminal_settings_are_restored(game, terminals, kind):
    args, wait, keys, status = ENDS[kind]
    script = ('stty -a > before.txt; "$0" "$@"; echo "status=$?" > status.txt; '
              'stty -a > after.txt; echo done-$?')
    t = terminals(game, ["-c", script, JUMBMAIN] + args, command="/bin/sh")
    if wait:
        t.wait_text(wait)
        t.settle(0.3)
    if keys:
        t.send(keys)
    if kind in ("break", "report"):
        t.wait_text(PROMPT)
        t.settle(0.5)
        t.send("k")
    t.wait_exit()
    with open(os.path.join(game, "status.txt")) as f:
        assert f.read().strip() == "status=%d" % status
    with open(os.path.join(game, "before.txt")) as f:
        before = f.read()
    with open(os.path.join(game, "after.txt")) as f:
        after = f.read()
    assert before == after


def test_trap_stays_armed_after_a_rotation_from_the_menu(game, terminals):
    t = terminals(game, ["GAME.CFG"])
    wait_menu(t)
    t.send("C\r")
    wait_menu(t)
    os.remove(os.path.join(game, "JUMBLIX.DAT"))
    t.send("A\r")
    # Armed: the handler ends the run with the message alone, no report
    # line and no prompt.
    assert t.wait_exit() == 255
    text = t.dump()
    assert re.search(r"^ *\d+\|File not found +\|$", text, re.M), text
    assert " in line " not in text and PROMPT not in text


def run_with_closed(game, args, closed):
    """Runs jumbmain with the descriptors in `closed` (a shell redirection
    such as '<&-') closed. Returns (exit status, output bytes)."""
    proc = subprocess.run(["/bin/sh", "-c", 'exec "$0" "$@" ' + closed, JUMBMAIN]
                          + list(args), cwd=game,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=10)
    return proc.returncode, proc.stdout


def test_closed_standard_input_is_an_input_at_its_end(game):
    # Nothing can be typed: the menu's line input finds the end of the input
    # at once instead of waiting for ever.
    status, out = run_with_closed(game, ["GAME.CFG"], "<&-")
    assert status == 255
    assert out.startswith(b" WORD JUMBLIX MAINTENANCE \r\n"), out
    m = REPORT.search(out)
    assert m and out.endswith(b"Your Choice: " + m.group(0)), out
    assert (m.group("message"), m.group("section")) == (b"Input past end of file", b"125")


def test_output_nobody_reads_does_not_cut_a_rotation_short(game):
    # The reader of the output is gone before the run starts: every write
    # fails, yet the unattended rotation is done whole and ends normally.
    with open(os.path.join(game, "JUMBLIX.SCO"), "wb") as f:
        f.write(b"ANNA,1,2,3\r\n")
    with open(os.path.join(game, "JUMBLIX.USR"), "wb") as f:
        f.write(b"ANNA\r\n")
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        proc = subprocess.run([JUMBMAIN, "GAME.CFG", "/E"], cwd=game,
                              stdin=subprocess.DEVNULL, stdout=write_end,
                              stderr=subprocess.PIPE, timeout=10)
    finally:
        os.close(write_end)
    assert proc.returncode == 0
    files = snapshot(game)
    assert sorted(files) == ["GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE"]
    assert files["JUMBLIX.QUE"] == database(b"APPLE", b"BERRY", b"CHERRY")
    assert files["JUMBLIX.DAT"] == database(b"DATES")


def test_terminal_is_restored_when_the_output_reader_goes(game, terminals):
    # Keys come from the terminal, the output goes to a reader that stops
    # after a few bytes; the line end after X then finds no reader. The shell
    # is started with the default action for a broken pipe, as from a login
    # shell (the test runner itself ignores it).
    script = ('stty -a > before.txt; "$0" "$@" | head -c 5 > /dev/null; '
              'stty -a > after.txt')
    start = ("import os, signal, sys; signal.signal(signal.SIGPIPE, signal.SIG_DFL); "
             "os.execv('/bin/sh', ['/bin/sh'] + sys.argv[1:])")
    t = terminals(game, ["-c", start, "-c", script, JUMBMAIN, "GAME.CFG"],
                  command="/usr/bin/python3")
    t.wait_for(lambda t: os.path.exists(os.path.join(game, "before.txt")),
               what="the run to start")
    t.settle(0.5)
    t.send("x\r")
    t.wait_exit()
    with open(os.path.join(game, "before.txt")) as f:
        before = f.read()
    with open(os.path.join(game, "after.txt")) as f:
        assert f.read() == before
