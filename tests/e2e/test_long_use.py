"""Long use: 1,000 words typed into one add-words dialogue through a real
pseudo-terminal, from an empty database to a full one. The memory in use
must stay flat and the time per word must not grow with the table."""

import copy
import time
from statistics import mean, median

import pexpect
import pyte

import harness

COUNT = 1000
SAVE_PROMPT = "Shall I Save It? <Y/n>: "


def pump_until(term, predicate, what, timeout=10.0, tail=None):
    """Feeds output to the emulator until predicate(term) holds, reading as
    soon as bytes arrive (no fixed polling interval)."""
    deadline = time.monotonic() + timeout
    while not predicate(term):
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, term.dump()))
        try:
            data = term.child.read_nonblocking(65536, timeout=min(left, 0.5))
        except pexpect.TIMEOUT:
            continue
        except pexpect.EOF:
            raise AssertionError("jumbmain ended waiting for %s; screen:\n%s"
                                 % (what, term.dump()))
        if tail is not None:
            tail.append(data)
        term.stream.feed(data)


def at_save_prompt(word):
    line = "Original Word : " + word
    return lambda t: SAVE_PROMPT in t.row(16) and line in t.row(12)


def shown_on_row(data, screen, row, text):
    """Replays `data` byte by byte on a copy of a screen: whether `text`
    stood on `row` at any moment."""
    stream = pyte.ByteStream(screen)
    for i in range(len(data)):
        stream.feed(data[i:i + 1])
        line = screen.buffer[row - 1]
        if text in "".join(line[c].data for c in range(screen.columns)):
            return True
    return False


def test_thousand_words_in_one_dialogue(tmp_path):
    words = harness.word_list(COUNT, prefix="L")
    game = harness.make_game(tmp_path, {
        "GAME.CFG": harness.config_bytes(5, 0),
        "JUMBLIX.DAT": b"",
    }, demo=False)
    term = harness.Terminal(game, ["GAME.CFG"])
    # pexpect waits 50 ms before each send by default; typing here is a
    # burst, as from a fast typist or a paste.
    term.child.delaybeforesend = None
    try:
        pid = term.child.pid
        pump_until(term, lambda t: "Your Choice: " in t.row(9), "the menu")
        term.send("A\r")
        pump_until(term, lambda t: "Enter Word (0=Quit): " in t.row(10), "the word prompt")

        durations = []
        rss = {}
        started = time.monotonic()
        for n, word in enumerate(words, start=1):
            begin = time.monotonic()
            term.send(word + "\r")
            pump_until(term, at_save_prompt(word), "the save prompt of word %d" % n)
            durations.append(time.monotonic() - begin)
            if n in (100, COUNT):
                rss[n] = harness.vm_rss_kb(pid)
            if n < COUNT:
                term.send("\r")
        # The thousandth word fills the table: the dialogue says so on row
        # 20, saves and returns to the menu.
        shadow = copy.deepcopy(term.screen)
        tail = []
        term.send("\r")
        pump_until(term, lambda t: "Your Choice: " in t.row(9), "the menu after the full table",
                   tail=tail)
        total = time.monotonic() - started
        assert shown_on_row(b"".join(tail), shadow, 20, "DATABASE IS FULL...........")
        term.send("X\r")
        assert term.wait_exit() == 0
    finally:
        term.close()

    records = harness.parse_records(harness.read(game, "JUMBLIX.DAT"))
    assert [answer for _, answer, _ in records] == words
    for scrambled, answer, points in records:
        assert sorted(scrambled) == sorted(answer)
        assert points == harness.points_of(answer)

    first, last = durations[:100], durations[-100:]
    growth_kb = rss[COUNT] - rss[100]
    print("long use: %d words in %.2f s; per word, first 100: mean %.2f ms, median %.2f ms;"
          " last 100: mean %.2f ms, median %.2f ms; VmRSS at 100 words %d kB,"
          " at 1000 words %d kB (growth %d kB)"
          % (COUNT, total, mean(first) * 1000, median(first) * 1000,
             mean(last) * 1000, median(last) * 1000, rss[100], rss[COUNT], growth_kb))
    assert growth_kb < 2048
    # A sanity bound on growth, with medians so that a moment of load on the
    # machine does not count as the program slowing down.
    assert median(last) < 3 * median(first) + 0.001
