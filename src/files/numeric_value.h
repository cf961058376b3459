// The number rules of data files: NumericValue() and ToInteger() are
// declared in files/record_file.h; this header only names the limits they
// use.
#ifndef JUMB_FILES_NUMERIC_VALUE_H_
#define JUMB_FILES_NUMERIC_VALUE_H_

namespace jumb {

// Digits of a decimal mantissa beyond this many only scale the value.
inline constexpr int kSignificantDigits = 19;

}  // namespace jumb

#endif  // JUMB_FILES_NUMERIC_VALUE_H_
