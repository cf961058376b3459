// The echo of one line entry: where the entry lies on the screen, its bytes
// written again from a change on, and the cursor on the edit position, all
// on the screen model's echo primitives. The echo is shown only where
// standard output is the terminal; elsewhere it changes nothing (the
// console sends the model to the terminal at its next flush).
//
// The echo lies at linear positions from the start cell, 80 cells a row.
// The start row moves up whenever writing the echo scrolls the TextWindow,
// which is seen from the screen's own cursor after each glyph.
#ifndef JUMB_CONSOLE_LINE_ECHO_H_
#define JUMB_CONSOLE_LINE_ECHO_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/text_screen.h"

namespace jumb {

class LineEcho {
 public:
  // The entry starts at the cursor of `screen` (on the next row when the
  // cursor waits in column 81); `shown`: the echo is shown at all.
  LineEcho(TextScreen& screen, bool shown);

  // Writes `buffer` again from `from` to its end, then blanks over what a
  // shorter entry no longer covers (the entry was `old_length` long).
  void Redraw(std::string_view buffer, std::size_t from,
              std::size_t old_length);

  // The screen cursor on entry position `position`, never in the
  // pending-wrap column: a position just past the end of a row is shown at
  // column 1 of the next row, which scrolls the TextWindow if needed.
  void PlaceCursor(std::size_t position);
  // The cursor's shape tells the mode: a half block inserts, an underline
  // overwrites.
  void ShowCursor(bool insert);
  void HideCursor();
  // The cursor just after the last of `length` bytes (in the pending-wrap
  // column when the entry ends at the end of a row), for "*Break*".
  void CursorToEnd(std::size_t length);

 private:
  void CellOf(std::size_t index, int& row, int& column) const;
  void Put(std::uint8_t byte);
  void SetCursor(int row, int column);

  TextScreen& screen_;
  const bool shown_;
  int start_row_ = 1;
  int start_column_ = 1;
};

}  // namespace jumb

#endif  // JUMB_CONSOLE_LINE_ECHO_H_
