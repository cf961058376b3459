// Texts of the program: byte strings of code page 437 characters.
#ifndef JUMB_SHARED_TEXT_H_
#define JUMB_SHARED_TEXT_H_

#include <string>
#include <string_view>

namespace jumb {

// A text is a byte string (code page 437, not UTF-8).
using Text = std::string;

// Only the letters a to z change; every other byte stays as it is.
Text UpperCase(std::string_view text);

// 1-based position of the first occurrence of `pattern` in `text`; 0 when it
// is absent or `text` is empty; 1 for an empty pattern in a non-empty text.
int Find(std::string_view text, std::string_view pattern);

}  // namespace jumb

#endif  // JUMB_SHARED_TEXT_H_
