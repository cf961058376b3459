#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

TEST(FailTest, CarriesNumberSectionAndTheLocationOfItsModule) {
  SectionScope section(kSectionAddLoad);
  Failure first = Raise(kFileNotFound);
  EXPECT_EQ(first.number, kFileNotFound);
  EXPECT_EQ(first.section, kSectionAddLoad);
  EXPECT_EQ(first.operation, FailedOperation::kOtherOperation);
  // This test file is no module of the program: the unlisted area, no
  // operation, the fourth section.
  EXPECT_EQ(first.location_area, 0x1000);
  EXPECT_EQ(first.location_offset, 0x0004);
  Failure elsewhere;
  try {
    Fail(kFileNotFound);  // another line of the same module
  } catch (const Failure& f) {
    elsewhere = f;
  }
  EXPECT_EQ(elsewhere.location_offset, first.location_offset);
  section.Enter(kSectionEventRotate);
  EXPECT_EQ(Raise(kFileNotFound).location_offset, 0x0009);
  // A module is told by its file's last part, wherever it was built from.
  try {
    Fail(kFileNotFound, "/any/build/tree/src/files/channel_table.cpp");
  } catch (const Failure& f) {
    EXPECT_EQ(f.location_area, 0x1F3A);
    EXPECT_EQ(f.location_offset, 0x0209);
  }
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
      EXPECT_EQ(inner.location_offset, 0x0002);
    }
    EXPECT_EQ(CurrentSection(), kSectionAddEntry);
    step.Enter(kSectionAddScramble);
    const Failure moved_on = Raise(kFileNotFound);
    EXPECT_EQ(moved_on.section, kSectionAddScramble);
    EXPECT_EQ(moved_on.location_offset, 0x0006);
  }
  EXPECT_EQ(CurrentSection(), kSectionStartUp);
}

TEST(SectionScopeTest, AStepLeftByAFailureOrAnyThrowRestoresTheSection) {
  SectionScope caller(kSectionMenu);
  Failure raised;
  try {
    SectionScope step(kSectionAddSave);
    step.Enter(kSectionAddConfirm);
    Fail(kDiskFull);
  } catch (const Failure& failure) {
    raised = failure;
    EXPECT_EQ(CurrentSection(), kSectionMenu);
  }
  EXPECT_EQ(raised.number, kDiskFull);
  EXPECT_EQ(raised.section, kSectionAddConfirm);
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
TEST(FailureLocationTest, PinnedModulesAndSections) {
  const struct {
    const char* file;
    std::uint16_t section;
    FailureLocation expected;
  } cases[] = {
      {"channel_table.cpp", kSectionStartUp, {0x1F3A, 0x0201}},
      {"channel_table.cpp", kSectionAddOpen, {0x1F3A, 0x0203}},
      {"channel_table.cpp", kSectionRotateDelete, {0x1F3A, 0x020A}},
      {"file_names.cpp", kSectionStartUp, {0x1E17, 0x0301}},
      {"numeric_value.cpp", kSectionEventRotate, {0x12E6, 0x0409}},
      {"word_database.cpp", kSectionAddLoad, {0x1BEC, 0x0504}},
      {"set_rotation.cpp", kSectionEventRotate, {0x18CC, 0x0609}},
      {"text_screen.cpp", kSectionHandler, {0x1829, 0x070B}},
      {"key_input.cpp", kSectionAddConfirm, {0x1103, 0x0807}},
      {"main.cpp", kSectionMenu, {0x1F93, 0x0102}},
      {"os_files.cpp", kSectionAddSave, {0x11D1, 0x0908}},
      {"channel_table.cpp", 999, {0x1F3A, 0x0200}},  // no such section
      {"no_such_module.cpp", kSectionMenu, {0x1000, 0x0002}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocationOf(c.file, c.section), c.expected)
        << c.file << " in section " << c.section;
  }
}

// Whether `text` calls Fail: "Fail(" after no part of a longer name and
// with an argument (so not "Fail()" in a comment).
bool CallsFail(std::string_view text) {
  constexpr std::string_view kCall = "Fail(";
  for (std::size_t at = text.find(kCall); at != std::string_view::npos;
       at = text.find(kCall, at + 1)) {
    const char before = at == 0 ? ' ' : text[at - 1];
    const bool part_of_a_name =
        std::isalnum(static_cast<unsigned char>(before)) || before == '_';
    const std::size_t next = at + kCall.size();
    if (!part_of_a_name && next < text.size() && text[next] != ')') return true;
  }
  return false;
}

// The source files of the program that raise failures.
std::vector<std::filesystem::path> RaisingSourceFiles() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(JUMB_SOURCE_DIR) / "src")) {
    if (entry.path().extension() != ".cpp") continue;
    if (entry.path().filename() == "failure.cpp") continue;  // defines Fail
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
    if (CallsFail(text)) files.push_back(entry.path());
  }
  return files;
}

// Every source file of the program that raises a failure has its own line
// in the location table, so none of them shows the unlisted area, and no
// two concerns (areas), in no two sections, show the same location. The
// modules of one concern (the record channels) share its locations.
TEST(FailureLocationTest, EveryRaisingModuleIsListedWithLocationsOfItsOwn) {
  const std::vector<std::filesystem::path> files = RaisingSourceFiles();
  EXPECT_GE(files.size(), 8u);
  std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
  std::set<std::uint16_t> areas;
  for (const auto& file : files) {
    EXPECT_TRUE(IsRaisingModule(file.string()))
        << file << " raises failures but has no location entry";
    const FailureLocation first = LocationOf(file.string(), kSections[0]);
    if (!areas.insert(first.area).second) {
      // A further module of a concern already seen: its locations are that
      // concern's, in every section.
      for (std::uint16_t section : kSections) {
        EXPECT_EQ(LocationOf(file.string(), section),
                  LocationOf("channel_table.cpp", section))
            << file << " in section " << section;
      }
      continue;
    }
    for (std::uint16_t section : kSections) {
      const FailureLocation at = LocationOf(file.string(), section);
      EXPECT_TRUE(seen.insert({at.area, at.offset}).second)
          << file << " in section " << section;
    }
  }
  EXPECT_FALSE(IsRaisingModule("tests/shared/failure_text_test.cpp"));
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
