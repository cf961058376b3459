"""Shared helpers for the end-to-end tests of jumbmain.

Two ways to run the real binary:
  * Terminal: in a real pseudo-terminal (pexpect), its output read back
    through a real terminal emulator (pyte), so tests look at cells,
    colours and the cursor as a user would see them.
  * run_redirected: standard input and output redirected (bytes in, bytes
    out), for byte-exact checks of files and of the plain text output.
"""

import fcntl
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time
import weakref

import pexpect
import pyte
import pytest

SOURCE_DIR = os.environ.get(
    "JUMB_SOURCE_DIR",
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
JUMBMAIN = os.environ.get("JUMBMAIN", os.path.join(SOURCE_DIR, "build", "jumbmain"))
DEMO_DIR = os.path.join(SOURCE_DIR, "demo")

# pyte's colour names, in ANSI order, and the PC colour each stands for.
ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
PC_OF_NAME = {}
for _i, _name in enumerate(ANSI_NAMES):
    PC_OF_NAME[_name] = PC_OF_ANSI[_i]
    PC_OF_NAME["bright" + _name] = PC_OF_ANSI[_i] + 8
PC_OF_NAME["yellow"] = 6
PC_OF_NAME["brightyellow"] = 14

# The main menu as it shows: row -> (text from column 1, foreground,
# background).
MENU_ROWS = {
    1: (" WORD JUMBLIX MAINTENANCE ", 15, 1),
    2: ("     v2.6   02/15/93      ", 15, 1),
    5: ("(A)dd Words to Database", 14, 0),
    6: ("(C)hange Current Set of Words", 14, 0),
    7: ("e(X)it", 14, 0),
    9: ("Your Choice: ", 13, 0),
}


def pc_colour(name, default):
    """PC colour number of a pyte colour name ('default' -> `default`)."""
    if name == "default":
        return default
    return PC_OF_NAME[name]


def cp437_table():
    """byte -> the Unicode character shown for it."""
    table = {}
    with open(os.path.join(SOURCE_DIR, "tests", "e2e", "cp437.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            byte, cp = line.split("\t")[:2]
            table[int(byte, 16)] = chr(int(cp, 16))
    return table


def cp437_text(data):
    """The characters a terminal shows for cp437 bytes."""
    table = CP437
    return "".join(table[b] for b in data)


def why_files_cannot_be_given_away():
    """None when this run can give files to the user nobody (root, and not
    the root of a user namespace that maps no other user, as unshare -r
    makes); else the reason, for a skip."""
    if os.geteuid() != 0:
        return "giving files to another user needs root"
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return "no user nobody to give files to"
    with tempfile.NamedTemporaryFile() as probe:
        try:
            os.chown(probe.name, nobody.pw_uid, nobody.pw_gid)
        except OSError as e:
            return ("files cannot be given to other users here (%s: a user "
                    "namespace that maps no other user)" % e.strerror)
    return None


def readme_blocks(heading):
    """[(kind, body)] of the fenced blocks of the README's section `heading`
    (a "## " line), in order."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    start = readme.index(heading + "\n")
    end = readme.find("\n## ", start + len(heading))
    section = readme[start:end if end >= 0 else len(readme)]
    return re.findall(r"^```(\w+)\n(.*?)^```$", section, re.M | re.S)


def make_game(tmp_path, files=None, demo=True):
    """A game directory: a copy of demo/ (when `demo`), then `files`
    (name -> bytes, or None to remove the file). Returns its path."""
    game = str(tmp_path)
    if demo:
        for name in os.listdir(DEMO_DIR):
            shutil.copy(os.path.join(DEMO_DIR, name), os.path.join(game, name))
    for name, data in (files or {}).items():
        path = os.path.join(game, name)
        if data is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    return game


def read(game, name):
    with open(os.path.join(game, name), "rb") as f:
        return f.read()


def snapshot(game):
    """name -> bytes of every file in the game directory."""
    out = {}
    for name in sorted(os.listdir(game)):
        path = os.path.join(game, name)
        if os.path.isfile(path):
            out[name] = read(game, name)
    return out


def run_redirected(game, args, stdin=b"", timeout=30):
    """Runs jumbmain with standard input and output redirected.
    Returns (exit status, output bytes)."""
    proc = subprocess.run([JUMBMAIN] + list(args), cwd=game, input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)
    return proc.returncode, proc.stdout


def shows(cell):
    """What a cell (character, foreground, background[, blink]) shows: a
    blank shows its background and blink, not its foreground, so a blank's
    foreground is left out (None)."""
    if cell[0] == " ":
        return (cell[0], None) + tuple(cell[2:])
    return tuple(cell)


class XtermScreen(pyte.Screen):
    """A pyte screen that takes xterm's save and restore of private modes
    (CSI ? n s, CSI ? n r) as what they are, changes of no cell, instead of
    cursor saving and margins (pyte's own reading of s and r), and erases
    the whole screen as a terminal does."""

    def set_margins(self, *args, **kwargs):
        if not kwargs.get("private"):
            super().set_margins(*args)

    def save_cursor(self, *args, **kwargs):
        if not kwargs.get("private"):
            super().save_cursor()

    def erase_in_display(self, how=0, *args, **kwargs):
        # pyte erases only the cells of a row it has stored; a terminal
        # erases every cell, in the current colours where it erases in the
        # background colour.
        super().erase_in_display(how, *args, **kwargs)
        if how in (2, 3):
            for y in range(self.lines):
                line = self.buffer[y]
                for x in range(self.columns):
                    line[x] = self.cursor.attrs


class Terminal:
    """jumbmain (or another command) in a pseudo-terminal of rows x columns,
    read back through pyte."""

    def __init__(self, game, args, rows=25, columns=80, command=None, env=None):
        self.rows = rows
        self.columns = columns
        self.screen = XtermScreen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        full_env = dict(os.environ)
        full_env.setdefault("TERM", "xterm")
        full_env["TERM"] = "xterm"
        if env:
            full_env.update(env)
        cmd = command or JUMBMAIN
        self.child = pexpect.spawn(cmd, list(args), cwd=game, env=full_env,
                                   dimensions=(rows, columns), timeout=10)
        self.status = None
        # pyte answers a device attributes request as a terminal does; the
        # answer goes back to the program as the terminal's input.
        # (A plain function, which a copy of the screen shares. It holds the
        # child weakly: pyte's screen lives in a reference cycle, and would
        # keep the child, and its descriptor, open until a later collection
        # closed that number under another test's terminal.)
        child_ref = weakref.ref(self.child)

        def answer(data):
            child = child_ref()
            if child is not None and child.isalive():
                child.send(data.encode("latin-1"))

        self.screen.write_process_input = answer

    # Input.
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.child.send(data)

    # Output.
    def pump(self, seconds=0.05):
        """Reads whatever arrives within `seconds` into the emulator."""
        deadline = time.time() + seconds
        while True:
            left = deadline - time.time()
            try:
                data = self.child.read_nonblocking(65536, timeout=max(left, 0))
            except pexpect.TIMEOUT:
                data = b""
            except pexpect.EOF:
                return False
            if data:
                self.raw += data
                self.stream.feed(data)
            if time.time() >= deadline:
                return True

    def wait_for(self, predicate, timeout=5.0, what="screen condition"):
        """Pumps output until predicate(self) holds."""
        deadline = time.time() + timeout
        while True:
            alive = self.pump(0.05)
            if predicate(self):
                return
            if not alive or time.time() > deadline:
                raise AssertionError("timed out waiting for %s; screen:\n%s"
                                     % (what, self.dump()))

    def wait_text(self, text, row=None, timeout=5.0):
        if row is None:
            self.wait_for(lambda t: any(text in t.row(r) for r in range(1, t.rows + 1)),
                          timeout, repr(text))
        else:
            self.wait_for(lambda t: text in t.row(row), timeout, "%r on row %d" % (text, row))

    def settle(self, seconds=0.3):
        """Pumps until nothing more arrives for `seconds`."""
        last = len(self.raw)
        while True:
            self.pump(seconds)
            if len(self.raw) == last:
                return
            last = len(self.raw)

    def row(self, r):
        """Text of row r (1-based), trailing blanks kept."""
        line = self.screen.buffer[r - 1]
        return "".join(line[c].data for c in range(self.columns))

    def text(self, r, c, length):
        line = self.screen.buffer[r - 1]
        return "".join(line[c - 1 + i].data for i in range(length))

    def cell(self, r, c):
        """(character, foreground PC colour, background PC colour, blink)."""
        ch = self.screen.buffer[r - 1][c - 1]
        fg = pc_colour(ch.fg, 7)
        if ch.bold and fg < 8:
            fg += 8  # pyte records SGR 90-97 as the base colour plus bold
        # pyte keeps no blink attribute; report it where a version has one.
        return (ch.data, fg, pc_colour(ch.bg, 0), bool(getattr(ch, "blink", False)))

    def cursor(self):
        """(row, column), 1-based."""
        return (self.screen.cursor.y + 1, self.screen.cursor.x + 1)

    def cursor_hidden(self):
        return self.screen.cursor.hidden

    def dump(self):
        return "\n".join("%2d|%s|" % (r, self.row(r)) for r in range(1, self.rows + 1))

    def wait_exit(self, timeout=10):
        """Waits for the end of the run; returns its exit status."""
        deadline = time.time() + timeout
        while self.child.isalive():
            self.pump(0.05)
            if time.time() > deadline:
                raise AssertionError("jumbmain did not end; screen:\n" + self.dump())
        self.pump(0.05)
        self.child.close()
        self.status = self.child.exitstatus
        if self.status is None and self.child.signalstatus is not None:
            self.status = -self.child.signalstatus
        return self.status

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)


CP437 = cp437_table()


# ---------------------------------------------------------------------------
# Game data built in the tests, and checks of what is on disk.

# The four data files of a game directory.
DATA_FILES = ("JUMBLIX.DAT", "JUMBLIX.QUE", "JUMBLIX.SCO", "JUMBLIX.USR")
# The names of the records a rotation keeps until its deletions are done.
RECORD_PREFIX = ".JUMBLIX.ROT.tmp-"


def records(game):
    """The rotation records in a game directory."""
    return [n for n in sorted(os.listdir(game)) if n.startswith(RECORD_PREFIX)]


def config_bytes(set_size, check_count, lines=13):
    """A configuration file of `lines` CR LF lines: entry 11 is the set size,
    entry 13 the check count, every other line a filler of the game's."""
    out = []
    for n in range(1, lines + 1):
        if n == 11:
            out.append(str(set_size).encode())
        elif n == 13:
            out.append(str(check_count).encode())
        else:
            out.append(b"SETTING %d" % n)
    return b"".join(line + b"\r\n" for line in out)


def points_of(word):
    """Point value of a word: its character codes less 60 each, 16-bit."""
    if isinstance(word, str):
        word = word.encode("latin-1")
    value = sum(b - 60 for b in word) & 0xFFFF
    return value - 0x10000 if value >= 0x8000 else value


def record_bytes(scrambled, answer, points):
    """One database record as the program writes it for plain words."""
    if isinstance(scrambled, str):
        scrambled = scrambled.encode("latin-1")
    if isinstance(answer, str):
        answer = answer.encode("latin-1")
    sign = b"-" if points < 0 else b" "
    return scrambled + b"," + answer + b"," + sign + str(abs(points)).encode() + b" \r\n"


def word_list(count, prefix="W"):
    """`count` distinct upper-case words of letters only, at least 6 long."""
    words = []
    for i in range(count):
        letters = ""
        n = i
        for _ in range(4):
            letters = chr(ord("A") + n % 26) + letters
            n //= 26
        words.append(prefix + letters + "Q")
    return words


def database_bytes(words):
    """A database holding `words`, each scrambled as its reverse."""
    return b"".join(record_bytes(w[::-1], w, points_of(w)) for w in words)


def parse_records(data):
    """(scrambled, answer, points) of every record of a file written for
    plain words; AssertionError if the file is not made of whole records."""
    if not data:
        return []
    assert data.endswith(b"\r\n"), "file does not end with CR LF: %r" % data[-40:]
    out = []
    for line in data[:-2].split(b"\r\n"):
        parts = line.split(b",")
        assert len(parts) == 3, "not a whole record: %r" % line
        number = parts[2]
        assert number[:1] in (b" ", b"-") and number.endswith(b" "), \
            "bad number field: %r" % line
        digits = number[1:-1]
        assert digits.isdigit(), "bad number field: %r" % line
        value = int(digits) * (-1 if number[:1] == b"-" else 1)
        out.append((parts[0].decode("latin-1"), parts[1].decode("latin-1"), value))
    return out


def answers_of(data):
    return [answer for _, answer, _ in parse_records(data)]


def listing(game):
    """Every name in the game directory, hidden ones included."""
    return sorted(os.listdir(game))


def child_pid(parent_pid, name, timeout=5.0):
    """The pid of the child process `name` of `parent_pid`, once it runs."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            if ppid == parent_pid and comm == name[:15]:
                return int(entry)
        time.sleep(0.005)
    raise AssertionError("no child %s of %d appeared" % (name, parent_pid))


def vm_rss_kb(pid):
    """Resident memory of a process in kB (VmRSS)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def assert_disk(game, before, names_before, changes):
    """The game directory holds exactly `before` (a snapshot) with `changes`
    applied (name -> new bytes, or None for a file that must be gone), and
    no other name (`names_before` is the listing taken with the snapshot):
    in particular no temporary file is left behind."""
    expected = dict(before)
    names = set(names_before)
    for name, data in changes.items():
        if data is None:
            expected.pop(name, None)
            names.discard(name)
        else:
            expected[name] = data
            names.add(name)
    assert listing(game) == sorted(names)
    after = snapshot(game)
    for name in sorted(set(expected) | set(after)):
        assert after.get(name) == expected.get(name), "%s differs" % name


def hold_lock(game):
    """Holds the game's lock as another run would; returns the descriptor
    whose closing gives it back."""
    holder = os.open(game, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(holder, fcntl.LOCK_EX)
    return holder


def rotated(words, set_size, que="JUMBLIX.QUE", dat="JUMBLIX.DAT"):
    """The changes a completed rotation of a database of `words` makes."""
    return {que: database_bytes(words[:set_size]),
            dat: database_bytes(words[set_size:]),
            "JUMBLIX.SCO": None, "JUMBLIX.USR": None}


def nobody_or_skip(why="a game of another user's"):
    """User nobody's password entry, for a test that runs as root and gives
    files or runs to nobody; skips (saying `why` needs root) otherwise."""
    if os.geteuid() != 0:
        pytest.skip(why + " needs root")
    reason = why_files_cannot_be_given_away()
    if reason:
        pytest.skip(reason)
    return pwd.getpwnam("nobody")


class NobodyGame:
    """A game directory for runs as user nobody: outside the test's own
    directory (which only its creator can reach), owned by nobody, with its
    own copy of the binary that nobody may run."""

    def __init__(self, base, uid, gid):
        self.base, self.uid, self.gid = base, uid, gid
        self.game = os.path.join(base, "game")
        os.mkdir(self.game)
        os.chown(self.game, uid, gid)
        self.binary = os.path.join(base, "jumbmain")
        shutil.copy(JUMBMAIN, self.binary)
        os.chmod(self.binary, 0o755)
        os.chmod(base, 0o755)

    def write(self, name, data, mode=0o644, owner=None):
        """A file of the game, nobody's unless `owner` (a uid) says else."""
        path = os.path.join(self.game, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, self.uid if owner is None else owner, self.gid)
        os.chmod(path, mode)

    def command(self, *args, wrapper=()):
        """The command line that runs the binary as nobody with `args`,
        through the `wrapper` command (prlimit, say) when there is one."""
        return ["runuser", "-u", "nobody", "--"] + list(wrapper) + [self.binary] + list(args)

    def run(self, args, stdin=b"", timeout=30):
        """Runs redirected as nobody; returns (exit status, output bytes)."""
        proc = subprocess.run(self.command(*args), cwd=self.game, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        return proc.returncode, proc.stdout
