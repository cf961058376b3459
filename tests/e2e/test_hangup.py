"""A terminal lost in the middle of the add-words dialogue: the words
already confirmed at "Shall I Save It?" are saved as 0 would save them, the
word still waiting there is not, and the run ends by the signal with no
temporary file left. Ctrl+Break keeps its meaning and saves nothing."""

import os
import signal
import time

import harness
from ops_helpers import scrambles
from test_signals import ShellRun

CONFIRMED = ["HANGWORDA", "HANGWORDB", "HANGWORDC"]
WAITING = "HANGWORDD"
SAVE_PROMPT = "Shall I Save It? <Y/n>: "


def make(tmp_path):
    game = tmp_path / "game"
    game.mkdir()
    return harness.make_game(game, {
        "GAME.CFG": harness.config_bytes(10, 0),
        "JUMBLIX.DAT": harness.database_bytes(harness.word_list(20, prefix="H")),
    }, demo=False)


def confirm_three_and_wait_with_a_fourth(t):
    t.wait_text("Your Choice: ", row=9)
    t.send("A\r")
    t.wait_text("Enter Word (0=Quit): ", row=10)
    t.send("".join(w + "\r\r" for w in CONFIRMED))
    t.wait_for(lambda s: s.text(6, 62, 3) == " 23" and s.cursor() == (10, 22),
               what="three words confirmed")
    t.send(WAITING + "\r")
    t.wait_for(lambda s: SAVE_PROMPT in s.row(16) and s.cursor() == (16, 25),
               what="the fourth word at the save prompt")


def saved_database(before):
    records = scrambles(*CONFIRMED)
    return before + b"".join(harness.record_bytes(s, w, harness.points_of(w))
                             for s, w in zip(records, CONFIRMED))


def test_the_terminal_closed_keeps_the_confirmed_words(tmp_path):
    game = make(tmp_path)
    before, names = harness.snapshot(game), harness.listing(game)
    t = harness.Terminal(game, ["GAME.CFG"])
    try:
        confirm_three_and_wait_with_a_fourth(t)
        # The terminal's master side goes, as when a window is closed or an
        # ssh connection drops.
        os.close(t.child.child_fd)
        deadline = time.monotonic() + 10
        while True:
            pid, status = os.waitpid(t.child.pid, os.WNOHANG)
            if pid:
                break
            assert time.monotonic() < deadline, "jumbmain did not end"
            time.sleep(0.02)
    finally:
        t.child.closed = True
        t.child.terminated = True
        t.child.ptyproc.closed = True
        t.child.ptyproc.terminated = True
    assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGHUP, status
    harness.assert_disk(game, before, names,
                        {"JUMBLIX.DAT": saved_database(before["JUMBLIX.DAT"])})


def shell_run_at_the_fourth_save_prompt(tmp_path):
    """The game, its files and names before, and a ShellRun whose dialogue
    has three words confirmed and a fourth at the save prompt."""
    game = make(tmp_path)
    before, names = harness.snapshot(game), harness.listing(game)
    run = ShellRun(game, tmp_path)
    confirm_three_and_wait_with_a_fourth(run.term)
    return game, before, names, run


def test_sigterm_keeps_the_confirmed_words_and_the_terminal(tmp_path):
    game, before, names, run = shell_run_at_the_fourth_save_prompt(tmp_path)

    run.kill(signal.SIGTERM)

    assert run.finish() == 128 + signal.SIGTERM
    stty_before, stty_after = run.stty()
    assert stty_after == stty_before
    harness.assert_disk(game, before, names,
                        {"JUMBLIX.DAT": saved_database(before["JUMBLIX.DAT"])})


def test_a_break_at_the_save_prompt_saves_nothing(tmp_path):
    game, before, names, run = shell_run_at_the_fourth_save_prompt(tmp_path)

    run.kill(signal.SIGINT)  # this program's Ctrl+Break

    run.term.wait_text(SAVE_PROMPT + "*Break*", row=16)
    run.term.wait_text("Hit any key to return to system")
    time.sleep(0.5)  # keys typed during the prompt's short pause are dropped
    run.term.send("k")
    assert run.finish() == 0
    harness.assert_disk(game, before, names, {})
