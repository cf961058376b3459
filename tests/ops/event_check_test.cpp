/*
 * Runs the event check on a scratch game and tells its outcome from the files left behind, the
 * screen and the way the run ended. Twelve records and a set size of 10 make a rotation visible:
 * ten move to the puzzle file, two stay, and the score and user files go. A fourth score item that
 * differs from the set size, or a missing score file, ends the run with status 0 and the files as
 * they were. Unreadable scores end it with status 255, also before any file changes.
 */
#include "ops/event_check.h"

#include <gtest/gtest.h>

#include <string>

#include "ops/ops_fixture.h"

namespace jumb::testing {
namespace {

class EventCheckTest : public OpsTest {
 protected:
  // Records 1 to 12 in the database, the given score file (none: missing)
  // and a user file; then the event check of an /E run.
  Outcome Check(const std::optional<std::string>& scores,
                std::string_view check_count = "3") {
    WriteFile("JUMBLIX.DAT", Records(1, 12));
    if (scores) WriteFile("JUMBLIX.SCO", *scores);
    WriteFile("JUMBLIX.USR", "USER\r\n");
    Start("10", check_count, /*event_mode=*/true, /*input_tty=*/false);
    return Run([this] { EventCheck(); });
  }
  void ExpectRotated() {
    EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Records(1, 10));
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(11, 12));
    EXPECT_FALSE(Exists("JUMBLIX.SCO"));
    EXPECT_FALSE(Exists("JUMBLIX.USR"));
  }
  // Pass the same scores that were given to Check; nullopt then demands that the score file is
  // still missing. The puzzle file must not exist beforehand.
  void ExpectUnchanged(const std::optional<std::string>& scores) {
    EXPECT_FALSE(Exists("JUMBLIX.QUE"));
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 12));
    EXPECT_EQ(ReadFile("JUMBLIX.SCO"), scores);
    EXPECT_EQ(ReadFile("JUMBLIX.USR"), "USER\r\n");
  }
};

// Three score records whose fourth items are the arguments, written without quotes. The second
// name has a comma inside its quotes, so splitting at each comma would take the wrong item as the
// fourth.
std::string Scores(std::string_view first, std::string_view second,
                   std::string_view third) {
  return "ALICE,02/14/93,1250," + std::string(first) + "\r\n" +
         "\"SMITH, JO\",02/14/93,1175," + std::string(second) + "\r\n" +
         "BOB,02/15/93,980," + std::string(third) + "\r\n";
}

TEST_F(EventCheckTest, FourthItemsAreComparedAsNumbers) {
  struct Case {
    const char* solved;
    bool rotates;
  };
  // The set size is 10. Blanks, even inside the number, a type mark and an exponent still give 10,
  // so 1E1 rotates while 10.5 does not.
  for (Case c : {Case{"10", true}, Case{"10.0", true}, Case{"1 0", true},
                 Case{"10%", true}, Case{" 10 ", true}, Case{"1E1", true},
                 Case{"10.5", false}, Case{"9", false}, Case{"", false},
                 Case{"ten", false}}) {
    SCOPED_TRACE(std::string("fourth item '") + c.solved + "'");
    const std::string scores = Scores("10", "10", c.solved);
    Outcome outcome = Check(scores);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.end.status, 0);
    if (c.rotates) {
      ExpectRotated();
    } else {
      EXPECT_EQ(Row(1), "NO ACTION REQUIRED !!");
      ExpectUnchanged(scores);
    }
    console().End();
    trap_ = ErrorTrap(console(), files_);
    // A puzzle file left by a rotating case would make ExpectUnchanged fail in a later one.
    std::filesystem::remove("JUMBLIX.QUE");
  }
}

TEST_F(EventCheckTest, ASecondRecordThatDiffersNeedsNoAction) {
  const std::string scores = Scores("10", "7", "10");
  Outcome outcome = Check(scores);
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 0);
  EXPECT_EQ(Row(1), "NO ACTION REQUIRED !!");
  EXPECT_EQ(Row(2), "");
  ExpectUnchanged(scores);
}

TEST_F(EventCheckTest, RecordsAfterTheCheckCountAreNeverRead) {
  // A fourth record that would fail (type mismatch) if it were read.
  Outcome outcome = Check(Scores("10", "10", "10") + "X,Y,Z,10.5%\r\n");
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 0);
  ExpectRotated();
}

TEST_F(EventCheckTest, CheckCountZeroAlwaysRotates) {
  // The score file is empty, so reading even one record would run past its end. With a count of 0
  // there is nothing to compare and the rotation goes ahead.
  Outcome outcome = Check(std::string(), "0");
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 0);
  ExpectRotated();
}

TEST_F(EventCheckTest, AMissingScoreFileIsReportedAtRowTwelve) {
  Outcome outcome = Check(std::nullopt);
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 0);
  EXPECT_EQ(Row(12), ".SCO File NOT Found..............");
  for (int r = 1; r <= 25; ++r) {
    if (r != 12) {
      EXPECT_EQ(Row(r), "") << "row " << r;
    }
  }
  ExpectUnchanged(std::nullopt);
}

TEST_F(EventCheckTest, ReadingFailuresAreUntrapped) {
  struct Case {
    const char* name;
    std::string scores;
    const char* report;
  };
  // Two records against a check count of 3 make the third read hit the end of the file. The mark
  // in 10% is accepted above, but a fraction before it, as in 10.5%, is a type mismatch.
  const Case cases[] = {
      {"too few records", "ALICE,02/14/93,1250,10\r\nBOB,02/15/93,980,10\r\n",
       "Input past end of file in line 454 of module JUMBMAIN"},
      {"a type mark that does not fit", Scores("10", "10.5%", "10"),
       "Type mismatch in line 454 of module JUMBMAIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Check(c.scores);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.end.kind, RunEnd::Kind::kReport);
    EXPECT_EQ(outcome.end.status, 255);
    EXPECT_TRUE(ScreenHas(c.report)) << c.report;
    ExpectUnchanged(c.scores);
    console().End();
    trap_ = ErrorTrap(console(), files_);
  }
}

}  // namespace
}  // namespace jumb::testing
