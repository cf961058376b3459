#include "runctl/game_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runctl/runctl_fixture.h"
#include "shared/failure.h"
#include "shared/numbered_text.h"

namespace jumb {
namespace {

using GameConfigTest = RunctlTest;

// Lines "L1".."Ln", with line `marker` (when not 0) replaced by `marker_text`.
std::vector<std::string> NumberedLines(int n, int marker = 0,
                                       const std::string& marker_text = "") {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) {
    // The marker replaces a line instead of adding one, so every other label still equals its line
    // number in the file. That makes a shift visible: L7 found in entry 5 means two lines were
    // dropped.
    lines.push_back(i == marker ? marker_text : NumberedText("L", i));
  }
  return lines;
}

TEST_F(GameConfigTest, UserFileMarkerDropsLinesFiveAndSix) {
  GameConfig config;
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // Expected entries 1..15 ("" for none).
    std::vector<std::string> entries;
  };
  const std::string path = "C:\\GAMES\\JUMBLIX\\GTUSER.BBS";
  const std::vector<Case> cases = {
      {"13 lines, no marker",
       NumberedLines(13),
       {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11",
        "L12", "L13", "", ""}},
      {"marker on line 1",
       NumberedLines(15, 1, path),
       {path, "L2", "L3", "L4", "L7", "L8", "L9", "L10", "L11", "L12", "L13",
        "L14", "L15", "", ""}},
      {"marker on line 1 in lower case",
       NumberedLines(15, 1, "c:\\games\\gtuser.bbs"),
       {"c:\\games\\gtuser.bbs", "L2", "L3", "L4", "L7", "L8", "L9", "L10",
        "L11", "L12", "L13", "L14", "L15", "", ""}},
      {"marker on line 4",
       NumberedLines(8, 4, "gtUser.Bbs"),
       {"L1", "L2", "L3", "gtUser.Bbs", "L7", "L8", "", "", "", "", "", "", "",
        "", ""}},
      {"marker first on line 5 drops itself and line 6",
       NumberedLines(8, 5, "GTUSER.BBS"),
       {"L1", "L2", "L3", "L4", "L7", "L8", "", "", "", "", "", "", "", "",
        ""}},
      {"marker first on line 6 drops line 6 only",
       NumberedLines(13, 6, "X GTUSER.BBS Y"),
       {"L1", "L2", "L3", "L4", "L5", "L7", "L8", "L9", "L10", "L11", "L12",
        "L13", "", "", ""}},
      {"marker on line 7 drops nothing",
       NumberedLines(13, 7, "GTUSER.BBS"),
       {"L1", "L2", "L3", "L4", "L5", "L6", "GTUSER.BBS", "L8", "L9", "L10",
        "L11", "L12", "L13", "", ""}},
      {"a near miss is no marker",
       NumberedLines(8, 1, "GTUSER.BB"),
       {"GTUSER.BB", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "", "", "", "",
        "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLines("GAME.CFG", c.lines);
    config = LoadGameConfig(files_.channels, "GAME.CFG");
    for (int n = 1; n <= 15; ++n) {
      // Entries count from 1 and the vector from 0. Running to 15 also checks that positions past
      // the last kept line read as empty.
      EXPECT_EQ(config.Entry(n), c.entries[n - 1]) << "entry " << n;
    }
  }
}

TEST_F(GameConfigTest, LinesKeepTheirBlanksCommasAndQuotes) {
  GameConfig config;
  // Lines are taken whole, not split at commas or stripped of quotes. The empty second line still
  // occupies an entry, so the tab line is number 3. Numbers below 1 read as empty instead of
  // failing.
  WriteLines("GAME.CFG", {"  a, b ,\"c\"  ", "", "\tx"});
  config = LoadGameConfig(files_.channels, "GAME.CFG");
  EXPECT_EQ(config.Entry(1), "  a, b ,\"c\"  ");
  EXPECT_EQ(config.Entry(2), "");
  EXPECT_EQ(config.Entry(3), "\tx");
  EXPECT_EQ(config.Entry(0), "");
  EXPECT_EQ(config.Entry(-1), "");
}

TEST_F(GameConfigTest, KeptLinesBeyondTheFiftiethAreIgnored) {
  GameConfig config;
  struct Case {
    std::vector<std::string> lines;
    std::string entry50;
  };
  for (const Case& c : {Case{NumberedLines(80), "L50"},
                        Case{NumberedLines(80, 2, "GTUSER.BBS"), "L52"}}) {
    WriteLines("GAME.CFG", c.lines);
    config = LoadGameConfig(files_.channels, "GAME.CFG");
    EXPECT_EQ(config.Entry(50), c.entry50);
    EXPECT_EQ(config.Entry(51), "");
    EXPECT_EQ(config.Entry(80), "");
  }
}

TEST_F(GameConfigTest, ReloadingForgetsTheEarlierFile) {
  GameConfig config;
  WriteLines("A.CFG", NumberedLines(13));
  config = LoadGameConfig(files_.channels, "A.CFG");
  // The second file is much shorter, so anything still found in entries 11 or 13 would have to
  // come from the first.
  WriteLines("B.CFG", {"ONLY"});
  config = LoadGameConfig(files_.channels, "B.CFG");
  EXPECT_EQ(config.Entry(1), "ONLY");
  EXPECT_EQ(config.Entry(11), "");
  EXPECT_EQ(config.Entry(13), "");
}

TEST_F(GameConfigTest, SetSizeAndCheckCountFollowTheNumberRules) {
  GameConfig config;
  struct Case {
    std::string entry;
    int value;
  };
  // A fraction is rounded with halves going to the even number: 10.5 gives 10 but 11.5 gives 12.
  // Blanks between digits are skipped, text after a number is ignored, and an entry without a
  // leading number counts as 0.
  const std::vector<Case> cases = {
      {"10", 10},  {"10.5", 10},     {"11.5", 12},
      {"1 0", 10}, {"12 words", 12}, {"ten", 0},
      {"", 0},     {"-3", -3},       {"32767", 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    std::vector<std::string> lines = NumberedLines(13);
    lines[10] = c.entry;
    lines[12] = c.entry;
    WriteLines("GAME.CFG", lines);
    config = LoadGameConfig(files_.channels, "GAME.CFG");
    EXPECT_EQ(config.SetSize(), c.value);
    EXPECT_EQ(config.CheckCount(), c.value);
  }
}

TEST_F(GameConfigTest, MissingEntriesReadAsZero) {
  GameConfig config;
  // Ten lines leave entries 11 and 13 empty, and empty text converts to 0, so a short file causes
  // no failure.
  WriteLines("GAME.CFG", NumberedLines(10));
  config = LoadGameConfig(files_.channels, "GAME.CFG");
  EXPECT_EQ(config.SetSize(), 0);
  EXPECT_EQ(config.CheckCount(), 0);
}

TEST_F(GameConfigTest, OutOfRangeEntriesFailWithOverflow) {
  GameConfig config;
  std::vector<std::string> lines = NumberedLines(13);
  // Both values lie just outside or beyond the 16-bit range of -32768 to 32767. Loading still
  // succeeds because the entries are kept as text until asked for.
  lines[10] = "40000";
  lines[12] = "-32769";
  WriteLines("GAME.CFG", lines);
  config = LoadGameConfig(files_.channels, "GAME.CFG");
  EXPECT_EQ(ExpectFailure([&] { config.SetSize(); }).number, kOverflow);
  EXPECT_EQ(ExpectFailure([&] { config.CheckCount(); }).number, kOverflow);
}

TEST_F(GameConfigTest, MissingFileFailsWithFileNotFound) {
  GameConfig config;
  EXPECT_EQ(ExpectFailure([&] {
              LoadGameConfig(files_.channels, "NOSUCH.CFG");
            }).number,
            kFileNotFound);
  // A failed open must not leave the channels unusable: the next load through the same channels
  // has to work.
  WriteLines("GAME.CFG", {"X"});
  config = LoadGameConfig(files_.channels, "GAME.CFG");
  EXPECT_EQ(config.Entry(1), "X");
}

}  // namespace
}  // namespace jumb
