// The terminal mirror of the text screen. The renderer remembers what the
// terminal shows and turns the difference to a TextScreen into one buffer of
// output: only the cells that changed, reached with the cheapest cursor
// motion, an SGR change only where the attribute changes, every character
// through the glyph encoder: the UTF-8 of its code page 437 glyph, or on an
// 8-bit terminal its charset's byte or a line-drawing character (so no text
// can form a control sequence). It does no I/O itself; the console writes
// the buffer.
//
// Colours: PC 0-7 as SGR 30-37 / 40-47 in ANSI order, PC 8-15 (foreground
// only) as 90-97, the blink bit as SGR 5. The terminal's top-left 80x25 is
// used; a terminal of 24 rows shows rows 1 to 24 only. A terminal narrower
// than 80 columns or shorter than 24 rows shows one line asking for a larger
// one, and the whole screen is repainted once it is large enough.
//
// When the model's text window has scrolled, rows 1 to 24 of the terminal
// are scrolled with a scrolling region (once the terminal's size is known),
// and only the rows that came in are written.
//
// Cells are compared by what they show: a blank (a space or a NUL) differs
// from another blank only in its background and blink, never in its
// foreground, unless the cursor is on it (underline or reverse show on a
// blank, and terminals draw their cursor in the cell's foreground colour).
// Cells that show the same are not written again, and a blank
// takes no colour change of its own where the terminal's colours show it
// right.
//
// Where the terminal erases in the current background colour (its family's
// `erases_in_background`), the blank end of a row is erased with EL and the
// blank rest of the screen with ED (erase below), each where it is shorter
// than writing the blanks; one pass over the rows decides, from the bytes
// each way would take. Elsewhere every blank is written: the terminal's
// erase would leave its default background. The whole terminal is erased
// only before a repaint that writes every cell again, to clear what lies
// outside the 80x25 in use.
//
// The terminal's facts are read where they live, at every frame: its
// TerminalFamily (erase, cursor shapes, the drawn cursor, the shape to give
// back) and, where the terminal is asked, its TerminalQuestions (a reported
// shape turns the shapes on and is the one given back; while the shape
// question is still due, the shape is left alone). Both must outlive the
// renderer.
#ifndef JUMB_CONSOLE_RENDERER_H_
#define JUMB_CONSOLE_RENDERER_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/glyph_encoder.h"
#include "console/terminal_io.h"
#include "console/terminal_questions.h"
#include "console/text_screen.h"

namespace jumb {

class Renderer {
 public:
  static constexpr std::string_view kTooSmallMessage =
      "jumbmain needs a terminal of 80 columns by 24 rows";

  // What one frame is to do, besides showing the model.
  struct Frame {
    // Bell bytes after the frame.
    int bells = 0;
    // The rows of the model that may have changed since the last frame made
    // from it (TextScreen::TakeTouchedRows); only those rows are compared
    // with what the terminal shows. The bytes are the same as with every
    // row touched.
    RowSet touched = TextScreen::kAllRows;
    // The columns of each touched row that may have changed
    // (TextScreen::touched_spans); null: whole rows. Only those cells are
    // compared with what the row showed when last drawn.
    const TextScreen::RowSpans* spans = nullptr;
    // The clock, for the answers' timing (TerminalQuestions).
    std::int64_t now_ms = 0;
    // The last frame of a run: the cursor shown in the terminal's own
    // shape (given back only if the run changed it) and the terminal's
    // default colours.
    bool last = false;
  };

  // A terminal of `family`, asked the questions in `answers` (null: not
  // asked), whose characters are written by `glyphs`.
  explicit Renderer(const TerminalFamily& family,
                    const TerminalQuestions* answers = nullptr,
                    GlyphEncoder glyphs = GlyphEncoder());
  Renderer(TerminalFamily&&, const TerminalQuestions* = nullptr,
           GlyphEncoder = GlyphEncoder()) = delete;  // read at every frame
  // A terminal of no known family (TerminalFamily's defaults), in UTF-8.
  Renderer();

  // From the next character on, characters are written by `glyphs` (the
  // encoding probe has answered). What is on the terminal stays.
  void UseGlyphs(GlyphEncoder glyphs);

  // The terminal's size in rows and columns (0 when unknown: taken as 80 by
  // 25). Every call makes the next frame repaint the whole screen.
  void Resize(int rows, int columns);

  // Appends to `out` the bytes that make the terminal show `model`: changed
  // cells, then the cursor at the model's cursor (column 81 shows in column
  // 80, row 25 on a 24-row terminal in row 24), its visibility and shape,
  // then the bells. Appends nothing when nothing changed.
  void Render(const TextScreen& model, const Frame& frame, std::string& out);

  // Render's bytes as a string, for a frame and for the last frame.
  std::string Flush(const TextScreen& model, int bells,
                    RowSet touched = TextScreen::kAllRows,
                    std::int64_t now_ms = 0);
  std::string Finish(const TextScreen& model, int bells,
                     RowSet touched = TextScreen::kAllRows,
                     std::int64_t now_ms = 0);

  // Rows of the model that the terminal shows (24 or 25), 0 while the
  // terminal is too small.
  int painted_rows() const {
    if (terminal_columns_ < TextScreen::kColumns ||
        terminal_rows_ < TextScreen::kWindowRows)
      return 0;
    return std::min(terminal_rows_, TextScreen::kRows);
  }

 private:
  // How a cell drawn as the cursor is marked.
  static constexpr std::uint8_t kMarkUnderline = 1;
  static constexpr std::uint8_t kMarkReverse = 2;

  struct Shown {
    ScreenCell cell;
    bool known = false;
    std::uint8_t mark = 0;
  };

  // What the terminal shows and what it is set to, as far as it is known:
  // everything a frame changes.
  struct Mirror {
    std::array<std::array<Shown, TextScreen::kColumns>, TextScreen::kRows>
        cells;
    // The rows where `cells` may differ from the model: touched in the model
    // since they were last drawn, or not known on the terminal. Every other
    // painted row shows the model's cells exactly, without a mark.
    RowSet stale = TextScreen::kAllRows;
    int marked_row = 0;  // the row of the cell shown with a mark (0: none)
    int marked_column = 0;
    // The rows that show exactly the model's row as it was when last drawn
    // (drawn_rows), so that only the cells changed since then need a look.
    RowSet exact = 0;
    std::array<std::array<ScreenCell, TextScreen::kColumns>, TextScreen::kRows>
        drawn_rows;
    // Of an exact row: the columns touched in the model since it was drawn,
    // outside which the model's row is drawn_rows' still.
    TextScreen::RowSpans changed;
    // The terminal's cursor; 0 when unknown. After a character in column 80
    // the terminal waits to wrap, and the column counts as unknown.
    int cursor_row = 0;
    int cursor_column = 0;
    std::optional<std::uint8_t> attr;  // the terminal's SGR state
    std::optional<bool> cursor_visible;
    std::optional<CursorShape> cursor_shape;
    bool shape_changed = false;
    GlyphEncoder glyphs;  // with the character set the terminal is in
  };

  // A way to a cell's row, from which the column is reached.
  struct MotionStart {
    std::string motion;
    int column = 0;  // where the motion leaves the cursor; 0: unknown
  };
  // A cursor motion, and the encoder's state after it where it writes
  // characters (none: as before).
  struct Motion {
    std::string bytes;
    std::optional<GlyphEncoder> glyphs;
  };
  // Where a frame erases the rest of the screen (row 0: nowhere), and the
  // attribute of the blanks it is to leave (not blinking).
  struct EraseBelow {
    int row = 0;
    int column = 0;
    std::uint8_t blank = 0;
  };

  bool ErasesInBackground() const;
  bool ShowsShapes() const;
  std::string_view ShapeRestore() const;

  void TooSmallFrame(std::string& out, bool last);
  void DrawFrame(std::string& out, const TextScreen& model, const Frame& frame);
  bool StartRepaint(std::string& out, bool can_clear, bool larger);
  void Draw(std::string& out, const TextScreen& model, const Frame& frame,
            bool scroll, bool may_erase_below);
  void PlaceMark(const TextScreen& model, bool last);
  EraseBelow PlanEraseBelow(const TextScreen& model) const;
  int RowCost(const TextScreen& model, int row, int from,
              std::optional<std::uint8_t> erased) const;
  int BlankTailStart(const TextScreen& model, int row) const;
  void DrawRow(std::string& out, const TextScreen& model, int row,
               int limit = TextScreen::kColumns + 1);
  void EraseRestOfScreen(std::string& out, const EraseBelow& erase);
  void DrawCursor(std::string& out, const TextScreen& model,
                  const Frame& frame);
  void ClearToBlanks(std::string& out, const TextScreen& model);
  std::uint8_t MarkAt(int row, int column) const;
  bool Looks(const Shown& have, const ScreenCell& want, std::uint8_t mark,
             bool at_cursor = false) const;
  bool AtCursor(int row, int column) const {
    return row == cursor_cell_row_ && column == cursor_cell_column_;
  }
  void ForgetAll();
  // Nothing where the cursor is there already (a key's echo), without the
  // cost of the search's frame.
  void MoveTo(std::string& out, int row, int column) {
    if (mirror_.cursor_row != row || mirror_.cursor_column != column)
      MoveCursor(out, row, column);
  }
  void MoveCursor(std::string& out, int row, int column);
  int MotionStarts(int row, std::array<MotionStart, 3>& starts) const;
  void ConsiderFrom(const MotionStart& start, int row, int column,
                    Motion& best) const;
  void ConsiderRewriting(const MotionStart& start, int row, int column,
                         Motion& best) const;
  void SetAttribute(std::string& out, std::uint8_t attr);
  std::uint8_t BlankAttribute(std::uint8_t blank,
                              const ScreenCell* next = nullptr) const;
  void EmitCell(std::string& out, int row, int column, ScreenCell cell,
                std::uint8_t mark = 0);
  bool Rewritable(int row, int from, int to) const;
  int ErasableTail(const TextScreen& model, int row, int lo, int hi) const;
  bool ChangedSinceDrawn(const TextScreen& model, int row, int& lo,
                         int& hi) const;
  bool RowShows(const TextScreen& model, int model_row, int shown_row) const;
  void ScrollIfCheaper(std::string& out, const TextScreen& model);

  const TerminalFamily* family_;
  const TerminalQuestions* answers_;
  Mirror mirror_;
  int terminal_rows_ = TextScreen::kRows;
  int terminal_columns_ = TextScreen::kColumns;
  bool size_known_ = false;
  bool repaint_ = true;        // the next frame writes every cell
  bool painted_once_ = false;  // a frame of the model has been sent
  bool message_shown_ = false;
  // The cell drawn as the cursor in the frame being made (mark 0: none).
  std::uint8_t mark_ = 0;
  int mark_row_ = 0;
  int mark_column_ = 0;
  // The cell the terminal's own cursor shows on in that frame (row 0: none).
  int cursor_cell_row_ = 0;
  int cursor_cell_column_ = 0;
};

}  // namespace jumb

#endif  // JUMB_CONSOLE_RENDERER_H_
