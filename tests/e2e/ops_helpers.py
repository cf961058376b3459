"""Helpers shared by the end-to-end tests of the maintenance operations."""

import os
import re
import subprocess

import pyte

import harness

BUILD_DIR = os.environ.get("JUMB_BUILD_DIR", os.path.dirname(harness.JUMBMAIN))
MAKE_DEMO = os.path.join(BUILD_DIR, "make_demo")

DEMO_DAT = harness.read(harness.DEMO_DIR, "JUMBLIX.DAT")
DEMO_WORDS = harness.answers_of(DEMO_DAT)

PROGRESS = [
    "Loading Database...........",
    "Create new puzzle file............",
    "Re-Write the puzzle Database............",
    "Delete the .SCO File...............",
    "Delete the .USR File...............",
]


def scrambles(*words):
    """The scrambled forms `words` get when they reach the scrambler in this
    order in a fresh run (make_demo --scramble uses the program's own
    random source and scrambler)."""
    out = subprocess.run([MAKE_DEMO, "--scramble"] + list(words),
                         stdout=subprocess.PIPE, check=True, timeout=30).stdout
    lines = out.split(b"\n")[:-1]
    assert len(lines) == len(words)
    return [line.decode("latin-1") for line in lines]


def untrapped(message, section):
    """The untrapped failure report, on a line of its own."""
    return re.compile(rb"(?:^|\r\n)" + re.escape(message) + rb" in line " +
                      str(section).encode() +
                      rb" of module JUMBMAIN at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")


def alone(message):
    """A message alone on its line (a failure once the trap is armed)."""
    return re.compile(rb"(?:^|\r\n)" + re.escape(message) + rb"\r\n")


def screen_after(raw, marker, columns=80, rows=25):
    """The terminal screen as it stood right after the first `marker` bytes
    in the output `raw` (for screens that the program replaces quickly)."""
    at = raw.find(marker)
    assert at >= 0, "%r never shown" % marker
    screen = harness.XtermScreen(columns, rows)
    pyte.ByteStream(screen).feed(raw[:at + len(marker)])
    return screen


def screen_row(screen, r):
    line = screen.buffer[r - 1]
    return "".join(line[c].data for c in range(screen.columns)).rstrip()


def run_detached(game, args, output_path):
    """jumbmain as cron runs it: no controlling terminal, standard input
    from /dev/null, standard output to a file. Returns the exit status."""
    with open(os.devnull, "rb") as devnull, open(output_path, "wb") as out:
        proc = subprocess.run([harness.JUMBMAIN] + list(args), cwd=game,
                              stdin=devnull, stdout=out,
                              stderr=subprocess.STDOUT, timeout=30,
                              start_new_session=True)
    return proc.returncode


def cell(t, r, c):
    """(character, foreground PC colour, background PC colour) of a cell."""
    return t.cell(r, c)[:3]
