// The operations beside other runs on the same game: the lock around their
// file work, the dialogue's save after another run rewrote the database, and
// the hang-up that keeps the confirmed words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "files/run_files.h"
#include "files/word_database.h"
#include "ops/add_words.h"
#include "ops/event_check.h"
#include "ops/ops_fixture.h"
#include "ops/random_source.h"
#include "ops/scrambler.h"
#include "ops/set_rotation.h"

namespace jumb::testing {
namespace {

class SharedGameTest : public OpsTest {
 protected:
  void TearDown() override {
    if (other_fd_ >= 0) ::close(other_fd_);
    OpsTest::TearDown();
  }

  // The records the dialogue stores for `words`, typed in this order in a
  // fresh run (each reaches the scrambler once).
  std::string Stored(std::initializer_list<const char*> words) const {
    RandomSource upcoming(random_.state());
    std::string out;
    for (const char* word : words) {
      const Text scrambled = Scramble(word, upcoming);
      out += Record(scrambled, word, PointValue(word));
    }
    return out;
  }

  // Holds the game's lock as another run would.
  void HoldAsAnotherRun() {
    other_fd_ = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other_fd_, 0);
    ASSERT_EQ(::flock(other_fd_, LOCK_EX | LOCK_NB), 0);
  }

  // Whether another run could take the lock now.
  static bool Locked() {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
  }

  int other_fd_ = -1;
};

TEST_F(SharedGameTest, TheSaveKeepsWhatAnotherRunWroteMeanwhile) {
  const std::string other_word = Record("DROWOVARB", "BRAVOWORD", 1);
  struct Case {
    const char* name;
    std::function<std::string()> other_run;  // what it leaves, or "" for none
    std::function<std::string(const std::string& ours)> expected;
  };
  const Case cases[] = {
      {"nothing changed", [] { return std::string(); },
       [](const std::string& ours) { return Records(1, 12) + ours; }},
      {"a rotation took the first ten records", [] { return Records(11, 12); },
       [](const std::string& ours) { return Records(11, 12) + ours; }},
      {"another operator saved one of the same answers",
       [&] { return Records(1, 12) + other_word; },
       [&](const std::string& ours) {
         // Only the answer counts: ours for BRAVOWORD is left out.
         return Records(1, 12) + other_word +
                ours.substr(0, ours.find("\r\n") + 2);
       }},
      {"the same bytes written again", [] { return Records(1, 12); },
       [](const std::string& ours) { return Records(1, 12) + ours; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("JUMBLIX.DAT", Records(1, 12));
    Start("10");
    const std::string ours = Stored({"ALPHAWORD", "BRAVOWORD"});
    io_->Type("alphaword\r\rbravoword\r\r");
    io_->Then([&] {
      const std::string other = c.other_run();
      if (!other.empty()) WriteFile("JUMBLIX.DAT", other);
    });
    io_->Type("0\r");
    Outcome outcome = Run([this] { AddWords(); });
    ASSERT_FALSE(outcome.ended);
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), c.expected(ours));
    EXPECT_FALSE(ScreenHas("Not Saved"));
    console().End();
  }
}

TEST_F(SharedGameTest, WordsThatNoLongerFitAreCountedOnTheScreen) {
  struct Case {
    int others;  // records another operator's save left
    const char* message;
  };
  const Case cases[] = {
      {998, "ERROR: Database Is Full, 1 Word Was Not Saved!"},
      {999, "ERROR: Database Is Full, 2 Words Were Not Saved!"},
      {1000, "ERROR: Database Is Full, 3 Words Were Not Saved!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.others);
    WriteFile("JUMBLIX.DAT", Records(1, 5));
    Start("10");
    const std::string ours = Stored({"ALPHAWORD", "BRAVOWORD", "CHARLIEWD"});
    io_->Type("alphaword\r\rbravoword\r\rcharliewd\r\r");
    io_->Then([&] { WriteFile("JUMBLIX.DAT", Records(1, c.others)); });
    io_->Type("0\r");
    // The message's pause: it comes after the lock is given back.
    bool locked_during_pause = true;
    io_->Then([&] { locked_during_pause = Locked(); });
    io_->EndInputWhenEmpty(false);  // the pause runs its full time
    const std::int64_t before = io_->NowMilliseconds();
    Outcome outcome = Run([this] { AddWords(); });
    ASSERT_FALSE(outcome.ended);
    const int fit = 1000 - c.others;
    std::string expected = Records(1, c.others);
    std::size_t at = 0;
    for (int i = 0; i < fit; ++i) at = ours.find("\r\n", at) + 2;
    expected += ours.substr(0, at);
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), expected);
    EXPECT_TRUE(ScreenHas(c.message)) << c.message;
    EXPECT_FALSE(locked_during_pause);
    // console().WaitSeconds(3): 55 ticks of the PC clock.
    EXPECT_GE(io_->NowMilliseconds() - before, 3000);
    console().End();
  }
}

TEST_F(SharedGameTest, AHangUpSavesTheConfirmedWordsOnly) {
  const std::string kept = "GORANE,ORANGE,84\r\n";  // a rewrite would differ
  struct Case {
    const char* name;
    const char* keys;  // typed before the hang-up
    std::function<void(FakeTerminalIo&)> hang_up;
    int signal_number;
    bool saves;
  };
  auto signal_of = [](int number) {
    return [number](FakeTerminalIo& io) { io.HangUp(number); };
  };
  auto input_ends = [](FakeTerminalIo&) {};  // the fake's input just ends
  const Case cases[] = {
      {"SIGTERM at the save prompt of a fourth word",
       "alphaword\r\rbravoword\r\rcharliewd\r\rdeltaword\r", signal_of(SIGTERM),
       SIGTERM, true},
      {"SIGHUP at the word prompt",
       "alphaword\r\rbravoword\r\rcharliewd\r\rdelt", signal_of(SIGHUP), SIGHUP,
       true},
      {"the terminal's input ends at the save prompt",
       "alphaword\r\rbravoword\r\rcharliewd\r\rdeltaword\r", input_ends, SIGHUP,
       true},
      {"SIGTERM while a duplicate waits for a key",
       "alphaword\r\rbravoword\r\rcharliewd\r\rorange\r", signal_of(SIGTERM),
       SIGTERM, true},
      {"SIGTERM during the pause after a short word",
       "alphaword\r\rbravoword\r\rcharliewd\r\rabc\r", signal_of(SIGTERM),
       SIGTERM, true},
      {"SIGHUP before any word was confirmed", "alphaword\r", signal_of(SIGHUP),
       SIGHUP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("JUMBLIX.DAT", kept);
    Start("10");
    const std::string ours = Stored({"ALPHAWORD", "BRAVOWORD", "CHARLIEWD"});
    io_->Type(c.keys);
    io_->Then([&] { c.hang_up(*io_); });
    Outcome outcome = Run([this] { AddWords(); });
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.end.kind, RunEnd::Kind::kHangUp);
    EXPECT_EQ(outcome.end.status, c.signal_number);
    const std::string saved =
        "GORANE,ORANGE, 84 \r\n" + ours;  // the whole table rewritten
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), c.saves ? saved : kept);
    EXPECT_FALSE(Locked());
    console().End();
  }
}

TEST_F(SharedGameTest, AHangUpSaveMergesAndAFailedOneLeavesTheDisk) {
  WriteFile("JUMBLIX.DAT", Records(1, 12));
  Start("10");
  const std::string ours = Stored({"ALPHAWORD"});
  io_->Type("alphaword\r\r");
  io_->Then([&] {
    WriteFile("JUMBLIX.DAT", Records(11, 12));  // a rotation meanwhile
    io_->HangUp(SIGTERM);
  });
  Outcome outcome = Run([this] { AddWords(); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.kind, RunEnd::Kind::kHangUp);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(11, 12) + ours);
  console().End();

  // A save that fails (the database made read-only meanwhile) changes
  // nothing, and the run still ends by the signal, not by the failure.
  WriteFile("JUMBLIX.DAT", Records(1, 12));
  Start("10");
  io_->Type("alphaword\r\r");
  io_->Then([&] {
    ::chmod("JUMBLIX.DAT", 0444);
    io_->HangUp(SIGHUP);
  });
  outcome = Run([this] { AddWords(); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.kind, RunEnd::Kind::kHangUp);
  EXPECT_EQ(outcome.end.status, SIGHUP);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 12));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            2);  // GAME.CFG and JUMBLIX.DAT: no temporary file
}

TEST_F(SharedGameTest, ABreakAndRedirectedInputKeepTheirMeaning) {
  // Ctrl+Break abandons the dialogue: nothing is saved.
  WriteFile("JUMBLIX.DAT", Records(1, 3));
  Start("10");
  io_->Type("alphaword\r\r");
  io_->Then([&] { io_->Break(); });
  Outcome outcome = Run([this] { AddWords(); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.kind, RunEnd::Kind::kBreak);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 3));
  console().End();
  trap_ = ErrorTrap(console(), files_);

  // The end of input that is no terminal is still failure 62.
  Start("10", "3", false, /*input_tty=*/false);
  io_->Type("alphaword\r\r");
  outcome = Run([this] { AddWords(); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.kind, RunEnd::Kind::kReport);
  EXPECT_TRUE(ScreenHas("Input past end of file in line 100"));
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 3));
}

TEST_F(SharedGameTest, ALockHeldPastTheBoundFailsTheStepThatWaits) {
  struct Case {
    const char* name;
    bool event_mode;
    bool armed;
    std::function<void()> operation;
    const char* report;
  };
  const Case cases[] = {
      {"the event check, before its trap", true, false,
       [this] { EventCheck(); },
       "Permission denied in line 454 of module JUMBMAIN"},
      {"the dialogue's load", false, false, [this] { AddWords(); },
       "Permission denied in line 50 of module JUMBMAIN"},
      {"a rotation from the menu", false, true, [this] { SetRotation(); },
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("JUMBLIX.DAT", Records(1, 12));
    WriteFile("JUMBLIX.SCO", "A,B,C,10\r\nA,B,C,10\r\nA,B,C,10\r\n");
    WriteFile("JUMBLIX.USR", "USER\r\n");
    Start("10", "3", c.event_mode, /*input_tty=*/false);
    HoldAsAnotherRun();
    files_.lock.SetWaitForTesting(100);
    if (c.armed) trap_.Arm();
    Outcome outcome = Run(c.operation);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.end.status, 255);
    EXPECT_TRUE(ScreenHas(c.report)) << c.report;
    if (c.armed) {
      EXPECT_FALSE(ScreenHas(" in line "));
    }
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 12));
    EXPECT_TRUE(Exists("JUMBLIX.SCO"));
    EXPECT_FALSE(Exists("JUMBLIX.QUE"));
    ::close(other_fd_);
    other_fd_ = -1;
    console().End();
    trap_ = ErrorTrap(console(), files_);
  }
}

TEST_F(SharedGameTest, TheEventRunLetsGoBeforeTheAcknowledgementPrompt) {
  // A missing user file is an untrapped failure after the rotation; the
  // prompt then waits for a key with the lock already given back.
  WriteFile("JUMBLIX.DAT", Records(1, 12));
  WriteFile("JUMBLIX.SCO", "A,B,C,10\r\nA,B,C,10\r\nA,B,C,10\r\n");
  Start("10", "3", /*event_mode=*/true, /*input_tty=*/true);
  bool locked_at_prompt = true;
  io_->Then([&] { locked_at_prompt = Locked(); });
  io_->Type("k");
  Outcome outcome = Run([this] { EventCheck(); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 255);
  EXPECT_TRUE(ScreenHas("File not found in line 333 of module JUMBMAIN"));
  EXPECT_TRUE(ScreenHas("Hit any key to return to system"));
  EXPECT_FALSE(locked_at_prompt);
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), Records(1, 10));
}

}  // namespace
}  // namespace jumb::testing
