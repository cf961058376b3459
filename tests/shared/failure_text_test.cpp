/*
 * Pins the numbers, sections and locations that failures carry, and the edge cases of two text
 * helpers. Fail throws a Failure stamped with the current section and with a location worked out
 * from the area and that section. The current section is shared state: a SectionScope sets it,
 * Enter changes it, and leaving the scope restores what was there before. Tests that expect the
 * start-up section at their beginning therefore depend on every earlier scope having ended.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "shared/failure.h"
#include "shared/text.h"

namespace jumb {
namespace {

// Numbers without a text of their own, here 1 and 255, share one fallback text instead of giving
// an empty one.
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

// Turns the throw into a value, so that a test can compare several failures side by side. The
// section is whatever is current at the call; the last return is reached only if Fail comes back
// without throwing.
Failure Raise(int number, FailArea area = FailArea::kWordTable) {
  try {
    Fail(area, number);
  } catch (const Failure& f) {
    return f;
  }
  return {};
}

TEST(FailTest, CarriesNumberSectionAndTheLocationOfItsArea) {
  SectionScope section(kSectionAddLoad);
  Failure first = Raise(kFileNotFound);
  EXPECT_EQ(first.number, kFileNotFound);
  EXPECT_EQ(first.section, kSectionAddLoad);
  EXPECT_EQ(first.operation, FailedOperation::kOtherOperation);
  // The word table's address, its operation 5, the fourth section.
  EXPECT_EQ(first.location_area, 0x1BEC);
  EXPECT_EQ(first.location_offset, 0x0504);
  // Another number in the same area and section: the same location.
  EXPECT_EQ(Raise(kDiskFull).location_offset, first.location_offset);
  // Enter changes the section within the same scope. Only the low byte of the offset follows, from
  // 04 to 09; the high byte 05 belongs to the area.
  section.Enter(kSectionEventRotate);
  EXPECT_EQ(Raise(kFileNotFound).location_offset, 0x0509);
  const Failure channels = Raise(kFileNotFound, FailArea::kRecordChannels);
  EXPECT_EQ(channels.location_area, 0x1F3A);
  EXPECT_EQ(channels.location_offset, 0x0209);
}

TEST(SectionScopeTest, NestsMovesOnAndGivesBackTheCallersSection) {
  // Outside every step the run is in the start-up section.
  EXPECT_EQ(CurrentSection(), kSectionStartUp);
  {
    SectionScope step(kSectionAddEntry);
    EXPECT_EQ(Raise(kFileNotFound).section, kSectionAddEntry);
    {
      SectionScope box(kSectionMenu);
      // The innermost step's section is stamped, with its place (2nd).
      const Failure inner = Raise(kFileNotFound);
      EXPECT_EQ(inner.section, kSectionMenu);
      EXPECT_EQ(inner.location_offset, 0x0502);
    }
    EXPECT_EQ(CurrentSection(), kSectionAddEntry);
    // Moving on does not alter what the scope restores at its end: that is the start-up section
    // found when `step` was made, not kSectionAddEntry.
    step.Enter(kSectionAddScramble);
    const Failure moved_on = Raise(kFileNotFound);
    EXPECT_EQ(moved_on.section, kSectionAddScramble);
    EXPECT_EQ(moved_on.location_offset, 0x0506);
  }
  EXPECT_EQ(CurrentSection(), kSectionStartUp);
}

TEST(SectionScopeTest, AStepLeftByAFailureOrAnyThrowRestoresTheSection) {
  SectionScope caller(kSectionMenu);
  Failure raised;
  try {
    SectionScope step(kSectionAddSave);
    step.Enter(kSectionAddConfirm);
    Fail(FailArea::kSetRotation, kDiskFull);
  } catch (const Failure& failure) {
    raised = failure;
    // Unwinding has already destroyed `step` when the handler runs, so the menu's section is
    // current again. The failure keeps kSectionAddConfirm because it was stamped at the throw.
    EXPECT_EQ(CurrentSection(), kSectionMenu);
  }
  EXPECT_EQ(raised.number, kDiskFull);
  EXPECT_EQ(raised.section, kSectionAddConfirm);
  // A type unrelated to Failure shows that the section comes back through the scope's destructor,
  // whatever is thrown.
  struct OtherEnd {};
  try {
    SectionScope step(kSectionEventRotate);
    throw OtherEnd{};
  } catch (const OtherEnd&) {
  }
  EXPECT_EQ(CurrentSection(), kSectionMenu);
}

// Locations users see in their logs: they may never change, whatever
// moves in the code.
TEST(FailureLocationTest, PinnedAreasAndSections) {
  // The high byte of an offset goes with the area, and the low byte is the section's place counted
  // from 1, in hexadecimal. Set rotation in kSectionEventRotate gives 06 and 09, hence 0x0609;
  // kSectionHandler is eleventh, hence 0B. An unknown section gets place 00, which cannot be
  // mistaken for start-up's 01.
  const struct {
    FailArea area;
    std::uint16_t section;
    FailureLocation expected;
  } cases[] = {
      {FailArea::kRun, kSectionMenu, {0x1F93, 0x0102}},
      {FailArea::kRecordChannels, kSectionStartUp, {0x1F3A, 0x0201}},
      {FailArea::kRecordChannels, kSectionAddOpen, {0x1F3A, 0x0203}},
      {FailArea::kRecordChannels, kSectionRotateDelete, {0x1F3A, 0x020A}},
      {FailArea::kRecordChannels, 999, {0x1F3A, 0x0200}},  // no such section
      {FailArea::kFileNames, kSectionStartUp, {0x1E17, 0x0301}},
      {FailArea::kNumberRules, kSectionEventRotate, {0x12E6, 0x0409}},
      {FailArea::kWordTable, kSectionAddLoad, {0x1BEC, 0x0504}},
      {FailArea::kSetRotation, kSectionEventRotate, {0x18CC, 0x0609}},
      {FailArea::kScreen, kSectionHandler, {0x1829, 0x070B}},
      {FailArea::kLineInput, kSectionAddConfirm, {0x1103, 0x0807}},
      {FailArea::kHostFiles, kSectionAddSave, {0x11D1, 0x0908}},
      {FailArea::kFileAccess, kSectionAddScramble, {0x1D4B, 0x0A06}},
      {FailArea::kGameLock, kSectionEventRotate, {0x1A5C, 0x0B09}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocationOf(c.area, c.section), c.expected)
        << static_cast<int>(c.area) << " in section " << c.section;
  }
}

// No two areas, in no two sections, show the same location.
TEST(FailureLocationTest, EveryAreaHasLocationsOfItsOwn) {
  std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
  // The loop takes kRun and kGameLock as the first and last areas, with no gaps between their
  // values. An area added after kGameLock is not checked until this bound moves.
  for (int area = static_cast<int>(FailArea::kRun);
       area <= static_cast<int>(FailArea::kGameLock); ++area) {
    for (std::uint16_t section : kSections) {
      const FailureLocation at =
          LocationOf(static_cast<FailArea>(area), section);
      // insert reports false in `second` when the pair is already in the set, which is how a
      // repeated location shows up.
      EXPECT_TRUE(seen.insert({at.area, at.offset}).second)
          << "area " << area << " in section " << section;
    }
  }
}

TEST(TextTest, UpperCaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("abc xyz 09 {}"), "ABC XYZ 09 {}");
  // Bytes above 7F must pass through unchanged. A conversion that follows a Latin-1 locale would
  // turn E9 into C9.
  EXPECT_EQ(UpperCase("\x82\xE9\x81\x80"), "\x82\xE9\x81\x80");  // cp437 é ü
  EXPECT_EQ(UpperCase("game.cfg/e"), "GAME.CFG/E");
}

// Zero means not found, so positions start at 1: eight characters precede the slash in
// "GAME.CFG/E", which puts "/E" at 9. An empty pattern is found at 1 in "ABC" but not in an empty
// text, where adding 1 to the result of the standard find would give 1.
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
