// Texts that end in a number ("W12", "!75") for test fixtures.
#ifndef JUMB_TESTS_SHARED_NUMBERED_TEXT_H_
#define JUMB_TESTS_SHARED_NUMBERED_TEXT_H_

#include <string>
#include <string_view>

namespace jumb {

// `prefix` followed by the decimal digits of `n`. Built in two steps: GCC 12
// at -O3 reports a false -Wrestrict inside libstdc++ for a string literal +
// std::to_string() concatenation.
inline std::string NumberedText(std::string_view prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

}  // namespace jumb

#endif  // JUMB_TESTS_SHARED_NUMBERED_TEXT_H_
