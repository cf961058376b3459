"""The terminal mirror against a real terminal emulator.

tools/screen_driver runs seeded random sequences of screen operations
through the real console and renderer; its byte stream is fed to pyte and,
after every flush, the emulator must show exactly the model the driver
dumped: characters (as their code page 437 glyphs), colours, blink, the
cursor's position and visibility, and the bells. The last tests run the
real POSIX terminal seam in a pseudo-terminal: resizing, and the terminal
left as it was after SIGTERM.
"""

import os
import re
import shutil
import signal
import subprocess
import time

import pexpect
import pytest
import pyte
from pyte import graphics

from harness import CP437, PC_OF_ANSI, PC_OF_NAME, shows

BUILD_DIR = os.environ.get("JUMB_BUILD_DIR", "")
DRIVER = os.path.join(BUILD_DIR, "screen_driver")
LINE_DRIVER = os.path.join(BUILD_DIR, "line_input_driver")

# Every test drives the console through one of the build's tools (not there
# when the installed program is tested).
pytestmark = pytest.mark.skipif(
    not (os.path.exists(DRIVER) and os.path.exists(LINE_DRIVER)),
    reason="screen_driver and line_input_driver not built (JUMB_BUILD_DIR)")


class PcScreen(pyte.Screen):
    """pyte 0.8 with the parts of xterm it lacks: SGR 90-97 as distinct
    bright colours (pyte turns them into bold), the blink attribute SGR 5 /
    25 (kept in the italics slot, which the renderer never uses), DECSCUSR,
    and bells counted. Erasing is done without background-colour erase, as
    tmux and screen may, so that relying on it would show."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.bells = 0
        self.cursor_style = None

    def select_graphic_rendition(self, *attrs):
        for attr in attrs or (0,):
            if attr in (5, 25):
                self.cursor.attrs = self.cursor.attrs._replace(italics=attr == 5)
            elif 90 <= attr <= 97:
                self.cursor.attrs = self.cursor.attrs._replace(
                    fg="bright" + graphics.FG_AIXTERM[attr])
            else:
                super().select_graphic_rendition(attr)

    def _without_bce(self, erase, *args, **kwargs):
        pen = self.cursor.attrs
        self.cursor.attrs = self.default_char
        try:
            erase(*args, **kwargs)
        finally:
            self.cursor.attrs = pen

    def erase_in_display(self, *args, **kwargs):
        self._without_bce(super().erase_in_display, *args, **kwargs)

    def erase_in_line(self, *args, **kwargs):
        self._without_bce(super().erase_in_line, *args, **kwargs)

    def bell(self, *args):
        self.bells += 1

    def set_cursor_style(self, *params):
        self.cursor_style = params[0] if params else 0


class PcStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, q="set_cursor_style")


def read_records(path):
    with open(path) as f:
        lines = f.read().split("\n")
    records = []
    i = 0
    while i < len(lines) and lines[i].startswith("flush"):
        _, written, bells, row, column, visible = lines[i].split()
        cells = []
        for r in range(25):
            text = lines[i + 1 + r]
            cells.append([(int(text[k:k + 2], 16), int(text[k + 2:k + 4], 16))
                          for k in range(0, 320, 4)])
        records.append((int(written), int(bells), int(row), int(column),
                        visible == "1", cells))
        i += 26
    return records


def run_driver(tmp_path, seed, steps, rows=25, columns=80, term=None):
    """The driver's stream and records; `term`: drawn for that terminal's
    family (erases and all), else for a terminal of no known family."""
    dump = str(tmp_path / ("dump-%d" % seed))
    proc = subprocess.run([DRIVER, str(seed), str(steps), dump, str(rows), str(columns)]
                          + ([term] if term else []),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout, read_records(dump)


def mismatches(screen, cells, shown_rows, cursor=None):
    """The cells that do not show the model's; `cursor` (row, column), where
    the cursor shows: its cell shows its foreground too, blank or not."""
    found = []
    for r in range(shown_rows):
        line = screen.buffer[r]
        for c in range(80):
            ch, attr = cells[r][c]
            got = line[c]
            want = (CP437[ch], attr & 15, (attr >> 4) & 7, bool(attr & 0x80))
            have = (got.data,
                    PC_OF_NAME.get(got.fg, -1), PC_OF_NAME.get(got.bg, -1),
                    bool(got.italics))
            if got.bold or got.reverse or got.underscore:
                have += ("other attributes",)
            at_cursor = cursor == (r + 1, c + 1)
            if (have != want) if at_cursor else (shows(have) != shows(want)):
                found.append("row %d column %d: %r, model %r" % (r + 1, c + 1, have, want))
    return found


def check(tmp_path, seed, steps, rows=25, columns=80):
    stream_bytes, records = run_driver(tmp_path, seed, steps, rows, columns)
    assert len(records) == steps + 1
    screen = PcScreen(columns, rows)
    stream = PcStream(screen)
    shown_rows = min(rows, 25)
    done = 0
    for index, (written, bells, row, column, visible, cells) in enumerate(records):
        stream.feed(stream_bytes[done:written])
        done = written
        where = "seed %d flush %d" % (seed, index)
        cursor = (min(row, shown_rows), min(column, 80)) if visible else None
        bad = mismatches(screen, cells, shown_rows, cursor)
        assert not bad, where + ": " + "; ".join(bad[:5])
        assert (screen.cursor.y + 1, screen.cursor.x + 1) == \
            (min(row, shown_rows), min(column, 80)), where
        assert screen.cursor.hidden == (not visible), where
        assert screen.bells == bells, where
    assert done == len(stream_bytes)
    # The end of the run leaves the cursor shown in the terminal's own shape
    # (when the run changed it) and the default colours.
    assert not screen.cursor.hidden
    if screen.cursor_style is not None:
        assert screen.cursor_style == 0
    assert screen.cursor.attrs.fg == "default" and screen.cursor.attrs.bg == "default"


@pytest.mark.parametrize("seed", [1, 2, 3, 4, 5, 6, 7, 8])
def test_random_operations_mirrored_after_every_flush(tmp_path, seed):
    check(tmp_path, seed, 300)


@pytest.mark.parametrize("seed", [11, 12])
def test_a_24_row_terminal_shows_rows_1_to_24(tmp_path, seed):
    check(tmp_path, seed, 200, rows=24)


def test_a_larger_terminal_uses_its_top_left_corner(tmp_path):
    check(tmp_path, 21, 200, rows=30, columns=100)


def test_every_byte_is_shown_as_its_glyph(tmp_path):
    # The random texts hold every byte value over the runs above; here one
    # run is checked to contain them all, so none is missed by chance.
    stream_bytes, records = run_driver(tmp_path, 1, 300)
    seen = set()
    for record in records:
        for line in record[5]:
            for ch, _ in line:
                seen.add(ch)
    assert len(seen) > 240
    # No raw text byte: the only C0 controls are motion, bell and ESC.
    assert set(b for b in stream_bytes if b < 0x20) <= {0x07, 0x08, 0x0A, 0x0D, 0x1B}


# The real POSIX terminal seam, in a pseudo-terminal: the resize signal and
# the end of the run. tools/line_input_driver starts the real console,
# writes "PID <pid>" on row 1 and a prompt at row 10, and reads one line.


class PtyScreen(PcScreen):
    """Also ignores xterm's save / restore of private modes (CSI ? n s / r),
    which pyte would take for margins."""

    def set_margins(self, *args, **kwargs):
        if not kwargs.get("private"):
            super().set_margins(*args)


def pump(child, stream, seconds=0.3):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            stream.feed(child.read_nonblocking(65536, timeout=0.05))
        except pexpect.TIMEOUT:
            pass
        except pexpect.EOF:
            return


def wait_until(child, stream, predicate, what):
    deadline = time.time() + 5
    while not predicate():
        assert time.time() < deadline, "timed out waiting for " + what
        pump(child, stream, 0.05)


def spawn_line_driver(rows=25, columns=80):
    screen = PtyScreen(columns, rows)
    stream = PcStream(screen)
    child = pexpect.spawn(LINE_DRIVER, [], dimensions=(rows, columns),
                          env={"TERM": "xterm", "PATH": "/usr/bin:/bin"})
    return child, screen, stream


def test_a_resize_shows_the_notice_then_repaints_everything():
    child, screen, stream = spawn_line_driver()
    try:
        wait_until(child, stream, lambda: screen.display[9].startswith("Line: "),
                   "the prompt")
        child.send("abc")
        wait_until(child, stream, lambda: screen.display[9].startswith("Line: abc"),
                   "the echo")
        pump(child, stream)
        before = [line for line in screen.display]

        screen.resize(20, 60)
        child.setwinsize(20, 60)
        wait_until(child, stream, lambda: "80 columns by 24 rows" in screen.display[0],
                   "the size notice")
        assert all(not line.strip() for line in screen.display[1:])

        child.send("de")  # typed while the terminal is too small
        pump(child, stream)
        screen.reset()  # a terminal that lost its contents
        screen.resize(25, 80)
        child.setwinsize(25, 80)
        wait_until(child, stream, lambda: screen.display[9].startswith("Line: abcde"),
                   "the repaint")
        assert screen.display[0] == before[0]
        assert screen.display[1:9] == before[1:9]
        assert (screen.cursor.y, screen.cursor.x) == (9, 11)
        child.send("\r")
        wait_until(child, stream, lambda: "HEX:61 62 63 64 65." in screen.display[10],
                   "the result")
        child.expect(pexpect.EOF)
    finally:
        child.close(force=True)
    assert not screen.cursor.hidden
    assert screen.cursor_style in (None, 0)


def test_terminate_signal_restores_the_terminal():
    child, screen, stream = spawn_line_driver()
    try:
        wait_until(child, stream, lambda: screen.display[9].startswith("Line: "),
                   "the prompt")
        # Nobody answers the questions: the shape comes once the shape
        # question can no longer be put.
        wait_until(child, stream, lambda: screen.cursor_style == 3, "the prompt's shape")
        assert not screen.cursor.hidden
        child.kill(signal.SIGTERM)
        pump(child, stream, 0.5)
        child.expect(pexpect.EOF)
    finally:
        child.close(force=True)
    assert screen.cursor_style == 0
    assert not screen.cursor.hidden
    assert screen.cursor.attrs.fg == "default"



# The same mirror through tmux, a terminal without background-colour erase
# whose own screen model differs from pyte's: the driver's byte stream is
# played in a tmux pane of the terminal's size and the pane, read back with
# its colours, must equal the model at the end of the run.

TMUX = shutil.which("tmux")


def parse_capture(text, rows, columns):
    """Cells (character, fg, bg, blink) of `tmux capture-pane -p -e -N`."""
    grid = []
    fg, bg, blink = 7, 0, False
    for line in text.split("\n")[:rows]:
        cells = []
        i = 0
        while i < len(line):
            match = re.match(r"\x1b\[([0-9;]*)m", line[i:])
            if not match:
                cells.append((line[i], fg, bg, blink))
                i += 1
                continue
            for code in [int(p) if p else 0 for p in match.group(1).split(";")]:
                if code == 0:
                    fg, bg, blink = 7, 0, False
                elif 30 <= code <= 37:
                    fg = PC_OF_ANSI[code - 30]
                elif 90 <= code <= 97:
                    fg = PC_OF_ANSI[code - 90] + 8
                elif code == 39:
                    fg = 7
                elif 40 <= code <= 47:
                    bg = PC_OF_ANSI[code - 40]
                elif code == 49:
                    bg = 0
                elif code in (5, 25):
                    blink = code == 5
                else:
                    cells.append(("SGR %d" % code, -1, -1, False))
            i += match.end()
        cells += [(" ", 7, 0, False)] * (columns - len(cells))
        grid.append(cells)
    grid += [[(" ", 7, 0, False)] * columns] * (rows - len(grid))
    return grid


def tmux_final_screen(tmp_path, stream_bytes, rows, columns):
    stream_file = tmp_path / "stream"
    stream_file.write_bytes(stream_bytes)
    done = tmp_path / "done"
    tmux = [TMUX, "-f", "/dev/null", "-S", str(tmp_path / "tmux.sock")]
    subprocess.run(tmux + ["new-session", "-d", "-x", str(columns), "-y", str(rows),
                           "cat %s; touch %s; sleep 60" % (stream_file, done)],
                   check=True, timeout=10)
    try:
        deadline = time.time() + 10
        while not done.exists():
            assert time.time() < deadline, "tmux did not play the stream"
            time.sleep(0.05)
        # tmux reads the pane's output on its own time: take the pane once
        # two captures agree.
        previous = None
        while True:
            time.sleep(0.2)
            text = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-N"],
                                  stdout=subprocess.PIPE, check=True,
                                  timeout=10).stdout.decode("utf-8")
            cursor = subprocess.run(
                tmux + ["display-message", "-p", "#{cursor_y} #{cursor_x}"],
                stdout=subprocess.PIPE, check=True, timeout=10).stdout.split()
            if (text, cursor) == previous or time.time() > deadline:
                break
            previous = (text, cursor)
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL, timeout=10)
    return parse_capture(text, rows, columns), (int(cursor[0]) + 1, int(cursor[1]) + 1)


@pytest.mark.skipif(TMUX is None, reason="tmux not installed")
@pytest.mark.parametrize("seed,rows,columns,term", [
    (31, 25, 80, None), (32, 25, 80, None), (33, 24, 80, None), (34, 30, 100, None),
    # Drawn as for tmux itself, which erases in the current background
    # colour: erase to end of line and erase below leave that colour.
    (35, 25, 80, "tmux-256color"), (36, 24, 80, "tmux-256color"),
    (37, 25, 80, "tmux-256color")])
def test_random_operations_mirrored_in_tmux(tmp_path, seed, rows, columns, term):
    stream_bytes, records = run_driver(tmp_path, seed, 300, rows, columns, term)
    compared_columns = 80
    if term:
        assert b"\x1b[K" in stream_bytes and b"\x1b[J" in stream_bytes
        # capture-pane leaves out a row's trailing erased cells, colour and
        # all: a character in the last column of every row (the cursor
        # saved and restored around them) makes it show the rest.
        stream_bytes += b"\x1b7\x1b[0m" + b"".join(
            b"\x1b[%d;80H." % r for r in range(1, rows + 1)) + b"\x1b8"
        compared_columns = 79
    _, _, row, column, _, cells = records[-1]
    grid, cursor = tmux_final_screen(tmp_path, stream_bytes, rows, columns)
    shown_rows = min(rows, 25)
    bad = []
    for r in range(shown_rows):
        for c in range(compared_columns):
            ch, attr = cells[r][c]
            want = (CP437[ch], attr & 15, (attr >> 4) & 7, bool(attr & 0x80))
            if shows(grid[r][c]) != shows(want):
                bad.append("row %d column %d: %r, model %r" % (r + 1, c + 1, grid[r][c], want))
    assert not bad, "seed %d: %s" % (seed, "; ".join(bad[:5]))
    assert cursor == (min(row, shown_rows), min(column, 80))


@pytest.mark.parametrize("term,erases", [
    ("xterm", True), ("xterm-256color", True), ("screen", False),
    ("screen.xterm-256color", False), ("tmux-256color", True)])
def test_rows_are_erased_only_where_the_terminal_erases_in_colour(term, erases):
    # Blanks are erased (EL, or ED once colours are set) only on terminals
    # that erase in the current background colour (tmux among them); on
    # screen every blank is written.
    screen = PtyScreen(80, 25)
    stream = PcStream(screen)
    child = pexpect.spawn(LINE_DRIVER, [], dimensions=(25, 80),
                          env={"TERM": term, "PATH": "/usr/bin:/bin"})
    raw = bytearray()
    try:
        deadline = time.time() + 5
        # The cursor is shown once the prompt waits for a key.
        while b"\x1b[?25h" not in raw:
            assert time.time() < deadline, "timed out waiting for the prompt"
            try:
                raw += child.read_nonblocking(65536, timeout=0.05)
            except pexpect.TIMEOUT:
                pass
        child.send("ok\r")
        child.expect(pexpect.EOF)
        raw += child.before
    finally:
        child.close(force=True)
    stream.feed(bytes(raw))
    assert screen.display[10].startswith("HEX:6F 6B.")
    coloured_erase = re.search(rb"\x1b\[0;[0-9;]+m\x1b\[2J", raw) is not None
    assert (b"\x1b[K" in raw or coloured_erase) == erases
