// The text of the console's screen model, for tests that look at what a
// run shows.
#ifndef JUMB_TESTS_SUPPORT_SCREEN_ROWS_H_
#define JUMB_TESTS_SUPPORT_SCREEN_ROWS_H_

#include <string>

#include "console/text_screen.h"

namespace jumb {

// Columns c to c + n - 1 of row r, as bytes.
inline std::string ScreenCells(const TextScreen& screen, int r, int c, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += static_cast<char>(screen.cell(r, c + i).ch);
  }
  return text;
}

// Row r as bytes, trailing blanks removed.
inline std::string ScreenRow(const TextScreen& screen, int r) {
  std::string text = ScreenCells(screen, r, 1, TextScreen::kColumns);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace jumb

#endif  // JUMB_TESTS_SUPPORT_SCREEN_ROWS_H_
