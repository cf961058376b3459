"""jumbmain in real terminal emulators (xterm, also started in an ISO-8859-1
and in the C locale; rxvt-unicode; st; sakura (VTE); GNU screen and tmux, each
inside xterm; kitty, also with a steady beam cursor in its settings;
alacritty; konsole; mlterm; qterminal; xfce4-terminal; Eterm, in the C and in
a UTF-8 locale; PuTTY's pterm; GNOME Terminal; LXTerminal; Tilix; Terminator;
cool-retro-term), each at 80x25 on a virtual X display of its own, typed at
with real key events: the words stored, the terminal's state after the run,
and the pictures where a picture is the only evidence. The sessions run side
by side; an emulator that is not installed is skipped on its own.

JUMB_REALTERM_EMULATORS names the emulators to run (comma-separated, as in
realterm.KINDS), all of them when unset; JUMB_REALTERM_JOBS how many run at
once; JUMB_REALTERM_SHOTS names a folder that receives a picture of the first
add-words screen of each."""

import concurrent.futures
import os
import time

import pytest

import realterm
from realterm import harness
from ops_helpers import DEMO_WORDS
from test_add_words import BOX, PROMPT

EMULATORS = [kind for kind in os.environ.get("JUMB_REALTERM_EMULATORS", "").split(",") if kind] \
    or list(realterm.KINDS)

# The editing script: per word the keys typed (a text is typed as it
# stands, a tuple is a list of key names, True and False switch NumLock on
# and off, a number is a pause in seconds), then Enter unless the keypad's
# Enter was among them; and the word it must store.
NUMLOCK_ON, NUMLOCK_OFF = True, False
SCRIPT = [
    # Home, Ins, Right.
    (["ABCDE", ("Home", "Insert"), "XY", ("Right",), "Z"], "XYAZCDE"),
    # Del at the start, Ctrl-End after two Rights, then typed on.
    (["QWERTYUIOP", ("Home", "Delete", "Right", "Right", "ctrl+End"), "LKJH"], "WELKJH"),
    # The keypad with NumLock on: digits, and its Enter ends the entry.
    (["NUM", NUMLOCK_ON, ("KP_End", "KP_Down", "KP_Enter"), NUMLOCK_OFF], "NUM12"),
    # The keypad with NumLock off again (Eterm sends these keys in their
    # application-mode form once NumLock has been pressed): Home, Del, Ins,
    # Right.
    (["FGHIJ", ("KP_Home", "KP_Delete", "KP_Insert"), "XY", ("KP_Right",), "Z"],
     "XYGZIJ"),
    # Backspace, End, Left.
    (["ABCDEF", ("BackSpace", "Home", "End", "Left", "Left"), "Q"], "ABCQE"),
    # The keypad with NumLock off: End, Left.
    (["KLMNO", ("Home", "KP_End", "KP_Left", "KP_Left"), "P"], "KLMPO"),
    # Ctrl-Left twice: to the start of the middle word.
    (["AAAA-BBBB-CCCC", ("ctrl+Left", "ctrl+Left"), "X"], "AAAA-XBBB-CCCC"),
    # Ctrl-Right from the start: to the start of the second word.
    (["DDDD-EEEE-FFFF", ("Home", "ctrl+Right"), "Y"], "DDDD-YEEE-FFFF"),
    # Esc clears the entry (a pause after it: an Esc alone is told from
    # the start of a key's sequence by the time to the next byte, and a
    # multiplexer holds it for its own escape time first, tmux's 500 ms).
    (["JUNK", ("Escape",), 1.0, "ESCAPED"], "ESCAPED"),
    # Alt+letter is no character.
    (["ALT", ("alt+q",), "KEY"], "ALTKEY"),
    # Function keys do nothing (F11 is left out: several emulators keep it
    # for full screen).
    (["FUNC", ("F1", "F10", "F12"), "KEYS"], "FUNCKEYS"),
    # Ins twice: back to overwrite.
    (["INSERT", ("Home", "Insert"), "AB", ("Insert",), "C"], "ABCNSERT"),
    # An accented capital: code page 437's 0x90.
    ([("Eacute",), "TUDE"], "\x90TUDE"),
    # The keypad with NumLock on: 7, 4, 0.
    (["DIGIT", NUMLOCK_ON, ("KP_Home", "KP_Left", "KP_Insert"), NUMLOCK_OFF], "DIGIT740"),
]
EXPECTED_WORDS = [word for _, word in SCRIPT]

# What some emulators do of their own with the script's keys (the README
# tells users): keys they get in place of the script's, and the words they
# store in place of the expected ones.
LIMITS = {
    # alacritty's keypad Enter sends a line feed, Ctrl-Enter, which the
    # line editor ignores: Enter follows it.
    "alacritty": ({"KP_Enter": ("KP_Enter", "Return")}, {}),
    # mlterm's keypad Del with NumLock off sends nothing.
    "mlterm": ({}, {"XYGZIJ": "XYFZHIJ"}),
    # PuTTY's Ctrl-End sends nothing: the rest of the word stays.
    "pterm": ({}, {"WELKJH": "WELKJHIOP"}),
    # Alt+q in tmux inside a stock xterm: xterm sends it as a meta character
    # (q with the eighth bit, ñ), a letter typed: code page 437's 0xA4.
    "tmux": ({}, {"ALTKEY": "ALT\xa4KEY"}),
}


def limits(kind):
    return LIMITS.get(kind, ({}, {}))


# Keys sent to the probe before and after the run: what the terminal sends
# for them shows its cursor-key and keypad modes.
PROBE_KEYS = ("Up", "Delete", "Insert", "Home", "Return")

pytestmark = pytest.mark.skipif(
    bool(realterm.missing_tools()),
    reason="missing %s" % " ".join(realterm.missing_tools()))


def save_word(display):
    # Keys typed ahead wait in the terminal's input: the pauses only keep
    # the script near a person's pace.
    time.sleep(0.15)
    display.keys("y", "Return")
    time.sleep(0.15)


def type_word(display, kind, steps):
    replaced = limits(kind)[0]
    for step in steps:
        if isinstance(step, bool):
            display.set_numlock(step)
        elif isinstance(step, tuple):
            display.keys(*[key for name in step for key in replaced.get(name, (name,))])
        elif isinstance(step, float):
            time.sleep(step)
        else:
            display.type(step)
    if not any(isinstance(step, tuple) and "KP_Enter" in step for step in steps):
        display.keys("Return")


def probe(session, stage):
    """The probe's picture and the bytes of PROBE_KEYS. The shots come less
    than half a blink apart (each takes about 0.1 s) and span more than a
    whole one: a blinking cursor shows in both of its phases."""
    session.wait_file(stage + ".ready")
    time.sleep(0.3)
    shots = session.steady_shots(5, 0.25)
    session.display.keys(*PROBE_KEYS)
    session.wait_file(stage + ".keys")
    return shots


def run_session(kind, workdir):
    """Runs the whole script in one emulator, on a display of its own;
    returns the Session with what was seen on it."""
    home = os.path.join(workdir, "home")
    os.makedirs(home)
    game = os.path.join(workdir, "game")
    os.makedirs(game)
    display = realterm.Display(home)
    try:
        return run_script(display, kind, game)
    finally:
        display.close()


def run_script(display, kind, workdir):
    xterm_like = kind in realterm.XTERMS
    # In xterm the user's own shape is set first (a steady underline), and
    # the probe asks for the shape before and after.
    session = realterm.Session(display, kind, workdir,
                               user_shape=4 if xterm_like else None,
                               ask_shape=xterm_like)
    try:
        session.fit()
        try:
            session.wait_file("before.ready", 30)
        except AssertionError:
            # The script waits for an 80x25 terminal before it starts.
            if os.path.exists(session.path("tty.name")):
                raise AssertionError("%s: the terminal is %s, not 80x25" % (
                    kind, "x".join(map(str, reversed(session.size())))))
            raise
        session.point()
        display.set_numlock(False)
        session.before_shots = probe(session, "before")
        realterm.wait_for(lambda: realterm.jumbmain_running(session.game),
                          "jumbmain in " + kind)
        time.sleep(1.0)
        display.keys("a", "Return")
        time.sleep(1.0)
        shots = os.environ.get("JUMB_REALTERM_SHOTS")
        if shots:
            display.save_png(os.path.join(shots, kind + ".png"))
        session.printed = session.printed_screen() if xterm_like else None
        # The empty entry, then one blank typed: the cursor moves one cell.
        # A few shots of each, for a blinking cursor.
        session.cursor_at_start = session.steady_shots(3, 0.25)
        display.keys("space")
        time.sleep(0.4)
        session.cursor_moved = session.steady_shots(3, 0.25)
        session.window = realterm.window_size(display)
        display.keys("BackSpace")
        for steps, _ in SCRIPT:
            type_word(display, kind, steps)
            save_word(display)
        display.keys("0", "Return")
        time.sleep(0.8)
        display.keys("x", "Return")
        session.after_shots = probe(session, "after")
        session.wait_file("finished")
        session.seconds = time.time() - session.started
    finally:
        session.close()
    return session


# How many sessions run at once. Most of a session's time is spent waiting
# (for the emulator to start, between keys), so several share a core.
JOBS = int(os.environ.get("JUMB_REALTERM_JOBS", "0")) or 4 * len(os.sched_getaffinity(0))


@pytest.fixture(scope="module")
def sessions(tmp_path_factory):
    """Every installed emulator's session, run side by side the first time
    one is asked for: kind -> Session, or the exception its run raised."""
    installed = [kind for kind in EMULATORS if not realterm.missing_tools(kind)]
    workdirs = {kind: str(tmp_path_factory.mktemp(kind)) for kind in installed}
    with concurrent.futures.ThreadPoolExecutor(max(1, min(JOBS, len(installed)))) as pool:
        futures = {kind: pool.submit(run_session, kind, workdirs[kind]) for kind in installed}
    results = {}
    for kind, future in futures.items():
        error = future.exception()
        results[kind] = error if error is not None else future.result()
    return results


@pytest.fixture(scope="module", params=EMULATORS)
def session(request, sessions):
    missing = realterm.missing_tools(request.param)
    if missing:
        pytest.skip("missing " + " ".join(missing))
    result = sessions[request.param]
    if isinstance(result, BaseException):
        raise result
    return result


def test_the_editing_script_stores_the_same_words(session):
    assert session.read("status").strip() == b"0"
    with open(os.path.join(harness.DEMO_DIR, "JUMBLIX.DAT"), "rb") as f:
        demo = harness.answers_of(f.read())
    answers = harness.answers_of(session.read("JUMBLIX.DAT"))
    assert answers[:len(demo)] == demo
    added = answers[len(demo):]
    instead = limits(session.kind)[1]
    expected = [instead.get(word, word) for word in EXPECTED_WORDS]
    assert added == expected, \
        "%s: %d of %d words right in %.0f s; missing %r, stored instead %r" % (
            session.kind, sum(word in added for word in expected), len(expected),
            session.seconds, [word for word in expected if word not in added],
            [word for word in added if word not in expected])


def test_eterm_shows_the_same_in_a_utf8_locale(sessions):
    # Eterm shows bytes, whatever the locale: the add-words screen is the
    # same picture in C.UTF-8 as in the C locale, where it is readable.
    runs = [sessions.get(kind) for kind in ("eterm", "eterm-utf8")]
    if any(run is None or isinstance(run, BaseException) for run in runs):
        pytest.skip("needs both Eterm sessions")
    c_locale, utf8 = runs
    assert any(a[2] == b[2] for a in c_locale.cursor_at_start for b in utf8.cursor_at_start), \
        "the screen differs in a UTF-8 locale: %r" % (
            realterm.differing_box(c_locale.cursor_at_start[0], utf8.cursor_at_start[0]),)


# What an 8-bit terminal shows for the double lines: the line-drawing set's
# single ones.
SINGLE_LINES = str.maketrans("═║╔╗╚╝", "─│┌┐└┘")


def test_xterm_shows_the_database_box(session):
    # The first add-words screen as xterm holds it, in UTF-8 and in 8-bit
    # mode: the box with the demo's count, and the prompt.
    if session.printed is None:
        pytest.skip("only xterm prints its screen")
    expected = list(BOX)
    expected[5] = expected[5][:61] + "%3d" % len(DEMO_WORDS) + expected[5][64:]
    expected += ["", PROMPT.rstrip()]
    if session.kind != "xterm":
        expected = [row.translate(SINGLE_LINES) for row in expected]
    assert [row.rstrip() for row in session.printed[:10]] == expected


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


# The emulators whose picture is never still (cool-retro-term's noise and
# flicker): the pictures are not compared.
MOVING_PICTURE = ("cool-retro-term",)


def test_the_probe_picture_is_as_before_the_run(session):
    # The same picture with the cursor after "PROBE": its shape, colour and
    # blinking are back. A blinking cursor may be caught in either phase.
    if session.kind in MOVING_PICTURE:
        pytest.skip("the picture of %s is never still" % session.kind)
    before, after = session.before_shots, session.after_shots
    assert any(a[2] == b[2] for a in after for b in before), \
        "%s: the picture after the run differs: %r" % (session.kind, realterm.differing_box(
            after[0], before[0]))
    # A steady cursor (the same picture in every shot before the run) stays
    # steady: no shot after the run differs.
    if all(shot[2] == before[0][2] for shot in before):
        moved = [realterm.differing_box(shot, before[0]) for shot in after]
        assert not any(moved), "%s: the steady cursor changes after the run: %r" % (
            session.kind, moved)


def test_the_edit_cursor_is_visible(session):
    # One blank typed moves the cursor one cell to the right: the pictures
    # differ, and only on row 10 around columns 22 and 23.
    if session.kind in MOVING_PICTURE:
        pytest.skip("the picture of %s is never still" % session.kind)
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
