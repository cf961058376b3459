// What a row of the screen model holds, as text, for tests that read the
// screen.
#ifndef JUMB_TESTS_CONSOLE_SCREEN_ROWS_H_
#define JUMB_TESTS_CONSOLE_SCREEN_ROWS_H_

#include <string>

#include "console/text_screen.h"

namespace jumb {

// The characters of the row's 80 cells.
inline std::string RowText(const TextScreen& screen, int row) {
  std::string text;
  for (int c = 1; c <= TextScreen::kColumns; ++c)
    text += static_cast<char>(screen.cell(row, c).ch);
  return text;
}

// The row as written from column 1, trailing blanks dropped.
inline std::string TrimmedRow(const TextScreen& screen, int row) {
  std::string text = RowText(screen, row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace jumb

#endif  // JUMB_TESTS_CONSOLE_SCREEN_ROWS_H_
