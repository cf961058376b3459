/*
 * Both helpers work on plain bytes, ignoring the locale.
 */
#include "shared/text.h"

namespace jumb {

Text UpperCase(std::string_view text) {
  Text out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

int Find(std::string_view text, std::string_view pattern) {
  // Without this test an empty pattern in an empty text would give 1.
  if (text.empty()) return 0;
  std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace jumb
