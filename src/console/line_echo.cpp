#include "console/line_echo.h"

#include <algorithm>
#include <cstdint>

namespace jumb {

LineEcho::LineEcho(TextScreen& screen, bool shown)
    : screen_(screen), shown_(shown) {
  if (shown_ && screen_.column() > TextScreen::kColumns) screen_.EchoLineEnd();
  start_row_ = screen_.row();
  start_column_ = screen_.column();
}

void LineEcho::SetCursor(int row, int column) {
  if (shown_) screen_.SetCursor(row, column);
}

void LineEcho::PlaceCursor(std::size_t position) {
  int row, column;
  CellOf(position, row, column);
  while (row > TextScreen::kWindowRows &&
         start_row_ <= TextScreen::kWindowRows) {
    SetCursor(TextScreen::kWindowRows, 1);
    if (shown_) screen_.EchoLineEnd();
    --start_row_;
    CellOf(position, row, column);
  }
  SetCursor(std::clamp(row, 1, TextScreen::kRows), column);
}

void LineEcho::ShowCursor(bool insert) {
  if (shown_)
    screen_.ShowCursor(insert ? CursorShape::kHalfBlock
                              : CursorShape::kUnderline);
}

void LineEcho::HideCursor() {
  if (shown_) screen_.HideCursor();
}

void LineEcho::CursorToEnd(std::size_t length) {
  int row, column;
  CellOf(length, row, column);
  if (length > 0 && column == 1) {
    --row;
    column = TextScreen::kColumns + 1;
  }
  SetCursor(std::clamp(row, 1, TextScreen::kRows), column);
}

// The cell of entry position `index` (column 1 of the next row for a
// position just past the end of a row).
void LineEcho::CellOf(std::size_t index, int& row, int& column) const {
  int offset = start_column_ - 1 + static_cast<int>(index);
  row = start_row_ + offset / TextScreen::kColumns;
  column = offset % TextScreen::kColumns + 1;
}

void LineEcho::Redraw(std::string_view buffer, std::size_t from,
                      std::size_t old_length) {
  std::size_t end = std::max(old_length, buffer.size());
  int row, column;
  CellOf(from, row, column);
  // Whatever scrolled off the top of the screen is not written again.
  while (row < 1 && from < end) {
    ++from;
    CellOf(from, row, column);
  }
  if (from >= end) return;
  // A position at column 1 of a following row is reached by a wrap from
  // the pending-wrap column, so that writing there scrolls as text does.
  if (column == 1 && from > 0 && row > 1) {
    SetCursor(row - 1, TextScreen::kColumns + 1);
  } else {
    SetCursor(row, column);
  }
  for (std::size_t i = from; i < end; ++i)
    Put(i < buffer.size() ? static_cast<std::uint8_t>(buffer[i]) : ' ');
}

void LineEcho::Put(std::uint8_t byte) {
  if (!shown_) return;
  const int expected_row = screen_.column() > TextScreen::kColumns
                               ? screen_.row() + 1
                               : screen_.row();
  screen_.PutGlyph(byte);
  start_row_ -= expected_row - screen_.row();
}

}  // namespace jumb
