/*
 * Checks what becomes of a failed step in each trap state: a full report, a bare message, a normal
 * end or a silent skip. Raised produces a Failure the way program code does, and Decide then
 * either returns, so the run goes on, or throws a RunEnd that ExpectRunEnd catches. The trap's
 * state, the failure's number and its operation together select the outcome. Later tests drive the
 * same decision through RunStep, from inside the handler by way of a probe, and set EndRun and
 * FinishBreak beside it. Text is read from Output() when output is redirected and from the screen
 * rows otherwise.
 */
#include "runctl/error_trap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/run_files.h"
#include "runctl/runctl_fixture.h"
#include "shared/failure.h"
#include "shared/run_end.h"

namespace jumb {
namespace {

constexpr std::string_view kPrompt = "Hit any key to return to system";

Failure Raised(int number, std::uint16_t section,
               FailedOperation operation = FailedOperation::kOtherOperation) {
  // Fail records the section current at the throw, so the scope must open first. It closes on
  // return, yet the Failure keeps its number: reports made later still say 454 or 333.
  SectionScope scope(section);
  try {
    Fail(FailArea::kRecordChannels, number);
  } catch (Failure failure) {
    failure.operation = operation;
    return failure;
  }
  return Failure{};
}

std::string Hex4(unsigned value) {
  char text[8];
  // %04X pads with zeros to four digits, so 0x00AB becomes 00AB, matching the fixed-width address
  // in the report.
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// The one line of the untrapped report for `failure` in `section`.
std::string ReportLine(const Failure& failure, int section) {
  return std::string(MessageText(failure.number)) + " in line " +
         std::to_string(section) + " of module JUMBMAIN at address " +
         Hex4(failure.location_area) + ":" + Hex4(failure.location_offset);
}

using TrapTest = RunctlTest;

TEST_F(TrapTest, StateTableOfArmingAndDisarming) {
  struct Step {
    void (ErrorTrap::*action)();
    TrapState after;
  };
  EXPECT_EQ(trap_.state(), TrapState::kDisarmed);
  // The repeated entries show that arming does not nest: after two Arm calls a single Disarm is
  // enough to disarm, and a second Disarm changes nothing.
  const std::vector<Step> steps = {
      {&ErrorTrap::Arm, TrapState::kArmed},
      {&ErrorTrap::Arm, TrapState::kArmed},
      {&ErrorTrap::Disarm, TrapState::kDisarmed},
      {&ErrorTrap::Disarm, TrapState::kDisarmed},
      {&ErrorTrap::Arm, TrapState::kArmed},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    (trap_.*steps[i].action)();
    EXPECT_EQ(trap_.state(), steps[i].after) << "step " << i;
  }
  // Each run starts with a trap of its own, disarmed.
  trap_ = ErrorTrap(console(), files_);
  EXPECT_EQ(trap_.state(), TrapState::kDisarmed);
}

TEST_F(TrapTest, UntrappedReportIsExactOnRedirectedOutput) {
  // The arguments say whether input and output are the terminal. With output redirected the text
  // collects in Output(), where even the line breaks can be compared.
  StartWith(false, false);
  const Failure failure = Raised(kInputPastEnd, kSectionEventRotate);
  const RunEnd end = ExpectRunEnd([&] { trap_.Decide(failure); });
  EXPECT_EQ(end.kind, RunEnd::Kind::kReport);
  EXPECT_EQ(end.status, 255);
  EXPECT_EQ(Output(), "\r\n" + ReportLine(failure, 454) + "\r\n");
  // ReportLine takes its wording from MessageText, so the first comparison would follow a change
  // in that text. This literal pins the wording and the section number independently.
  EXPECT_NE(Output().find("Input past end of file in line 454 of module "
                          "JUMBMAIN at address "),
            std::string::npos);
  EXPECT_EQ(trap_.state(), TrapState::kDisarmed);
}

TEST_F(TrapTest, ReportNamesUnknownNumbersAndSectionZero) {
  StartWith(false, false);
  Failure failure;
  failure.number = 200;
  failure.section = 0;
  failure.location_area = 0x0A1B;
  failure.location_offset = 0xFF0C;
  ExpectRunEnd([&] { trap_.Decide(failure); });
  EXPECT_EQ(Output(),
            "\r\nUnprintable error in line 0 of module JUMBMAIN at address "
            "0A1B:FF0C\r\n");
}

TEST_F(TrapTest, PromptOnlyWhenBothStreamsAreTheTerminal) {
  struct Case {
    bool input_tty;
    bool output_tty;
    bool prompt;
  };
  for (const Case& c : std::vector<Case>{{true, true, true},
                                         {true, false, false},
                                         {false, true, false},
                                         {false, false, false}}) {
    SCOPED_TRACE(::testing::Message()
                 << "input " << c.input_tty << " output " << c.output_tty);
    StartWith(c.input_tty, c.output_tty);
    // An empty keyboard now means "no key yet" instead of end of input, so a prompt has to wait
    // for the key due at 5000 ms. That makes the clock a second witness of the prompt, besides its
    // text.
    io_->EndInputWhenEmpty(false);
    io_->Arrive(5000, "k");
    const Failure failure = Raised(kFileNotFound, 0);
    const RunEnd end = ExpectRunEnd([&] { trap_.Decide(failure); });
    EXPECT_EQ(end.status, 255);
    // The report lands on the screen or in the redirected output depending on the case; joining
    // both lets one search serve all four.
    const std::string seen = ScreenText() + Output();
    EXPECT_NE(seen.find(ReportLine(failure, 0)), std::string::npos) << seen;
    EXPECT_EQ(seen.find(kPrompt) != std::string::npos, c.prompt) << seen;
    // Only the prompt waits for the key that arrives at 5 seconds.
    EXPECT_EQ(io_->NowMilliseconds() >= 5000, c.prompt);
  }
}

TEST_F(TrapTest, PromptStandsOnTheLineAfterTheReport) {
  io_->EndInputWhenEmpty(false);
  io_->Arrive(3000, "x");
  // From row 3 the report's leading line break leaves that row blank and puts the text on row 4.
  // Another blank row separates it from the prompt on row 6, and the key press leaves the cursor
  // at the start of row 7.
  console().Locate(3, 1);
  const Failure failure = Raised(kFileNotFound, 0);
  ExpectRunEnd([&] { trap_.Decide(failure); });
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(4), ReportLine(failure, 0));
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), kPrompt);
  EXPECT_EQ(console().Screen().row(), 7);
  EXPECT_EQ(console().Screen().column(), 1);
}

TEST_F(TrapTest, MissingScoreFileWhileArmedShowsItsMessageAndEndsNormally) {
  // Text placed beforehand proves that the screen is cleared: the expected screen below has no
  // trace of it.
  console().Locate(2, 5);
  console().WriteText("left over");
  trap_.Arm();
  const Failure failure =
      Raised(kFileNotFound, 454, FailedOperation::kScoreFileOpen);
  const RunEnd end = ExpectRunEnd([&] { trap_.Decide(failure); });
  EXPECT_EQ(end.kind, RunEnd::Kind::kNormal);
  EXPECT_EQ(end.status, 0);
  // Eleven empty rows put the message on row 12, and thirteen more follow it: 11 + 1 + 13 = 25
  // rows, each ended by a newline. The cursor is left on row 13, directly under the message.
  std::string expected(11, '\n');
  expected += ".SCO File NOT Found..............\n";
  expected += std::string(13, '\n');
  EXPECT_EQ(ScreenText(), expected);
  EXPECT_EQ(console().Screen().row(), 13);
  EXPECT_EQ(console().Screen().column(), 1);
  EXPECT_EQ(ScreenText().find(kPrompt), std::string::npos);
}

// A file that is already gone needs no deleting, so an armed trap lets the run continue. Decide
// returns here instead of throwing, and must leave the trap armed, the section unchanged and the
// output empty.
TEST_F(TrapTest, MissingDeletedFileWhileArmedIsSkipped) {
  for (FailedOperation operation :
       {FailedOperation::kScoreFileDelete, FailedOperation::kUserFileDelete}) {
    StartWith(false, false);
    trap_.Arm();
    const Failure failure =
        Raised(kFileNotFound, kSectionRotateDelete, operation);
    // The handler has section 5000 for its own failures. Holding the deletion section open around
    // Decide shows that the caller's section is current again once the skip returns.
    SectionScope deleting(kSectionRotateDelete);
    trap_.Decide(failure);  // returns: the run carries on
    EXPECT_EQ(trap_.state(), TrapState::kArmed);
    EXPECT_EQ(CurrentSection(), kSectionRotateDelete);
    EXPECT_EQ(Output(), "");
    // The trap still decides later failures.
    trap_.Decide(failure);
    EXPECT_EQ(trap_.state(), TrapState::kArmed);
  }
}

// The skip belongs to the armed trap alone. The same missing file with the trap disarmed gets the
// full report with section 333 and ends the run with status 255.
TEST_F(TrapTest, MissingDeletedFileWhileDisarmedIsReported) {
  StartWith(false, false);
  const Failure failure = Raised(kFileNotFound, kSectionRotateDelete,
                                 FailedOperation::kUserFileDelete);
  const RunEnd end = ExpectRunEnd([&] { trap_.Decide(failure); });
  EXPECT_EQ(end.status, 255);
  EXPECT_EQ(Output(), "\r\n" + ReportLine(failure, 333) + "\r\n");
}

TEST_F(TrapTest, AnyOtherFailureWhileArmedEndsWithItsMessageAlone) {
  struct Case {
    FailedOperation operation;
    int number;
    std::string message;
  };
  // Number and operation must both match for special treatment. A missing file in another
  // operation, or an access error while opening or deleting a score file, falls through to the
  // bare message with no line, module or address.
  const std::vector<Case> cases = {
      {FailedOperation::kOtherOperation, kDiskFull, "Disk full"},
      {FailedOperation::kOtherOperation, kFileNotFound, "File not found"},
      {FailedOperation::kScoreFileOpen, kPathFileAccessError,
       "Path/File access error"},
      {FailedOperation::kScoreFileDelete, kPathFileAccessError,
       "Path/File access error"},
      {FailedOperation::kUserFileDelete, kPermissionDenied,
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    StartWith(false, false);
    trap_.Arm();
    const Failure failure = Raised(c.number, 454, c.operation);
    const RunEnd end = ExpectRunEnd([&] { trap_.Decide(failure); });
    EXPECT_EQ(end.kind, RunEnd::Kind::kReport);
    EXPECT_EQ(end.status, 255);
    EXPECT_EQ(Output(), "\r\n" + c.message + "\r\n");
  }
}

TEST_F(TrapTest, AnyOtherFailureWhileArmedHasNoPromptOnTheTerminal) {
  io_->EndInputWhenEmpty(false);
  // Nothing may wait for this key. The clock staying below 5000 ms shows that the bare message
  // ends the run at once, even where the full report would prompt.
  io_->Arrive(5000, "k");
  console().Locate(4, 1);
  trap_.Arm();
  const Failure failure = Raised(kDiskFull, kSectionAddSave);
  const RunEnd end = ExpectRunEnd([&] { trap_.Decide(failure); });
  EXPECT_EQ(end.status, 255);
  EXPECT_EQ(Row(5), "Disk full");
  EXPECT_EQ(ScreenText().find(kPrompt), std::string::npos);
  EXPECT_LT(io_->NowMilliseconds(), 5000);
}

TEST_F(TrapTest, OpenOutputFileIsAbandonedOnEveryFailurePath) {
  struct Case {
    bool armed;
    FailedOperation operation;
    int number;
  };
  // The three cases cover the full report, the bare message and the missing score file. The last
  // ends the run normally, but still must not commit the half-written file.
  const std::vector<Case> cases = {
      {false, FailedOperation::kOtherOperation, kDiskFull},
      {true, FailedOperation::kOtherOperation, kDiskFull},
      {true, FailedOperation::kScoreFileOpen, kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "armed " << c.armed << " number " << c.number);
    StartWith(false, false);
    WriteLines("JUMBLIX.DAT", {"OLD,OLD, 1 "});
    if (c.armed) trap_.Arm();
    // Output is left open on purpose, with a complete new line written. The old line must survive
    // the failure, because closing the channel normally would put the new contents in its place,
    // as EndRun does further down.
    files_.channels.OpenForOutput(1, "JUMBLIX.DAT");
    files_.channels.WriteTextItem(1, "NEW");
    files_.channels.WriteIntegerLine(1, 2);
    const Failure failure = Raised(c.number, 300, c.operation);
    ExpectRunEnd([&] { trap_.Decide(failure); });
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "OLD,OLD, 1 \r\n");
  }
}

TEST_F(TrapTest, SkipAbandonsAnOpenOutputFileToo) {
  WriteLines("JUMBLIX.QUE", {"OLD"});
  trap_.Arm();
  files_.channels.OpenForOutput(1, "JUMBLIX.QUE");
  files_.channels.WriteTextItem(1, "NEW");
  trap_.Decide(Raised(kFileNotFound, kSectionRotateDelete,
                      FailedOperation::kScoreFileDelete));
  // The run continues after a skip, so a later CloseAll could still commit output left pending.
  // Closing here shows that Decide had already dropped it, and the file still holds OLD.
  files_.channels.CloseAll();
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), "OLD\r\n");
}

// RunStep runs the step, gives a Failure thrown from it the caller's operation and passes it to
// Decide. The lambda names no operation itself, so the first three cases differ solely in the
// argument to RunStep.
TEST_F(TrapTest, RunStepDecidesTheFailureAsTheStepItNames) {
  // The same missing file, told apart only by the trap's state and the
  // operation the caller names.
  struct Case {
    bool armed;
    FailedOperation operation;
    bool carries_on;
    std::string output;
  };
  const std::vector<Case> cases = {
      {true, FailedOperation::kScoreFileDelete, true, ""},
      {true, FailedOperation::kUserFileDelete, true, ""},
      {true, FailedOperation::kOtherOperation, false, "\r\nFile not found\r\n"},
      // This test file is no module of the program (area 1000); the
      // deletion section is the tenth.
      {false, FailedOperation::kUserFileDelete, false,
       "\r\nFile not found in line 333 of module JUMBMAIN at address "
       "1F3A:020A\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "armed " << c.armed << " operation "
                                      << static_cast<int>(c.operation));
    StartWith(false, false);
    if (c.armed) trap_.Arm();
    SectionScope menu(kSectionMenu);
    // Set only if RunStep returns, which tells a skipped failure from a run that ended by
    // exception.
    bool carried_on = false;
    try {
      RunStep(trap_, c.operation, [] {
        SectionScope deleting(kSectionRotateDelete);
        Fail(FailArea::kRecordChannels, kFileNotFound);
      });
      carried_on = true;
      EXPECT_EQ(trap_.state(), TrapState::kArmed);
      EXPECT_EQ(CurrentSection(), kSectionMenu);
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.kind, RunEnd::Kind::kReport);
      EXPECT_EQ(end.status, 255);
    }
    EXPECT_EQ(carried_on, c.carries_on);
    EXPECT_EQ(Output(), c.output);
  }
}

// RunStep intercepts failures, not run ends. A RunEnd thrown by the step passes through with its
// kind and status intact, and the armed trap neither changes state nor writes anything.
TEST_F(TrapTest, RunStepLeavesCompletedStepsAndRunEndsAlone) {
  StartWith(false, false);
  trap_.Arm();
  int ran = 0;
  RunStep(trap_, FailedOperation::kScoreFileOpen, [&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(trap_.state(), TrapState::kArmed);
  const RunEnd end = ExpectRunEnd([&] {
    RunStep(trap_, FailedOperation::kOtherOperation, [] {
      throw RunEnd{RunEnd::Kind::kHangUp, 15};
    });
  });
  EXPECT_EQ(end.kind, RunEnd::Kind::kHangUp);
  EXPECT_EQ(end.status, 15);
  // No failure was decided on the way.
  EXPECT_EQ(trap_.state(), TrapState::kArmed);
  EXPECT_EQ(Output(), "");
}

// Failures raised inside the handler while it is running.
TrapState state_seen_by_probe = TrapState::kDisarmed;

void ProbeThatFails(ErrorTrap& trap) {
  // Recorded before the throw, since control does not come back here. The variable starts as
  // kDisarmed, so the later check for kHandling also proves that the probe ran.
  state_seen_by_probe = trap.state();
  Fail(FailArea::kRecordChannels, kDiskFull);
}

// Re-enters Decide while the first failure is still being handled. The failure names its own
// section and address so that the test can see which of them reaches the report.
void ProbeThatHandsOnAFailure(ErrorTrap& trap) {
  Failure failure;
  failure.number = kDeviceIoError;
  failure.section = kSectionAddOpen;
  failure.location_area = 0x1234;
  failure.location_offset = 0x00AB;
  trap.Decide(failure);
}

TEST_F(TrapTest, FailureInsideTheHandlerIsReportedInSection5000) {
  StartWith(false, false);
  trap_.SetHandlerProbeForTesting(ProbeThatFails);
  trap_.Arm();
  const RunEnd end = ExpectRunEnd([&] {
    // Without the probe this missing file would be skipped silently. The failure inside the
    // handler takes over: the trap does not handle it again, and the report names it and not the
    // original.
    trap_.Decide(Raised(kFileNotFound, kSectionRotateDelete,
                        FailedOperation::kScoreFileDelete));
  });
  EXPECT_EQ(state_seen_by_probe, TrapState::kHandling);
  EXPECT_EQ(end.kind, RunEnd::Kind::kReport);
  EXPECT_EQ(end.status, 255);
  EXPECT_NE(Output().find("\r\nDisk full in line 5000 of module JUMBMAIN at "
                          "address "),
            std::string::npos)
      << Output();
  EXPECT_EQ(Output().find("File not found"), std::string::npos);
}

TEST_F(TrapTest, FailureHandedOnWhileHandlingIsReportedInSection5000) {
  StartWith(false, false);
  trap_.SetHandlerProbeForTesting(ProbeThatHandsOnAFailure);
  trap_.Arm();
  const RunEnd end = ExpectRunEnd([&] {
    trap_.Decide(Raised(kFileNotFound, 454, FailedOperation::kScoreFileOpen));
  });
  EXPECT_EQ(end.status, 255);
  // Only the section is replaced: 5000 stands in for kSectionAddOpen, while the address 1234:00AB
  // comes unchanged from the failure handed on.
  EXPECT_EQ(Output(),
            "\r\nDevice I/O error in line 5000 of module JUMBMAIN at address "
            "1234:00AB\r\n");
}

// A disk-full failure on an armed trap normally shows no prompt. One raised inside the handler
// gets the full report instead, and with it the prompt on a terminal.
TEST_F(TrapTest, FailureInsideTheHandlerPromptsOnTheTerminal) {
  io_->EndInputWhenEmpty(false);
  io_->Arrive(4000, "k");
  trap_.SetHandlerProbeForTesting(ProbeThatFails);
  trap_.Arm();
  ExpectRunEnd([&] { trap_.Decide(Raised(kDiskFull, 300)); });
  EXPECT_NE(ScreenText().find("Disk full in line 5000 of module JUMBMAIN"),
            std::string::npos);
  EXPECT_NE(ScreenText().find(kPrompt), std::string::npos);
}

// The counterpart of the abandoning tests: an orderly end keeps pending output. The integer is
// written with a blank on either side, so ABC and 7 become "ABC 7 " plus the line end.
TEST_F(TrapTest, EndRunCommitsOpenOutputAndWritesNothing) {
  StartWith(false, false);
  files_.channels.OpenForOutput(1, "JUMBLIX.QUE");
  files_.channels.WriteTextItem(1, "ABC");
  files_.channels.WriteIntegerLine(1, 7);
  const RunEnd end = ExpectRunEnd([&] { EndRun(files_); });
  EXPECT_EQ(end.kind, RunEnd::Kind::kNormal);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), "ABC 7 \r\n");
  EXPECT_EQ(Output(), "");
}

TEST_F(TrapTest, BreakWritesItsMarkAtTheCursorAndPromptsWhenAttended) {
  io_->EndInputWhenEmpty(false);
  io_->Arrive(2000, "k");
  console().Locate(9, 1);
  // The text fills columns 1 to 14, so the mark starts in column 15 of the same row. Unlike a
  // report, a break puts its prompt on the very next row, with no blank one between.
  console().WriteAtCursor("Your Choice: A");
  EXPECT_EQ(FinishBreak(console(), files_), 0);
  EXPECT_EQ(Row(9), "Your Choice: A*Break*");
  EXPECT_EQ(Row(10), kPrompt);
  EXPECT_EQ(console().Screen().row(), 11);
  EXPECT_GE(io_->NowMilliseconds(), 2000);
}

// A terminal for input alone is not enough for the prompt. The break also abandons open output, so
// KEPT survives, although FinishBreak returns status 0.
TEST_F(TrapTest, BreakOnRedirectedOutputHasNoPrompt) {
  StartWith(true, false);
  WriteLines("JUMBLIX.DAT", {"KEPT"});
  files_.channels.OpenForOutput(1, "JUMBLIX.DAT");
  files_.channels.WriteTextItem(1, "LOST");
  EXPECT_EQ(FinishBreak(console(), files_), 0);
  EXPECT_EQ(Output(), "*Break*");
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "KEPT\r\n");
}

}  // namespace
}  // namespace jumb
