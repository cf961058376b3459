"""jumbmain in xterm, rxvt-unicode, st, sakura (VTE) and GNU screen inside
xterm, each at 80x25 on a virtual X display, typed at with real key events:
the words stored, the terminal's state after the run, and the pictures where
a picture is the only evidence."""

import os
import time

import pytest

import realterm
from realterm import harness

EMULATORS = ["xterm", "urxvt", "st", "sakura", "screen"]

# The words the editing script below types, in order.
EXPECTED_WORDS = ["XYAZCDE", "WELKJH", "NUM12", "XYGZIJ"]

# Keys sent to the probe before and after the run: what the terminal sends
# for them shows its cursor-key and keypad modes.
PROBE_KEYS = ("Up", "Delete", "Insert", "Home", "Return")

pytestmark = pytest.mark.skipif(
    bool(realterm.missing_tools()),
    reason="missing %s" % " ".join(realterm.missing_tools()))


@pytest.fixture(scope="module")
def display(tmp_path_factory):
    home = str(tmp_path_factory.mktemp("home"))
    d = realterm.Display(home)
    yield d
    d.close()


def save_word(display):
    time.sleep(0.3)
    display.keys("y", "Return")
    time.sleep(0.3)


def probe(session, stage):
    """The probe's picture (a few shots, for a blinking cursor) and the
    bytes of PROBE_KEYS."""
    session.wait_file(stage + ".ready")
    time.sleep(0.3)
    shots = session.steady_shots()
    session.display.keys(*PROBE_KEYS)
    session.wait_file(stage + ".keys")
    return shots


def run_session(display, kind, workdir):
    """Runs the whole script in one emulator; returns the Session with what
    was seen on it."""
    xterm_like = kind == "xterm"
    # In xterm the user's own shape is set first (a steady underline), and
    # the probe asks for the shape before and after.
    session = realterm.Session(display, kind, workdir,
                               user_shape=4 if xterm_like else None,
                               ask_shape=xterm_like)
    try:
        session.wait_file("before.ready", 30)
        session.point()
        display.set_numlock(False)
        session.before_shots = probe(session, "before")
        realterm.wait_for(lambda: realterm.jumbmain_running(session.game),
                          "jumbmain in " + kind)
        time.sleep(1.0)
        display.keys("a", "Return")
        time.sleep(1.0)
        # The empty entry, then one blank typed: the cursor moves one cell.
        # A few shots of each, for a blinking cursor.
        session.cursor_at_start = session.steady_shots(3, 0.25)
        display.keys("space")
        time.sleep(0.4)
        session.cursor_moved = session.steady_shots(3, 0.25)
        session.window = realterm.window_size(display)
        display.keys("BackSpace")
        # Home, Ins, XY, Right, Z on ABCDE.
        display.type("ABCDE")
        display.keys("Home", "Insert", "X", "Y", "Right", "Z", "Return")
        save_word(display)
        # Del at the start, Ctrl-End after two Rights, then typed on.
        display.type("QWERTYUIOP")
        display.keys("Home", "Delete", "Right", "Right", "ctrl+End")
        display.type("LKJH")
        display.keys("Return")
        save_word(display)
        # The keypad with NumLock on: digits and Enter.
        display.type("NUM")
        display.set_numlock(True)
        display.keys("KP_End", "KP_Down", "KP_Enter")
        display.set_numlock(False)
        save_word(display)
        # The keypad with NumLock off: its editing keys.
        display.type("FGHIJ")
        display.keys("KP_Home", "KP_Delete", "KP_Insert", "X", "Y", "KP_Right", "Z",
                     "Return")
        save_word(display)
        display.keys("0", "Return")
        time.sleep(0.8)
        display.keys("x", "Return")
        session.after_shots = probe(session, "after")
        session.wait_file("finished")
    finally:
        session.close()
    return session


@pytest.fixture(scope="module", params=EMULATORS)
def session(request, display, tmp_path_factory):
    return run_session(display, request.param,
                       str(tmp_path_factory.mktemp(request.param)))


def test_the_editing_script_stores_the_same_words(session):
    assert session.read("status").strip() == b"0"
    answers = harness.answers_of(session.read("JUMBLIX.DAT"))
    assert answers[-len(EXPECTED_WORDS):] == EXPECTED_WORDS, answers[-6:]


def test_the_terminal_is_as_before_the_run(session):
    # Settings, cursor-key and keypad modes: the keys send what they sent
    # before the run.
    assert session.read("stty.after") == session.read("stty.before")
    before = session.read("before.keys")
    after = session.read("after.keys")
    assert after == before
    assert after.startswith(b"\x1b[A"), after
    if session.ask:
        # xterm reports the user's steady underline again.
        assert session.read("before.shape").startswith(b"\x1bP1$r4 q")
        assert session.read("after.shape") == session.read("before.shape")


def test_the_probe_picture_is_as_before_the_run(session):
    # The same picture with the cursor after "PROBE": its shape, colour and
    # blinking are back. A blinking cursor may be caught in either phase.
    assert any(a[2] == b[2] for a in session.after_shots for b in session.before_shots), \
        "the picture after the run differs: %r" % (
            realterm.differing_box(session.after_shots[0], session.before_shots[0]),)


def test_the_edit_cursor_is_visible(session):
    # One blank typed moves the cursor one cell to the right: the pictures
    # differ, and only on row 10 around columns 22 and 23.
    boxes = [realterm.differing_box(a, b)
             for a in session.cursor_at_start for b in session.cursor_moved]
    assert any(boxes), "the cursor cannot be seen"
    # (Cells are measured from the window, which may also hold a border
    # and a scroll bar.)
    width, height = session.window
    cell_width, cell_height = width / 80.0, height / 25.0
    for box in filter(None, boxes):
        x0, y0, x1, y1 = box
        assert 9 * cell_height - 4 <= y0 and y1 <= 10 * cell_height + 4, (box, session.window)
        assert x0 >= 20 * cell_width and x1 - x0 <= 2.5 * cell_width, (box, session.window)
