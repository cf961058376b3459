#include <gtest/gtest.h>

#include "shared/failure.h"
#include "shared/text.h"

namespace jumb {
namespace {

TEST(MessageTextTest, KnownAndUnknownNumbers) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {9, "Subscript out of range"},
      {53, "File not found"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {1, "Unprintable error"},
      {255, "Unprintable error"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageText(c.number), c.text);
}

Failure Raise(int number) {
  try {
    Fail(number);
  } catch (const Failure& f) {
    return f;
  }
  return {};
}

TEST(FailTest, CarriesNumberSectionAndAFixedLocationPerCallSite) {
  SetSection(kSectionAddLoad);
  Failure first = Raise(kFileNotFound);
  Failure again = Raise(kFileNotFound);
  EXPECT_EQ(first.number, kFileNotFound);
  EXPECT_EQ(first.section, kSectionAddLoad);
  EXPECT_EQ(first.operation, FailedOperation::kOtherOperation);
  EXPECT_EQ(first.location_offset, again.location_offset);
  SetSection(kSectionStartUp);
  Failure elsewhere;
  try {
    Fail(kFileNotFound);  // another call site
  } catch (const Failure& f) {
    elsewhere = f;
  }
  EXPECT_NE(elsewhere.location_offset, first.location_offset);
  EXPECT_EQ(elsewhere.section, kSectionStartUp);
  // The same call site serving another section is another operation.
  SetSection(kSectionEventRotate);
  EXPECT_NE(Raise(kFileNotFound).location_offset, first.location_offset);
  SetSection(kSectionAddLoad);
  EXPECT_EQ(Raise(kFileNotFound).location_offset, first.location_offset);
}

TEST(TextTest, UpperCaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("abc xyz 09 {}"), "ABC XYZ 09 {}");
  EXPECT_EQ(UpperCase("\x82\xE9\x81\x80"), "\x82\xE9\x81\x80");  // cp437 é ü
  EXPECT_EQ(UpperCase("game.cfg/e"), "GAME.CFG/E");
}

TEST(TextTest, FindIsOneBased) {
  const struct {
    const char* text;
    const char* pattern;
    int position;
  } cases[] = {
      {"GAME.CFG/E", "/E", 9},
      {"GAME.CFG", "/E", 0},
      {"", "", 0},
      {"", "A", 0},
      {"ABC", "", 1},
      {"/E/E", "/E", 1},
      {"ABC", "ABCD", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.text, c.pattern), c.position)
        << c.text << " / " << c.pattern;
  }
}

}  // namespace
}  // namespace jumb
