"""Helpers shared by the end-to-end tests of the maintenance operations."""

import os
import re
import subprocess

import pyte

import harness

DEMO_DAT = harness.read(harness.DEMO_DIR, "JUMBLIX.DAT")
DEMO_WORDS = harness.answers_of(DEMO_DAT)

PROGRESS = [
    "Loading Database...........",
    "Create new puzzle file............",
    "Re-Write the puzzle Database............",
    "Delete the .SCO File...............",
    "Delete the .USR File...............",
]


# The game's random sequence: every run starts from the same state, and each
# draw steps it as state <- (A * state + C) mod 2**24; a draw of a position
# from 1 to n is floor(n * state / 2**24) + 1 of the new state.
RANDOM_MULTIPLIER = 0xFD43FD
RANDOM_INCREMENT = 0xC39EC3
RANDOM_START = 0x050000


def run_draws():
    """A fresh run's draws: call it with n for the next position 1..n."""
    state = RANDOM_START

    def draw(n):
        nonlocal state
        state = (RANDOM_MULTIPLIER * state + RANDOM_INCREMENT) % (1 << 24)
        return (n * state >> 24) + 1
    return draw


def scramble(word, draw):
    """`word` scrambled with positions from `draw`: each output place takes
    the first drawn position not taken yet (rejected draws count)."""
    taken = set()
    out = ""
    while len(out) < len(word):
        p = draw(len(word))
        if p not in taken:
            taken.add(p)
            out += word[p - 1]
    return out


def scrambles(*words):
    """The scrambled forms `words` get when they reach the scrambler in this
    order in a fresh run."""
    draw = run_draws()
    return [scramble(word, draw) for word in words]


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
