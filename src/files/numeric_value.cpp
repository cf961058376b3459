#include "files/numeric_value.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kNumberRules;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  return d < base ? d : -1;
}

// Whether a byte after a plain integer could still change its value or
// type: a digit, a point, an exponent letter, a type mark or a byte that is
// skipped inside decimal numbers.
bool MayContinue(char c) {
  switch (c) {
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '.':
    case 'E':
    case 'e':
    case 'D':
    case 'd':
    case '%':
    case '&':
    case '!':
    case '#':
    case '@':
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      return true;
    default:
      return false;
  }
}

struct Written {
  bool point = false;
  bool exponent = false;
  int fraction_digits = 0;
};

// A type mark directly after the number constrains it.
void CheckTypeMark(std::string_view text, std::size_t i, double value,
                   const Written& written) {
  if (i >= text.size()) return;
  switch (text[i]) {
    case '%':
      if (written.point || written.exponent || value < -32768.0 ||
          value > 32767.0) {
        Fail(kFailArea, kTypeMismatch);
      }
      return;
    case '&':
      if (written.point || written.exponent || value < -2147483648.0 ||
          value > 2147483647.0) {
        Fail(kFailArea, kTypeMismatch);
      }
      return;
    case '@':
      // A currency value: four decimals, 64-bit count of ten-thousandths.
      if (written.exponent || written.fraction_digits > 4 ||
          std::fabs(value) >= 922337203685477.5808) {
        Fail(kFailArea, kTypeMismatch);
      }
      return;
    default:
      return;
  }
}

double BasedValue(std::string_view text, std::size_t i) {
  int base = 8;
  if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) {
    ++i;
  }
  std::uint64_t bits = 0;
  for (; i < text.size(); ++i) {
    int d = DigitValue(text[i], base);
    if (d < 0) break;
    bits = bits * base + d;
    // Beyond 32 bits there is no pattern to take it as.
    if (bits > 0xFFFFFFFFu) Fail(kFailArea, kOverflow);
  }
  double value =
      bits <= 0xFFFF
          ? static_cast<std::int16_t>(bits)
          : static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  CheckTypeMark(text, i, value, Written{});
  return value;
}

}  // namespace

double NumericValue(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip = [&] {
    while (i < n && IsSpace(text[i])) ++i;
  };
  skip();
  if (i == n) return 0;
  if (text[i] == '&') {
    // Only blanks, tabs and LFs may stand before a number in another base;
    // a CR among them is skipped for decimals alone, so no number begins.
    if (text.substr(0, i).find('\r') != std::string_view::npos) return 0;
    return BasedValue(text, i + 1);
  }

  // The common case, a short plain integer, is exact without any rounding.
  {
    const char* const end = text.data() + n;
    const PlainInteger<char> plain = ScanPlainInteger(text.data() + i, end, 15);
    if (plain.end > plain.digits &&
        (plain.end == end || !MayContinue(*plain.end))) {
      double value = static_cast<double>(plain.whole);
      return plain.negative && plain.whole != 0 ? -value : value;
    }
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  // The mantissa's significant digits as an integer, scaled by 10^scale.
  std::string digits;
  long scale = 0;
  bool any_digit = false;
  Written written;
  for (;;) {
    skip();
    if (i < n && IsDigit(text[i])) {
      char c = text[i++];
      any_digit = true;
      if (written.point) ++written.fraction_digits;
      if (digits.empty() && c == '0') {
        if (written.point) --scale;
      } else if (digits.size() < kSignificantDigits) {
        digits += c;
        if (written.point) --scale;
      } else if (!written.point) {
        ++scale;
      }
      continue;
    }
    if (i < n && text[i] == '.' && !written.point) {
      written.point = true;
      ++i;
      continue;
    }
    break;
  }
  if (!any_digit && !written.point) return 0;
  if (i < n &&
      (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    written.exponent = true;
    ++i;
    skip();
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    long exponent = 0;
    for (;;) {
      skip();
      if (i >= n || !IsDigit(text[i])) break;
      // Far past the double range either way; the rest cannot matter.
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    scale += exponent_negative ? -exponent : exponent;
  }
  double value = 0;
  if (!digits.empty()) {
    // strtod on an integer mantissa with an exponent rounds correctly and
    // never meets a locale's decimal point.
    std::string canonical = digits + "e" + std::to_string(scale);
    value = std::strtod(canonical.c_str(), nullptr);
    if (std::isinf(value)) Fail(kFailArea, kOverflow);
    if (negative) value = -value;
  }
  CheckTypeMark(text, i, value, written);
  return value;
}

std::int16_t ToInteger(double value) {
  if (value >= -32768.0 && value <= 32767.0) {
    const auto whole = static_cast<std::int16_t>(value);
    if (whole == value) return whole;
  }
  // nearbyint rounds in the default mode, to nearest with halves to even.
  double rounded = std::nearbyint(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) Fail(kFailArea, kOverflow);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace jumb
