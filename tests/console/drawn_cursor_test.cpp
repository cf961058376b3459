// The cursor drawn as a cell of its own, for terminals whose own cursor may
// not show on the screen's colours.
#include <gtest/gtest.h>

#include <string>

#include "console/mini_terminal.h"
#include "console/renderer.h"
#include "console/text_screen.h"

namespace jumb {
namespace {

// Cells of the terminal that are marked, as "row,column:u" / ":r".
std::string Marks(const MiniTerminal& term) {
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const MiniTerminal::Cell& cell = term.cell(r, c);
      if (cell.underline || cell.reverse) {
        out += std::to_string(r) + "," + std::to_string(c) +
               (cell.underline ? ":u " : ":r ");
      }
    }
  }
  return out;
}

// A renderer drawing the cursor as a cell, its terminal and a model in
// white on black; `shapes`: the terminal shows cursor shapes (mlterm, as
// it reports), or not (rxvt-unicode).
struct Rig {
  explicit Rig(bool erase, bool shapes = false)
      : family{.cursor_shapes = shapes,
               .drawn_cursor = true,
               .erases_in_background = erase},
        renderer(family),
        term(25, 80) {
    renderer.Resize(25, 80);
    term.bce = erase;
    model.SetColours(15, 0);
  }
  const TerminalFamily family;
  Renderer renderer;
  MiniTerminal term;
  TextScreen model;
};

TEST(DrawnCursorTest, TheEditPositionIsMarkedAndTheTerminalCursorStaysHidden) {
  for (int variant = 0; variant < 4; ++variant) {
    const bool erase = variant & 1;
    const bool shapes = variant & 2;
    SCOPED_TRACE(variant);
    Rig rig(erase, shapes);
    Renderer& renderer = rig.renderer;
    MiniTerminal& term = rig.term;
    TextScreen& model = rig.model;
    model.ClearScreen();
    model.Locate(10, 1);
    model.WriteAtCursor("Enter Word (0=Quit): ");
    model.ShowCursor(CursorShape::kUnderline);
    term.Feed(renderer.Flush(model, 0));
    EXPECT_EQ(Marks(term), "10,22:u ");
    EXPECT_FALSE(term.cursor_visible);

    // Typed on: the mark moves, the cell it left shows the character.
    model.HideCursor();
    model.WriteAtCursor("AB");
    model.ShowCursor(CursorShape::kHalfBlock);
    std::string out = renderer.Flush(model, 0);
    term.Feed(out);
    EXPECT_EQ(Marks(term), "10,24:r ") << erase;
    EXPECT_EQ(term.cell(10, 22).ch, 'A');
    EXPECT_FALSE(term.cursor_visible);
    // The hidden cursor's shape follows the mode only where the terminal
    // shows shapes.
    EXPECT_EQ(out.find("\x1b[1 q") != std::string::npos, shapes);
    if (!shapes) {
      EXPECT_EQ(out.find(" q"), std::string::npos);
    }

    // Hidden: no mark; the end: no mark, the terminal's cursor shown.
    model.HideCursor();
    term.Feed(renderer.Flush(model, 0));
    EXPECT_EQ(Marks(term), "");
    model.ShowCursor(CursorShape::kUnderline);
    term.Feed(renderer.Flush(model, 0));
    EXPECT_EQ(Marks(term), "10,24:u ");
    out = renderer.Finish(model, 0);
    term.Feed(out);
    EXPECT_EQ(Marks(term), "");
    EXPECT_TRUE(term.cursor_visible);
    // The user's shape is given back only where the run changed it.
    EXPECT_EQ(out.find("\x1b[0 q") != std::string::npos, shapes);
    EXPECT_TRUE(term.faults.empty()) << term.faults[0];
  }
}

TEST(DrawnCursorTest, TheMarkSurvivesBlankRowEndsAndScrolls) {
  Rig rig(true);
  Renderer& renderer = rig.renderer;
  MiniTerminal& term = rig.term;
  TextScreen& model = rig.model;
  for (int i = 0; i < 30; ++i) model.WriteLine("line " + std::to_string(i));
  model.ShowCursor(CursorShape::kUnderline);
  term.Feed(renderer.Flush(model, 0));
  EXPECT_EQ(Marks(term), "24,1:u ");
  model.HideCursor();
  model.WriteLine("one more");
  model.ShowCursor(CursorShape::kHalfBlock);
  term.Feed(renderer.Flush(model, 0));
  EXPECT_EQ(Marks(term), "24,1:r ");
  EXPECT_EQ(term.cell(23, 1).ch, 'o');
  EXPECT_TRUE(term.faults.empty()) << term.faults[0];
}

}  // namespace
}  // namespace jumb
