"""The terminal's size: a resize repaints the whole screen from the model,
and a terminal smaller than the 80x24 the screens need shows a one-line
notice instead, then recovers as soon as it is large enough again."""

import pytest

import harness

MENU = harness.MENU_ROWS


def game_dir(tmp_path):
    return harness.make_game(tmp_path, {
        "GAME.CFG": harness.config_bytes(5, 0),
        "JUMBLIX.DAT": harness.database_bytes(harness.word_list(20, prefix="Z")),
    }, demo=False)


def resize(term, rows, columns, wipe=False):
    """Resizes the pseudo-terminal (the child gets SIGWINCH) and the
    emulator with it; `wipe` blanks the emulator first, as a terminal that
    lost its contents would, so that only a full repaint restores it."""
    if wipe:
        term.screen.reset()
    term.screen.resize(rows, columns)
    term.rows, term.columns = rows, columns
    term.child.setwinsize(rows, columns)


def colours(term, r, c):
    """(character, foreground, background) of a cell, as PC colours."""
    ch = term.screen.buffer[r - 1][c - 1]
    fg = harness.pc_colour(ch.fg, 7)
    if ch.bold and fg < 8:
        fg += 8
    return (ch.data, fg, harness.pc_colour(ch.bg, 0))


def menu_shown(term):
    return all(term.text(r, 1, len(text)) == text for r, (text, _, _) in MENU.items())


def assert_menu(term):
    """The whole menu with its colours, the cursor after the prompt, and
    nothing else anywhere on the screen."""
    for r in range(1, term.rows + 1):
        text = MENU.get(r, ("", 0, 0))[0]
        assert term.row(r).rstrip() == text.rstrip(), term.dump()
    for r, (text, fg, bg) in MENU.items():
        for c in range(1, len(text) + 1):
            assert harness.shows(colours(term, r, c)) == harness.shows((text[c - 1], fg, bg)), \
                (r, c, term.dump())
    assert term.cursor() == (9, 14)


def notice_rows(term):
    return [r for r in range(1, term.rows + 1) if "80" in term.row(r) and "24" in term.row(r)]


def nonblank_rows(term):
    return [r for r in range(1, term.rows + 1) if term.row(r).strip()]


def start(tmp_path, rows=25, columns=80):
    return harness.Terminal(game_dir(tmp_path), ["GAME.CFG"], rows=rows, columns=columns)


@pytest.mark.parametrize("rows,columns", [(30, 100), (24, 80), (25, 120)])
def test_resize_repaints_the_menu(tmp_path, rows, columns):
    term = start(tmp_path)
    try:
        term.wait_for(menu_shown, what="the menu")
        term.settle(0.2)
        resize(term, rows, columns, wipe=True)
        term.wait_for(menu_shown, what="the repainted menu")
        term.settle(0.2)
        assert_menu(term)
        term.send("X\r")
        assert term.wait_exit() == 0
    finally:
        term.close()


def test_resize_repaints_the_dialogue_with_the_entry_being_typed(tmp_path):
    term = start(tmp_path)
    try:
        term.wait_for(menu_shown, what="the menu")
        term.send("A\r")
        term.wait_text("Enter Word (0=Quit): ", row=10)
        term.send("PARTIAL")
        term.wait_text("Enter Word (0=Quit): PARTIAL", row=10)
        term.settle(0.2)
        expected = [[harness.shows(colours(term, r, c)) for c in range(1, 81)]
                    for r in range(1, 25)]

        resize(term, 24, 80, wipe=True)
        term.wait_text("Enter Word (0=Quit): PARTIAL", row=10)
        term.settle(0.2)

        assert [[harness.shows(colours(term, r, c)) for c in range(1, 81)]
                for r in range(1, 25)] == expected, \
            term.dump()
        assert term.cursor() == (10, 29)
        # The dialogue goes on from where it stood.
        term.send("WORD\r")
        term.wait_text("Original Word : PARTIALWORD", row=12)
        term.wait_text("Shall I Save It? <Y/n>: ", row=16)
        term.send("N\r0\rX\r")
        assert term.wait_exit() == 0
    finally:
        term.close()


@pytest.mark.parametrize("rows,columns", [(20, 60), (30, 70), (23, 80)])
def test_small_terminal_gets_a_notice_and_recovers(tmp_path, rows, columns):
    term = start(tmp_path, rows, columns)
    try:
        term.wait_for(lambda t: notice_rows(t), what="the size notice")
        term.settle(0.3)
        assert len(notice_rows(term)) == 1, term.dump()
        assert nonblank_rows(term) == notice_rows(term), term.dump()
        assert term.child.isalive()

        resize(term, 25, 80)
        term.wait_for(menu_shown, what="the menu after enlarging")
        term.settle(0.2)
        assert_menu(term)
        term.send("X\r")
        assert term.wait_exit() == 0
    finally:
        term.close()


def test_program_runs_on_while_the_terminal_is_too_small(tmp_path):
    """Shrunk in the middle of the dialogue, the program still takes what is
    typed; enlarged again, the screen shows where the dialogue has got to."""
    game = game_dir(tmp_path)
    term = harness.Terminal(game, ["GAME.CFG"])
    try:
        term.wait_for(menu_shown, what="the menu")
        term.send("A\r")
        term.wait_text("Enter Word (0=Quit): ", row=10)
        term.settle(0.2)

        resize(term, 20, 60)
        term.wait_for(lambda t: notice_rows(t), what="the size notice")
        term.send("SMALLWORD\r")
        term.settle(0.5)

        resize(term, 25, 80)
        term.wait_text("Shall I Save It? <Y/n>: ", row=16)
        term.settle(0.2)
        assert "Original Word : SMALLWORD" in term.row(12), term.dump()
        assert not notice_rows(term), term.dump()
        assert term.row(1).startswith("    \u2554\u2550"), term.dump()
        term.send("\r0\rX\r")
        assert term.wait_exit() == 0
    finally:
        term.close()
    records = harness.parse_records(harness.read(game, "JUMBLIX.DAT"))
    assert records[-1][1] == "SMALLWORD" and len(records) == 21
