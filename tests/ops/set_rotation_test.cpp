/*
 * Rotates the word sets of a scratch game and checks files, screen and end of run after each
 * outcome. The work goes in a fixed order: load the database, write the puzzle file, rewrite the
 * database, delete the score file, delete the user file. Each step shows its progress line on its
 * own row, so the rows filled tell how far a run came. Failing one step at a time shows that the
 * earlier steps stay done and the later ones are not reached. An armed trap, as from the menu,
 * skips missing score and user files; without it a missing user file is a reported failure.
 */
#include "ops/set_rotation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ops/ops_fixture.h"
#include "runctl/error_trap.h"

namespace jumb::testing {
namespace {

// Entry r - 1 belongs on screen row r, in the order of the steps.
const char* const kProgress[] = {
    "Loading Database...........",
    "Create new puzzle file............",
    "Re-Write the puzzle Database............",
    "Delete the .SCO File...............",
    "Delete the .USR File...............",
};

class SetRotationTest : public OpsTest {
 protected:
  // A menu-started rotation: the menu arms the trap first.
  Outcome FromMenu() {
    trap_.Arm();
    return Run([this] { SetRotation(); });
  }
  // Writes a database of the given size with all the other game files present. The old puzzle
  // record occurs in no database made here, so a test can tell an untouched puzzle file from a
  // rewritten one.
  void GameFiles(int records) {
    WriteFile("JUMBLIX.DAT", Records(1, records));
    WriteFile("JUMBLIX.SCO", "A,B,C,10\r\n");
    WriteFile("JUMBLIX.USR", "USER\r\n");
    WriteFile("JUMBLIX.QUE", Record("DLO", "OLD", 1));
  }
  // The first `rows` progress lines must show and the rest of rows 1 to 5 must be blank: 4 means
  // the user file's step was never announced.
  void ExpectProgressRows(int rows) {
    for (int r = 1; r <= 5; ++r) {
      EXPECT_EQ(Row(r), r <= rows ? kProgress[r - 1] : "") << "row " << r;
    }
  }
};

TEST_F(SetRotationTest, MovesTheNextSetToThePuzzleFile) {
  struct Case {
    const char* set_size;
    int records;
    std::string puzzle;
    std::string database;
  };
  // With 25 records, 10 move and 15 stay. Exactly 10 are enough and leave a database that is empty
  // but still exists. A set size of 0 takes nothing, even from an empty database.
  const Case cases[] = {
      {"10", 25, Records(1, 10), Records(11, 25)},
      {"10", 10, Records(1, 10), ""},
      // Entry 11 not a number: set size 0, an empty puzzle file.
      {"none", 12, "", Records(1, 12)},
      {"0", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set_size) + " of " + std::to_string(c.records));
    GameFiles(c.records);
    Start(c.set_size);
    Outcome outcome = FromMenu();
    EXPECT_FALSE(outcome.ended);
    EXPECT_EQ(ReadFile("JUMBLIX.QUE"), c.puzzle);
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), c.database);
    EXPECT_FALSE(Exists("JUMBLIX.SCO"));
    EXPECT_FALSE(Exists("JUMBLIX.USR"));
    ExpectProgressRows(5);
    console().End();
    trap_ = ErrorTrap(console(), files_);
  }
}

TEST_F(SetRotationTest, FromTheMenuMissingScoreAndUserFilesAreSkipped) {
  WriteFile("JUMBLIX.DAT", Records(1, 12));
  Start("10");
  Outcome outcome = FromMenu();
  EXPECT_FALSE(outcome.ended);
  ExpectProgressRows(5);
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Records(1, 10));
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(11, 12));
  // The skip leaves the trap armed for the rest of the run.
  EXPECT_EQ(trap_.state(), TrapState::kArmed);
}

TEST_F(SetRotationTest, TooFewWordsEndsTheRunAndChangesNothing) {
  GameFiles(9);
  Start("10");
  Outcome outcome = FromMenu();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 0);
  EXPECT_EQ(Row(1), "Loading Database...........");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "NOT ENOUGH WORDS IN DATABASE");
  // The bell is looked for in the terminal's output, so what the console still holds must be
  // written out first.
  console().FlushScreen();
  EXPECT_EQ(std::count(io_->output.begin(), io_->output.end(), '\a'), 1);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 9));
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Record("DLO", "OLD", 1));
  EXPECT_TRUE(Exists("JUMBLIX.SCO"));
  EXPECT_TRUE(Exists("JUMBLIX.USR"));
}

TEST_F(SetRotationTest, ANegativeSetSizeFailsBeforeAnyFileChanges) {
  GameFiles(12);
  Start("-3");
  // Unlike a database that is too short, which ends with status 0, this is a failure with status
  // 255.
  Outcome outcome = FromMenu();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 255);
  EXPECT_TRUE(ScreenHas("Subscript out of range"));
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 12));
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Record("DLO", "OLD", 1));
  EXPECT_TRUE(Exists("JUMBLIX.SCO"));
  EXPECT_TRUE(Exists("JUMBLIX.USR"));
}

// The order of the writes shows in what a failure at each step leaves.
TEST_F(SetRotationTest, AnUnwritablePuzzleFileStopsBeforeTheDatabase) {
  GameFiles(12);
  std::filesystem::remove("JUMBLIX.QUE");
  // A directory under the puzzle file's name cannot be opened for writing. The untouched database
  // then shows that the puzzle file is written first, so no words are lost from both.
  std::filesystem::create_directory("JUMBLIX.QUE");
  Start("10");
  Outcome outcome = FromMenu();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 255);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 12));
  EXPECT_TRUE(Exists("JUMBLIX.SCO"));
  EXPECT_TRUE(Exists("JUMBLIX.USR"));
}

TEST_F(SetRotationTest, ARefusedScoreDeletionEndsTheRunBeforeTheUserFile) {
  GameFiles(12);
  // On POSIX systems deleting a file depends on the directory's permissions, not the file's own
  // mode. The refusal expected here therefore has to come from the program looking at the mode.
  ASSERT_EQ(chmod("JUMBLIX.SCO", 0444), 0);
  Start("10");
  Outcome outcome = FromMenu();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 255);
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Records(1, 10));
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(11, 12));
  EXPECT_TRUE(Exists("JUMBLIX.SCO"));
  EXPECT_EQ(ReadFile("JUMBLIX.USR"), "USER\r\n");
  ExpectProgressRows(4);
  // With the trap armed the message stands alone on its line.
  EXPECT_TRUE(ScreenHas("Path/File access error"));
  EXPECT_FALSE(ScreenHas(" in line "));
}

TEST_F(SetRotationTest, EventModeEndsTheRunAndReportsAMissingUserFile) {
  GameFiles(12);
  std::filesystem::remove("JUMBLIX.USR");
  Start("10", "3", /*event_mode=*/true, /*input_tty=*/false);
  // The trap is not armed here, so the missing user file is reported with its line number instead
  // of being skipped. The four steps before it have already taken effect.
  Outcome outcome = Run([this] { SetRotation(); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 255);
  EXPECT_TRUE(ScreenHas("File not found in line 333 of module JUMBMAIN"));
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Records(1, 10));
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(11, 12));
  EXPECT_FALSE(Exists("JUMBLIX.SCO"));
}

TEST_F(SetRotationTest, InEventModeTooTheRotationReturnsToItsCaller) {
  GameFiles(12);
  Start("10", "3", /*event_mode=*/true);
  // Even when told to end the run afterwards, the rotation itself comes back normally; ending the
  // run is left to the caller.
  Outcome outcome = Run([this] { SetRotation(); });
  EXPECT_FALSE(outcome.ended);
  ExpectProgressRows(5);
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Records(1, 10));
}

}  // namespace
}  // namespace jumb::testing
