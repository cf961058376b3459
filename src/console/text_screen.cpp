/*
 * Keeps a grid of characters with one colour attribute per cell, and beside it an optional
 * transcript of the same output as plain bytes. Text goes to both: Transcribe appends the bytes
 * unchanged, while Put turns them into glyphs, cursor moves and scrolling. The transcript never
 * wraps, so it has its own column and decides its own line breaks. Changed rows, bells and
 * transcript bytes accumulate until the matching Take method hands them over and resets them.
 * Positions count from 1, indexes into cells_ from 0.
 */
#include "console/text_screen.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kScreen;

TextScreen::TextScreen() {
  for (auto& line : cells_) line.fill(ScreenCell{' ', attr_});
}

void TextScreen::ClearScreen() {
  for (auto& line : cells_) line.fill(ScreenCell{' ', attr_});
  TouchRows(kAllRows);
  // The fill wiped the label row too, so it is drawn again in the colours now in force.
  if (key_label_line_) DrawKeyLabelRow();
  row_ = 1;
  column_ = 1;
}

// Both arguments are checked before either is stored. The bottom row is in range only while the
// key labels are off.
void TextScreen::Locate(std::optional<int> row, std::optional<int> column) {
  const int last_row = key_label_line_ ? kWindowRows : kRows;
  if (row && (*row < 1 || *row > last_row))
    Fail(kFailArea, kIllegalFunctionCall);
  if (column && (*column < 1 || *column > kColumns)) {
    Fail(kFailArea, kIllegalFunctionCall);
  }
  if (row) row_ = *row;
  if (column) column_ = *column;
}

void TextScreen::SetColours(std::optional<int> foreground,
                            std::optional<int> background) {
  if (foreground && (*foreground < 0 || *foreground > 31)) {
    Fail(kFailArea, kIllegalFunctionCall);
  }
  if (background && (*background < 0 || *background > 15)) {
    Fail(kFailArea, kIllegalFunctionCall);
  }
  if (foreground) foreground_ = *foreground;
  if (background) background_ = *background;
  // Bits 0-3 hold the foreground, 4-6 the background modulo 8, and bit 7 is set for foregrounds
  // from 16 up: foreground 20 on background 9 gives 4 | 0x10 | 0x80 = 0x94. Cells already written
  // keep their old attribute.
  attr_ =
      static_cast<std::uint8_t>((foreground_ % 16) | ((background_ % 8) << 4) |
                                (foreground_ >= 16 ? 0x80 : 0));
}

// A text that does not fit in the rest of the row moves down whole. With 5 columns left, 5 bytes
// stay and 6 move. From column 1 moving would gain nothing, so a longer text starts there and
// wraps.
bool TextScreen::StartsOnNextRow(int column, std::size_t length) {
  const long long left = kColumns + 1 - column;
  return length != 0 && column != 1 && static_cast<long long>(length) > left;
}

void TextScreen::WriteText(std::string_view text) {
  if (transcribed_ && StartsOnNextRow(transcript_column_, text.size()))
    TranscribeLineEnd();
  Transcribe(text);
  if (StartsOnNextRow(column_, text.size())) NextLine();
  Put(text);
}

void TextScreen::WriteLine(std::string_view text) {
  WriteText(text);
  LineEnd();
}

// A multiple of kColumns ends up at column 1, and kColumns + 5 at column 5; kColumns itself is
// kept.
int TextScreen::TabTarget(int n) {
  if (n < 0) n = 0;
  if (n > kColumns) n %= kColumns;
  return n == 0 ? 1 : n;
}

void TextScreen::TabToColumn(int n) {
  const int target = TabTarget(n);
  if (transcribed_) {
    // The line end puts the column back to 1, so the count of spaces below cannot be negative.
    if (transcript_column_ > target) TranscribeLineEnd();
    Transcribe(std::string(target - transcript_column_, ' '));
  }
  if (column_ > target) NextLine();
  while (column_ < target) PutGlyph(' ');
}

// Right-aligned; a number too wide is written in full after a percent sign. -42 in width 5 gives
// three... two blanks and "-42", 1234 in width 3 gives "%1234". The wider type lets llabs take the
// lowest int.
std::string TextScreen::NumberField(int value, int width) {
  const long long wide = value;
  std::string digits = std::to_string(std::llabs(wide));
  if (wide < 0) digits.insert(digits.begin(), '-');
  if (static_cast<int>(digits.size()) <= width) {
    return std::string(width - digits.size(), ' ') + digits;
  }
  return "%" + digits;
}

// Unlike WriteText, this does not move a field that does not fit to the next row: it wraps between
// digits.
void TextScreen::WriteNumberField(int value, int width) {
  const std::string field = NumberField(value, width);
  Transcribe(field);
  for (char ch : field) PutGlyph(static_cast<std::uint8_t>(ch));
}

void TextScreen::SoundBell() {
  Transcribe("\a");
  ++bells_;
}

void TextScreen::ToggleKeyLabelLine() {
  key_label_line_ = !key_label_line_;
  DrawKeyLabelRow();
}

void TextScreen::WriteAtCursor(std::string_view text) {
  Transcribe(text);
  Put(text);
}

void TextScreen::Put(std::string_view text) {
  for (char ch : text) ControlOrGlyph(static_cast<std::uint8_t>(ch));
}

void TextScreen::PutGlyph(std::uint8_t ch) {
  // The wrap is delayed: after the last column column_ rests at kColumns + 1 until another glyph
  // comes. A full row followed by a line end therefore leaves no blank row, and filling the last
  // window row does not scroll by itself.
  if (column_ > kColumns) NextLine();
  cells_[row_ - 1][column_ - 1] = ScreenCell{ch, attr_};
  Span& span = touched_.spans[row_ - 1];
  if (touched_.rows & RowBit(row_)) {
    span.lo = std::min(span.lo, column_);
    span.hi = std::max(span.hi, column_);
  } else {
    // TakeTouchedRows clears only the row bits, so the span of an unmarked row is stale and must
    // be replaced, not widened.
    span = {column_, column_};
    touched_.rows |= RowBit(row_);
  }
  ++column_;
}

void TextScreen::LineEnd() {
  if (transcribed_) TranscribeLineEnd();
  NextLine();
}

void TextScreen::NextLine() {
  column_ = 1;
  // Also taken from the bottom row below the window: the window scrolls and the cursor comes back
  // up into it.
  if (row_ >= kWindowRows) {
    Scroll();
    row_ = kWindowRows;
  } else {
    ++row_;
  }
}

// Does no range check, unlike Locate: PutGlyph indexes cells_ with these values, so the caller
// must pass a valid position.
void TextScreen::SetCursor(int row, int column) {
  row_ = row;
  column_ = column;
}

void TextScreen::ShowCursor(CursorShape shape) {
  cursor_visible_ = true;
  cursor_shape_ = shape;
}

void TextScreen::HideCursor() { cursor_visible_ = false; }

int TextScreen::TakeBells() {
  const int bells = bells_;
  bells_ = 0;
  return bells;
}

// The transcript's column is kept, so the next piece continues the same line.
std::string TextScreen::TakeTranscript() {
  std::string bytes;
  bytes.swap(transcript_);
  return bytes;
}

// Text bytes as they are, with the transcript's column following them by
// the screen's byte rules: a tab moves to the next stop, a line end starts
// the line again, a bell takes no place, every other byte (the cursor
// controls included: they move nothing here) one column. Nothing wraps.
void TextScreen::Transcribe(std::string_view text) {
  if (!transcribed_) return;
  transcript_.append(text);
  for (char ch : text) {
    switch (ActionOf(static_cast<std::uint8_t>(ch))) {
      case ByteAction::kBell:
        break;
      case ByteAction::kTab:
        do {
          ++transcript_column_;
        } while (!IsTabStop(transcript_column_));
        break;
      case ByteAction::kLineEnd:
        transcript_column_ = 1;
        break;
      case ByteAction::kCursorMove:
      case ByteAction::kGlyph:
        ++transcript_column_;
        break;
    }
  }
}

void TextScreen::TranscribeLineEnd() {
  transcript_ += "\r\n";
  transcript_column_ = 1;
}

RowSet TextScreen::TakeTouchedRows() {
  const RowSet rows = touched_.rows;
  touched_.rows = 0;
  return rows;
}

// Rows touched as a whole.
void TextScreen::TouchRows(RowSet rows) {
  touched_.rows |= rows;
  for (int row = 1; row <= kRows; ++row) {
    if (rows & RowBit(row)) touched_.spans[row - 1] = Span{};
  }
}

void TextScreen::Scroll() {
  for (int r = 1; r < kWindowRows; ++r) cells_[r - 1] = cells_[r];
  cells_[kWindowRows - 1].fill(ScreenCell{' ', attr_});
  TouchRows(kAllRows & ~RowBit(kRows));
}

// Blanks the row even when the labels are off, which is how switching them off removes them.
void TextScreen::DrawKeyLabelRow() {
  auto& line = cells_[kRows - 1];
  line.fill(ScreenCell{' ', attr_});
  TouchRows(RowBit(kRows));
  if (!key_label_line_) return;
  // Function keys 1 to 10, one label every 8 columns; the keys' own texts
  // are empty, so only the numbers show.
  for (int key = 1; key <= 9; ++key) {
    line[(key - 1) * 8] =
        ScreenCell{static_cast<std::uint8_t>('0' + key), attr_};
  }
  line[72] = ScreenCell{'1', attr_};
  line[73] = ScreenCell{'0', attr_};
}

// Shared by Transcribe and ControlOrGlyph. CR and LF each count as a line end, so the pair moves
// the screen's cursor down two rows.
TextScreen::ByteAction TextScreen::ActionOf(std::uint8_t byte) {
  switch (byte) {
    case 7:
      return ByteAction::kBell;
    case 9:
      return ByteAction::kTab;
    case 10:
    case 13:
      return ByteAction::kLineEnd;
    case 11:
    case 12:
    case 28:
    case 29:
    case 30:
    case 31:
      return ByteAction::kCursorMove;
    default:
      return ByteAction::kGlyph;
  }
}

void TextScreen::ControlOrGlyph(std::uint8_t ch) {
  switch (ActionOf(ch)) {
    case ByteAction::kBell:
      ++bells_;
      break;
    case ByteAction::kTab:
      do {
        PutGlyph(' ');
      } while (!IsTabStop(column_));
      break;
    case ByteAction::kLineEnd:
      NextLine();
      break;
    case ByteAction::kCursorMove:
      MoveCursorByControl(ch);
      break;
    case ByteAction::kGlyph:
      PutGlyph(ch);
      break;
  }
}

void TextScreen::MoveCursorByControl(std::uint8_t ch) {
  switch (ch) {
    case 11:
      row_ = 1;
      column_ = 1;
      break;
    case 12:
      ClearScreen();
      break;
    case 28:  // right
      // Covers the delayed wrap position as well. In the last window row the cursor stays put:
      // moving right never scrolls.
      if (column_ >= kColumns) {
        if (row_ < kWindowRows) {
          ++row_;
          column_ = 1;
        }
      } else {
        ++column_;
      }
      break;
    case 29:  // left
      if (column_ > 1) {
        --column_;
      } else if (row_ > 1) {
        --row_;
        column_ = kColumns;
      }
      break;
    case 30:  // up
      if (row_ > 1) --row_;
      break;
    case 31:  // down
      if (row_ < kWindowRows) ++row_;
      break;
    default:
      break;
  }
}

}  // namespace jumb
