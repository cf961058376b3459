"""Real terminal emulators on a virtual X display, driven by real key events.

A Display is an Xvfb server of its own; keys go to the terminal under the
pointer through XTEST (xdotool), and screenshots are taken with
ImageMagick's import. A Session runs one emulator at 80x25 on a scratch copy
of the demo game: a shell script in the terminal runs the probe (probe.py),
jumbmain, the probe again, and waits; the test sends the keys and reads back
what the probe and the program left in the game directory.

Each emulator runs in its stock settings except where the settings only
keep its window to the 80x25 text area (menus, tool bars, title bars, scroll
bars and tmux's status line off) or give back keys it takes for itself
(xfce4-terminal's F1 and F10, GNOME Terminal's and LXTerminal's F10,
Tilix's F11 and F12, Terminator's F11). Every display is a server of its
own, so sessions may run side by side."""

import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

import harness  # noqa: E402

PROBE = os.path.join(HERE, "probe.py")
TOOLS = ("Xvfb", "xdotool", "import", "xkbcomp")
FONT = "DejaVu Sans Mono"

# The server's stock keyboard map with É on a key of its own, on both
# levels: xdotool's stand-in key for a letter missing from the map gives the
# small letter in some emulators, whatever the Shift.
KEYMAP = """xkb_keymap {
    xkb_keycodes { include "evdev+aliases(qwerty)" };
    xkb_types { include "complete" };
    xkb_compat { include "complete" };
    xkb_symbols { include "pc+us+inet(evdev)"
        key <LSGT> { [ Eacute, Eacute ] };
    };
    xkb_geometry { include "pc(pc105)" };
};
"""

# The 8-bit locale an xterm is started in, compiled into the scratch home
# (a system rarely has it generated).
LATIN1_LOCALE = "en_US.ISO-8859-1"

# Each kind of session: the program it needs, and the environment it is
# started with beside the display's. kitty and alacritty draw through
# OpenGL: Mesa's software renderer stands in for a graphics card. Eterm
# knows no UTF-8 and is installed set-group-ID, so it drops a private
# locale path: it runs in the C locale, and in C.UTF-8 (built into the C
# library).
KINDS = {
    "xterm": ("xterm", {}),
    "xterm-latin1": ("xterm", {"LANG": LATIN1_LOCALE, "LC_ALL": LATIN1_LOCALE}),
    "xterm-c": ("xterm", {"LANG": "C", "LC_ALL": "C"}),
    "urxvt": ("urxvt", {}),
    "st": ("stterm", {}),
    "sakura": ("sakura", {}),
    "screen": ("screen", {}),
    "kitty": ("kitty", {"LIBGL_ALWAYS_SOFTWARE": "1"}),
    "alacritty": ("alacritty", {"LIBGL_ALWAYS_SOFTWARE": "1"}),
    "konsole": ("konsole", {}),
    "mlterm": ("mlterm", {}),
    "qterminal": ("qterminal", {}),
    "xfce4-terminal": ("xfce4-terminal", {}),
    "eterm": ("Eterm", {"LANG": "C", "LC_ALL": "C"}),
    # Eterm in the display's UTF-8 locale.
    "eterm-utf8": ("Eterm", {}),
    # kitty with the user's own cursor shape in its settings, a steady beam.
    "kitty-beam": ("kitty", {"LIBGL_ALWAYS_SOFTWARE": "1"}),
    "pterm": ("pterm", {}),
    "tmux": ("tmux", {}),
    # gnome-terminal and tilix are programs of a session bus (each started
    # with a bus of its own) and keep their settings in GSettings: here in
    # its key-file store in the scratch home.
    "gnome-terminal": ("gnome-terminal", {"GSETTINGS_BACKEND": "keyfile"}),
    "lxterminal": ("lxterminal", {}),
    "tilix": ("tilix", {"GSETTINGS_BACKEND": "keyfile"}),
    "terminator": ("terminator", {}),
    "cool-retro-term": ("cool-retro-term", {"LIBGL_ALWAYS_SOFTWARE": "1"}),
}

# The kinds that run inside an xterm (a terminal multiplexer in it).
IN_XTERM = ("screen", "tmux")
# The kinds started on a session bus of their own (xfce4-terminal for its
# settings daemon, xfconf).
ON_BUS = ("gnome-terminal", "tilix", "xfce4-terminal")

# The xterms: in UTF-8, and in 8-bit mode (an ISO-8859-1 locale, the C one).
XTERMS = ("xterm", "xterm-latin1", "xterm-c")


def missing_tools(kind=None):
    tools = list(TOOLS)
    if kind is not None:
        tools.append(KINDS[kind][0])
        if kind in IN_XTERM:
            tools.append("xterm")
        if kind in ON_BUS:
            tools.append("dbus-run-session")
        if kind == "xterm-latin1":
            tools.append("localedef")
    return [tool for tool in tools if shutil.which(tool) is None]


class Display:
    """An Xvfb server on a free display number."""

    def __init__(self, home):
        # The server picks a free display number itself and writes it to
        # the pipe once it listens: no race with servers started beside it.
        # It is never reset (as it would be when its last client leaves),
        # which would drop the keyboard map loaded below.
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            self.server.kill()
            raise AssertionError("Xvfb did not start")
        self.name = ":" + number.decode()
        self.home = home
        # No session bus or session manager of the desktop the tests may be
        # started from: the emulators read their settings from the scratch
        # home only.
        self.env = dict(os.environ, DISPLAY=self.name, HOME=home,
                        LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        for name in ("TMUX", "STY", "TERM", "VTE_VERSION", "COLORTERM", "LC_CTYPE",
                     "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "WAYLAND_DISPLAY",
                     "LOCPATH"):
            self.env.pop(name, None)
        keymap = os.path.join(home, "keymap.xkb")
        with open(keymap, "w") as f:
            f.write(KEYMAP)
        subprocess.run(["xkbcomp", "-w", "0", keymap, self.name], env=self.env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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

    def save_png(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)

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


def window_geometry(display, wid):
    """Width and height of a window (0, 0 when it is gone)."""
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                              env=display.env, stdout=subprocess.PIPE).stdout.decode()
    values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    return (int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0)))


def terminal_window(display):
    """The id and size of the terminal's window: the largest visible one
    smaller than the screen."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                         env=display.env, stdout=subprocess.PIPE).stdout.split()
    best = (None, (0, 0))
    for wid in out:
        size = window_geometry(display, wid)
        if size[0] * size[1] > best[1][0] * best[1][1] and size[0] < 1024:
            best = (wid, size)
    return best


def window_size(display):
    """Width and height of the terminal's window."""
    return terminal_window(display)[1]


# The file xterm prints its screen to (its media copy, CSI i), in the game
# directory.
PRINTED_SCREEN = "screen.print"

# What xterm prints for the characters of the VT100 line-drawing set (the
# ones the program uses), between SO and SI.
LINE_DRAWING = {"j": "┘", "k": "┐", "l": "┌", "m": "└", "n": "┼", "q": "─",
                "t": "├", "u": "┤", "v": "┴", "w": "┬", "x": "│"}


def printed_rows(data):
    """The rows of a screen xterm printed, as text: its attribute sequences
    dropped and the line-drawing characters (shifted out) as box
    characters."""
    rows = []
    for line in data.split(b"\r\n")[:25]:
        text = ""
        shifted = False
        pos = 0
        while pos < len(line):
            byte = line[pos:pos + 1]
            if byte == b"\x1b":
                # ESC # 5 (a single-width line) or CSI ... m.
                end = pos + 3 if line[pos + 1:pos + 2] == b"#" else line.index(b"m", pos) + 1
                pos = end
                continue
            if byte in (b"\x0e", b"\x0f"):
                shifted = byte == b"\x0e"
                pos += 1
                continue
            length = 1
            while length < 4 and pos + length < len(line) and \
                    0x80 <= line[pos + length] <= 0xBF:
                length += 1
            char = line[pos:pos + length].decode("utf-8")
            text += LINE_DRAWING.get(char, char) if shifted else char
            pos += length
        rows.append(text)
    return rows


# The window size of 80x25 cells of the font in VTE's terminals.
VTE_80X25 = (642, 427)

# The kinds whose window is sized in pixels only: it is fitted to 80x25
# cells once the terminal runs (Session.fit). qterminal's cells differ in
# height between its releases (Qt 5, Qt 6).
FITTED = ("cool-retro-term", "qterminal")


def screen_name(game):
    """The name of the GNU screen session of a game directory."""
    return "jumbmain-realterm-%d-%d" % (os.getpid(), abs(hash(game)))


def emulator_command(kind, script, game):
    """The command that starts the emulator of a kind on the script; the
    multiplexers' own settings files are in the game directory."""
    xterm = ["xterm", "-geometry", "80x25+0+0", "-fa", FONT, "-fs", "10"]
    if kind in XTERMS:
        return xterm + ["-xrm", "XTerm*printerCommand: cat > " + PRINTED_SCREEN,
                        "-e", "sh", script]
    if kind == "urxvt":
        return ["urxvt", "-geometry", "80x25+0+0", "-fn", "xft:%s:size=10" % FONT,
                "-e", "sh", script]
    if kind == "st":
        return ["stterm", "-g", "80x25+0+0", "-f", "%s:size=10" % FONT, "-e", "sh", script]
    if kind == "sakura":
        # A command line in one string (-x): sakura 3.8.9's -e takes the
        # words after it as the command's arguments, 3.8.6's one string.
        return ["sakura", "-c", "80", "-r", "25", "-f", "%s 10" % FONT,
                "-x", "sh " + script]
    if kind == "screen":
        return xterm + ["-e", "screen", "-S", screen_name(game), "-c",
                        os.path.join(game, "screenrc"), "-q", "sh", script]
    if kind == "tmux":
        # A server of its own, on a socket in the game directory.
        return xterm + ["-e", "tmux", "-S", os.path.join(game, "tmux.socket"),
                        "-f", os.path.join(game, "tmux.conf"), "new-session", "sh " + script]
    if kind in ("kitty", "kitty-beam"):
        # The beam steady: a wrong shape after the run cannot hide in a
        # blink's dark phase.
        shape = (["-o", "cursor_shape=beam", "-o", "cursor_blink_interval=0"]
                 if kind == "kitty-beam" else [])
        return ["kitty"] + shape + ["-o", "font_family=" + FONT, "-o", "font_size=10",
                "-o", "initial_window_width=80c", "-o", "initial_window_height=25c",
                "-o", "remember_window_size=no", "sh", script]
    if kind == "alacritty":
        return ["alacritty", "-o", "window.dimensions.columns=80",
                "-o", "window.dimensions.lines=25", "-o", "font.normal.family=" + FONT,
                "-o", "font.size=10", "-e", "sh", script]
    if kind == "konsole":
        return ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar",
                "-p", "Font=%s,10" % FONT, "-p", "TerminalColumns=80",
                "-p", "TerminalRows=25", "-p", "ScrollBarPosition=2", "-e", "sh", script]
    if kind == "mlterm":
        return ["mlterm", "-g", "80x25+0+0", "-O", "none", "-w", "13", "-e", "sh", script]
    if kind == "qterminal":
        return ["qterminal", "-e", "sh " + script]
    if kind == "xfce4-terminal":
        return ["dbus-run-session", "--", "xfce4-terminal", "--disable-server", "--hide-menubar",
                "--hide-toolbar", "--hide-scrollbar", "--geometry=80x25+0+0", "--font=%s 10" % FONT,
                "-x", "sh", script]
    if kind in ("eterm", "eterm-utf8"):
        return ["Eterm", "-g", "80x25+0+0", "-x", "--scrollbar", "0", "--buttonbar", "0",
                "-P", "", "-e", "sh", script]
    if kind == "pterm":
        return ["pterm", "-geometry", "80x25+0+0", "-fn", "client:%s 10" % FONT, "-sb-",
                "-e", "sh", script]
    if kind == "gnome-terminal":
        return ["dbus-run-session", "--", "gnome-terminal", "--wait", "--hide-menubar",
                "--geometry=80x25+0+0", "--", "sh", script]
    if kind == "lxterminal":
        return ["lxterminal", "--geometry=80x25", "-e", "sh " + script]
    if kind == "tilix":
        return ["dbus-run-session", "--", "tilix", "--geometry=80x25+0+0",
                "-e", "sh " + script]
    if kind == "terminator":
        # Its geometry is in pixels: 80x25 cells of VTE's font and padding.
        return ["terminator", "-u", "--geometry=%dx%d+0+0" % VTE_80X25, "-x", "sh", script]
    if kind == "cool-retro-term":
        return ["cool-retro-term", "-e", "sh", script]
    raise ValueError(kind)


# konsole's window state with both of its tool bars hidden (as konsole
# saves it once they are switched off).
KONSOLE_STATE = (
    "AAAA/wAAAAD9AAAAAQAAAAAAAAAAAAAAAPwCAAAAAvsAAAAiAFEAdQBpAGMAawBDAG8AbQBtAGEAbgBkAHMA"
    "RABvAGMAawAAAAAA/////wAAATcA////+wAAABwAUwBTAEgATQBhAG4AYQBnAGUAcgBEAG8AYwBrAAAAAAD/"
    "////AAAA5gD///8AAAKKAAABqwAAAAQAAAAEAAAACAAAAAj8AAAAAQAAAAIAAAACAAAAFgBtAGEAaQBuAFQA"
    "bwBvAGwAQgBhAHIAAAAAAP////8AAAAAAAAAAAAAABwAcwBlAHMAcwBpAG8AbgBUAG8AbwBsAGIAYQByAAAA"
    "AKD/////AAAAAAAAAAA=")

# GSettings' key-file store, and the ids of the stock profiles of
# gnome-terminal and tilix.
GSETTINGS_KEYFILE = ".config/glib-2.0/settings/keyfile"
GNOME_PROFILE = "b1dcc9dd-5262-4d8d-a863-c897e6d979b9"
TILIX_PROFILE = "2b7c4080-0ddd-46c5-8f23-563fd3ba789d"

# Settings files in the scratch home, per kind: path under the home, text.
SETTINGS = {
    "konsole": [(".config/konsolerc",
                 "[KonsoleWindow]\nShowMenuBarByDefault=false\n\n"
                 "[MainWindow]\nMenuBar=Disabled\nRestorePositionForNextInstance=false\n"
                 "State=%s\n" % KONSOLE_STATE)],
    # The window size is the one that holds 80x25 cells of its font.
    "qterminal": [(".config/qterminal.org/qterminal.ini",
                   "[General]\nMenuVisible=false\nHideTabBarWithOneTab=true\n"
                   "ScrollbarPosition=0\nfontFamily=%s\nfontSize=10\nAskOnExit=false\n"
                   "SaveSizeOnExit=true\nSavePosOnExit=false\nBorderlessWindow=true\n\n"
                   "[MainWindow]\nsize=@Size(645 434)\npos=@Point(0 0)\n" % FONT)],
    # F1 (help) and F10 (menu) go to the program, as the README tells users:
    # in its own file (up to 1.0) and in xfconf's store for it (from 1.1,
    # read through xfconf's daemon on the session bus), where F1 is also
    # taken from the help's key in the key map.
    "xfce4-terminal": [(".config/xfce4/terminal/terminalrc",
                        "[Configuration]\nShortcutsNoHelpkey=TRUE\n"
                        "ShortcutsNoMenukey=TRUE\n"),
                       (".config/xfce4/xfconf/xfce-perchannel-xml/xfce4-terminal.xml",
                        '<?xml version="1.0" encoding="UTF-8"?>\n'
                        '<channel name="xfce4-terminal" version="1.0">\n'
                        '  <property name="shortcuts-no-helpkey" type="bool" value="true"/>\n'
                        '  <property name="shortcuts-no-menukey" type="bool" value="true"/>\n'
                        '</channel>\n'),
                       (".config/xfce4/terminal/accels.scm",
                        '(gtk_accel_path "<Actions>/terminal-window/contents" "")\n')],
    # F10 (menu) goes to the program; the stock profile with the font and no
    # scroll bar.
    "gnome-terminal": [(GSETTINGS_KEYFILE,
                        "[org/gnome/terminal/legacy]\nmenu-accelerator-enabled=false\n"
                        "default-show-menubar=false\n\n"
                        "[org/gnome/terminal/legacy/profiles:/:%s]\n"
                        "use-system-font=false\nfont='%s 10'\n"
                        "scrollbar-policy='never'\n" % (GNOME_PROFILE, FONT))],
    "lxterminal": [(".config/lxterminal/lxterminal.conf",
                    "[general]\nfontname=%s 10\nhidescrollbar=true\nhidemenubar=true\n"
                    "disablef10=true\ngeometry_columns=80\ngeometry_rows=25\n" % FONT)],
    # F12 (sidebar) and F11 (full screen) go to the program; no tool bar,
    # title bar or notice about the shell's VTE settings above the terminal.
    "tilix": [(GSETTINGS_KEYFILE,
               "[com/gexperts/Tilix]\nwarn-vte-config-issue=false\n"
               "window-style='disable-csd-hide-toolbar'\nterminal-title-style='none'\n\n"
               "[com/gexperts/Tilix/keybindings]\nwin-view-sidebar='disabled'\n"
               "win-fullscreen='disabled'\n\n"
               "[com/gexperts/Tilix/profiles/%s]\nuse-system-font=false\nfont='%s 10'\n"
               "default-size-columns=80\ndefault-size-rows=25\n"
               "show-scrollbar=false\n" % (TILIX_PROFILE, FONT))],
    # F11 (full screen) goes to the program.
    "terminator": [(".config/terminator/config",
                    "[global_config]\n[keybindings]\n  full_screen = None\n[profiles]\n"
                    "  [[default]]\n    use_system_font = False\n    font = %s 10\n"
                    "    scrollbar_position = hidden\n    show_titlebar = False\n" % FONT)],
}


def prepare_kind(display, kind):
    """Writes the kind's settings into the display's home and gives the
    environment to start it with."""
    for name, text in SETTINGS.get(kind, []):
        path = os.path.join(display.home, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    env = dict(display.env, **KINDS[kind][1])
    if kind == "xterm-latin1":
        locales = os.path.join(display.home, "locale")
        if not os.path.isdir(os.path.join(locales, LATIN1_LOCALE)):
            os.makedirs(locales, exist_ok=True)
            subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                            os.path.join(locales, LATIN1_LOCALE)],
                           check=True, stdout=subprocess.DEVNULL)
        env["LOCPATH"] = locales
    return env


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
            f.write("tty > tty.name\n")
            # The probe and the program see the terminal at 80x25 only.
            f.write("while [ \"$(stty size)\" != '25 80' ]; do sleep 0.1; done\n")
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
        with open(os.path.join(self.game, "screenrc"), "w") as f:
            f.write("startup_message off\n")
            # Alt as an Esc prefix, as the README tells screen users.
            f.write("termcapinfo xterm* 'ti=\\E[?1049h\\E[?1036h:te=\\E[?1036l\\E[?1049l'\n")
        with open(os.path.join(self.game, "tmux.conf"), "w") as f:
            # No status line: the pane is the whole 80x25 window.
            f.write("set -g status off\n")
        self.started = time.time()
        # A process group of its own: the emulator's helpers (a session bus,
        # a terminal server, a multiplexer's server) end with it.
        self.process = subprocess.Popen(emulator_command(kind, script, self.game),
                                        env=prepare_kind(display, kind), cwd=self.game,
                                        stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

    def path(self, name):
        return os.path.join(self.game, name)

    def read(self, name):
        return harness.read(self.game, name)

    def wait_file(self, name, timeout=20.0):
        wait_for(lambda: os.path.exists(self.path(name)),
                 "%s in %s" % (name, self.kind), timeout)

    def size(self):
        """Rows and columns of the session's terminal."""
        with open(self.read("tty.name").strip(), "rb", buffering=0) as tty:
            rows, cols = struct.unpack("hh", fcntl.ioctl(tty, termios.TIOCGWINSZ, b"\0" * 4))
        return rows, cols

    def fit(self):
        """Sizes a pixel-sized window to hold 80x25 cells: it is resized
        by the cells it lacks or has over, until the terminal says 80x25."""
        if self.kind not in FITTED:
            return
        self.wait_file("tty.name")
        wait_for(lambda: self.read("tty.name").strip() != b"", "tty.name in " + self.kind)
        wid = None
        deadline = time.time() + 20
        while wid is None and time.time() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", self.kind],
                                   env=self.display.env, stdout=subprocess.PIPE).stdout.split()
            wid = found[-1].decode() if found else None
            time.sleep(0.2)
        assert wid is not None, "no window of " + self.kind
        self.display.xdotool("windowmove", wid, "0", "0")
        width, height = window_geometry(self.display, wid)

        def resized(pixels, cells, wanted):
            # By the cells lacking or over (the window's margins make a cell
            # look larger than it is), by half a cell for the last one.
            cell = pixels / max(cells, 1)
            return pixels + int((wanted - cells) * cell * (1 if abs(wanted - cells) > 1 else 0.5))

        for _ in range(12):
            rows, cols = self.size()
            if (rows, cols) == (25, 80):
                return
            width, height = resized(width, cols, 80), resized(height, rows, 25)
            self.display.xdotool("windowsize", wid, str(width), str(height))
            time.sleep(0.6)
        raise AssertionError("%s not fitted to 80x25: %dx%d" % (self.kind, cols, rows))

    def point(self):
        # No window manager: the keyboard follows the pointer. The focus is
        # also given outright: some emulators (alacritty) take the state of
        # Ctrl and Alt only while they know they have it. A loaded machine
        # may run the script in the terminal before its window is shown
        # (lxterminal): keys typed then would go to no window, so its window
        # is waited for a while (fit() has found that of a fitted kind).
        deadline = time.time() + (0 if self.kind in FITTED else 10)
        wid = terminal_window(self.display)[0]
        while wid is None and time.time() < deadline:
            time.sleep(0.1)
            wid = terminal_window(self.display)[0]
        self.display.xdotool("mousemove", "120", "120")
        if wid is not None:
            self.display.xdotool("windowfocus", wid.decode())

    def steady_shots(self, count=3, gap=0.35):
        shots = []
        for _ in range(count):
            shots.append(self.display.shot())
            time.sleep(gap)
        return shots

    def printed_screen(self):
        """The rows of the screen as xterm itself holds them: xterm is asked
        to print its screen (the request written to the run's terminal as
        output) and the printout is read back."""
        with open(self.read("tty.name").strip(), "wb", buffering=0) as tty:
            tty.write(b"\x1b[i")
        wait_for(lambda: os.path.exists(self.path(PRINTED_SCREEN)) and
                 self.read(PRINTED_SCREEN).count(b"\r\n") >= 25,
                 "the printed screen of " + self.kind)
        return printed_rows(self.read(PRINTED_SCREEN))

    def close(self):
        # The multiplexers' servers leave the emulator's process group.
        if self.kind == "tmux":
            subprocess.run(["tmux", "-S", self.path("tmux.socket"), "kill-server"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.kind == "screen":
            subprocess.run(["screen", "-S", screen_name(self.game), "-X", "quit"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        group = self.process.pid
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(group, sig)
            except ProcessLookupError:
                break
            try:
                self.process.wait(10)
                break
            except subprocess.TimeoutExpired:
                continue
