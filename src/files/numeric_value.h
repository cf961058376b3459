// The number rules of data files: the numeric value of a text and its
// conversion to a signed 16-bit integer.
#ifndef JUMB_FILES_NUMERIC_VALUE_H_
#define JUMB_FILES_NUMERIC_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace jumb {

// A plain decimal integer at the start of a byte range: an optional sign,
// then digits.
template <class Byte>
struct PlainInteger {
  bool negative = false;    // the sign was '-'
  const Byte* digits;       // the first digit (past the sign)
  const Byte* end;          // past the last digit read
  std::uint64_t whole = 0;  // the value of the digits read
};

// Reads the sign and at most `max_digits` digits (no more than 19) of
// [p, end), p < end. The caller judges what follows the digits: the plain
// integer's fast paths of NumericValue and of the record reader's integer
// items.
template <class Byte>
inline PlainInteger<Byte> ScanPlainInteger(const Byte* p, const Byte* end,
                                           std::size_t max_digits) {
  PlainInteger<Byte> scan;
  scan.negative = *p == '-';
  const Byte* const digits = p + (*p == '-' || *p == '+');
  const Byte* const limit =
      end - digits > static_cast<std::ptrdiff_t>(max_digits)
          ? digits + max_digits
          : end;
  // Locals only in the loop: the bytes are of a character type, which may
  // alias anything, so a member would be stored and loaded at every digit.
  const Byte* q = digits;
  std::uint64_t whole = 0;
  for (unsigned digit;
       q < limit && (digit = static_cast<unsigned char>(*q) - 0u - '0') < 10;
       ++q) {
    whole = whole * 10 + digit;
  }
  scan.digits = digits;
  scan.end = q;
  scan.whole = whole;
  return scan;
}

// Digits of a decimal mantissa beyond this many only scale the value.
inline constexpr int kSignificantDigits = 19;

// The numeric value of a text (0 when no number begins).
double NumericValue(std::string_view text);
// `value` as the nearest signed 16-bit integer, halves to even (failure 6
// outside the range).
std::int16_t ToInteger(double value);

}  // namespace jumb

#endif  // JUMB_FILES_NUMERIC_VALUE_H_
