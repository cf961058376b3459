/*
 * Drives a screen model of 25 rows by 80 columns through its writing, moving, colouring and
 * clearing operations, then reads back cells, cursor, attributes and failure numbers. The tests
 * share no state: each builds its own screen, and the table-driven ones build a fresh screen per
 * case, so a case relies on the starting state of cursor at row 1, column 1 and attribute 0x07.
 * Much of it turns on column 81, the state after a write in column 80, where the move to the next
 * row is still owed. Touched rows and bells are handed over once, so the order of the reads
 * matters there.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen_rows.h"
#include "shared/failure.h"

namespace jumb {
namespace {

// The column may be 81, the pending wrap, which is no cell: pass such a column here but not to
// cell().
void ExpectCursor(const TextScreen& s, int row, int column) {
  EXPECT_EQ(s.row(), row);
  EXPECT_EQ(s.column(), column);
}

// Gives 0 when the operation returns normally, so a test can compare one number for success and
// failure alike. Only a Failure is caught; another exception leaves the helper and fails the test.
int FailureNumber(auto&& operation) {
  try {
    operation();
  } catch (const Failure& f) {
    return f.number;
  }
  return 0;
}

TEST(TextScreenTest, WritingInColumn80LeavesThePendingWrapColumn) {
  TextScreen s;
  s.Locate(3, 79);
  // The a lands in column 79 and the b in column 80. The cursor then stays on row 3 at column 81
  // until another character needs a cell.
  s.WriteAtCursor("ab");
  ExpectCursor(s, 3, 81);
  EXPECT_EQ(s.cell(3, 80).ch, 'b');
  s.WriteAtCursor("c");  // wraps first
  EXPECT_EQ(s.cell(4, 1).ch, 'c');
  ExpectCursor(s, 4, 2);
}

TEST(TextScreenTest, EightyCharactersAndALineEndTakeOneRow) {
  TextScreen s;
  // The 80 characters leave the cursor at column 81 of row 1. The line end then uses up the owed
  // wrap instead of adding to it, or the cursor would be on row 3.
  s.WriteLine(std::string(80, 'x'));
  ExpectCursor(s, 2, 1);
  s.WriteText("next");
  EXPECT_EQ(TrimmedRow(s, 2), "next");
  EXPECT_EQ(TrimmedRow(s, 1), std::string(80, 'x'));
}

TEST(TextScreenTest, FitRule) {
  const struct {
    int start_column;
    std::string text;
    int first_row;  // where the text begins
    int first_column;
  } cases[] = {
      {78, "abcde", 2, 1},               // does not fit in the 3 columns left
      {78, "abc", 1, 78},                // fits exactly
      {1, std::string(100, 'y'), 1, 1},  // at column 1: no line end
      {40, "", 1, 40},                   // empty text: nothing happens
  };
  for (const auto& c : cases) {
    TextScreen s;
    s.Locate(1, c.start_column);
    s.WriteText(c.text);
    // An empty text has no first character to look for, so the unmoved cursor is what gets
    // checked.
    if (c.text.empty()) {
      ExpectCursor(s, 1, c.start_column);
      continue;
    }
    EXPECT_EQ(s.cell(c.first_row, c.first_column).ch, c.text[0])
        << c.start_column << " " << c.text;
  }
  // A text longer than a row continues on the following row.
  TextScreen s;
  // 80 characters fill row 1 and the other 20 go to row 2, which puts the cursor at column 21.
  s.WriteText(std::string(100, 'y'));
  ExpectCursor(s, 2, 21);
  EXPECT_EQ(TrimmedRow(s, 2), std::string(20, 'y'));
}

TEST(TextScreenTest, FitRuleFromThePendingWrapColumn) {
  TextScreen s;
  s.Locate(1, 80);
  s.WriteText("a");  // fits in the one column left
  ExpectCursor(s, 1, 81);
  s.WriteText("b");  // no column left: line end first, once
  // Had the fit rule and the pending wrap each ended the line, the b would be on row 3 and row 2
  // empty.
  EXPECT_EQ(s.cell(2, 1).ch, 'b');
  EXPECT_EQ(TrimmedRow(s, 3), "");
}

TEST(TextScreenTest, TabThenTextAsTheDialogueWritesIt) {
  TextScreen s;
  s.WriteLine("");
  // The tab fills columns 1 to 5, the empty text moves nothing, and the 16 characters of the
  // prompt run from column 6 to 21, leaving the cursor at 22.
  s.TabToColumn(6);
  s.WriteText("");
  s.WriteText("Original Word : ");
  EXPECT_EQ(RowText(s, 2).substr(0, 21), "     Original Word : ");
  ExpectCursor(s, 2, 22);
}

TEST(TextScreenTest, TabToColumn) {
  const struct {
    int start_column;
    int n;
    int end_row;
    int end_column;
  } cases[] = {
      {1, 6, 1, 6},   {6, 6, 1, 6},    // already there: nothing
      {10, 6, 2, 6},                   // beyond the target: line end first
      {1, 0, 1, 1},   {5, -3, 2, 1},   // 0 and negatives mean column 1
      {1, 85, 1, 5},  {1, 160, 1, 1},  // above 80: modulo 80
      {1, 80, 1, 80}, {3, 81, 2, 1},
  };
  // The target is reduced before it is compared with the cursor: 85 becomes 5, 160 leaves 0 and so
  // means column 1, while 80 itself stays 80. From column 3, 81 becomes 1, which is already
  // passed, so the tab ends on row 2.
  for (const auto& c : cases) {
    TextScreen s;
    s.Locate(1, c.start_column);
    s.TabToColumn(c.n);
    ExpectCursor(s, c.end_row, c.end_column);
  }
  TextScreen pending;
  pending.Locate(1, 80);
  pending.WriteAtCursor("z");
  pending.TabToColumn(80);  // column 81 is beyond every target
  ExpectCursor(pending, 2, 80);
}

TEST(TextScreenTest, NumberFields) {
  const struct {
    int value;
    const char* field;
  } cases[] = {
      {0, "  0"},          {7, "  7"},        {42, " 42"},     {999, "999"},
      {-5, " -5"},         {-42, "-42"},      {1000, "%1000"}, {-999, "%-999"},
      {-32768, "%-32768"}, {32767, "%32767"},
  };
  // The field is right-justified in 3 columns, the minus sign counting as one. A number that needs
  // more is written whole after a percent sign: 1000 takes 5 columns and moves the cursor from 62
  // to 67. Column 62 is index 61 of the row's text.
  for (const auto& c : cases) {
    TextScreen s;
    s.Locate(6, 62);
    s.WriteNumberField(c.value, 3);
    const std::string field(c.field);
    EXPECT_EQ(RowText(s, 6).substr(61, field.size()), field) << c.value;
    ExpectCursor(s, 6, 62 + static_cast<int>(field.size()));
  }
  EXPECT_EQ(TextScreen::NumberField(12345, 5), "12345");
  EXPECT_EQ(TextScreen::NumberField(-1, 1), "%-1");
}

TEST(TextScreenTest, LineEndOnTheLastWindowRowScrollsRowsOneTo24Only) {
  TextScreen s;
  s.Locate(1, 1);
  s.WriteText("top");
  s.Locate(2, 1);
  s.WriteText("second");
  s.Locate(25, 1);
  s.WriteText("bottom");
  // Set after the three texts are written, so that 0x1F can only come from the blanks the scroll
  // brings in and row 25 can be seen to keep its 0x07.
  s.SetColours(15, 1);
  s.Locate(24, 1);
  s.WriteLine("last");
  EXPECT_EQ(TrimmedRow(s, 1), "second");
  EXPECT_EQ(TrimmedRow(s, 23), "last");
  EXPECT_EQ(TrimmedRow(s, 24), "");
  EXPECT_EQ(s.cell(24, 40).attr, 0x1F);  // blanks in the current colours
  EXPECT_EQ(TrimmedRow(s, 25), "bottom");
  EXPECT_EQ(s.cell(25, 1).attr, 0x07);
  ExpectCursor(s, 24, 1);
}

TEST(TextScreenTest, LineEndOnRow25ScrollsTheWindowAndLandsOnRow24) {
  TextScreen s;
  s.WriteText("first");
  s.Locate(25, 1);
  // Row 25 lies outside the scrolling window, so its text stays where it is while rows 1 to 24
  // move up and the cursor goes to row 24.
  s.WriteLine("labels");
  ExpectCursor(s, 24, 1);
  EXPECT_EQ(TrimmedRow(s, 25), "labels");
  EXPECT_EQ(TrimmedRow(s, 1), "");  // row 1 scrolled away
}

TEST(TextScreenTest, LocateLimits) {
  const struct {
    std::optional<int> row, column;
    bool labels;
    bool fails;
  } cases[] = {
      {25, 1, false, false},
      {25, 1, true, true},
      {24, 80, true, false},
      {0, 1, false, true},
      {1, 0, false, true},
      {26, 1, false, true},
      {1, 81, false, true},
      {-1, 1, false, true},
      {256, 1, false, true},
      {std::nullopt, 5, false, false},
      {7, std::nullopt, false, false},
  };
  // An absent coordinate keeps its current value, hence the start at row 3, column 4, which also
  // shows that a refused move leaves the cursor alone. Row 25 can be reached only while the key
  // labels are off.
  for (const auto& c : cases) {
    TextScreen s;
    if (c.labels) s.ToggleKeyLabelLine();
    s.Locate(3, 4);
    const int number = FailureNumber([&] { s.Locate(c.row, c.column); });
    EXPECT_EQ(number, c.fails ? kIllegalFunctionCall : 0);
    if (c.fails) {
      ExpectCursor(s, 3, 4);
    } else {
      ExpectCursor(s, c.row.value_or(3), c.column.value_or(4));
    }
  }
}

TEST(TextScreenTest, SetColoursLimitsAndAttribute) {
  const struct {
    std::optional<int> fg, bg;
    int attr;  // -1: fails with 5
  } cases[] = {
      {15, 1, 0x1F},
      {15, 9, 0x1F},
      {31, 0, 0x8F},
      {16, 7, 0xF0},
      {14, 0, 0x0E},
      {32, 0, -1},
      {0, 16, -1},
      {-1, 0, -1},
      {0, -1, -1},
      {std::nullopt, 4, 0x47},
      {2, std::nullopt, 0x02},
  };
  // The attribute is the low four bits of the foreground, the low three of the background above
  // them, and the top bit for foregrounds from 16 up. So 31 on 0 gives 0x8F, 16 on 7 gives 0xF0,
  // and 9 as a background counts as 1. A refused call changes neither colour, even when the other
  // argument is valid.
  for (const auto& c : cases) {
    TextScreen s;
    const int number = FailureNumber([&] { s.SetColours(c.fg, c.bg); });
    if (c.attr < 0) {
      EXPECT_EQ(number, kIllegalFunctionCall);
      EXPECT_EQ(s.attribute(), 0x07);
      EXPECT_EQ(s.foreground(), 7);
      EXPECT_EQ(s.background(), 0);
    } else {
      EXPECT_EQ(number, 0);
      EXPECT_EQ(s.attribute(), c.attr);
    }
  }
  // Text already written keeps its colours.
  TextScreen s;
  s.WriteText("a");
  s.SetColours(12, 2);
  s.WriteText("b");
  EXPECT_EQ(s.cell(1, 1).attr, 0x07);
  EXPECT_EQ(s.cell(1, 2).attr, 0x2C);
}

TEST(TextScreenTest, ClearScreenUsesTheCurrentColours) {
  TextScreen s;
  // With the key labels off, a clear covers row 25 too; the text put there would show if it
  // stopped at row 24.
  s.Locate(25, 3);
  s.WriteText("x");
  s.Locate(10, 10);
  s.SetColours(15, 1);
  s.ClearScreen();
  for (int r : {1, 12, 25}) {
    for (int c : {1, 40, 80}) {
      EXPECT_EQ(s.cell(r, c), (ScreenCell{' ', 0x1F}));
    }
  }
  ExpectCursor(s, 1, 1);
}

TEST(TextScreenTest, KeyLabelLine) {
  TextScreen s;
  s.Locate(25, 1);
  s.WriteText("old text on the last row");
  s.Locate(5, 7);
  s.SetColours(14, 0);
  s.ToggleKeyLabelLine();
  EXPECT_TRUE(s.key_label_line());
  // Each label starts 8 columns after the one before, from column 1 to column 73 for the 10.
  // Column 74, checked below, is therefore its second digit.
  const std::string labels =
      "1       2       3       4       5       6       7       8       9"
      "       10      ";
  EXPECT_EQ(RowText(s, 25), labels);
  EXPECT_EQ(s.cell(25, 74).attr, 0x0E);
  ExpectCursor(s, 5, 7);
  // ClearScreen draws it again, in the colours of the clear.
  s.SetColours(7, 4);
  s.ClearScreen();
  EXPECT_EQ(RowText(s, 25), labels);
  EXPECT_EQ(s.cell(25, 1).attr, 0x47);
  // Switching the labels off blanks the row; what stood there before they were shown does not come
  // back.
  s.ToggleKeyLabelLine();
  EXPECT_EQ(TrimmedRow(s, 25), "");
  EXPECT_FALSE(s.key_label_line());
}

TEST(TextScreenTest, TouchedRowsAreTheRowsWhoseCellsWereWritten) {
  constexpr RowSet kWindow = TextScreen::kAllRows & ~TextScreen::RowBit(25);
  struct Case {
    const char* name;
    void (*operation)(TextScreen&);
    RowSet touched;
    // The columns written on row `row` (0: none to check).
    int row, lo, hi;
  };
  const Case cases[] = {
      {"a glyph", [](TextScreen& s) { s.Locate(3, 5), s.PutGlyph('x'); },
       TextScreen::RowBit(3), 3, 5, 5},
      {"a glyph that rewrites what is there",
       [](TextScreen& s) { s.Locate(4, 1), s.WriteAtCursor(" "); },
       TextScreen::RowBit(4), 4, 1, 1},
      {"text over a row end",
       [](TextScreen& s) { s.Locate(6, 79), s.WriteAtCursor("abc"); },
       TextScreen::RowBit(6) | TextScreen::RowBit(7), 6, 79, 80},
      {"the row the text wraps to",
       [](TextScreen& s) { s.Locate(6, 79), s.WriteAtCursor("abc"); },
       TextScreen::RowBit(6) | TextScreen::RowBit(7), 7, 1, 1},
      {"cells written apart on one row",
       [](TextScreen& s) {
         // The span of a row is one range from the lowest to the highest column written, whatever
         // the order: 40, 12, 20 gives 12 to 40, unwritten cells between them included.
         s.Locate(8, 40), s.PutGlyph('x');
         s.Locate(8, 12), s.PutGlyph('y');
         s.Locate(8, 20), s.PutGlyph('z');
       },
       TextScreen::RowBit(8), 8, 12, 40},
      {"a line end on row 24 scrolls the window",
       [](TextScreen& s) { s.Locate(24, 1), s.LineEnd(); }, kWindow, 12, 1, 80},
      {"a glyph before a scroll",
       [](TextScreen& s) {
         // The glyph alone would give row 23 the span 5 to 5; the scroll must widen it to the full
         // row.
         s.Locate(23, 5), s.PutGlyph('x');
         s.Locate(24, 1), s.LineEnd();
       },
       kWindow, 23, 1, 80},
      {"a clear", [](TextScreen& s) { s.ClearScreen(); }, TextScreen::kAllRows,
       25, 1, 80},
      {"the key-label row", [](TextScreen& s) { s.ToggleKeyLabelLine(); },
       TextScreen::RowBit(25), 25, 1, 80},
      {"a tab", [](TextScreen& s) { s.Locate(9, 1), s.TabToColumn(4); },
       TextScreen::RowBit(9), 9, 1, 3},
      {"moves, colours, the cursor and bells write no cell",
       [](TextScreen& s) {
         s.Locate(2, 2);
         s.SetColours(14, 1);
         s.SetCursor(20, 81);
         s.ShowCursor(CursorShape::kHalfBlock);
         s.WriteAtCursor("\a\x1c\x1d\x1e\x1f\x0b");
       },
       0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TextScreen s;
    // A new screen counts as wholly touched. Taking that set first leaves only the rows of the
    // operation for the next take.
    EXPECT_EQ(s.TakeTouchedRows(), TextScreen::kAllRows) << c.name;
    c.operation(s);
    EXPECT_EQ(s.TakeTouchedRows(), c.touched) << c.name;
    if (c.row != 0) {
      // The spans are read after the take and still describe the rows it returned. They are
      // indexed from 0, rows from 1.
      EXPECT_EQ(s.touched_spans()[c.row - 1].lo, c.lo) << c.name;
      EXPECT_EQ(s.touched_spans()[c.row - 1].hi, c.hi) << c.name;
    }
    EXPECT_EQ(s.TakeTouchedRows(), 0u) << c.name;
  }
  // A copy has been shown nowhere: every row of it counts as touched.
  TextScreen s;
  // Empties the set of the source, so that the full set found in the copy comes from the copying
  // itself. Assignment must do the same, and neither may mark the source again.
  s.TakeTouchedRows();
  TextScreen copy = s;
  EXPECT_EQ(copy.TakeTouchedRows(), TextScreen::kAllRows);
  copy = s;
  EXPECT_EQ(copy.TakeTouchedRows(), TextScreen::kAllRows);
  EXPECT_EQ(s.TakeTouchedRows(), 0u);
}

TEST(TextScreenTest, ControlBytes) {
  const struct {
    int row, column;
    std::string text;
    int end_row, end_column;
    int bells;
  } cases[] = {
      {3, 5, "\a", 3, 5, 1},       {3, 5, "\t", 3, 9, 0},
      {3, 9, "\t", 3, 17, 0},  // at least one
      {3, 80, "\t", 3, 81, 0},     {3, 5, "\n", 4, 1, 0},
      {3, 5, "\r", 4, 1, 0},       {3, 5, "\v", 1, 1, 0},
      {3, 5, "\x1c", 3, 6, 0},     {3, 80, "\x1c", 4, 1, 0},
      {24, 80, "\x1c", 24, 80, 0}, {3, 5, "\x1d", 3, 4, 0},
      {3, 1, "\x1d", 2, 80, 0},    {1, 1, "\x1d", 1, 1, 0},
      {3, 5, "\x1e", 2, 5, 0},     {1, 5, "\x1e", 1, 5, 0},
      {3, 5, "\x1f", 4, 5, 0},     {24, 5, "\x1f", 24, 5, 0},
  };
  // Tab stops are at 1, 9, 17 and so on, so a tab from column 5 goes to 9 and one from 9 to 17.
  // Cursor right and left cross row ends but stop at row 24, column 80 and at row 1, column 1; up
  // and down stop at rows 1 and 24. Taking the bells resets their count.
  for (const auto& c : cases) {
    TextScreen s;
    s.Locate(c.row, c.column);
    s.WriteAtCursor(c.text);
    ExpectCursor(s, c.end_row, c.end_column);
    EXPECT_EQ(s.TakeBells(), c.bells);
    EXPECT_EQ(s.TakeBells(), 0);
  }
  // Only the tab writes anything among them.
  TextScreen s;
  s.Locate(2, 1);
  // The literal is split because b and c are hex digits and would be read as part of the escape
  // before them. The a goes to column 1, the b to column 4 after two moves right, and three moves
  // left from column 5 put the c in column 2; column 3 stays blank.
  s.WriteAtCursor(
      "a\x1c\x1c"
      "b\x1d\x1d\x1d"
      "c");
  EXPECT_EQ(TrimmedRow(s, 2), "ac b");
  // Form feed clears in the current colours.
  s.SetColours(0, 7);
  s.WriteAtCursor("\f");
  EXPECT_EQ(s.cell(2, 1), (ScreenCell{' ', 0x70}));
  ExpectCursor(s, 1, 1);
}

TEST(TextScreenTest, OtherBytesAreStoredAsGlyphs) {
  TextScreen s;
  std::string all;
  // Built byte by byte because a literal turned into a string would end at the 0. Where char is
  // signed the bytes from 128 up are negative, hence the cast in the comparison.
  for (int b : {0, 1, 6, 8, 14, 27, 127, 128, 200, 255}) all.push_back(b);
  s.WriteAtCursor(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(s.cell(1, static_cast<int>(i) + 1).ch,
              static_cast<std::uint8_t>(all[i]));
  }
  // PutGlyph stores even control bytes.
  s.PutGlyph('\n');
  EXPECT_EQ(s.cell(1, 11).ch, '\n');
}

TEST(TextScreenTest, CursorVisibilityAndShape) {
  TextScreen s;
  EXPECT_FALSE(s.cursor_visible());
  s.ShowCursor(CursorShape::kHalfBlock);
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor_shape(), CursorShape::kHalfBlock);
  s.HideCursor();
  EXPECT_FALSE(s.cursor_visible());
}

}  // namespace
}  // namespace jumb

namespace jumb {
namespace {

TEST(FitRuleTest, WhenATextStartsOnTheNextRow) {
  struct Case {
    int column;
    std::size_t length;
    bool next_row;
  };
  const Case cases[] = {
      {1, 200, false},  // a row with no output yet takes any text
      {76, 5, false},
      {76, 6, true},
      {80, 1, false},
      {80, 2, true},
      {81, 1, true},
      {81, 0, false},
      // Redirected output counts on past column 81, where nothing wraps.
      {90, 1, true},
  };
  // From column c there are 81 - c columns left, and a text starts on the next row when it is
  // longer than that: at 76, 5 fit and 6 do not. Column 1 and empty texts are exempt. At column 90
  // the difference is -9, which as an unsigned number would be huge and make any text seem to fit.
  for (const Case& c : cases) {
    EXPECT_EQ(TextScreen::StartsOnNextRow(c.column, c.length), c.next_row)
        << c.column << " " << c.length;
  }
}

}  // namespace
}  // namespace jumb
