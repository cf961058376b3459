"""The README's "Scripting the dialogue" examples, run exactly as printed:
each sh block, run by /bin/sh in a fresh copy of the sample game with the
built jumbmain first on PATH, must print the text block that follows it."""

import os
import subprocess

import pytest

import harness
from harness import make_game

SECTION = "## Scripting the dialogue"


def readme_examples():
    """(commands, expected output) pairs of the section, in order."""
    blocks = harness.readme_blocks(SECTION)
    pairs = []
    for (kind, body), (next_kind, next_body) in zip(blocks, blocks[1:]):
        if kind == "sh":
            assert next_kind == "text", "an sh block without its output"
            pairs.append((body, next_body))
    return pairs


EXAMPLES = readme_examples()


def test_the_section_has_its_examples():
    assert len(EXAMPLES) >= 2


@pytest.mark.parametrize("commands,expected", EXAMPLES,
                         ids=["example%d" % i for i in range(len(EXAMPLES))])
def test_readme_example_prints_what_it_shows(tmp_path, commands, expected):
    game = make_game(tmp_path)
    env = dict(os.environ)
    env["PATH"] = os.path.dirname(os.path.abspath(harness.JUMBMAIN)) + \
        os.pathsep + env.get("PATH", "")
    proc = subprocess.run(["/bin/sh", "-c", commands], cwd=game,
                          env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    assert proc.stdout.decode("cp437") == expected, \
        proc.stderr.decode(errors="replace")


def test_words_are_saved_without_the_final_exit(tmp_path):
    """What the README says of a script that forgets X: the words are stored,
    the run ends at the menu with status 255."""
    game = make_game(tmp_path)
    status, out = harness.run_redirected(game, ["GAME.CFG"],
                                         b"A\rwalrus\r\r0\r")
    assert status == 255
    assert b"Input past end of file" in out
    assert b",WALRUS, " in harness.read(game, "JUMBLIX.DAT")
