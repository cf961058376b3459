"""Line input on a real pseudo-terminal, read back through a terminal emulator.

Each test runs tools/line_input_driver from a shell inside a 25x80 pty,
types keys as the terminals send them and checks the line returned, the
screen, and that `stty -a` reads the same before and after the run.
"""
import os
import re
import signal
import time

import pexpect
import pyte
import pytest

BUILD_DIR = os.environ.get("JUMB_BUILD_DIR", "")
DRIVER = os.path.join(BUILD_DIR, "line_input_driver")

pytestmark = pytest.mark.skipif(
    not os.path.exists(DRIVER), reason="line_input_driver not built")

ESC = b"\x1b"
CSI = b"\x1b["
SS3 = b"\x1bO"
CR = b"\r"


class Screen(pyte.Screen):
    # xterm's private mode restore (CSI ? n r) is not a margin setting.
    def set_margins(self, *args, **kwargs):
        if kwargs.get("private"):
            return
        super().set_margins(*args)


def spawn(driver_args, stdin, term="xterm"):
    """The driver inside `sh` on a terminal named `term`, with `stty -a`
    before and after it."""
    command = (
        'echo "<<A"; stty -a; echo "A>>"; '
        f"{stdin}{DRIVER} {driver_args}; echo \"RC=$?\"; "
        'echo "<<B"; stty -a; echo "B>>"')
    return pexpect.spawn(
        "/bin/sh", ["-c", command], dimensions=(25, 80),
        env={"TERM": term, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"},
        timeout=10)


def run(keys=(), driver_args="", stdin="", signal_number=None, term="xterm"):
    """Runs the driver, types `keys`, optionally signals it, and returns
    (raw output, screen as rows, exit status text)."""
    child = spawn(driver_args, stdin, term)
    log = bytearray()
    if not stdin:
        # Raw mode is on once the cursor is shown at the prompt.
        child.expect_exact(b"\x1b[?25h")
        log += child.before + child.after
        pid = int(re.search(rb"PID (\d+)", bytes(log)).group(1))
        # Keys one by one, further apart than the lone-Esc wait.
        for key in keys:
            child.send(key)
            time.sleep(0.12)
        if signal_number is not None:
            os.kill(pid, signal_number)
    child.expect(pexpect.EOF)
    log += child.before
    raw = bytes(log)
    before = re.search(rb"<<A\r\n(.*?)A>>", raw, re.S).group(1)
    after = re.search(rb"<<B\r\n(.*?)B>>", raw, re.S).group(1)
    assert before == after, "terminal settings changed"
    status = re.search(rb"RC=(\d+)", raw).group(1).decode()
    # The screen as the driver left it: everything before the shell's
    # "RC=" line.
    screen = Screen(80, 25)
    stream = pyte.ByteStream(screen)
    stream.feed(raw[:raw.index(b"RC=")])
    return raw, screen.display, status


def hex_of(raw):
    match = re.search(rb"HEX:([0-9A-F ]*)\.", raw)
    assert match, raw[-300:]
    return match.group(1).decode()


# The cases typed at a terminal other than xterm.
TERM_OF_CASE = {"application mode": "st-256color"}


@pytest.mark.parametrize("name,keys,expected", [
    ("xterm normal mode",
     [b"abc", CSI + b"D", CSI + b"D", b"X", CSI + b"H", b"Y", CSI + b"F",
      b"Z", CR], "59 58 63 5A"),
    # st, the one terminal put in application cursor mode.
    ("application mode",
     [b"abc", SS3 + b"D", SS3 + b"D", b"X", SS3 + b"H", b"Y", SS3 + b"F",
      b"Z", CR], "59 58 63 5A"),
    # Elsewhere (normal cursor mode) Esc O D and C are Ctrl+Left and
    # Ctrl+Right, as PuTTY sends them.
    ("PuTTY's Ctrl with the arrows",
     [b"one two", SS3 + b"D", SS3 + b"D", b"X", SS3 + b"C", b"Y", CR],
     "58 6E 65 20 59 77 6F"),
    ("VT220 editing keys",
     [b"abcd", CSI + b"1~", CSI + b"3~", CSI + b"2~", b"Q", CSI + b"4~",
      b"!", CR], "51 62 63 64 21"),
    ("function keys do nothing",
     [b"a", CSI + b"[A", CSI + b"[E", SS3 + b"P", CSI + b"24~", b"b", CR],
     "61 62"),
    ("word motion with modifier forms",
     [b"one two", CSI + b"1;5D", CSI + b"1;5D", b"X", CSI + b"1;5C", b"Y",
      CR], "58 6E 65 20 59 77 6F"),
    ("Alt prefix, then a lone Esc clears",
     [b"abc", ESC + b"x", ESC, b"d", CR], "64"),
    ("Alt with a cursor key",
     [b"a", ESC + CSI + b"D", b"b", CR], "61 62"),
    ("Backspace as DEL and as BS",
     [b"abc", b"\x7f", b"\x08", CR], "61"),
    ("Ctrl-S and Ctrl-Q arrive as bytes",
     [b"\x13\x11", CR], "13 11"),
])
def test_keys_edit_the_line(name, keys, expected):
    raw, _, status = run(keys, term=TERM_OF_CASE.get(name, "xterm"))
    assert hex_of(raw) == expected, name
    assert status == "0"


def test_utf8_characters_arrive_as_their_byte_and_are_shown():
    raw, rows, _ = run([b"\xc3\xa9t\xc3\xa9 \xe2\x94\x8c", CR])
    assert hex_of(raw) == "82 74 82 20 DA"
    assert rows[9].startswith("Line: été ┌")


def test_echo_wraps_and_output_goes_on_below():
    typed = b"abcdefghijklmnopqrst"
    raw, rows, _ = run([typed, CR], driver_args="10 70")
    assert hex_of(raw) == " ".join(f"{b:02X}" for b in typed)
    assert rows[9][69:] == "Line: abcde"
    assert rows[10].startswith("fghijklmnopqrst ")
    assert rows[11].startswith("HEX:")


def test_ctrl_c_breaks_after_the_entry():
    raw, rows, status = run([b"A", CSI + b"D", b"\x03"])
    assert b"BREAK" in raw
    assert rows[9].startswith("Line: A*Break*")
    assert status == "0"


def test_interrupt_signal_is_ctrl_break():
    raw, rows, status = run([b"xy"], signal_number=signal.SIGINT)
    assert b"BREAK" in raw
    assert rows[9].startswith("Line: xy*Break*")
    assert status == "0"


def test_sigterm_restores_the_terminal():
    raw, _, status = run([b"abc"], signal_number=signal.SIGTERM)
    assert b"HEX:" not in raw
    assert status == str(128 + signal.SIGTERM)


def test_input_from_a_pipe_is_taken_byte_by_byte():
    # Byte 27 is Esc (no sequences), byte 127 an ordinary character, byte 8
    # Backspace.
    raw, rows, _ = run(stdin="printf 'ab\\033[Ac\\177dx\\010\\r' | ")
    assert hex_of(raw) == "5B 41 63 7F 64"
    assert rows[9].startswith("Line: [Ac\u2302d ")


def test_end_of_piped_input_is_failure_62():
    raw, _, _ = run(stdin="printf 'ab' | ")
    assert b"FAIL 62" in raw


@pytest.mark.parametrize("piped", [False, True])
def test_keys_after_the_entry_are_left_to_the_next_program(piped):
    # Only what the entry needs is taken from the input: keys typed beyond
    # the Enter are still there for whatever reads next. (A terminal's input
    # is read in blocks: keys that arrive with the Enter are the run's; those
    # typed once it has given the terminal back are left.)
    rest = f"{DRIVER}; echo \"REST=$(head -c 9).\""
    if piped:
        command = f"printf 'ok\\rleft over' | {{ {rest}; }}"
    else:
        command = rest
    child = pexpect.spawn("/bin/sh", ["-c", command], dimensions=(25, 80),
                          env={"TERM": "xterm", "PATH": "/usr/bin:/bin"},
                          timeout=10)
    try:
        raw = b""
        if not piped:
            child.expect_exact(b"\x1b[?25h")
            child.send(b"ok\r")
            # The run's last output: the terminal's modes given back.
            child.expect_exact(b"\x1b[?1036l")
            raw = child.before
            # The terminal may be back in line mode already: a line end.
            child.send(b"left over\n")
        child.expect(pexpect.EOF)
        raw += child.before
    finally:
        child.close(force=True)
    assert hex_of(raw) == "6F 6B"
    assert b"REST=left over." in raw
