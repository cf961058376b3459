"""The untrapped failure report names the failing operation with an address
that stays the same from build to build: the exact report lines of a few
failures, each raised by another module or in another section."""

import os

import pytest

import harness
from harness import make_game, run_redirected, snapshot

SCO = b"ANNA,02/14/93,1250,10\r\nBERT,02/14/93,990,10\r\nCORA,02/15/93,700,10\r\n"


def report(message, section, address):
    return (b"\r\n" + message + b" in line %d of module JUMBMAIN at address "
            % section + address + b"\r\n")


def event_game(check_count=3, sco=SCO, usr=b"ANNA\r\n"):
    return {"GAME.CFG": harness.config_bytes(10, check_count),
            "JUMBLIX.DAT": harness.database_bytes(harness.word_list(12)),
            "JUMBLIX.SCO": sco, "JUMBLIX.USR": usr}


@pytest.mark.parametrize("files,args,keys,expected", [
    # Opening the configuration, in start-up.
    ({}, ["NOSUCH.CFG"], b"",
     report(b"File not found", 0, b"1F3A:0201")),
    # Its name, refused by the file names.
    ({}, ["A+B.CFG"], b"",
     report(b"Bad file name", 0, b"1E17:0301")),
    # Opening the database in the add-words dialogue.
    ({"JUMBLIX.DAT": None}, ["GAME.CFG"], b"A\r",
     report(b"File not found", 50, b"1F3A:0203")),
    # Reading the score file in the event check.
    (event_game(sco=SCO.split(b"\r\n")[0] + b"\r\n"), ["GAME.CFG", "/E"], b"",
     report(b"Input past end of file", 454, b"1F3A:0209")),
    # The number rules on the check count, in the event check.
    (event_game(check_count=40000), ["GAME.CFG", "/E"], b"",
     report(b"Overflow", 454, b"12E6:0409")),
    # Deleting the missing user file at the end of an event rotation.
    (event_game(usr=None), ["GAME.CFG", "/E"], b"",
     report(b"File not found", 333, b"1F3A:020A")),
])
def test_report_line_and_address(tmp_path, files, args, keys, expected):
    game = make_game(tmp_path, files)
    status, out = run_redirected(game, args, keys)
    assert status == 255, out
    assert expected in out, out


def test_relative_name_above_the_root_is_a_bad_name(tmp_path):
    """However many ".." a relative name holds, it climbs to the root and
    no further: one more is a bad file name, as in an absolute name, and no
    file of the root is opened in its place."""
    (tmp_path / "sub").mkdir()
    game = make_game(tmp_path / "sub")
    depth = len(os.path.realpath(game).strip("/").split("/"))
    before = snapshot(game)
    for extra, message, address in [
            (1, b"Bad file name", b"1E17:0301"),
            (4, b"Bad file name", b"1E17:0301"),
            (0, b"File not found", b"1F3A:0201")]:
        name = "../" * (depth + extra) + "jumbnone.cfg"
        status, out = run_redirected(game, [name])
        assert (status, out) == (255, report(message, 0, address)), name
    # Climbing to a directory and down again finds the file as before.
    name = "../sub/game.cfg"
    status, out = run_redirected(game, [name], b"X\r")
    assert status == 0, out
    assert snapshot(game) == before
