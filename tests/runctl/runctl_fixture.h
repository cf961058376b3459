// A test fixture for run control: the scratch game fixture with a scripted
// console and a trap in its start-of-run state.
#ifndef JUMB_TESTS_RUNCTL_RUNCTL_FIXTURE_H_
#define JUMB_TESTS_RUNCTL_RUNCTL_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/fake_terminal_io.h"
#include "console/screen_rows.h"
#include "files/run_files.h"
#include "runctl/error_trap.h"
#include "shared/failure.h"
#include "shared/run_end.h"
#include "support/scratch_game.h"

namespace jumb {

class RunctlTest : public ScratchGameTest {
 protected:
  void SetUp() override {
    ScratchGameTest::SetUp();
    StartWith(true, true);
  }

  void TearDown() override {
    console_->End();
    ScratchGameTest::TearDown();
  }

  std::unique_ptr<Console> MakeConsole(bool input_is_terminal,
                                       bool output_is_terminal) {
    auto io =
        std::make_unique<FakeTerminalIo>(input_is_terminal, output_is_terminal);
    io_ = io.get();
    return std::make_unique<Console>(std::move(io));
  }

  // Restarts the console with the given standard streams.
  void StartWith(bool input_is_terminal, bool output_is_terminal) {
    console_.reset();
    console_ = MakeConsole(input_is_terminal, output_is_terminal);
    trap_ = ErrorTrap(*console_, files_);
    io_->output.clear();
  }

  // Bytes sent to the (fake) standard output since the console started.
  const std::string& Output() const { return io_->output; }

  // Row r of the screen model, trailing blanks removed.
  std::string Row(int r) { return TrimmedRow(console_->Screen(), r); }

  // Every row of the screen model, one per line.
  std::string ScreenText() {
    std::string text;
    for (int r = 1; r <= TextScreen::kRows; ++r) text += Row(r) + "\n";
    return text;
  }

  Console& console() { return *console_; }

  FakeTerminalIo* io_ = nullptr;
  // The run's console on a fake terminal, made again at every StartWith.
  std::unique_ptr<Console> console_ = MakeConsole(true, true);
  // The run's trap, fresh (disarmed) at every StartWith.
  ErrorTrap trap_{*console_, files_};

 public:
  // Runs `body`, which must end the run; returns the RunEnd it threw.
  static RunEnd ExpectRunEnd(const std::function<void()>& body) {
    try {
      body();
    } catch (const RunEnd& end) {
      return end;
    } catch (const Failure& failure) {
      ADD_FAILURE() << "failure " << int(failure.number) << " escaped";
      return RunEnd{RunEnd::Kind::kNormal, -1};
    }
    ADD_FAILURE() << "the run did not end";
    return RunEnd{RunEnd::Kind::kNormal, -1};
  }

  // Runs `body`, which must raise a failure; returns it.
  static Failure ExpectFailure(const std::function<void()>& body) {
    try {
      body();
    } catch (const Failure& failure) {
      return failure;
    } catch (const RunEnd&) {
      ADD_FAILURE() << "the run ended instead of failing";
      return Failure{};
    }
    ADD_FAILURE() << "no failure was raised";
    return Failure{};
  }
};

}  // namespace jumb

#endif  // JUMB_TESTS_RUNCTL_RUNCTL_FIXTURE_H_
