"""Keypad-transmit mode (st only) and the cursor shape: set for the run,
given back at every end of it (normal end, break, SIGTERM, SIGHUP, and the
too-small notice), and the start-up question answered without delaying the
menu."""

import os
import signal
import time

import pytest

from harness import Terminal, make_game

KEYPAD_ON = b"\x1b[?1h\x1b="
KEYPAD_OFF = b"\x1b[?1l\x1b>"


@pytest.mark.parametrize("end", ["normal", "break", "sigterm", "sighup", "too small"])
def test_keypad_and_shape_are_given_back_at_every_end(tmp_path, end):
    # st is the terminal that is put in keypad-transmit mode; its reported
    # level (pyte's 6) is below the shape question's, so its own steady
    # block is what the end gives back.
    game = make_game(tmp_path)
    rows = 20 if end == "too small" else 25
    term = Terminal(game, ["GAME.CFG"], rows=rows, env={"TERM": "st-256color"})
    try:
        if end == "too small":
            term.wait_text("80 columns by 24 rows")
        else:
            term.wait_text("Your Choice: ", row=9)
        term.settle(0.2)
        assert term.raw.count(KEYPAD_ON) == 1
        assert KEYPAD_OFF not in term.raw
        if end in ("normal", "too small"):
            term.send("X\r")
        elif end == "break":
            term.send("\x03")
            term.wait_text("Hit any key to return to system")
            time.sleep(0.5)  # keys typed before the prompt settles are dropped
            term.send("k")
        else:
            os.kill(term.child.pid, signal.SIGTERM if end == "sigterm" else signal.SIGHUP)
        term.wait_exit()
    finally:
        term.close()
    raw = bytes(term.raw)
    assert raw.rfind(KEYPAD_OFF) > raw.rfind(KEYPAD_ON), raw[-80:]
    # The last shape sent is the user's own (st's steady block).
    shapes = [raw[i:i + 5] for i in range(len(raw)) if raw.startswith(b"\x1b[", i)
              and raw[i + 3:i + 5] == b" q"]
    if shapes:
        assert shapes[-1] == b"\x1b[2 q", shapes


@pytest.mark.parametrize("term_name", ["xterm", "mlterm", "Eterm", "rxvt-unicode"])
def test_other_terminals_keep_the_keypad_in_normal_mode(tmp_path, term_name):
    game = make_game(tmp_path)
    term = Terminal(game, ["GAME.CFG"], env={"TERM": term_name})
    try:
        term.wait_text("Your Choice: ", row=9)
        term.send("X\r")
        term.wait_exit()
    finally:
        term.close()
    assert KEYPAD_ON not in term.raw and b"\x1b=" not in term.raw
    assert KEYPAD_OFF not in term.raw and b"\x1b>" not in term.raw


def test_the_start_question_does_not_delay_the_menu(tmp_path):
    # The emulator answers the device attributes request at once, as every
    # terminal does; the menu is then up well before any timer could run out.
    game = make_game(tmp_path)
    started = time.time()
    term = Terminal(game, ["GAME.CFG"])
    try:
        term.wait_text("Your Choice: ", row=9)
        assert b"\x1b[c" in term.raw
        term.send("X\r")
        term.wait_exit()
    finally:
        term.close()
    assert time.time() - started < 5


def test_line_ends_reach_the_terminal_as_written(tmp_path):
    # Output post-processing is off for the run: no LF the program writes
    # becomes CR LF on the way, so no CR CR LF reaches the terminal. The
    # terminal's settings come back at the end.
    game = make_game(tmp_path)
    term = Terminal(game, ["GAME.CFG"])
    try:
        term.wait_text("Your Choice: ", row=9)
        term.settle(0.2)
        assert b"\r\n" in term.raw
        assert b"\r\r\n" not in term.raw
        term.send("A\r")
        term.wait_text("DATABASE")
        term.settle(0.2)
        assert b"\r\r\n" not in term.raw
        term.send("0\r")
        term.wait_text("Your Choice: ", row=9)
        term.send("X\r")
        term.wait_exit()
    finally:
        term.close()
