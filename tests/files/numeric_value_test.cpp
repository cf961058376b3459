/*
 * Checks the conversion of text to a double, and of a double to a 16-bit integer, against tables
 * of worked cases. A mismatch does not stop a loop, so one run can report several wrong rows.
 * Failures are compared by number: 13 where a type suffix does not fit the text, 6 where the value
 * is out of range.
 */
#include "files/numeric_value.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "files/scratch_dir.h"

namespace jumb {
namespace {

// Blanks, tabs and line feeds between decimal digits are skipped, so "40 10" gives 4010, but a
// blank ends the digits after &H: "  &H10 1" gives 16, not 257. Four hex digits wrap to signed 16
// bits, so &HFFFF is -1 while &H10000 is 65536.
TEST(NumericValueTest, Values) {
  const struct {
    std::string text;
    double expected;
  } cases[] = {
      {"", 0},
      {"ABC", 0},
      {"12ABC", 12},
      {"  42", 42},
      {"\t\n\r 42", 42},
      {"1 2", 12},
      {"40 10", 4010},
      {"1\t2", 12},
      {"1\n2", 12},
      {"-7", -7},
      {"+7", 7},
      {"- 7", -7},
      {"2.5", 2.5},
      {".5", 0.5},
      {"1.2.3", 1.2},
      {"1E2", 100},
      {"1e2", 100},
      {"1D2", 100},
      {"1d-2", 0.01},
      {"1E+2", 100},
      {"12E", 12},
      {"1+2", 1},
      {"1-2", 1},
      {"0.000", 0},
      {"-0", 0},
      {"00012", 12},
      {"&HFF", 255},
      {"&hff", 255},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&H", 0},
      {"  &H10 1", 16},
      {"\t\n &H10", 16},
      {"\n\r&H10", 0},
      {" \r&17", 0},
      {"&HFG", 15},
      {"7%", 7},
      {"-32768%", -32768},
      {"70000&", 70000},
      {"2.5!", 2.5},
      {"2.5#", 2.5},
      {"1.2345@", 1.2345},
      {"&HFFFF%", -1},
      {"1E308", 1e308},
      {"1E-400", 0},
      {"0E99999999", 0},
      {"E5", 0},
      {"%", 0},
  };
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_NO_THROW(value = NumericValue(c.text)) << c.text;
    EXPECT_EQ(value, c.expected) << "[" << c.text << "]";
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so without this test "-0" could return negative zero
    // unnoticed.
    EXPECT_FALSE(std::signbit(value) && value == 0) << c.text;
  }
}

// The form of the text counts as well as its value: "1E2%" fails although 100 would fit.
TEST(NumericValueTest, Failures) {
  const struct {
    std::string text;
    int expected;
  } cases[] = {
      {"7.5%", 13},        {"32768%", 13}, {"1E2%", 13},     {"-32769%", 13},
      {"2147483648&", 13}, {"1.5&", 13},   {"1.23456@", 13}, {"1E2@", 13},
      {"&H10000%", 13},    {"1E309", 6},   {"-1E400", 6},    {"&H100000000", 6},
  };
  for (const auto& c : cases) {
    int number = FailureOf([&] { NumericValue(c.text); });
    EXPECT_EQ(number, c.expected) << c.text;
  }
}

TEST(NumericValueTest, NineteenSignificantDigitsRoundCorrectly) {
  // Digits past the nineteenth only scale the value; the rest rounds once,
  // to the nearest double.
  const struct {
    std::string text;
    // The same number cut to nineteen digits. 9007199254740993.0000001 loses its final 1, which
    // leaves a tie between two doubles that goes to the even 9007199254740992; the uncut value
    // would round up to 9007199254740994.
    std::string canonical;
  } cases[] = {
      {"1234567890123456789", "1234567890123456789"},
      {"12345678901234567891", "1234567890123456789e1"},
      {"123456789012345678999999", "1234567890123456789e5"},
      {"0.12345678901234567899", "1234567890123456789e-19"},
      {"9007199254740993", "9007199254740993"},
      {"9007199254740993.0000001", "9007199254740993"},
      {"0.1", "1e-1"},
      {"2.2250738585072011E-308", "22250738585072011e-324"},
      {"179769313486231570000E288", "17976931348623157e292"},
      {"-4.9E-324", "-49e-325"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumericValue(c.text), std::strtod(c.canonical.c_str(), nullptr))
        << c.text;
  }
}

// 32767.5 rounds to 32768 and fails, while -32768.5 rounds to -32768 and still fits.
TEST(ToIntegerTest, RoundsHalvesToEvenWithinSixteenBits) {
  const struct {
    double value;
    int expected;  // -1000000 for failure 6
  } cases[] = {
      {2.5, 2},           {3.5, 4},
      {-2.5, -2},         {-3.5, -4},
      {0.5, 0},           {1.5, 2},
      {2.4999, 2},        {-0.4, 0},
      {32767, 32767},     {-32768, -32768},
      {32767.4, 32767},   {32767.5, -1000000},
      {-32768.5, -32768}, {-32768.6, -1000000},
      {32768, -1000000},  {1e300, -1000000},
      {-1e300, -1000000},
  };
  for (const auto& c : cases) {
    int got = -1000000;
    try {
      got = ToInteger(c.value);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, 6) << c.value;
    }
    EXPECT_EQ(got, c.expected) << c.value;
  }
}

}  // namespace
}  // namespace jumb
