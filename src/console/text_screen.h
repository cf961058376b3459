// The 80x25 PC colour text screen as a model: cells of a code page 437
// character and an attribute, the cursor with its pending-wrap column 81, the
// scrolling TextWindow of rows 1 to 24 and the current colours. The model is
// the reference; the terminal only mirrors it (console/renderer.h).
//
// Where standard output is no terminal, the model also keeps a transcript:
// the text bytes its operations write, as a file or a pipe gets them (a line
// end as CR LF, cursor controls and bells as the bytes they are). Its column
// is counted from those bytes since the last line end, with the model's own
// byte rules, but nothing wraps in it; the fit rule and TabToColumn follow
// that column there, the cells follow the model's own.
#ifndef JUMB_CONSOLE_TEXT_SCREEN_H_
#define JUMB_CONSOLE_TEXT_SCREEN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jumb {

struct ScreenCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const ScreenCell&) const = default;
};

enum class CursorShape { kUnderline, kHalfBlock };

// A set of screen rows, one bit per row: bit 0 is row 1.
using RowSet = std::uint32_t;

class TextScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kWindowRows = 24;  // rows 1..24 scroll; row 25 never
  static constexpr RowSet kAllRows = (RowSet{1} << kRows) - 1;
  static constexpr RowSet RowBit(int row) { return RowSet{1} << (row - 1); }

  TextScreen();

  // From now on the operations below also write their text bytes to the
  // transcript (see above), which starts at column 1.
  void KeepTranscript() { transcribed_ = true; }
  // The transcript's bytes written since the last TakeTranscript(), handed
  // out and forgotten.
  std::string TakeTranscript();
  std::size_t transcript_size() const { return transcript_.size(); }

  // The screen operations. Locate and SetColours fail with 5 on bad
  // arguments and change nothing then.
  void ClearScreen();
  void Locate(std::optional<int> row, std::optional<int> column);
  void SetColours(std::optional<int> foreground, std::optional<int> background);
  void WriteText(std::string_view text);  // fit rule, control bytes
  void WriteLine(std::string_view text);  // WriteText, then a line end
  void TabToColumn(int n);
  void WriteNumberField(int value, int width);
  void SoundBell();
  void ToggleKeyLabelLine();

  // Primitives shared with line input and the failure report.
  // Writes at the cursor with control bytes acting, without the fit rule.
  void WriteAtCursor(std::string_view text);
  // A line end (the transcript's CR LF as well).
  void LineEnd();
  // The echo of line input, which only a terminal shows and the transcript
  // never holds. The common write-one-character step: the byte is stored as
  // its glyph (control bytes included), after a line end if the cursor is
  // in column 81.
  void PutGlyph(std::uint8_t ch);
  void EchoLineEnd() { NextLine(); }
  // Moves the cursor without checks: row 1..25, column 1..81.
  void SetCursor(int row, int column);
  void ShowCursor(CursorShape shape);
  void HideCursor();

  // State, for the renderer and for tests.
  const ScreenCell& cell(int row, int column) const {
    return cells_[row - 1][column - 1];
  }
  int row() const { return row_; }
  int column() const { return column_; }  // 81 = pending wrap
  std::uint8_t attribute() const { return attr_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  bool key_label_line() const { return key_label_line_; }
  bool cursor_visible() const { return cursor_visible_; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  // Bells sounded since the last TakeBells().
  int TakeBells();
  // The columns lo..hi of one row (lo > hi: none).
  struct Span {
    int lo = 1;
    int hi = kColumns;
  };
  using RowSpans = std::array<Span, kRows>;
  // The rows whose cells may have changed since the last TakeTouchedRows():
  // every row a cell was written in, whatever it was written with. A new
  // screen, and a copy of one, counts every row as touched, each whole.
  RowSet TakeTouchedRows();
  // Of each row TakeTouchedRows() has just handed out, the columns that
  // were written: the cells written one at a time, the whole row where it
  // was cleared, scrolled or drawn as a whole. Valid until the next write.
  const RowSpans& touched_spans() const { return touched_.spans; }

  // What a byte of written text does: sounds the bell (7), writes blanks
  // to the next tab stop (9), ends the line (10, 13), moves the cursor or
  // clears the screen (11, 12, 28 to 31), or shows as its glyph.
  enum class ByteAction { kBell, kTab, kLineEnd, kCursorMove, kGlyph };
  static ByteAction ActionOf(std::uint8_t byte);
  // Whether a tab stops at `column`: the columns 8k+1. A tab writes at
  // least one blank, then blanks until a stop.
  static bool IsTabStop(int column) { return (column - 1) % 8 == 0; }

  // The fit rule: whether a text of `length` characters written at
  // `column` (which may lie past column 81 where nothing wraps) starts on
  // the next row: it does not fit in the rest of a row that already holds
  // output.
  static bool StartsOnNextRow(int column, std::size_t length);
  // The column TabToColumn(n) moves to (1 to 80), after a line end when the
  // cursor is already past it.
  static int TabTarget(int n);
  // The characters WriteNumberField(value, width) writes: the value right
  // aligned in `width` positions, or "%" and all its characters when it does
  // not fit.
  static std::string NumberField(int value, int width);

 private:
  void NextLine();
  void Put(std::string_view text);
  void Transcribe(std::string_view text);
  void TranscribeLineEnd();
  void Scroll();
  void DrawKeyLabelRow();
  void ControlOrGlyph(std::uint8_t ch);
  void MoveCursorByControl(std::uint8_t ch);

  // The touched rows and their columns, which a copy does not inherit:
  // whoever mirrors the copy has seen none of its rows.
  struct Touched {
    RowSet rows = kAllRows;
    RowSpans spans;  // of the rows in `rows`; whole rows by default
    Touched() = default;
    Touched(const Touched&) {}
    Touched& operator=(const Touched&) {
      rows = kAllRows;
      spans.fill(Span{});
      return *this;
    }
  };
  void TouchRows(RowSet rows);

  std::array<std::array<ScreenCell, kColumns>, kRows> cells_;
  Touched touched_;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attr_ = 0x07;
  bool key_label_line_ = false;
  bool cursor_visible_ = false;
  CursorShape cursor_shape_ = CursorShape::kUnderline;
  int bells_ = 0;
  bool transcribed_ = false;
  std::string transcript_;
  int transcript_column_ = 1;  // of the transcript's bytes: 1 after a line end
};

}  // namespace jumb

#endif  // JUMB_CONSOLE_TEXT_SCREEN_H_
