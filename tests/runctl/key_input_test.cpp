// How the keyboard's report of a wait becomes the end of the run.
#include "runctl/key_input.h"

#include <csignal>
#include <functional>
#include <vector>

#include "runctl/runctl_fixture.h"

namespace jumb {
namespace {

class KeyInputTest : public RunctlTest {};

TEST_F(KeyInputTest, AnAcceptedLineAndAKeyAreReturned) {
  io_->EndInputWhenEmpty(false);
  // The carriage return ends the line and is not part of the result; the 7 stays queued for the
  // poll. With input held open, a further poll returns empty text, meaning no key yet.
  io_->Type("ab\r7");
  EXPECT_EQ(ReadLineOrEnd(console(), "> "), "ab");
  EXPECT_EQ(PollKeyOrEnd(console()), "7");
  EXPECT_EQ(PollKeyOrEnd(console()), "");
}

TEST_F(KeyInputTest, ABreakAtALinePromptEndsTheRunAsABreak) {
  // Character 3 is Ctrl-C. The letters typed before it are discarded, since the run end replaces
  // the line's return value.
  io_->Type("ab\x03");
  const RunEnd end = ExpectRunEnd([this] { ReadLineOrEnd(console(), "> "); });
  EXPECT_EQ(end.kind, RunEnd::Kind::kBreak);
  EXPECT_EQ(end.status, 0);
}

TEST_F(KeyInputTest, TheEndOfInputIsFailure62InALineAndTheNormalEndAtAPoll) {
  StartWith(false, false);
  // No carriage return follows, so the unfinished line fails instead of being returned. It is
  // thrown as a Failure, which an error trap can decide, whereas the poll below throws a RunEnd
  // directly.
  io_->Type("ab");
  SectionScope section(kSectionAddConfirm);
  const Failure failure =
      ExpectFailure([this] { ReadLineOrEnd(console(), "> "); });
  EXPECT_EQ(failure.number, kInputPastEnd);
  EXPECT_EQ(failure.section, kSectionAddConfirm);
  // Line input's own location.
  EXPECT_EQ(failure.location_area, 0x1103);
  EXPECT_EQ(failure.location_offset, 0x0807);

  const RunEnd end = ExpectRunEnd([this] { PollKeyOrEnd(console()); });
  EXPECT_EQ(end.kind, RunEnd::Kind::kNormal);
  EXPECT_EQ(end.status, 0);
  // A pause at the end of input takes its time and ends nothing.
  WaitSecondsOrEnd(console(), 1);
}

TEST_F(KeyInputTest, AWatchedHangUpEndsTheRunByItsSignal) {
  console().WatchForHangUp(true);
  // Raised once, the hang-up must end all three kinds of wait in turn, so the first one to report
  // it does not use it up.
  io_->HangUp(SIGTERM);
  Console& c = console();
  for (const auto& wait : std::vector<std::function<void()>>{
           [&c] { ReadLineOrEnd(c, "> "); }, [&c] { PollKeyOrEnd(c); },
           [&c] { WaitSecondsOrEnd(c, 3); }}) {
    const RunEnd end = ExpectRunEnd(wait);
    EXPECT_EQ(end.kind, RunEnd::Kind::kHangUp);
    EXPECT_EQ(end.status, SIGTERM);
  }
  console().WatchForHangUp(false);
}

}  // namespace
}  // namespace jumb
