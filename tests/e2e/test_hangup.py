"""A terminal lost in the middle of the add-words dialogue: the words
already confirmed at "Shall I Save It?" are saved as 0 would save them, the
word still waiting there is not, and the run ends by the signal with no
temporary file left. Ctrl+Break keeps its meaning and saves nothing."""

import os
import signal
import time
import types

import pytest

import harness
from ops_helpers import scrambles
from test_signals import ShellRun, start_dialogue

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


# --- Hang-ups while another run holds the lock ---------------------------------

WORD = "HANGWORDA"
WAIT_NOTICE = "Waiting for another jumbmain run on this game...."


def alive(pid):
    """Whether process `pid` is running (not gone, not a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def one_word_saved(before):
    return before + harness.record_bytes(scrambles(WORD)[0], WORD,
                                         harness.points_of(WORD))


# (id, what comes first, the signal): a hang-up at the word prompt, after a
# word was confirmed, or during the wait of the save that 0 began; or the
# terminal lost at the word prompt.
LOCK_HELD_CASES = [
    ("SIGHUP-at-the-prompt", "prompt", signal.SIGHUP),
    ("SIGTERM-at-the-prompt", "prompt", signal.SIGTERM),
    ("SIGTERM-in-the-wait-of-0", "save", signal.SIGTERM),
    ("SIGHUP-in-the-wait-of-0", "save", signal.SIGHUP),
    ("terminal-lost-at-the-prompt", "lost", signal.SIGHUP),
]


def test_a_hang_up_saves_the_confirmed_word_once_the_lock_goes(tmp_path):
    """Another run holds the lock for 8 s, past any bound a wait could have.
    Every case runs side by side: the first signal (or the lost terminal)
    leaves the run waiting as the save of 0 waits, saying so, the database
    as it was; once the lock goes the word is saved and the run ends by the
    signal."""
    runs = []
    try:
        for name, when, signal_number in LOCK_HELD_CASES:
            base = tmp_path / name
            base.mkdir()
            game = make(base)
            before, names = harness.snapshot(game), harness.listing(game)
            if when == "lost":
                term = harness.Terminal(game, ["GAME.CFG"])
                shell, pid = None, term.child.pid
            else:
                shell = ShellRun(game, base)
                term, pid = shell.term, shell.pid
            start_dialogue(types.SimpleNamespace(term=term), WORD)
            runs.append(types.SimpleNamespace(
                name=name, when=when, signal=signal_number, game=game,
                before=before, names=names, shell=shell, term=term, pid=pid,
                holder=harness.hold_lock(game)))
        for r in runs:
            if r.when == "save":
                r.term.send("0\r")
        time.sleep(0.3)
        for r in runs:
            if r.when == "lost":
                os.close(r.term.child.child_fd)
            else:
                os.kill(r.pid, r.signal)
        held_until = time.monotonic() + 8
        while time.monotonic() < held_until:
            for r in runs:
                if r.shell:
                    r.term.pump(0.02)
            time.sleep(0.02)
        for r in runs:
            assert alive(r.pid), r.name + ": ended before the lock went"
            assert harness.read(r.game, "JUMBLIX.DAT") == r.before["JUMBLIX.DAT"], r.name
            if r.shell:
                assert WAIT_NOTICE in r.term.dump(), r.name + "\n" + r.term.dump()
        for r in runs:
            os.close(r.holder)
            r.holder = None
        for r in runs:
            if r.shell:
                assert r.shell.finish() == 128 + r.signal, r.name
            else:
                deadline = time.monotonic() + 10
                while True:
                    pid, status = os.waitpid(r.pid, os.WNOHANG)
                    if pid:
                        break
                    assert time.monotonic() < deadline, r.name + ": did not end"
                    time.sleep(0.02)
                assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == r.signal, r.name
            harness.assert_disk(r.game, r.before, r.names,
                                {"JUMBLIX.DAT": one_word_saved(r.before["JUMBLIX.DAT"])})
    finally:
        for r in runs:
            if r.holder is not None:
                os.close(r.holder)
            if r.when == "lost":
                for child in (r.term.child, r.term.child.ptyproc):
                    child.closed = child.terminated = True
            else:
                r.term.close()


# Where the save's wait cannot start its helper thread: too many processes
# for the user (RLIMIT_NPROC 1: root's runs are not held to it, so as root
# the run is nobody's) or too little address space for a thread's stack
# (RLIMIT_AS 12 MiB). The lock is held 2 s into the wait.
@pytest.mark.parametrize("limit", ["--nproc=1", "--as=%d" % (12 << 20)])
def test_the_save_waits_for_the_lock_without_a_helper_thread(tmp_path, limit, request):
    if not os.path.exists("/usr/bin/prlimit"):
        pytest.skip("no prlimit")
    wrapper = ["/usr/bin/prlimit", limit]
    if limit.startswith("--nproc") and os.geteuid() == 0:
        ng = request.getfixturevalue("nobody_game")
        ng.write("GAME.CFG", harness.config_bytes(10, 0))
        ng.write("JUMBLIX.DAT", harness.database_bytes(harness.word_list(20, prefix="H")))
        game, command = ng.game, ng.command("GAME.CFG", wrapper=wrapper)
    else:
        game = make(tmp_path)
        command = wrapper + [harness.JUMBMAIN, "GAME.CFG"]
    before, names = harness.snapshot(game), harness.listing(game)
    t = harness.Terminal(game, command[1:], command=command[0])
    try:
        start_dialogue(types.SimpleNamespace(term=t), WORD)
        holder = harness.hold_lock(game)
        try:
            t.send("0\r")
            t.wait_text(WAIT_NOTICE, timeout=5)
            time.sleep(1)
            assert t.child.isalive()
            assert harness.read(game, "JUMBLIX.DAT") == before["JUMBLIX.DAT"]
        finally:
            os.close(holder)
        t.wait_text("Your Choice: ", row=9)
        t.send("X\r")
        assert t.wait_exit() == 0, t.dump()
    finally:
        t.close()
    assert b"internal error" not in t.raw
    harness.assert_disk(game, before, names,
                        {"JUMBLIX.DAT": one_word_saved(before["JUMBLIX.DAT"])})
