"""Signals in the middle of a run of the real binary.

SIGTERM and SIGHUP must leave the terminal's settings as they were, every
data file either as it was or wholly replaced, and no temporary file. SIGKILL
cannot be cleaned up after, but it must never lose a word: the database is
only ever replaced whole, after the puzzle file is complete."""

import fcntl
import os
import pty
import random
import select
import shlex
import signal
import struct
import subprocess
import termios
import time

import pytest

import harness
from ops_helpers import scrambles

SET_SIZE = 5
SCO = b"ANNA,1,2,5\r\nBERT,3,4,5\r\n"
USR = b"ANNA\r\nBERT\r\n"
QUE_OLD = harness.database_bytes(harness.word_list(5, prefix="OLD"))
GAME_FILES = ["GAME.CFG"] + list(harness.DATA_FILES)


def make(tmp_path, words, set_size=SET_SIZE):
    game = tmp_path / "game"
    game.mkdir()
    return harness.make_game(game, {
        "GAME.CFG": harness.config_bytes(set_size, 0),
        "JUMBLIX.DAT": harness.database_bytes(words),
        "JUMBLIX.QUE": QUE_OLD,
        "JUMBLIX.SCO": SCO,
        "JUMBLIX.USR": USR,
    }, demo=False)


def lines_of(data):
    return [line + b"\r\n" for line in data.split(b"\r\n")[:-1]]


class ShellRun:
    """jumbmain GAME.CFG in a pseudo-terminal, between two `stty -a` taken
    in the same terminal by the shell that runs it."""

    def __init__(self, game, tmp_path):
        self.out = str(tmp_path)
        q = shlex.quote
        script = ("stty -a >{o}/before; {j} GAME.CFG; echo $? >{o}/status; "
                  "stty -a >{o}/after").format(o=q(self.out), j=q(harness.JUMBMAIN))
        self.term = harness.Terminal(game, ["-c", script], command="/bin/sh")
        self.pid = harness.child_pid(self.term.child.pid, "jumbmain")

    def kill(self, signal_number):
        os.kill(self.pid, signal_number)

    def finish(self):
        """Waits for the shell; returns jumbmain's status as the shell saw it."""
        try:
            self.term.wait_exit(timeout=10)
        finally:
            self.term.close()
        with open(os.path.join(self.out, "status")) as f:
            return int(f.read())

    def stty(self):
        with open(os.path.join(self.out, "before")) as f:
            before = f.read()
        with open(os.path.join(self.out, "after")) as f:
            after = f.read()
        return before, after


def start_dialogue(run, new_word):
    """Menu, A, one word stored in the table (not yet on disk); the dialogue
    then waits at the word prompt again."""
    t = run.term
    t.wait_text("Your Choice: ", row=9)
    t.send("A\r")
    t.wait_text("Enter Word (0=Quit): ", row=10)
    count = t.text(6, 62, 3)
    t.send(new_word + "\r")
    t.wait_text("Shall I Save It? <Y/n>: ", row=16)
    t.send("\r")
    t.wait_for(lambda s: s.text(6, 62, 3) == "%3d" % (int(count) + 1)
               and "Enter Word (0=Quit): " in s.row(10), what="the next word prompt")


SIGNALS = [("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP)]


@pytest.mark.parametrize("name,signal_number", SIGNALS, ids=[s[0] for s in SIGNALS])
def test_signal_at_the_word_prompt(tmp_path, name, signal_number):
    words = harness.word_list(60, prefix="S")
    game = make(tmp_path, words)
    before, names = harness.snapshot(game), harness.listing(game)
    run = ShellRun(game, tmp_path)
    start_dialogue(run, "NEWWORDAB")
    run.term.send("HALFTYP")
    run.term.wait_text("Enter Word (0=Quit): HALFTYP", row=10)

    run.kill(signal_number)

    assert run.finish() == 128 + signal_number
    stty_before, stty_after = run.stty()
    assert stty_after == stty_before
    # The confirmed word is saved as 0 would have saved it; the half-typed
    # one is not, and every other file is as it was.
    (scrambled,) = scrambles("NEWWORDAB")
    harness.assert_disk(game, before, names, {
        "JUMBLIX.DAT": before["JUMBLIX.DAT"] + harness.record_bytes(
            scrambled, "NEWWORDAB", harness.points_of("NEWWORDAB"))})


@pytest.mark.parametrize("name,signal_number", SIGNALS, ids=[s[0] for s in SIGNALS])
def test_signal_around_the_save_of_the_database(tmp_path, name, signal_number):
    """The signal comes at a random moment after "0" (quit and save) of a
    database of 999 words: it is either as it was or holds the new word too."""
    rng = random.Random(signal_number)
    outcomes = {"as it was": 0, "replaced": 0}
    for attempt in range(6):
        tmp = tmp_path / str(attempt)
        tmp.mkdir()
        words = harness.word_list(998, prefix="T")
        game = make(tmp, words)
        old = harness.read(game, "JUMBLIX.DAT")
        names = harness.listing(game)
        others = harness.snapshot(game)
        del others["JUMBLIX.DAT"]
        run = ShellRun(game, tmp)
        start_dialogue(run, "NEWWORDAB")
        run.term.send("0\r")
        time.sleep(rng.uniform(0, 0.02))

        run.kill(signal_number)

        assert run.finish() == 128 + signal_number
        stty_before, stty_after = run.stty()
        assert stty_after == stty_before
        assert harness.listing(game) == names
        dat = harness.read(game, "JUMBLIX.DAT")
        if dat == old:
            outcomes["as it was"] += 1
        else:
            records = harness.parse_records(dat)
            assert dat.startswith(old) and len(records) == 999
            scrambled, answer, points = records[-1]
            assert answer == "NEWWORDAB"
            assert sorted(scrambled) == sorted(answer)
            assert points == harness.points_of(answer)
            outcomes["replaced"] += 1
        after = harness.snapshot(game)
        del after["JUMBLIX.DAT"]
        assert after == others
    print("%s around the save: %r" % (name, outcomes))


MARKER_PREFIX = ".JUMBLIX.ROT.tmp-"


def finish_and_check(game, pre_dat, pre_que, set_size, out=subprocess.DEVNULL):
    """When the ended run had recorded its decision, the next unattended run
    completes that rotation (or rolls it back and rotates itself): the game
    ends as one whole rotation leaves it."""
    if not [n for n in harness.listing(game) if n.startswith(MARKER_PREFIX)]:
        return
    proc = unattended(game, out)
    assert proc.wait(timeout=10) == 0
    assert check_rotation_state(game, pre_dat, pre_que, set_size) == 4
    assert not [n for n in harness.listing(game) if n.startswith(".")]


def check_rotation_state(game, pre_dat, pre_que, set_size, extra_names_allowed=False):
    """Each file as it was or wholly replaced, in the order the rotation
    replaces them, and every word still in the database or the puzzle file.
    Returns the number of steps completed (0 to 4)."""
    lines = lines_of(pre_dat)
    new_que = b"".join(lines[:set_size])
    new_dat = b"".join(lines[set_size:])
    names = harness.listing(game)
    present = [n for n in names if not n.startswith(".")]
    # A run that had decided its rotation and was ended by the signal leaves
    # the record of the decision, which the next run finishes.
    markers = [n for n in names if n.startswith(MARKER_PREFIX)]
    assert len(markers) <= 1, names
    if not extra_names_allowed:
        assert sorted(present + markers) == names, "temporary file left: %r" % names
    assert set(present) <= set(GAME_FILES), names
    que = harness.read(game, "JUMBLIX.QUE")
    dat = harness.read(game, "JUMBLIX.DAT")
    harness.parse_records(que)
    harness.parse_records(dat)
    assert que in (pre_que, new_que)
    assert dat in (pre_dat, new_dat)
    kept = set(harness.answers_of(que)) | set(harness.answers_of(dat))
    assert set(harness.answers_of(pre_dat)) <= kept
    # A run killed between the puzzle file and the database leaves a puzzle
    # file that the next run writes again with the same words.
    assert pre_dat != new_dat
    steps = [que == new_que, dat == new_dat,
             "JUMBLIX.SCO" not in present, "JUMBLIX.USR" not in present]
    done = 0
    while done < 4 and steps[done]:
        done += 1
    assert not any(steps[done:]), "steps out of order: %r" % steps
    if markers:
        assert done >= 1, "a decision recorded before the puzzle file"
    if done < 2:
        assert dat == pre_dat
    if done < 3:
        assert harness.read(game, "JUMBLIX.SCO") == SCO
    if done < 4:
        assert harness.read(game, "JUMBLIX.USR") == USR
    return done


@pytest.mark.parametrize("name,signal_number", SIGNALS, ids=[s[0] for s in SIGNALS])
def test_signal_during_a_menu_rotation(tmp_path, name, signal_number):
    rng = random.Random(100 + signal_number)
    done_counts = [0] * 5
    for attempt in range(8):
        tmp = tmp_path / str(attempt)
        tmp.mkdir()
        game = make(tmp, harness.word_list(1000, prefix="R"))
        pre_dat = harness.read(game, "JUMBLIX.DAT")
        run = ShellRun(game, tmp)
        run.term.wait_text("Your Choice: ", row=9)
        run.term.send("C\r")
        time.sleep(rng.uniform(0, 0.012))

        run.kill(signal_number)

        assert run.finish() == 128 + signal_number
        stty_before, stty_after = run.stty()
        assert stty_after == stty_before
        done_counts[check_rotation_state(game, pre_dat, QUE_OLD, SET_SIZE)] += 1
        assert harness.read(game, "GAME.CFG") == harness.config_bytes(SET_SIZE, 0)
        finish_and_check(game, pre_dat, QUE_OLD, SET_SIZE)
    print("%s during a menu rotation, runs by steps completed: %r" % (name, done_counts))


def restore_game_state(game):
    for name, data in (("JUMBLIX.SCO", SCO), ("JUMBLIX.USR", USR)):
        with open(os.path.join(game, name), "wb") as f:
            f.write(data)


def unattended(game, out):
    return subprocess.Popen([harness.JUMBMAIN, "GAME.CFG", "/E"], cwd=game,
                            stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.STDOUT)


def timed_full_runs(game, out, count, set_size):
    """Runs `count` unattended rotations to their end; returns the longest."""
    longest = 0.0
    for _ in range(count):
        restore_game_state(game)
        pre_dat, pre_que = harness.read(game, "JUMBLIX.DAT"), harness.read(game, "JUMBLIX.QUE")
        start = time.monotonic()
        proc = unattended(game, out)
        assert proc.wait(timeout=10) == 0
        longest = max(longest, time.monotonic() - start)
        assert check_rotation_state(game, pre_dat, pre_que, set_size, True) == 4
    return longest


def kill_during_rotations(tmp_path, signal_number, runs, seed):
    """`runs` unattended rotations, each hit by the signal after a random
    delay spread over the length of a whole run. Returns statistics."""
    set_size = 4
    game = make(tmp_path, harness.word_list(1000, prefix="K"), set_size)
    out_path = os.path.join(str(tmp_path), "out.txt")
    rng = random.Random(seed)
    stats = {"killed": 0, "finished": 0, "steps": [0] * 5, "most_left": 0}
    with open(out_path, "ab") as out:
        run_time = timed_full_runs(game, out, 3, set_size)
        stats["run_ms"] = round(run_time * 1000, 2)
        limit = max(0.003, run_time * 1.2)
        for _ in range(runs):
            restore_game_state(game)
            pre_dat = harness.read(game, "JUMBLIX.DAT")
            pre_que = harness.read(game, "JUMBLIX.QUE")
            proc = unattended(game, out)
            time.sleep(rng.uniform(0, limit))
            if proc.poll() is None:
                proc.send_signal(signal_number)
            status = proc.wait(timeout=10)
            assert status in (0, -signal_number), status
            stats["killed" if status else "finished"] += 1
            done = check_rotation_state(game, pre_dat, pre_que, set_size,
                                        extra_names_allowed=signal_number == signal.SIGKILL)
            if status == 0:
                assert done == 4
            stats["steps"][done] += 1
            # Each run that takes the lock first removes what a killed run
            # left, so at most the last killed run's temporary file (and its
            # record of a decision) is ever there.
            hidden = [n for n in harness.listing(game)
                      if n.startswith(".") and not n.startswith(MARKER_PREFIX)]
            assert len(hidden) <= 1, hidden
            stats["most_left"] = max(stats["most_left"], len(hidden))
            assert harness.read(game, "GAME.CFG") == harness.config_bytes(set_size, 0)
            finish_and_check(game, pre_dat, pre_que, set_size, out)
        # Whatever a killed run left behind, the next run works normally.
        timed_full_runs(game, out, 1, set_size)
    stats["left_behind"] = [n for n in harness.listing(game) if n.startswith(".")]
    return game, stats


def test_sigkill_at_random_moments_of_unattended_rotations(tmp_path):
    game, stats = kill_during_rotations(tmp_path, signal.SIGKILL, 200, 20261220)
    left = stats.pop("left_behind")
    print("SIGKILL during 200 unattended rotations: %r, %d temporary files left"
          % (stats, len(left)))
    assert stats["killed"] > 0


def test_sigterm_at_random_moments_of_unattended_rotations(tmp_path):
    """SIGTERM, unlike SIGKILL, is cleaned up after: no temporary file ever
    remains, whatever moment it comes at."""
    game, stats = kill_during_rotations(tmp_path, signal.SIGTERM, 60, 7)
    assert stats.pop("left_behind") == []
    print("SIGTERM during 60 unattended rotations: %r" % stats)
    assert stats["killed"] > 0


def acknowledge(run):
    """Answers the acknowledgement prompt once its key wait has begun."""
    run.term.wait_text("Hit any key to return to system")
    time.sleep(0.5)  # keys typed during its short pause are discarded
    run.term.send("k")


def test_interrupt_at_the_word_prompt_is_a_break(tmp_path):
    """SIGINT is this program's Ctrl+Break: at a line prompt it ends the run
    with "*Break*" after the text typed so far, status 0, nothing saved."""
    game = make(tmp_path, harness.word_list(60, prefix="I"))
    before, names = harness.snapshot(game), harness.listing(game)
    run = ShellRun(game, tmp_path)
    start_dialogue(run, "NEWWORDAB")
    run.term.send("HALFTYP")
    run.term.wait_text("Enter Word (0=Quit): HALFTYP", row=10)

    run.kill(signal.SIGINT)

    run.term.wait_text("Enter Word (0=Quit): HALFTYP*Break*", row=10)
    acknowledge(run)
    assert run.finish() == 0
    stty_before, stty_after = run.stty()
    assert stty_after == stty_before
    harness.assert_disk(game, before, names, {})


def test_interrupt_during_a_menu_rotation_waits_for_the_next_prompt(tmp_path):
    """An interrupt during file work never cuts it short: the rotation is
    either not begun (the break came first) or complete, and the run ends
    with "*Break*" at the next menu prompt."""
    rng = random.Random(3)
    done_counts = [0] * 5
    for attempt in range(4):
        tmp = tmp_path / str(attempt)
        tmp.mkdir()
        game = make(tmp, harness.word_list(1000, prefix="J"))
        pre_dat = harness.read(game, "JUMBLIX.DAT")
        run = ShellRun(game, tmp)
        run.term.wait_text("Your Choice: ", row=9)
        run.term.send("C\r")
        time.sleep(rng.uniform(0, 0.02))

        run.kill(signal.SIGINT)

        run.term.wait_text("Your Choice: ", row=9)
        run.term.wait_for(lambda t: "*Break*" in t.row(9), what="*Break* at the menu prompt")
        acknowledge(run)
        assert run.finish() == 0
        stty_before, stty_after = run.stty()
        assert stty_after == stty_before
        done = check_rotation_state(game, pre_dat, QUE_OLD, SET_SIZE)
        assert done in (0, 4)
        done_counts[done] += 1
    print("SIGINT during a menu rotation, runs by steps completed: %r" % done_counts)


def start_in_silent_pty(game):
    """jumbmain GAME.CFG on a fresh pseudo-terminal whose other end reads
    but never answers. Returns (process, master, slave, the terminal's
    settings before the start)."""
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    env = dict(os.environ, TERM="xterm")
    proc = subprocess.Popen([harness.JUMBMAIN, "GAME.CFG"], cwd=game, env=env,
                            stdin=slave, stdout=slave, stderr=slave)
    return proc, master, slave, before


def drain(master, proc, timeout=5.0):
    """Everything the run wrote, read until it has ended."""
    out = b""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.02)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            out += data
        elif proc.poll() is not None:
            break
    return out


def modes_left(out):
    """The terminal modes a run's output leaves set: each mode whose last
    setting in `out` is the one that turns it on."""
    left = []
    for name, on, off in [("meta", b"\x1b[?1036h", b"\x1b[?1036l"),
                          ("cursor keys", b"\x1b[?1h", b"\x1b[?1l"),
                          ("keypad", b"\x1b=", b"\x1b>"),
                          ("cursor hidden", b"\x1b[?25l", b"\x1b[?25h")]:
        if out.rfind(on) > out.rfind(off):
            left.append(name)
    return left


def test_signals_at_start_up_leave_the_terminal_as_it_was(tmp_path):
    """SIGTERM or SIGHUP at a random moment of the first 300 ms, where the
    terminal answers none of the start's questions: the settings as they
    were and no mode left on, every time. Ten runs at once keep it short."""
    game = make(tmp_path, harness.word_list(20, prefix="U"))
    rng = random.Random(7)
    failures = []
    for batch in range(4):
        runs = []
        for i in range(10):
            runs.append(start_in_silent_pty(game) +
                        (SIGNALS[i % 2][1], rng.uniform(0, 0.3)))
        started = time.time()
        for proc, master, slave, before, signal_number, delay in sorted(
                runs, key=lambda r: r[5]):
            time.sleep(max(0, started + delay - time.time()))
            proc.send_signal(signal_number)
        for proc, master, slave, before, signal_number, delay in runs:
            out = drain(master, proc)
            status = proc.wait(timeout=5)
            after = termios.tcgetattr(slave)
            os.close(master)
            os.close(slave)
            if status != -signal_number or after != before or modes_left(out):
                failures.append((round(delay, 3), status, after == before,
                                 modes_left(out)))
    assert failures == []


WAITS = [("the save", "0"), ("a hang-up's save", signal.SIGHUP)]


@pytest.mark.parametrize("name,signal_number", SIGNALS, ids=[s[0] for s in SIGNALS])
@pytest.mark.parametrize("wait,first", WAITS, ids=[w[0] for w in WAITS])
def test_a_second_signal_while_a_save_waits_for_the_lock(tmp_path, name, signal_number,
                                                         wait, first):
    """Another run holds the lock for 8 s; the save waits (begun by 0, or by
    a hang-up), and a first SIGTERM or SIGHUP there is only recorded: a
    second signal 0.3 s later ends the run by that signal within a second,
    the terminal restored and the database as it was."""
    game = make(tmp_path, harness.word_list(20, prefix="V"))
    before, names = harness.snapshot(game), harness.listing(game)
    run = ShellRun(game, tmp_path)
    start_dialogue(run, "NEWWORDAB")
    holder = os.open(game, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(holder, fcntl.LOCK_EX)
    try:
        if first == "0":
            run.term.send("0\r")
            time.sleep(0.3)
            run.kill(signal.SIGTERM)  # the first signal, recorded
        else:
            run.kill(first)
        time.sleep(0.3)
        assert os.path.exists("/proc/%d" % run.pid), "ended by the first signal"
        run.kill(signal_number)
        start = time.monotonic()
        while os.path.exists("/proc/%d" % run.pid) and time.monotonic() - start < 8:
            run.term.pump(0.02)
        gone = time.monotonic() - start
        assert gone < 1.0, gone
        print("%s during %s's wait for the lock: gone in %.0f ms" % (name, wait, gone * 1000))
        assert run.finish() == 128 + signal_number
    finally:
        os.close(holder)
    stty_before, stty_after = run.stty()
    assert stty_after == stty_before
    harness.assert_disk(game, before, names, {})


@pytest.mark.parametrize("args,stdin", [(["GAME.CFG", "/E"], b""),
                                        (["GAME.CFG"], b"C\r")],
                         ids=["/E", "menu C"])
def test_sigterm_during_a_rotations_wait_for_the_lock_ends_the_run(tmp_path, args, stdin):
    """Outside the add-words dialogue nothing is recorded: a SIGTERM while
    a rotation waits for the lock ends the run within a second, every file
    as it was."""
    game = make(tmp_path, harness.word_list(20, prefix="R"))
    before, names = harness.snapshot(game), harness.listing(game)
    holder = harness.hold_lock(game)
    try:
        proc = subprocess.Popen([harness.JUMBMAIN] + args, cwd=game,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        proc.stdin.write(stdin)
        proc.stdin.close()
        time.sleep(0.5)
        assert proc.poll() is None, "ended before the signal"
        proc.send_signal(signal.SIGTERM)
        start = time.monotonic()
        status = proc.wait(timeout=5)
        gone = time.monotonic() - start
    finally:
        os.close(holder)
    assert status == -signal.SIGTERM
    assert gone < 1.0, gone
    harness.assert_disk(game, before, names, {})


def resize(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def read_until(fd, text, timeout=5.0):
    seen = b""
    deadline = time.time() + timeout
    while text not in seen and time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            seen += os.read(fd, 65536)
    assert text in seen, seen[-400:]


def blocked_in_write(pid):
    """Whether the process sleeps in the terminal's write (None: the kernel
    does not tell)."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            wchan = f.read().strip()
    except OSError:
        return None
    if wchan in ("", "0"):
        return None
    return "poll" not in wchan and "select" not in wchan


def wait_status(pid, timeout):
    """The wait status once the process has ended, None while it runs on
    (looked at least once, however short the timeout)."""
    deadline = time.time() + timeout
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        if time.time() >= deadline:
            return None
        time.sleep(0.02)


STALLS = [("menu", b""), ("word prompt", b"A\r")]


@pytest.mark.parametrize("name,signal_number", SIGNALS, ids=[s[0] for s in SIGNALS])
@pytest.mark.parametrize("where,keys", STALLS, ids=[s[0] for s in STALLS])
def test_a_terminal_that_stops_reading_does_not_hold_a_signal(
        tmp_path, where, keys, name, signal_number):
    """The terminal's reader stops after the screen is up; redraws (resizes)
    fill the terminal's buffer until the run sleeps in its write, where it
    stays while no signal comes. The signal then ends the run within 2 s,
    the files as after any signal and the terminal's settings given back."""
    game = make(tmp_path, harness.word_list(60, prefix="H"))
    before, names = harness.snapshot(game), harness.listing(game)
    status = None
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(str(game))
        os.environ["TERM"] = "xterm"
        os.execv(harness.JUMBMAIN, [harness.JUMBMAIN, "GAME.CFG"])
    try:
        resize(fd, 25, 80)
        # A new pseudo-terminal's settings: those the run started with.
        fresh, fresh_slave = os.openpty()
        settings = termios.tcgetattr(fresh_slave)
        os.close(fresh)
        os.close(fresh_slave)
        read_until(fd, b"Your Choice: ")
        if keys:
            os.write(fd, keys)
            read_until(fd, b"Enter Word (0=Quit): ")
        # From here nothing reads the terminal.
        stalled = None
        for i in range(40):
            for j in range(10):
                resize(fd, 30 if j % 2 else 25, 100 if j % 2 else 80)
                time.sleep(0.003)
            time.sleep(0.1)
            stalled = blocked_in_write(pid)
            if stalled is not False:
                break
        if stalled is None:
            pytest.skip("the kernel does not say where the run sleeps")
        assert stalled, "the redraws never filled the terminal's buffer"
        if signal_number == signal.SIGTERM:
            # Without a signal a stopped terminal only pauses the run: past
            # the time a write waits once the run is ending, it still waits.
            time.sleep(1.2)
            assert wait_status(pid, 0) is None
            assert blocked_in_write(pid)

        started = time.time()
        os.kill(pid, signal_number)
        status = wait_status(pid, 5)
        took = time.time() - started
        assert status is not None, "the run did not end"
        print("%s at the %s of a stalled terminal: ended after %.2f s"
              % (name, where, took))
        assert took < 2
        assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal_number
        restored = termios.tcgetattr(fd)
        assert restored[:3] == settings[:3]
        assert restored[3] == settings[3]
        harness.assert_disk(game, before, names, {})
    finally:
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)
