// The operations' tests: the scratch game fixture with a fake terminal, a
// configuration read by the real start-up and the rest of a run's state of
// its own (trap, word table, random source).
#ifndef JUMB_TESTS_OPS_OPS_FIXTURE_H_
#define JUMB_TESTS_OPS_OPS_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/fake_terminal_io.h"
#include "console/screen_rows.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "ops/add_words.h"
#include "ops/event_check.h"
#include "ops/random_source.h"
#include "ops/set_rotation.h"
#include "runctl/error_trap.h"
#include "runctl/startup.h"
#include "shared/failure.h"
#include "shared/run_end.h"
#include "shared/text.h"
#include "support/scratch_game.h"

namespace jumb::testing {

// One database line as the program writes it: scrambled, answer, the value
// with its sign byte and trailing blank, CR LF.
inline std::string Record(std::string_view scrambled, std::string_view answer,
                          int points) {
  std::string line = std::string(scrambled) + "," + std::string(answer) + ",";
  line += points < 0 ? "-" : " ";
  line += std::to_string(points < 0 ? -points : points);
  return line + " \r\n";
}

// n distinct ordinary records (answers WORDAAA, WORDAAB, ...).
inline std::string Records(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) {
    std::string answer = "WORD";
    answer += static_cast<char>('A' + i / 676 % 26);
    answer += static_cast<char>('A' + i / 26 % 26);
    answer += static_cast<char>('A' + i % 26);
    out += Record(std::string(answer.rbegin(), answer.rend()), answer, 7 * i);
  }
  return out;
}

// A configuration of 13 lines with the given entries 11 and 13.
inline std::string Config(std::string_view set_size,
                          std::string_view check_count) {
  std::string out;
  for (int line = 1; line <= 13; ++line) {
    if (line == 11) {
      out += set_size;
    } else if (line == 13) {
      out += check_count;
    } else {
      out += "LINE" + std::to_string(line);
    }
    out += "\r\n";
  }
  return out;
}

struct Outcome {
  bool ended = false;  // false: the operation returned to its caller
  RunEnd end;
};

class OpsTest : public ScratchGameTest {
 protected:
  void TearDown() override {
    if (console_) console_->End();
    ScratchGameTest::TearDown();
  }

  // Starts the console on a fake terminal and runs the real start-up with
  // GAME.CFG (plus " /E" for event mode). `input_tty` false makes standard
  // input a non-terminal, so that no failure report waits for a key.
  void Start(std::string_view set_size, std::string_view check_count = "3",
             bool event_mode = false, bool input_tty = true) {
    WriteFile("GAME.CFG", Config(set_size, check_count));
    auto io = std::make_unique<FakeTerminalIo>(input_tty, true);
    io_ = io.get();
    console_.reset();
    console_ = std::make_unique<Console>(std::move(io));
    trap_ = ErrorTrap(*console_, files_);
    std::vector<const char*> args = {"jumbmain", "GAME.CFG"};
    if (event_mode) args.push_back("/E");
    settings_ =
        StartUp(*console_, files_, static_cast<int>(args.size()), args.data());
  }

  // The operations as main() hands them the run's state.
  void AddWords() { RunAddWords(*console_, files_, table_, random_); }
  void EventCheck() {
    RunEventCheck(*console_, trap_, files_, table_, settings_.config,
                  settings_.set_size);
  }
  void SetRotation() {
    RunSetRotation(*console_, trap_, files_, table_, settings_.set_size);
  }

  // Runs an operation the way main() does: a failure goes to the trap, and
  // every end of the run arrives as a RunEnd.
  template <typename Operation>
  Outcome Run(Operation operation) {
    Outcome outcome;
    try {
      RunDeciding(trap_, operation);
    } catch (const RunEnd& end) {
      outcome.ended = true;
      outcome.end = end;
    }
    return outcome;
  }

  // Row r of the screen model as bytes, trailing blanks removed.
  std::string Row(int r) { return TrimmedRow(console_->Screen(), r); }
  // Columns c to c + n - 1 of row r.
  std::string Cells(int r, int c, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      text += static_cast<char>(console_->Screen().cell(r, c + i).ch);
    }
    return text;
  }
  bool ScreenHas(std::string_view text) {
    for (int r = 1; r <= TextScreen::kRows; ++r) {
      if (Row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  Console& console() { return *console_; }

  FakeTerminalIo* io_ = nullptr;
  // The run's console on a fake terminal, made by Start; until then one
  // that stands in.
  std::unique_ptr<Console> console_ =
      std::make_unique<Console>(std::make_unique<FakeTerminalIo>(false, false));
  ErrorTrap trap_{*console_, files_};
  WordTable table_;
  RandomSource random_;
  RunSettings settings_;
};

}  // namespace jumb::testing

#endif  // JUMB_TESTS_OPS_OPS_FIXTURE_H_
