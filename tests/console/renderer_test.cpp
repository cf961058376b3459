#include "console/renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "console/mini_terminal.h"
#include "console/terminal_charset.h"
#include "console/terminal_questions.h"
#include "console/text_screen.h"
#include "shared/failure.h"

namespace jumb {
namespace {

// Whether a cell of an 8-bit terminal shows `ch` as `glyphs` writes it.
bool ShowsEightBit(const MiniTerminal::Cell& cell, std::uint8_t ch,
                   const GlyphEncoder& glyphs) {
  GlyphEncoder fresh = glyphs;
  std::string bytes;
  fresh.Append(ch, bytes);
  const bool line = bytes.size() > 1;  // after the switch to the line set
  return cell.ch == static_cast<std::uint8_t>(bytes.back()) &&
         cell.line == line;
}

// Checks that the terminal shows the model's first `rows` rows, and the
// cursor where the model has it. `eight_bit`: the terminal is 8-bit and the
// renderer writes with it.
void ExpectMirror(const MiniTerminal& term, const TextScreen& model, int rows,
                  const std::string& where,
                  const GlyphEncoder* eight_bit = nullptr,
                  bool drawn_cursor = false) {
  EXPECT_TRUE(term.faults.empty())
      << where << ": " << (term.faults.empty() ? "" : term.faults[0]);
  int mismatches = 0;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= TextScreen::kColumns; ++c) {
      const ScreenCell& m = model.cell(r, c);
      const MiniTerminal::Cell& t = term.cell(r, c);
      const std::uint8_t ch = m.ch == 0 ? ' ' : m.ch;
      const bool shows =
          eight_bit != nullptr ? ShowsEightBit(t, ch, *eight_bit) : t.ch == ch;
      // A blank shows its background and blink, not its foreground.
      const bool blank = ch == ' ';
      if (!shows || (!blank && t.fg != (m.attr & 15)) ||
          t.bg != ((m.attr >> 4) & 7) || t.blink != ((m.attr & 0x80) != 0)) {
        if (++mismatches <= 3) {
          ADD_FAILURE() << where << ": cell " << r << "," << c << " shows "
                        << int(t.ch) << "/" << t.fg << "/" << t.bg << " for "
                        << int(m.ch) << "/" << int(m.attr);
        }
      }
    }
  }
  EXPECT_EQ(term.row(), std::min(model.row(), rows)) << where;
  EXPECT_EQ(term.column(), std::min(model.column(), 80)) << where;
  // A drawn cursor is the one marked cell, the terminal's own hidden. The
  // terminal's own cursor shows in its cell's foreground, blank or not.
  const bool marked = drawn_cursor && model.cursor_visible();
  EXPECT_EQ(term.cursor_visible, model.cursor_visible() && !marked) << where;
  if (model.cursor_visible() && !marked && term.row() <= rows) {
    const ScreenCell& m = model.cell(term.row(), term.column());
    EXPECT_EQ(term.cell(term.row(), term.column()).fg, m.attr & 15)
        << where << ": the cursor's cell";
  }
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= TextScreen::kColumns; ++c) {
      const MiniTerminal::Cell& t = term.cell(r, c);
      const bool at_cursor = marked && r == term.row() && c == term.column();
      const bool underline =
          at_cursor && model.cursor_shape() == CursorShape::kUnderline;
      const bool reverse = at_cursor && !underline;
      if (t.underline != underline || t.reverse != reverse)
        ADD_FAILURE() << where << ": cell " << r << "," << c << " marked "
                      << t.underline << t.reverse;
    }
  }
  EXPECT_EQ(term.synchronized_depth, 0) << where;
  EXPECT_FALSE(term.line_drawing()) << where;
}

// One random screen operation, the failing ones included.
void RandomOperation(TextScreen& s, std::mt19937& rng) {
  auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  auto text = [&] {
    std::string t;
    const int n = pick(0, 3) == 0 ? pick(60, 200) : pick(0, 12);
    for (int i = 0; i < n; ++i) {
      t.push_back(
          static_cast<char>(pick(0, 4) == 0 ? pick(0, 255) : pick('A', 'z')));
    }
    return t;
  };
  try {
    switch (pick(0, 11)) {
      case 0:
        if (pick(0, 4) == 0) s.ClearScreen();
        break;
      case 1:
        s.Locate(pick(0, 26), pick(0, 81));
        break;
      case 2:
        s.SetColours(pick(0, 32), pick(0, 16));
        break;
      case 3:
      case 4:
        s.WriteText(text());
        break;
      case 5:
        s.WriteLine(text());
        break;
      case 6:
        s.TabToColumn(pick(-5, 170));
        break;
      case 7:
        s.WriteNumberField(pick(-32768, 32767) / pick(1, 1000), 3);
        break;
      case 8:
        if (pick(0, 3) == 0) s.ToggleKeyLabelLine();
        break;
      case 9:
        s.SoundBell();
        break;
      case 10:
        if (pick(0, 1))
          s.ShowCursor(pick(0, 1) ? CursorShape::kUnderline
                                  : CursorShape::kHalfBlock);
        else
          s.HideCursor();
        break;
      case 11:
        s.WriteAtCursor(text());
        break;
    }
  } catch (const Failure&) {
  }
}

TEST(RendererTest, RandomSequencesAreMirroredAfterEveryFlush) {
  for (int rows : {25, 24, 30, -25}) {
    // -25: 25 rows, clearing row ends by erase on a terminal that erases
    // in the current colours.
    const bool erase = rows < 0;
    if (erase) rows = -rows;
    for (unsigned seed = 1; seed <= 6; ++seed) {
      std::mt19937 rng(seed);
      TextScreen model;
      const TerminalFamily family{.erases_in_background = erase};
      Renderer renderer(family);
      renderer.Resize(rows, rows == 30 ? 100 : 80);
      MiniTerminal term(rows, rows == 30 ? 100 : 80);
      term.bce = erase;
      for (int step = 0; step < 200; ++step) {
        const int ops = std::uniform_int_distribution<int>(1, 8)(rng);
        for (int i = 0; i < ops; ++i) RandomOperation(model, rng);
        const int bells = model.TakeBells();
        const int before = term.bells;
        term.Feed(renderer.Flush(model, bells));
        ExpectMirror(term, model, std::min(rows, 25),
                     "rows " + std::to_string(rows) + (erase ? " erase" : "") +
                         " seed " + std::to_string(seed) + " step " +
                         std::to_string(step));
        ASSERT_EQ(term.bells - before, bells);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(RendererTest, FramesFromTheTouchedRowsAreTheFramesFromAllRows) {
  // One renderer is told which rows the model touched, one also their
  // columns, the other compares every row; their bytes must be the same
  // frame after frame, through scrolls, resizes, the drawn cursor and the
  // last frame.
  struct Setup {
    TerminalFamily family;
    int rows, columns;
  };
  const Setup setups[] = {
      {{}, 25, 80},
      {{.erases_in_background = true}, 25, 80},
      {{.erases_in_background = true}, 24, 80},
      {{.drawn_cursor = true}, 25, 80},
      {{.drawn_cursor = true, .erases_in_background = true}, 30, 100},
      {{}, 0, 0},
  };
  for (const Setup& setup : setups) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      std::mt19937 rng(seed);
      TextScreen model;
      Renderer touched(setup.family);
      Renderer spanned(setup.family);
      Renderer every(setup.family);
      touched.Resize(setup.rows, setup.columns);
      spanned.Resize(setup.rows, setup.columns);
      every.Resize(setup.rows, setup.columns);
      for (int step = 0; step < 150; ++step) {
        const int ops = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int i = 0; i < ops; ++i) RandomOperation(model, rng);
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
          // The cursor moves as line input moves it, without writing.
          model.SetCursor(std::uniform_int_distribution<int>(1, 25)(rng),
                          std::uniform_int_distribution<int>(1, 81)(rng));
        }
        if (step == 70) {
          touched.Resize(24, 80);
          spanned.Resize(24, 80);
          every.Resize(24, 80);
        }
        const int bells = model.TakeBells();
        const bool last = step == 149;
        const RowSet rows = model.TakeTouchedRows();
        const std::string from_touched =
            last ? touched.Finish(model, bells, rows)
                 : touched.Flush(model, bells, rows);
        std::string from_spanned;
        spanned.Render(model,
                       {.bells = bells,
                        .touched = rows,
                        .spans = &model.touched_spans(),
                        .last = last},
                       from_spanned);
        const std::string from_every =
            last ? every.Finish(model, bells) : every.Flush(model, bells);
        ASSERT_EQ(from_touched, from_every)
            << "rows " << setup.rows << " seed " << seed << " step " << step;
        ASSERT_EQ(from_spanned, from_every)
            << "rows " << setup.rows << " seed " << seed << " step " << step;
      }
    }
  }
}

TEST(RendererTest, EightBitFramesShowEveryCellInTheTerminalsSet) {
  // The line-drawing set switched on and off across cursor motions, cells
  // rewritten as motion and scrolls: every cell shows the character the
  // encoder gives it, and each frame leaves the terminal in its own set.
  const GlyphEncoder glyphs(EightBitCharsetNamed("ISO-8859-1"));
  for (bool erase : {false, true}) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      std::mt19937 rng(seed);
      TextScreen model;
      const TerminalFamily family{.erases_in_background = erase};
      Renderer renderer(family, nullptr, glyphs);
      renderer.Resize(25, 80);
      MiniTerminal term(25, 80);
      term.bce = erase;
      term.eight_bit = true;
      for (int step = 0; step < 200; ++step) {
        const int ops = std::uniform_int_distribution<int>(1, 8)(rng);
        for (int i = 0; i < ops; ++i) RandomOperation(model, rng);
        term.Feed(renderer.Flush(model, model.TakeBells()));
        ExpectMirror(term, model, 25,
                     std::string(erase ? "erase" : "") + " seed " +
                         std::to_string(seed) + " step " + std::to_string(step),
                     &glyphs);
        if (HasFailure()) return;
      }
    }
  }
}

// Random sessions on each family's own terminal behaviour: after every
// frame the terminal model shows what the screen model holds, through
// resizes and the last frame. JUMB_RENDER_SESSIONS sets the number of
// sessions per family (600 for a full run).
TEST(RendererTest, SessionsOfEveryFamilyShowTheModel) {
  struct Kind {
    const char* term;
    bool in_screen, in_tmux;
    const char* codeset;  // null: UTF-8
  };
  const Kind kinds[] = {
      {"xterm-256color", false, false, nullptr},
      {"linux", false, false, nullptr},
      {"st-256color", false, false, nullptr},
      {"rxvt-unicode-256color", false, false, nullptr},
      {"screen", true, false, nullptr},
      {"tmux-256color", false, true, nullptr},
      {"mlterm", false, false, nullptr},
      {"Eterm", false, false, "ISO-8859-1"},
      {"dumb", false, false, nullptr},
      {"xterm", false, false, "ISO-8859-15"},
  };
  const char* knob = std::getenv("JUMB_RENDER_SESSIONS");
  const int sessions = knob != nullptr ? std::atoi(knob) : 100;
  for (const Kind& kind : kinds) {
    const TerminalFamily family =
        FamilyOfTerminal(kind.term, kind.in_screen, kind.in_tmux);
    const GlyphEncoder glyphs =
        kind.codeset != nullptr
            ? GlyphEncoder(EightBitCharsetNamed(kind.codeset))
            : GlyphEncoder();
    for (int session = 1; session <= sessions; ++session) {
      std::mt19937 rng(session);
      auto pick = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
      };
      TextScreen model;
      Renderer renderer(family, nullptr, glyphs);
      int rows = pick(0, 3) == 0 ? 24 : 25;
      renderer.Resize(rows, 80);
      auto term = std::make_unique<MiniTerminal>(rows, 80);
      const int frames = pick(5, 40);
      for (int frame = 1; frame <= frames; ++frame) {
        if (pick(0, 30) == 0) {
          // A resize: the terminal's content is whatever the new size left.
          rows = rows == 25 ? 24 : 25;
          renderer.Resize(rows, 80);
          auto resized = std::make_unique<MiniTerminal>(rows, 80);
          resized->bce = term->bce;
          resized->eight_bit = term->eight_bit;
          resized->cursor_visible = term->cursor_visible;
          term = std::move(resized);
        }
        term->bce = family.erases_in_background;
        term->eight_bit = glyphs.eight_bit();
        const int ops = pick(1, 6);
        for (int i = 0; i < ops; ++i) RandomOperation(model, rng);
        if (pick(0, 3) == 0) model.SetCursor(pick(1, 25), pick(1, 81));
        const int bells = model.TakeBells();
        const bool last = frame == frames;
        const RowSet touched = model.TakeTouchedRows();
        term->Feed(last ? renderer.Finish(model, bells, touched)
                        : renderer.Flush(model, bells, touched));
        const std::string where = std::string(kind.term) + " session " +
                                  std::to_string(session) + " frame " +
                                  std::to_string(frame);
        // The last frame gives the terminal its own cursor back.
        TextScreen expected = model;
        if (last) expected.ShowCursor(model.cursor_shape());
        ExpectMirror(*term, expected, rows, where,
                     glyphs.eight_bit() ? &glyphs : nullptr,
                     family.drawn_cursor && !last);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(RendererTest, GlyphsTakenLaterWriteTheCharactersFromThen) {
  // An ASCII screen drawn before the terminal's encoding is known, then a
  // box line once the terminal has turned out to be 8-bit.
  const GlyphEncoder latin1(EightBitCharsetNamed("ISO-8859-1"));
  TextScreen model;
  model.WriteText("MENU");
  Renderer renderer;
  renderer.Resize(25, 80);
  MiniTerminal term(25, 80);
  term.eight_bit = true;
  term.Feed(renderer.Flush(model, 0));
  renderer.UseGlyphs(latin1);
  model.Locate(3, 1);
  model.WriteText("\xc4\xc4 \xe9");
  term.Feed(renderer.Flush(model, 0));
  ExpectMirror(term, model, 25, "after the probe", &latin1);
}

TEST(RendererTest, UnchangedCellsCostNothing) {
  TextScreen model;
  model.SetColours(15, 1);
  model.ClearScreen();
  model.WriteLine("WORD JUMBLIX");
  Renderer renderer;
  const std::string first = renderer.Flush(model, 0);
  EXPECT_GT(first.size(), 2000u);  // every cell painted
  EXPECT_EQ(renderer.Flush(model, 0), "");
  // Drawing the same again changes nothing but the cursor.
  model.ClearScreen();
  model.WriteLine("WORD JUMBLIX");
  EXPECT_EQ(renderer.Flush(model, 0), "");
  // A ClearScreen of a blank screen: only the cursor goes home.
  Renderer plain;
  model.ClearScreen();
  model.Locate(10, 10);
  plain.Flush(model, 0);
  model.ClearScreen();
  EXPECT_EQ(plain.Flush(model, 0), "\x1b[H");
}

TEST(RendererTest, ChangesCostInProportionToTheirNumber) {
  TextScreen model;
  Renderer renderer;
  renderer.Flush(model, 0);
  std::size_t previous = 0;
  for (int k : {1, 4, 16}) {
    for (int i = 0; i < k; ++i) {
      model.SetCursor(1 + i, 1 + 3 * i);
      model.PutGlyph(static_cast<std::uint8_t>('a' + k % 26));
    }
    model.SetCursor(1, 1);
    const std::size_t bytes = renderer.Flush(model, 0).size();
    // A glyph and a short motion each, and one colour setting at most.
    EXPECT_LE(bytes, 16u + 9u * k) << k;
    EXPECT_GT(bytes, previous);
    previous = bytes;
  }
  // Two neighbouring changes are joined by rewriting what lies between.
  model.SetCursor(5, 10);
  model.WriteAtCursor("x");
  model.SetCursor(5, 12);
  model.WriteAtCursor("y");
  model.SetCursor(5, 13);
  EXPECT_EQ(renderer.Flush(model, 0), "\x1b[5;10Hx y");
}

TEST(RendererTest, AScrolledWindowIsScrolledOnTheTerminal) {
  TextScreen model;
  model.SetColours(14, 1);
  model.Locate(25, 1);
  model.WriteText("row 25 stays");
  model.Locate(1, 1);
  for (int r = 1; r <= 24; ++r) {
    model.WriteText("line " + std::to_string(r) + std::string(60, '-'));
    if (r < 24) model.LineEnd();
  }
  for (bool erase : {false, true}) {
    TextScreen m = model;
    const TerminalFamily family{.erases_in_background = erase};
    Renderer renderer(family);
    renderer.Resize(25, 80);
    MiniTerminal term(25, 80);
    term.bce = erase;
    term.Feed(renderer.Flush(m, 0));
    m.LineEnd();
    m.LineEnd();  // two rows up; two blank rows in 14 on 1 come in
    m.WriteText("new");
    const std::string out = renderer.Flush(m, 0);
    term.Feed(out);
    ExpectMirror(term, m, 25, erase ? "scroll, erase" : "scroll");
    EXPECT_NE(out.find("\x1b[1;24r"), std::string::npos);
    // The two rows that came in, "new" and the scroll itself: far below
    // the 1900 bytes of writing the 24 rows again.
    EXPECT_LT(out.size(), 3u * 80u);
  }
}

TEST(RendererTest, ColoursAndBlink) {
  // PC number -> SGR code, both directions of the palette.
  const struct {
    int fg, bg;
    const char* sgr;
  } cases[] = {
      {1, 0, "34"}, {3, 0, "36"},  {4, 0, "31"},  {6, 0, "33"}, {8, 0, "90"},
      {9, 0, "94"}, {14, 0, "93"}, {15, 0, "97"}, {7, 1, "44"}, {7, 4, "41"},
      {7, 6, "43"}, {7, 12, "41"}, {23, 0, "5"},
  };
  for (const auto& c : cases) {
    TextScreen model;
    Renderer renderer;
    renderer.Flush(model, 0);
    model.SetColours(c.fg, c.bg);
    model.WriteAtCursor("Q");
    const std::string out = renderer.Flush(model, 0);
    EXPECT_NE(out.find("\x1b[" + std::string(c.sgr) + "m"), std::string::npos)
        << c.fg << "/" << c.bg << ": " << out;
  }
  // One SGR for a run of cells in the same colours.
  TextScreen model;
  Renderer renderer;
  renderer.Flush(model, 0);
  model.SetColours(14, 0);
  model.WriteAtCursor("MENU CHOICES");
  model.SetColours(15, 0);
  model.WriteAtCursor("!");
  const std::string out = renderer.Flush(model, 0);
  EXPECT_EQ(out, "\x1b[93mMENU CHOICES\x1b[97m!");
}

TEST(RendererTest, WithoutBackgroundEraseEveryBlankIsWritten) {
  TextScreen model;
  model.SetColours(15, 1);
  model.ClearScreen();
  for (bool erase : {false, true}) {
    const TerminalFamily family{.erases_in_background = erase};
    Renderer renderer(family);
    MiniTerminal term(25, 80);  // erases in the default colours
    const std::string out = renderer.Flush(model, 0);
    term.Feed(out);
    EXPECT_EQ(out.find("\x1b[K") != std::string::npos, erase);
    EXPECT_EQ(term.cell(10, 40).bg, erase ? -1 : 1);
  }
}

// Counts the times `what` occurs in `bytes`.
int Occurrences(const std::string& bytes, std::string_view what) {
  int n = 0;
  for (auto at = bytes.find(what); at != std::string::npos;
       at = bytes.find(what, at + 1))
    ++n;
  return n;
}

TEST(RendererTest, BlanksDifferOnlyWhereTheDifferenceShows) {
  // A screen of blanks drawn, then the same blanks in other attributes: a
  // new foreground shows nothing and costs nothing on any terminal; a new
  // background or blink is drawn.
  struct Case {
    const char* what;
    int fg, bg;  // the new colours (16 + n: blinking n)
    bool shows;
  };
  const Case cases[] = {
      {"foreground only", 14, 0, false},
      {"bright foreground", 9, 0, false},
      {"background", 7, 4, true},
      {"blink", 23, 0, true},
  };
  for (bool erase : {false, true}) {
    const TerminalFamily family{.erases_in_background = erase};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (erase ? " erase" : ""));
      TextScreen model;
      model.SetColours(7, 0);
      model.ClearScreen();
      Renderer renderer(family);
      renderer.Resize(25, 80);
      MiniTerminal term(25, 80);
      term.bce = erase;
      term.Feed(renderer.Flush(model, 0));
      model.SetColours(c.fg, c.bg);
      model.ClearScreen();  // the cursor stays home
      const std::string out = renderer.Flush(model, 0);
      term.Feed(out);
      ExpectMirror(term, model, 25, c.what);
      EXPECT_EQ(!out.empty(), c.shows) << out.size();
    }
  }
}

TEST(RendererTest, BlanksAreWrittenInTheForegroundInForce) {
  // Yellow words with blanks of another foreground between them: the
  // blanks take no colour change of their own.
  TextScreen model;
  model.SetColours(14, 0);
  model.WriteText("ONE");
  model.SetColours(7, 0);
  model.WriteText(" ");
  model.SetColours(14, 0);
  model.WriteText("TWO");
  const TerminalFamily family;
  Renderer renderer(family);
  renderer.Resize(25, 80);
  MiniTerminal term(25, 80);
  const std::string out = renderer.Flush(model, 0);
  term.Feed(out);
  ExpectMirror(term, model, 25, "words");
  EXPECT_NE(out.find("ONE TWO"), std::string::npos) << out;
}

TEST(RendererTest, EraseBelowWhereTheRowsBelowBecomeBlank) {
  // Text on rows 10 to 16 under a box on rows 1 to 8; then rows 10 to 16
  // are blank again but for a prompt on row 10. Where the terminal erases
  // in colour, one erase below the prompt clears them all; elsewhere every
  // blank that shows a change is written.
  auto lower_text = [](TextScreen& s) {
    for (int row = 10; row <= 16; ++row) {
      s.Locate(row, 6);
      s.WriteText("Original Word : ABCDEFGHIJ");
    }
  };
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase);
    const TerminalFamily family{.erases_in_background = erase};
    TextScreen model;
    model.SetColours(15, 1);
    model.ClearScreen();
    for (int row = 1; row <= 8; ++row) {
      model.Locate(row, 5);
      model.WriteText("\xba BOX \xba");
    }
    lower_text(model);
    Renderer renderer(family);
    renderer.Resize(25, 80);
    MiniTerminal term(25, 80);
    term.bce = erase;
    term.Feed(renderer.Flush(model, 0));
    for (int row = 10; row <= 16; ++row) {
      model.Locate(row, 1);
      model.WriteText(std::string(80, ' '));
    }
    model.Locate(10, 1);
    model.WriteText("Enter Word (0=Quit): ");
    const std::string out = renderer.Flush(model, 0);
    term.Feed(out);
    ExpectMirror(term, model, 25, "after the word");
    EXPECT_EQ(Occurrences(out, "\x1b[J"), erase ? 1 : 0) << out;
    EXPECT_EQ(Occurrences(out, "\x1b[K"), 0) << out;
    // The prompt and one erase, against 7 rows of 26 blanks.
    if (erase) {
      EXPECT_LT(out.size(), 40u) << out;
    }
  }
}

TEST(RendererTest, EraseToEndOfLineOnlyWhereItIsShorter) {
  // A long row end turned blank is erased; three blanks are written.
  for (int length : {3, 40}) {
    const TerminalFamily family{.erases_in_background = true};
    TextScreen model;
    model.SetColours(7, 0);
    model.ClearScreen();
    model.Locate(5, 80 - length + 1);
    model.WriteAtCursor(std::string(length, 'x'));
    model.Locate(7, 1);
    model.WriteText("x");
    Renderer renderer(family);
    renderer.Resize(25, 80);
    MiniTerminal term(25, 80);
    term.bce = true;
    term.Feed(renderer.Flush(model, 0));
    model.Locate(5, 80 - length + 1);
    model.WriteAtCursor(std::string(length, ' '));
    model.Locate(7, 2);
    const std::string out = renderer.Flush(model, 0);
    term.Feed(out);
    ExpectMirror(term, model, 25, "row end " + std::to_string(length));
    EXPECT_EQ(Occurrences(out, "\x1b[K"), length > 3 ? 1 : 0) << out;
    EXPECT_EQ(Occurrences(out, std::string(length, ' ')), length > 3 ? 0 : 1)
        << out;
  }
}

TEST(RendererTest, TheTerminalsFactsAreReadWhereTheyLive) {
  // The shape is left alone while the shape question is due; a family
  // without shapes gets them once its answers report a shape, and that
  // shape back at the end.
  for (bool named_shapes : {true, false}) {
    SCOPED_TRACE(named_shapes);
    TerminalFamily family;
    family.cursor_shapes = named_shapes;
    family.shape_restore = named_shapes ? "\x1b[0 q" : "";
    family.may_ask = true;
    TerminalQuestions answers(family);
    ASSERT_FALSE(answers.Start(false, 1000).empty());
    Renderer renderer(family, &answers);
    renderer.Resize(25, 80);
    TextScreen model;
    model.ShowCursor(CursorShape::kHalfBlock);
    std::string out = renderer.Flush(model, 0, TextScreen::kAllRows, 1001);
    EXPECT_EQ(Occurrences(out, " q"), 0) << out;
    // The attributes answer (level 62) puts the shape question: no longer
    // due, so a family with shapes gets its shape now.
    EXPECT_FALSE(
        answers.Take({TerminalReply::Kind::kDeviceAttributes, "62;22"}, 1010)
            .empty());
    out = renderer.Flush(model, 0, TextScreen::kAllRows, 1011);
    EXPECT_EQ(Occurrences(out, "\x1b[1 q"), named_shapes ? 1 : 0) << out;
    answers.Take({TerminalReply::Kind::kSetting, "4 q"}, 1020);
    ASSERT_EQ(answers.shape_restore(), "\x1b[4 q");
    model.ShowCursor(CursorShape::kUnderline);
    out = renderer.Flush(model, 0, TextScreen::kAllRows, 1030);
    EXPECT_EQ(Occurrences(out, "\x1b[3 q"), 1) << out;
    out = renderer.Finish(model, 0, TextScreen::kAllRows, 1040);
    EXPECT_EQ(Occurrences(out, "\x1b[4 q"), 1) << out;
    EXPECT_EQ(Occurrences(out, "\x1b[0 q"), 0) << out;
  }
}

TEST(RendererTest, NoTextByteReachesTheTerminalRaw) {
  TextScreen model;
  for (int b = 0; b < 256; ++b) model.PutGlyph(static_cast<std::uint8_t>(b));
  Renderer renderer;
  const std::string out = renderer.Flush(model, 0);
  MiniTerminal term(25, 80);
  term.Feed(out);
  ExpectMirror(term, model, 25, "all bytes");
  // The only C0 bytes are those of the renderer's own sequences and motion.
  for (unsigned char b : out) {
    if (b < 0x20) {
      EXPECT_TRUE(b == 0x1b || b == '\r' || b == '\n' || b == '\b') << int(b);
    }
  }
}

TEST(RendererTest, CursorPlacementVisibilityAndShape) {
  TextScreen model;
  Renderer renderer;
  MiniTerminal term(25, 80);
  term.Feed(renderer.Flush(model, 0));
  EXPECT_FALSE(term.cursor_visible);
  // Column 81 shows in column 80.
  model.SetCursor(7, 81);
  model.ShowCursor(CursorShape::kUnderline);
  std::string out = renderer.Flush(model, 0);
  term.Feed(out);
  EXPECT_EQ(term.row(), 7);
  EXPECT_EQ(term.column(), 80);
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_EQ(term.cursor_style, 3);
  model.ShowCursor(CursorShape::kHalfBlock);
  term.Feed(renderer.Flush(model, 0));
  EXPECT_EQ(term.cursor_style, 1);
  model.HideCursor();
  out = renderer.Flush(model, 0);
  EXPECT_EQ(out, "\x1b[?25l");
  // The end shows the cursor in the terminal's own shape again.
  out = renderer.Finish(model, 0);
  term.Feed(out);
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_EQ(term.cursor_style, 0);
  EXPECT_NE(out.find("\x1b[0m"), std::string::npos);
  EXPECT_TRUE(term.faults.empty());
}

TEST(RendererTest, FinishLeavesAnUnchangedCursorShapeAlone) {
  TextScreen model;
  Renderer renderer;
  renderer.Flush(model, 0);
  const std::string out = renderer.Finish(model, 0);
  EXPECT_EQ(out.find(" q"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
}

TEST(RendererTest, TwentyFourRowsNeverScrollAndLeaveRow25Out) {
  TextScreen model;
  model.ToggleKeyLabelLine();
  model.Locate(24, 1);
  model.WriteText(std::string(80, '#'));  // ends waiting to wrap on row 24
  Renderer renderer;
  renderer.Resize(24, 80);
  MiniTerminal term(24, 80);
  term.Feed(renderer.Flush(model, 0));
  ExpectMirror(term, model, 24, "24 rows");
  model.SetCursor(25, 5);
  term.Feed(renderer.Flush(model, 0));
  EXPECT_EQ(term.row(), 24);
  EXPECT_EQ(term.column(), 5);
  EXPECT_TRUE(term.faults.empty());
}

TEST(RendererTest, TooSmallShowsOneLineThenRepaintsWhenLargeEnough) {
  for (auto [rows, columns] : {std::pair{25, 79}, std::pair{23, 80}}) {
    TextScreen model;
    model.WriteLine("before");
    Renderer renderer;
    renderer.Resize(rows, columns);
    std::string out = renderer.Flush(model, 1);
    EXPECT_NE(out.find("jumbmain needs a terminal of 80 columns by 24 rows"),
              std::string::npos);
    EXPECT_NE(out.find('\a'), std::string::npos);
    model.WriteLine("after");
    EXPECT_EQ(renderer.Flush(model, 0), "");  // the model runs on unseen
    renderer.Resize(25, 80);
    MiniTerminal term(25, 80);
    term.Feed("garbage");
    term.Feed(renderer.Flush(model, 0));
    ExpectMirror(term, model, 25, "after resize");
  }
}

TEST(RendererTest, ALargerTerminalUsesItsTopLeftCorner) {
  TextScreen model;
  model.SetColours(15, 1);
  model.ClearScreen();
  Renderer renderer;
  renderer.Resize(40, 120);
  MiniTerminal term(40, 120);
  term.Feed(renderer.Flush(model, 0));
  ExpectMirror(term, model, 25, "40x120");
  EXPECT_EQ(term.cell(26, 1).bg, -1);  // below: cleared, not painted
  EXPECT_EQ(term.cell(1, 81).bg, -1);
  EXPECT_EQ(term.cell(25, 80).bg, 1);
}

}  // namespace
}  // namespace jumb
