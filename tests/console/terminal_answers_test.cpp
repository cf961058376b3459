// The start-up questions to the terminal (device attributes, the cursor
// shape) and what the end of the run does with the answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "console/fake_terminal_io.h"

namespace jumb {
namespace {

TerminalFamily AskedFamily(std::string_view shape_restore = "\x1b[0 q") {
  TerminalFamily family;
  family.may_ask = true;
  family.shape_restore = shape_restore;
  return family;
}

class TerminalAnswersTest : public ::testing::Test {
 protected:
  // A fake terminal of `family`; the test scripts its input, then Start().
  FakeTerminalIo& Make(TerminalFamily family) {
    auto io = std::make_unique<FakeTerminalIo>(true, true);
    io->family = family;
    io->EndInputWhenEmpty(false);
    fake_ = io.get();
    io_ = std::move(io);
    return *fake_;
  }
  void Start() {
    console_.reset();
    console_ = std::make_unique<Console>(std::move(io_));
  }
  // The run's end after one line.
  std::string EndAfterOneLine(const std::string& expected_line) {
    EXPECT_EQ(console_->ReadLine("> ").text, expected_line);
    const std::size_t before = fake_->output.size();
    console_->End();
    return fake_->output.substr(before);
  }
  void TearDown() override {
    if (console_) console_->End();
  }

  std::unique_ptr<Console> console_;
  std::unique_ptr<FakeTerminalIo> io_;
  FakeTerminalIo* fake_ = nullptr;
};

TEST_F(TerminalAnswersTest, TheReportedShapeIsGivenBackAndTypedKeysAreKept) {
  // Keys typed before, between and after the answers; either validity
  // digit of the shape answer.
  for (const char* validity : {"1", "0"}) {
    FakeTerminalIo& io = Make(AskedFamily());
    io.Type("ab");
    io.Type("\x1b[?64;1;2;6;22c");
    io.Type("c\x1bP" + std::string(validity) + "$r4 q\x1b\\");
    io.Type("\x1b[?64;1;2;6;22c");
    io.Arrive(1000, "d\r");  // the prompt waits, the cursor shows
    Start();
    EXPECT_EQ(io.output.substr(0, 3), std::string("\x1b[c"));
    EXPECT_NE(io.output.find("\x1bP$q q\x1b\\\x1b[c"), std::string::npos);
    EXPECT_EQ(io.signal_shape_restore, "\x1b[4 q");
    const std::string end = EndAfterOneLine("abcd");
    EXPECT_NE(end.find("\x1b[4 q"), std::string::npos) << end;
    EXPECT_EQ(end.find("\x1b[0 q"), std::string::npos) << end;
  }
}

TEST_F(TerminalAnswersTest,
       BelowVt220LevelTheShapeIsNotAskedAndTheFamilyHolds) {
  // st and rxvt report levels 6 and 1: asking DECRQSS might show as text.
  FakeTerminalIo& io = Make(AskedFamily("\x1b[2 q"));
  io.Type("\x1b[?6c");
  io.Arrive(1000, "x\r");
  Start();
  EXPECT_EQ(io.output.find("\x1bP"), std::string::npos);
  EXPECT_EQ(io.signal_shape_restore, "\x1b[2 q");
  const std::string end = EndAfterOneLine("x");
  EXPECT_NE(end.find("\x1b[2 q"), std::string::npos) << end;
}

TEST_F(TerminalAnswersTest,
       ATerminalThatAnswersNothingDelaysTheStartOnlyBriefly) {
  FakeTerminalIo& io = Make(AskedFamily());
  io.Arrive(5000, "late\r");
  Start();
  EXPECT_LT(io.NowMilliseconds(), 1000);
  EXPECT_EQ(io.signal_shape_restore, "\x1b[0 q");
  EndAfterOneLine("late");
}

TEST_F(TerminalAnswersTest, ALateAnswerIsDroppedAtAnyRead) {
  // The answers arrive after the start has given up waiting.
  FakeTerminalIo& io = Make(AskedFamily());
  io.Arrive(2000, "\x1b[?64;1c");
  io.Arrive(2001, "\x1bP1$r2 q\x1b\\\x1b[?64;1c");
  io.Arrive(2002, "ok\r");
  Start();
  EXPECT_EQ(console_->ReadLine("> ").text, "ok");
  EXPECT_EQ(io.output.find("\x1bP$q"), std::string::npos);
}

TEST_F(TerminalAnswersTest, NoQuestionsWhereTheFamilyMayNotBeAsked) {
  // GNU screen: it answers the attributes itself and passes the rest on.
  TerminalFamily screen;
  screen.shape_restore = "\x1b[2 q";
  FakeTerminalIo& io = Make(screen);
  io.Arrive(1000, "x\r");
  Start();
  EXPECT_EQ(io.output.find("\x1b[c"), std::string::npos);
  const std::string end = EndAfterOneLine("x");
  EXPECT_NE(end.find("\x1b[2 q"), std::string::npos) << end;
}

TEST_F(TerminalAnswersTest, ATerminalWithoutShapesNeverGetsOne) {
  // The Linux console takes CSI Ps q for its keyboard lights.
  TerminalFamily linux_console;
  linux_console.cursor_shapes = false;
  FakeTerminalIo& io = Make(linux_console);
  io.Arrive(1000, "x\r");
  Start();
  EndAfterOneLine("x");
  EXPECT_EQ(io.output.find(" q"), std::string::npos) << io.output;
  EXPECT_EQ(io.signal_shape_restore, "");
}

TEST(TerminalFamilyTest, FamiliesByNameAndMultiplexer) {
  struct Case {
    const char* term;
    bool in_screen, in_tmux;
    bool shapes, ask, drawn, keypad, keypad_arrows;
    const char* restore;
  };
  const Case cases[] = {
      {"xterm-256color", false, false, true, true, false, false, false,
       "\x1b[0 q"},
      {"xterm", true, false, true, false, false, false, false, "\x1b[2 q"},
      {"screen.xterm-256color", false, false, true, false, false, false, false,
       "\x1b[2 q"},
      {"tmux-256color", false, false, true, true, false, false, false,
       "\x1b[0 q"},
      {"rxvt-unicode-256color", false, false, true, true, true, false, false,
       "\x1b[2 q"},
      {"st-256color", false, false, true, true, false, true, true, "\x1b[2 q"},
      {"mlterm", false, false, false, false, false, false, false, ""},
      {"Eterm", false, false, false, false, false, false, false, ""},
      {"linux", false, false, false, false, false, false, false, ""},
      {"dumb", false, false, false, false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    const TerminalFamily f = FamilyOfTerminal(c.term, c.in_screen, c.in_tmux);
    EXPECT_EQ(f.cursor_shapes, c.shapes) << c.term;
    EXPECT_EQ(f.may_ask, c.ask) << c.term;
    EXPECT_EQ(f.drawn_cursor, c.drawn) << c.term;
    EXPECT_EQ(f.keypad_transmit, c.keypad) << c.term;
    EXPECT_EQ(f.keypad_arrows, c.keypad_arrows) << c.term;
    if (c.shapes) {
      EXPECT_EQ(f.shape_restore, c.restore) << c.term;
    }
  }
}

}  // namespace
}  // namespace jumb
