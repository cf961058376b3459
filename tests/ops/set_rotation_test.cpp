/*
 * Exercises SetRotation() in a scratch directory: the first words of the database become the new
 * puzzle file, the rest stay, and the score and user files are deleted. Each test writes the game
 * files, calls Start with a set size, runs the operation and then compares the screen rows and
 * file bytes left behind. FromMenu arms the error trap first, while tests of the untrapped case go
 * through Run directly. That difference decides whether a missing file is skipped or ends the run,
 * and whether a report names a line and module.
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

// Entry r - 1 is the text of screen row r, so the order here is the order in which the steps must
// appear.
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
  // The old puzzle file holds the single record DLO/OLD, which lets a test tell a set still in
  // play from a rotated one.
  void GameFiles(int records) {
    WriteFile("JUMBLIX.DAT", Records(1, records));
    WriteFile("JUMBLIX.SCO", "A,B,C,10\r\n");
    WriteFile("JUMBLIX.USR", "USER\r\n");
    WriteFile("JUMBLIX.QUE", Record("DLO", "OLD", 1));
  }
  // Rows past `rows` must be blank, so ExpectProgressRows(4) also proves that the fifth step was
  // never announced.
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
  // 25 records with a set of 10 leave 11 to 25. With exactly 10 the database must remain as an
  // empty file: ReadFile gives nullopt for a missing one, which does not equal "".
  const Case cases[] = {
      {"10", 25, Records(1, 10), Records(11, 25)},
      {"10", 10, Records(1, 10), ""},
      {"1", 3, Records(1, 1), Records(2, 3)},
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
    // FromMenu left the old trap armed; the next round needs a new one bound to the same console
    // and files.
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
  // Nine records are one short of the set of 10. Status 0 marks this as an orderly end, unlike the
  // 255 of a failure.
  GameFiles(9);
  Start("10");
  Outcome outcome = FromMenu();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 0);
  EXPECT_EQ(Row(1), "Loading Database...........");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "NOT ENOUGH WORDS IN DATABASE");
  // The bell is counted in the bytes that reached the fake terminal, so the console is flushed
  // first.
  console().FlushScreen();
  EXPECT_EQ(std::count(io_->output.begin(), io_->output.end(), '\a'), 1);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 9));
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Record("DLO", "OLD", 1));
  EXPECT_TRUE(Exists("JUMBLIX.SCO"));
  EXPECT_TRUE(Exists("JUMBLIX.USR"));
}

// A set of no words never rotates: the game would lose the set in play for
// an empty puzzle file. Whether the rotation comes from the menu (trap armed:
// the message alone) or from the event check (trap off: the report), it
// fails with 5 in its first section before any file is read or written.
TEST_F(SetRotationTest, ASetSizeBelowOneFailsBeforeAnyFileChanges) {
  // Text without a number and the fraction 0.4 must be refused just like zero and negative sizes.
  for (const char* set_size : {"0", "none", "", "-3", "0.4", "-0"}) {
    for (bool event_mode : {false, true}) {
      SCOPED_TRACE(std::string("entry 11 '") + set_size + "'" +
                   (event_mode ? ", /E" : ", menu"));
      GameFiles(12);
      Start(set_size, "0", event_mode, /*input_tty=*/!event_mode);
      Outcome outcome;
      if (event_mode) {
        outcome = Run([this] { EventCheck(); });
      } else {
        outcome = FromMenu();
      }
      ASSERT_TRUE(outcome.ended);
      EXPECT_EQ(outcome.end.status, 255);
      EXPECT_TRUE(ScreenHas("Illegal function call"));
      // The location must appear exactly when the trap is off, hence the comparison with
      // event_mode.
      EXPECT_EQ(ScreenHas(" in line 454 of module JUMBMAIN"), event_mode);
      EXPECT_FALSE(ScreenHas("Loading Database"));
      EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 12));
      EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Record("DLO", "OLD", 1));
      EXPECT_EQ(ReadFile("JUMBLIX.SCO"), "A,B,C,10\r\n");
      EXPECT_EQ(ReadFile("JUMBLIX.USR"), "USER\r\n");
      // The full sorted listing also catches a stray temporary file, which the content checks
      // above would miss.
      EXPECT_EQ(Entries(), (std::vector<std::string>{
                               "GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.QUE",
                               "JUMBLIX.SCO", "JUMBLIX.USR"}));
      console().End();
      trap_ = ErrorTrap(console(), files_);
    }
  }
}

// The order of the writes shows in what a failure at each step leaves.
TEST_F(SetRotationTest, AnUnwritablePuzzleFileStopsBeforeTheDatabase) {
  GameFiles(12);
  std::filesystem::remove("JUMBLIX.QUE");
  // A directory under the puzzle file's name cannot be opened for writing. The database must still
  // hold all 12 records, so no word is lost when the set cannot be stored.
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
  // POSIX unlink looks at the directory's permissions, not the file's, so the refusal expected
  // here has to come from the program's own file layer.
  ASSERT_EQ(chmod("JUMBLIX.SCO", 0444), 0);
  Start("10");
  Outcome outcome = FromMenu();
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 255);
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Records(1, 10));
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(11, 12));
  EXPECT_TRUE(Exists("JUMBLIX.SCO"));
  EXPECT_EQ(ReadFile("JUMBLIX.USR"), "USER\r\n");
  // The fourth row is shown before its deletion is tried, so it stays on the screen although the
  // score file does too.
  ExpectProgressRows(4);
  // With the trap armed the message stands alone on its line.
  EXPECT_TRUE(ScreenHas("Path/File access error"));
  EXPECT_FALSE(ScreenHas(" in line "));
}

TEST_F(SetRotationTest, EventModeEndsTheRunAndReportsAMissingUserFile) {
  GameFiles(12);
  std::filesystem::remove("JUMBLIX.USR");
  Start("10", "3", /*event_mode=*/true, /*input_tty=*/false);
  // Run without arming the trap: the missing user file that a menu rotation skips is a failure
  // here, raised after the new set is written and the score file is gone.
  Outcome outcome = Run([this] { SetRotation(); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 255);
  EXPECT_TRUE(ScreenHas("File not found in line 333 of module JUMBMAIN"));
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Records(1, 10));
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(11, 12));
  EXPECT_FALSE(Exists("JUMBLIX.SCO"));
}

// With every file present nothing fails, so event mode alone must not end the run.
TEST_F(SetRotationTest, InEventModeTooTheRotationReturnsToItsCaller) {
  GameFiles(12);
  Start("10", "3", /*event_mode=*/true);
  Outcome outcome = Run([this] { SetRotation(); });
  EXPECT_FALSE(outcome.ended);
  ExpectProgressRows(5);
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Records(1, 10));
}

}  // namespace
}  // namespace jumb::testing
