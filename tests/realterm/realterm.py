"""Real terminal emulators on a virtual X display, driven by real key events.

A Display is an Xvfb server of its own; keys go to the terminal under the
pointer through XTEST (xdotool), and screenshots are taken with
ImageMagick's import. A Session runs one emulator at 80x25 on a scratch copy
of the demo game: a shell script in the terminal runs the probe (probe.py),
jumbmain, the probe again, and waits; the test sends the keys and reads back
what the probe and the program left in the game directory."""

import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

import harness  # noqa: E402

PROBE = os.path.join(HERE, "probe.py")
TOOLS = ("Xvfb", "xdotool", "import", "xterm", "urxvt", "stterm", "sakura", "screen")
FONT = "DejaVu Sans Mono"


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


class Display:
    """An Xvfb server on a free display number."""

    def __init__(self, home):
        number = 60
        while os.path.exists("/tmp/.X11-unix/X%d" % number) or \
                os.path.exists("/tmp/.X%d-lock" % number):
            number += 1
        self.name = ":%d" % number
        self.server = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=self.name, HOME=home,
                        LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        XDG_CONFIG_HOME=os.path.join(home, ".config"))
        for name in ("TMUX", "STY", "TERM", "VTE_VERSION", "COLORTERM"):
            self.env.pop(name, None)
        deadline = time.time() + 10
        while not os.path.exists("/tmp/.X11-unix/X%d" % number):
            if time.time() > deadline or self.server.poll() is not None:
                raise AssertionError("Xvfb did not start on " + self.name)
            time.sleep(0.05)
        self.numlock = False

    def close(self):
        self.server.terminate()
        self.server.wait(10)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True)

    def keys(self, *names):
        self.xdotool("key", "--delay", "40", *names)

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)

    def set_numlock(self, on):
        if on != self.numlock:
            self.keys("Num_Lock")
            self.numlock = on

    def shot(self):
        """The whole screen: (width, height, RGB bytes)."""
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.env, stdout=subprocess.PIPE, check=True).stdout
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        assert fields[0] == b"P6" and fields[3] == b"255"
        width, height = int(fields[1]), int(fields[2])
        return (width, height, data[pos + 1:pos + 1 + width * height * 3])


def differing_box(a, b):
    """Bounding box (x0, y0, x1, y1) of the pixels where two shots differ,
    or None."""
    width, height, pa = a
    _, _, pb = b
    if pa == pb:
        return None
    x0, y0, x1, y1 = width, height, -1, -1
    row_bytes = width * 3
    for y in range(height):
        ra = pa[y * row_bytes:(y + 1) * row_bytes]
        rb = pb[y * row_bytes:(y + 1) * row_bytes]
        if ra == rb:
            continue
        y0 = min(y0, y)
        y1 = max(y1, y)
        for x in range(width):
            if ra[3 * x:3 * x + 3] != rb[3 * x:3 * x + 3]:
                x0 = min(x0, x)
                x1 = max(x1, x)
    return (x0, y0, x1, y1)


def window_size(display, pid_hint=None):
    """Width and height of the terminal's window (the only top-level one)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                         env=display.env, stdout=subprocess.PIPE).stdout.split()
    best = (0, 0)
    for wid in out:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                                  env=display.env, stdout=subprocess.PIPE).stdout.decode()
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        size = (int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0)))
        if size[0] * size[1] > best[0] * best[1] and size[0] < 1024:
            best = size
    return best


def emulator_command(kind, script, screenrc):
    if kind == "xterm":
        return ["xterm", "-geometry", "80x25+0+0", "-fa", FONT, "-fs", "10",
                "-e", "sh", script]
    if kind == "urxvt":
        return ["urxvt", "-geometry", "80x25+0+0", "-fn", "xft:%s:size=10" % FONT,
                "-e", "sh", script]
    if kind == "st":
        return ["stterm", "-g", "80x25+0+0", "-f", "%s:size=10" % FONT, "-e", "sh", script]
    if kind == "sakura":
        return ["sakura", "-c", "80", "-r", "25", "-f", "%s 10" % FONT,
                "-e", "sh " + script]
    if kind == "screen":
        return ["xterm", "-geometry", "80x25+0+0", "-fa", FONT, "-fs", "10",
                "-e", "screen", "-c", screenrc, "-q", "sh", script]
    raise ValueError(kind)


def jumbmain_running(game):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
            if comm == "jumbmain" and os.readlink("/proc/%s/cwd" % entry) == game:
                return True
        except OSError:
            continue
    return False


def wait_for(predicate, what, timeout=20.0):
    deadline = time.time() + timeout
    while not predicate():
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class Session:
    """One emulator, one run of jumbmain in it, and what it left behind."""

    def __init__(self, display, kind, workdir, user_shape=None, ask_shape=False):
        self.display = display
        self.kind = kind
        self.game = harness.make_game(workdir)
        self.ask = ask_shape
        script = os.path.join(self.game, "run.sh")
        probe = "/usr/bin/python3 %s %%s%s" % (PROBE, " --ask" if ask_shape else "")
        with open(script, "w") as f:
            f.write("cd '%s'\n" % self.game)
            if user_shape is not None:
                f.write("printf '\\033[%d q'\n" % user_shape)
            f.write((probe % "before") + "\n")
            # Taken just before the run: VTE sets some of the terminal's
            # settings (iutf8) only once the shell is under way.
            f.write("stty -a > stty.before\n")
            f.write("'%s' GAME.CFG; echo $? > status\n" % harness.JUMBMAIN)
            f.write("stty -a > stty.after\n")
            f.write((probe % "after") + "\n")
            f.write("touch finished\nexec sleep 600\n")
        screenrc = os.path.join(self.game, "screenrc")
        with open(screenrc, "w") as f:
            f.write("startup_message off\n")
        self.process = subprocess.Popen(emulator_command(kind, script, screenrc),
                                        env=display.env, cwd=self.game,
                                        stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def path(self, name):
        return os.path.join(self.game, name)

    def read(self, name):
        return harness.read(self.game, name)

    def wait_file(self, name, timeout=20.0):
        wait_for(lambda: os.path.exists(self.path(name)),
                 "%s in %s" % (name, self.kind), timeout)

    def point(self):
        # No window manager: the keyboard follows the pointer.
        self.display.xdotool("mousemove", "120", "120")

    def steady_shots(self, count=3, gap=0.35):
        shots = []
        for _ in range(count):
            shots.append(self.display.shot())
            time.sleep(gap)
        return shots

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
