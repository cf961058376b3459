"""The scrambled forms the real binary stores, against values worked out by
hand from the game's random sequence, and the test helpers' model of that
sequence against the same values."""

import pytest

import harness
from harness import make_game, read, run_redirected
from ops_helpers import DEMO_DAT, run_draws, scramble, scrambles

# A run's first draws of a position from 1 to 5: the states
# 0xB49EC3 = 11837123, 8949370, 9722709, ... times 5, over 2**24, plus 1.
FIRST_DRAWS_OF_FIVE = [4, 3, 3, 2, 2, 4, 1, 4, 5, 4, 1, 3, 5, 4, 2]


def test_model_draws_and_scrambles_as_worked_out():
    draw = run_draws()
    assert [draw(5) for _ in FIRST_DRAWS_OF_FIVE] == FIRST_DRAWS_OF_FIVE
    # Scripted draws: the second 3, 2 and 4 and the third 4 are rejected,
    # and all nine are used.
    script = iter([4, 3, 3, 2, 2, 4, 1, 4, 5])
    assert scramble("ABCDE", lambda n: next(script)) == "DCBAE"
    assert next(script, None) is None
    assert scramble("AAAAA", run_draws()) == "AAAAA"
    assert scrambles("ABCDE", "VWXYZ") == ["DCBAE", "YVXZW"]


@pytest.mark.parametrize("keys,stored", [
    # The first two words of a run: draws 4 3 3 2 2 4 1 4 5, then 4 1 3 5 4 2.
    (b"A\rabcde\r\rvwxyz\r\r0\rX\r",
     [(b"DCBAE", b"ABCDE", 35), (b"YVXZW", b"VWXYZ", 140)]),
    # A word too short draws nothing; a word declined still draws its own.
    (b"A\rabc\rabcde\rn\rvwxyz\r\r0\rX\r",
     [(b"YVXZW", b"VWXYZ", 140)]),
])
def test_stored_scrambles_are_the_worked_ones(tmp_path, keys, stored):
    game = make_game(tmp_path)
    status, out = run_redirected(game, ["GAME.CFG"], keys)
    assert status == 0, out
    assert read(game, "JUMBLIX.DAT") == DEMO_DAT + b"".join(
        harness.record_bytes(*record) for record in stored)
    for scrambled, _, _ in stored:
        assert b"     Scrambled Word: " + scrambled + b"\r\n" in out
