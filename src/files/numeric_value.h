// The number rules of data files: the numeric value of a text and its
// conversion to a signed 16-bit integer.
#ifndef JUMB_FILES_NUMERIC_VALUE_H_
#define JUMB_FILES_NUMERIC_VALUE_H_

#include <cstdint>
#include <string_view>

namespace jumb {

// Digits of a decimal mantissa beyond this many only scale the value.
inline constexpr int kSignificantDigits = 19;

// The numeric value of a text (0 when no number begins).
double NumericValue(std::string_view text);
// `value` as the nearest signed 16-bit integer, halves to even (failure 6
// outside the range).
std::int16_t ToInteger(double value);

}  // namespace jumb

#endif  // JUMB_FILES_NUMERIC_VALUE_H_
