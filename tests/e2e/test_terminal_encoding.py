"""The terminal's encoding and its answers: an 8-bit terminal (each byte one
character) in an ISO-8859-1 and in the C locale gets the screens in the
line-drawing set and its charset, and its typed characters are read in
that charset; a UTF-8 terminal in the C locale works as in a UTF-8 locale;
a terminal that reports its cursor shape gets the shapes whatever its name;
one that answers nothing does not hold the first screen."""

import statistics
import subprocess
import time

import pexpect
import pytest

import harness
from harness import make_game, read
from ops_helpers import DEMO_WORDS
from test_add_words import BOX, PROMPT, SAVE_PROMPT, finish, open_dialogue, wait_prompt

# What the VT100 line-drawing set shows (as pyte maps it).
LINE_CHARACTERS = set("─│┌┐└┘├┤┬┴┼")


@pytest.fixture(scope="module")
def latin1_env(tmp_path_factory):
    """The environment of an ISO-8859-1 locale, made with localedef in a
    temporary directory where none is installed."""
    installed = subprocess.run(["locale", "-a"], capture_output=True,
                               text=True).stdout.split()
    for name in installed:
        if name.lower().replace("-", "") in ("en_us.iso88591", "de_de.iso88591"):
            return {"LC_ALL": name}
    folder = tmp_path_factory.mktemp("locales")
    target = folder / "en_US.ISO-8859-1"
    try:
        subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1", str(target)],
                       capture_output=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        pytest.skip("no ISO-8859-1 locale, and localedef cannot make one: %s" % error)
    if not target.exists():
        pytest.skip("no ISO-8859-1 locale, and localedef did not make one")
    return {"LC_ALL": "en_US.ISO-8859-1", "LOCPATH": str(folder)}


@pytest.fixture(params=["ISO-8859-1", "C"])
def eight_bit_env(request, latin1_env):
    return latin1_env if request.param == "ISO-8859-1" else {"LC_ALL": "C"}


def eight_bit_terminal(terminals, game, env):
    t = terminals(game, ["GAME.CFG"], env=env)
    t.stream.use_utf8 = False  # every byte one character, 0x80-0x9F controls
    return t


def expected_box_rows():
    rows = [text.ljust(80) for text in BOX]
    rows[5] = rows[5][:61] + "%3d" % len(DEMO_WORDS) + rows[5][64:]
    return rows


def test_eight_bit_terminal_shows_the_database_box(tmp_path, terminals, eight_bit_env):
    game = make_game(tmp_path)
    t = eight_bit_terminal(terminals, game, eight_bit_env)
    open_dialogue(t)
    for r, expected in enumerate(expected_box_rows(), start=1):
        for c in range(1, 81):
            want = expected[c - 1]
            got = t.screen.buffer[r - 1][c - 1].data
            if "\u2500" <= want <= "\u257f":
                assert got in LINE_CHARACTERS, "row %d column %d\n%s" % (r, c, t.dump())
            else:
                assert got == want, "row %d column %d\n%s" % (r, c, t.dump())
    assert t.row(10).rstrip() == PROMPT.rstrip()
    finish(t)
    # No byte the program wrote is an 8-bit control code, and the terminal
    # is left in its own character set.
    assert not any(0x80 <= b <= 0x9F for b in t.raw)
    assert t.raw.rfind(b"\x1b(0") < t.raw.rfind(b"\x1b(B")


def test_eight_bit_typing_is_read_in_the_charset(tmp_path, terminals, eight_bit_env):
    game = make_game(tmp_path)
    t = eight_bit_terminal(terminals, game, eight_bit_env)
    open_dialogue(t)
    t.send(b"caf\xc9s")  # É as ISO-8859-1's byte
    wait_prompt(t, "cafÉs")
    t.send("\r")
    t.wait_for(lambda t: t.row(16).rstrip() == SAVE_PROMPT.rstrip(), what="save prompt")
    assert t.row(12).rstrip() == "     Original Word : CAFÉS"
    t.send("\r")
    wait_prompt(t)
    finish(t)
    assert harness.answers_of(read(game, "JUMBLIX.DAT"))[-1] == "CAF\x90S"


def test_utf8_terminal_in_the_c_locale(tmp_path, terminals):
    game = make_game(tmp_path)
    t = terminals(game, ["GAME.CFG"], env={"LC_ALL": "C"})
    open_dialogue(t)
    for r, expected in enumerate(expected_box_rows(), start=1):
        assert t.row(r) == expected, t.dump()
    t.send("caf\u00c9s".encode("utf-8"))
    wait_prompt(t, "cafÉs")
    t.send("\r")
    t.wait_for(lambda t: t.row(16).rstrip() == SAVE_PROMPT.rstrip(), what="save prompt")
    t.send("\r")
    wait_prompt(t)
    finish(t)
    assert harness.answers_of(read(game, "JUMBLIX.DAT"))[-1] == "CAF\x90S"
    assert b"\x1b(0" not in t.raw


def test_a_terminal_reporting_its_shape_gets_shapes_whatever_its_name(tmp_path, terminals):
    # Answers as mlterm gives them: its attributes, then its shape.
    game = make_game(tmp_path)
    t = terminals(game, ["GAME.CFG"], env={"TERM": "mlterm", "LC_ALL": "C.UTF-8"})
    t.screen.report_device_attributes = (
        lambda *args, **kwargs: t.send(b"\x1b[?63;1;2;3;4;7;29c"))
    t.stream.listener = None
    t.stream.attach(t.screen)
    t.wait_for(lambda t: b"\x1bP$q q\x1b\\" in t.raw, what="the shape question")
    t.send(b"\x1bP1$r2 q\x1b\\")
    t.wait_text("Your Choice: ", row=9)
    t.wait_for(lambda t: b"\x1b[3 q" in t.raw, what="the underline shape")
    t.send("X\r")
    assert t.wait_exit() == 0
    shapes = [t.raw[i:i + 5] for i in range(len(t.raw))
              if t.raw.startswith(b"\x1b[", i) and t.raw[i + 3:i + 5] == b" q"]
    assert shapes[-1] == b"\x1b[2 q", shapes


def first_screen_seconds(command, args, until, env, cwd=None):
    started = time.perf_counter()
    child = pexpect.spawn(command, args, cwd=cwd, env=env, dimensions=(25, 80),
                          timeout=10)
    try:
        child.expect_exact(until)
        return time.perf_counter() - started
    finally:
        child.close(force=True)


def test_a_terminal_that_never_answers_gets_the_menu_at_once(tmp_path):
    # pexpect answers nothing. /bin/echo's time is the cost of a process in
    # a pty; the menu comes within about twice it (figures printed). The
    # check leaves room for a loaded machine, still well under the 300 ms
    # a start that waited for the answers took.
    game = make_game(tmp_path)
    env = {"TERM": "xterm", "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"}
    echo, menu = [], []
    for _ in range(7):
        echo.append(first_screen_seconds("/bin/echo", ["Your Choice: "], b"Your Choice: ", env))
        menu.append(first_screen_seconds(harness.JUMBMAIN, ["GAME.CFG"], b"Your Choice: ",
                                         env, cwd=game))
    echo_ms = statistics.median(echo) * 1000
    menu_ms = statistics.median(menu) * 1000
    print("first screen %.1f ms, /bin/echo %.1f ms (median of 7)" % (menu_ms, echo_ms))
    assert menu_ms < 2 * echo_ms + 100, (menu_ms, echo_ms)
