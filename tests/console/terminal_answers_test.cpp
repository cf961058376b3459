// The start-up questions to the terminal (device attributes, the cursor
// shape) and what the end of the run does with the answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
    EXPECT_EQ(io.output, "\x1b[c");  // nothing waited for the answer
    const std::string end = EndAfterOneLine("abcd");
    EXPECT_NE(io.output.find("\x1bP$q q\x1b\\\x1b[c"), std::string::npos);
    EXPECT_EQ(io.signal_shape_restore, "\x1b[4 q");
    EXPECT_NE(end.find("\x1b[4 q"), std::string::npos) << end;
    EXPECT_EQ(end.find("\x1b[0 q"), std::string::npos) << end;
  }
}

TEST_F(TerminalAnswersTest, TheShapeIsLeftAloneUntilTheTerminalHasSaidItsOwn) {
  // The answers come while the first prompt waits: the prompt's shape is
  // written only after the shape question has been answered (a shape set
  // before would be what the terminal reports).
  FakeTerminalIo& io = Make(AskedFamily());
  io.Arrive(5, "\x1b[?64;1c");
  io.Arrive(10, "\x1bP1$r4 q\x1b\\\x1b[?64;1c");
  io.Arrive(1000, "x\r");
  Start();
  const std::string end = EndAfterOneLine("x");
  const std::size_t question = io.output.find("\x1bP$q q");
  const std::size_t shape = io.output.find("\x1b[3 q");
  ASSERT_NE(question, std::string::npos);
  ASSERT_NE(shape, std::string::npos) << io.output;
  EXPECT_LT(question, shape);
  EXPECT_NE(end.find("\x1b[4 q"), std::string::npos) << end;
}

TEST_F(TerminalAnswersTest, WithoutAnswersTheShapeComesOnceTheQuestionIsDue) {
  // Nothing answers: the waiting prompt gets its shape when the shape
  // question can no longer be put (300 ms), before the key at 1000 ms.
  FakeTerminalIo& io = Make(AskedFamily());
  io.Arrive(1000, "x\r");
  Start();
  EndAfterOneLine("x");
  const std::size_t shape = io.output.find("\x1b[3 q");
  ASSERT_NE(shape, std::string::npos) << io.output;
  EXPECT_EQ(io.WrittenAt(shape), 300);
}

TEST_F(TerminalAnswersTest,
       ATerminalThatReportsAShapeGetsShapesWhateverItsName) {
  // A family without shapes (a name not on any list, as mlterm's) that
  // answers the shape question: prompts show the shapes, its own comes back.
  TerminalFamily unknown = AskedFamily("");
  unknown.cursor_shapes = false;
  FakeTerminalIo& io = Make(unknown);
  io.Type("\x1b[?63;1;2c");
  io.Arrive(5, "\x1bP1$r2 q\x1b\\\x1b[?63;1;2c");
  io.Arrive(1000, "x\r");
  Start();
  const std::string end = EndAfterOneLine("x");
  EXPECT_NE(io.output.find("\x1b[3 q"), std::string::npos) << io.output;
  EXPECT_NE(end.find("\x1b[2 q"), std::string::npos) << end;
  EXPECT_EQ(io.signal_shape_restore, "\x1b[2 q");
}

TEST_F(TerminalAnswersTest, TheShapeGivenBackIsTheUsersOwn) {
  // Terminals by name, their attributes answer and their shape answer (none
  // where they are not asked or do not answer): what the end gives back,
  // and what a signal's restore would.
  struct ShapeCase {
    const char* term;
    const char* attributes;
    const char* shape;  // the report's "Ps SP q", or null
    const char* given_back;
  };
  const ShapeCase cases[] = {
      // kitty reports 1 while nothing has set a shape, whatever its user
      // configured; CSI 0 SP q is its configured shape.
      {"xterm-kitty", "\x1b[?62;c", "1 q", "\x1b[0 q"},
      // A shape set before the run is reported as it is.
      {"xterm-kitty", "\x1b[?62;c", "6 q", "\x1b[6 q"},
      {"xterm-kitty", "\x1b[?62;c", nullptr, "\x1b[0 q"},
      // xterm's answer is the shape in force, 1 included.
      {"xterm-256color", "\x1b[?64;1;2;6c", "1 q", "\x1b[1 q"},
      {"xterm-256color", "\x1b[?64;1;2;6c", nullptr, "\x1b[0 q"},
      // qterminal: named as xterm, the VT100's level, never asked its shape;
      // its 0 would be a blinking block.
      {"xterm-256color", "\x1b[?1;2c", nullptr, "\x1b[2 q"},
      {"st-256color", "\x1b[?6c", nullptr, "\x1b[2 q"},
      // tmux answers as the VT100 itself and passes CSI 0 SP q on as the
      // outer terminal's reset.
      {"tmux-256color", "\x1b[?1;2c", nullptr, "\x1b[0 q"},
      // rxvt-unicode answers as the VT100 too, and keeps its shape.
      {"rxvt-unicode-256color", "\x1b[?1;2c", nullptr, ""},
  };
  for (const ShapeCase& c : cases) {
    const std::string name =
        std::string(c.term) + (c.shape ? std::string(" ") + c.shape : "");
    FakeTerminalIo& io = Make(FamilyOfTerminal(c.term, false, false));
    io.Type(c.attributes);
    if (c.shape != nullptr)
      io.Arrive(5, "\x1bP1$r" + std::string(c.shape) + "\x1b\\" + c.attributes);
    io.Arrive(1000, "x\r");
    Start();
    const std::string end = EndAfterOneLine("x");
    EXPECT_EQ(io.signal_shape_restore, c.given_back) << name;
    const std::string given_back(c.given_back);
    if (given_back.empty()) {
      EXPECT_EQ(io.output.find(" q"), std::string::npos) << name;
      continue;
    }
    // The end's last shape is the one given back.
    const std::size_t last = end.rfind(" q");
    ASSERT_NE(last, std::string::npos) << name << ": " << end;
    ASSERT_GE(last, given_back.size() - 2) << name;
    EXPECT_EQ(end.substr(last + 2 - given_back.size(), given_back.size()),
              given_back)
        << name << ": " << end;
  }
}

TEST_F(TerminalAnswersTest, ShapeAnswersThatAreNoShapeChangeNothing) {
  for (const char* body : {"7 q", "12 q", "q", "2 p", " q"}) {
    TerminalFamily unknown = AskedFamily("");
    unknown.cursor_shapes = false;
    FakeTerminalIo& io = Make(unknown);
    io.Type("\x1b[?63c");
    io.Arrive(5, "\x1bP1$r" + std::string(body) + "\x1b\\\x1b[?63c");
    io.Arrive(1000, "x\r");
    Start();
    EndAfterOneLine("x");
    EXPECT_EQ(io.output.find("\x1b[3 q"), std::string::npos) << body;
    EXPECT_EQ(io.output.find("\x1b[2 q"), std::string::npos) << body;
    EXPECT_EQ(io.signal_shape_restore, "") << body;
  }
}

TEST_F(TerminalAnswersTest, ATerminalThatAnswersNothingDelaysOnlyAQuickEnd) {
  // The first screen never waits. The end waits for the answers only while
  // their time is not up: a run of 5 seconds not at all, a run that ends at
  // once until 300 ms after the question.
  for (const std::int64_t line_at : {5000, 10}) {
    FakeTerminalIo& io = Make(AskedFamily());
    io.Arrive(line_at, "late\r");
    Start();
    EXPECT_EQ(io.NowMilliseconds(), 0);
    EXPECT_EQ(console_->ReadLine("> ").text, "late");
    console_->End();
    EXPECT_EQ(io.NowMilliseconds(), std::max<std::int64_t>(line_at, 300));
    EXPECT_EQ(io.signal_shape_restore, "\x1b[0 q");
  }
}

TEST_F(TerminalAnswersTest, ALateAnswerIsTakenAtAnyRead) {
  // The answers arrive long after the first screen.
  FakeTerminalIo& io = Make(AskedFamily());
  io.Arrive(2000, "\x1b[?64;1c");
  io.Arrive(2001, "\x1bP1$r2 q\x1b\\\x1b[?64;1c");
  io.Arrive(2002, "ok\r");
  Start();
  const std::string end = EndAfterOneLine("ok");
  EXPECT_NE(io.output.find("\x1bP$q q"), std::string::npos);
  EXPECT_NE(end.find("\x1b[2 q"), std::string::npos) << end;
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

TEST_F(TerminalAnswersTest, TheEncodingIsAskedOnlyWhereTheLocaleLeavesItOpen) {
  // The probe's answer: the column after one character written at column
  // 1. UTF-8 draws a double line as U+2550, an 8-bit terminal with the
  // line-drawing set. No answer within 100 ms: the locale's 8-bit charset.
  const char kProbe[] = "\r\xc3\xa9\x1b[6n\r  \r\x1b[c";
  const struct {
    const char* codeset;
    const char* answer;  // "" for none
    bool probed;
    bool utf8;
  } cases[] = {
      {"UTF-8", "", false, true},
      {"ANSI_X3.4-1968", "\x1b[7;2R\x1b[?64c", true, true},
      {"ANSI_X3.4-1968", "\x1b[7;3R\x1b[?64c", true, false},
      {"ISO-8859-1", "\x1b[7;3R\x1b[?64c", true, false},
      {"ISO-8859-1", "", true, false},
  };
  for (const auto& c : cases) {
    FakeTerminalIo& io = Make(AskedFamily());
    io.codeset = c.codeset;
    io.Arrive(20, c.answer);
    io.Arrive(1000, "x\r");
    Start();
    EXPECT_EQ(io.output.find(kProbe) == 0, c.probed) << c.codeset << c.answer;
    EXPECT_LE(io.NowMilliseconds(), c.probed ? 100 : 0);
    console_->WriteText("\xcd");
    EndAfterOneLine("x");
    EXPECT_EQ(io.output.find("\u2550") != std::string::npos, c.utf8)
        << c.codeset << c.answer;
    EXPECT_EQ(io.output.find("\x1b(0q\x1b(B") != std::string::npos, !c.utf8)
        << c.codeset << c.answer;
  }
}

TEST_F(TerminalAnswersTest, OnlyAFrameThatNeedsTheEncodingWaitsForTheProbe) {
  // An ASCII screen is written at once; the first frame with a box line
  // waits for the probe's answer, or 100 ms after the question for a
  // terminal that says nothing. Frames after an answer do not wait.
  const struct {
    const char* codeset;
    std::int64_t answer_at;  // -1: never
    std::int64_t box_at;
    bool utf8;
  } cases[] = {
      {"ANSI_X3.4-1968", -1, 100, false},
      {"ISO-8859-1", -1, 100, false},
      {"ISO-8859-1", 30, 30, true},
      {"ANSI_X3.4-1968", 30, 30, false},
      {"UTF-8", -1, 0, true},
  };
  for (const auto& c : cases) {
    FakeTerminalIo& io = Make(AskedFamily());
    io.codeset = c.codeset;
    if (c.answer_at >= 0) {
      io.Arrive(c.answer_at,
                c.utf8 ? "\x1b[7;2R\x1b[?64c" : "\x1b[7;3R\x1b[?64c");
    }
    io.Arrive(1000, "x\r");
    Start();
    console_->Locate(9, 1);
    console_->WriteText("Your Choice: ");
    console_->FlushScreen();
    const std::size_t menu = io.output.find("Your Choice: ");
    ASSERT_NE(menu, std::string::npos) << c.codeset;
    EXPECT_EQ(io.WrittenAt(menu), 0) << c.codeset;
    console_->Locate(1, 1);
    console_->WriteText("\xcd\xcd");
    console_->FlushScreen();
    const std::size_t box = io.output.find(c.utf8 ? "\u2550" : "\x1b(0qq");
    ASSERT_NE(box, std::string::npos) << c.codeset << c.answer_at;
    EXPECT_EQ(io.WrittenAt(box), c.box_at) << c.codeset << c.answer_at;
    EndAfterOneLine("x");
  }
}

TEST_F(TerminalAnswersTest, AnEightBitTerminalTypesInItsCharset) {
  // É typed as ISO-8859-1's 0xC9 is code page 437's 0x90; a late position
  // report is no key.
  FakeTerminalIo& io = Make(AskedFamily());
  io.codeset = "ISO-8859-1";
  io.Arrive(500, "\x1b[1;3R\x1b[?6c");
  io.Arrive(600, "\xc9t\xe9\r");
  Start();
  EXPECT_EQ(console_->ReadLine("> ").text, "\x90t\x82");
}

TEST_F(TerminalAnswersTest, ATerminalThatShowsBytesIsDrawnInEightBits) {
  // A double line and an é drawn, É and é typed: Eterm is drawn with the
  // line-drawing set and ISO-8859-1 in a UTF-8 locale, and its keys are
  // read as UTF-8 there; in an 8-bit locale it is an 8-bit terminal both
  // ways, as any terminal the probe finds to be one.
  const struct {
    const char* term;
    const char* codeset;
    const char* answer;  // to the probe, where one is put
    const char* typed;
    const char* drawn;
  } cases[] = {
      {"Eterm", "UTF-8", "", "\xc3\x89\xc3\xa9\r", "\x1b(0q\x1b(B\xe9"},
      {"Eterm", "ISO-8859-1", "\x1b[7;3R\x1b[?1;2c", "\xc9\xe9\r",
       "\x1b(0q\x1b(B\xe9"},
      {"Eterm", "ANSI_X3.4-1968", "\x1b[7;3R\x1b[?1;2c", "\xc9\xe9\r",
       "\x1b(0q\x1b(B\xe9"},
      {"xterm", "UTF-8", "", "\xc3\x89\xc3\xa9\r", "\u2550\u00e9"},
      {"mlterm", "UTF-8", "", "\xc3\x89\xc3\xa9\r", "\u2550\u00e9"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.term) + " in " + c.codeset;
    FakeTerminalIo& io = Make(FamilyOfTerminal(c.term, false, false));
    io.codeset = c.codeset;
    io.Arrive(20, c.answer);
    io.Arrive(1000, c.typed);
    Start();
    console_->WriteText("\xcd\x82");
    EXPECT_EQ(console_->ReadLine("> ").text, "\x90\x82") << name;
    console_->End();
    EXPECT_NE(io.output.find(c.drawn), std::string::npos)
        << name << ": " << io.output;
  }
}

TEST(TerminalFamilyTest, FamiliesByNameAndMultiplexer) {
  struct Case {
    const char* term;
    bool in_screen, in_tmux;
    bool shapes, ask, drawn, keypad, keypad_arrows, erases;
    const char* restore;
  };
  const Case cases[] = {
      {"xterm-256color", false, false, true, true, false, false, false, true,
       "\x1b[0 q"},
      {"xterm-kitty", false, false, true, true, false, false, false, true,
       "\x1b[0 q"},
      {"xterm", true, false, true, false, false, false, false, false,
       "\x1b[2 q"},
      {"screen.xterm-256color", false, false, true, false, false, false, false,
       false, "\x1b[2 q"},
      {"xterm", false, true, true, true, false, false, false, true, "\x1b[0 q"},
      {"tmux-256color", false, false, true, true, false, false, false, true,
       "\x1b[0 q"},
      {"rxvt-unicode-256color", false, false, false, true, true, false, false,
       true, ""},
      {"st-256color", false, false, true, true, false, true, true, true,
       "\x1b[2 q"},
      {"mlterm", false, false, false, true, true, false, false, true, ""},
      {"Eterm", false, false, false, true, false, false, false, true, ""},
      {"linux", false, false, false, true, false, false, false, true, ""},
      {"dumb", false, false, false, true, false, false, false, false, ""},
      {"", false, false, false, true, false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    const TerminalFamily f = FamilyOfTerminal(c.term, c.in_screen, c.in_tmux);
    EXPECT_EQ(f.cursor_shapes, c.shapes) << c.term;
    EXPECT_EQ(f.may_ask, c.ask) << c.term;
    EXPECT_EQ(f.drawn_cursor, c.drawn) << c.term;
    EXPECT_EQ(f.keypad_transmit, c.keypad) << c.term;
    EXPECT_EQ(f.keypad_arrows, c.keypad_arrows) << c.term;
    EXPECT_EQ(f.erases_in_background, c.erases) << c.term;
    EXPECT_EQ(f.shape_restore, c.restore) << c.term;
    EXPECT_EQ(f.keypad_editing, std::string_view(c.term) == "Eterm") << c.term;
    EXPECT_EQ(f.shows_bytes, std::string_view(c.term) == "Eterm") << c.term;
    // Only names of the xterm kind, outside a multiplexer, may be
    // qterminal.
    const bool xterm_alone = std::string_view(c.term) == "xterm-256color" &&
                             !c.in_screen && !c.in_tmux;
    EXPECT_EQ(f.vt100_shape_restore, xterm_alone ? "\x1b[2 q" : "") << c.term;
    EXPECT_EQ(f.unset_shape_answer,
              std::string_view(c.term) == "xterm-kitty" ? '1' : '\0')
        << c.term;
  }
}

}  // namespace
}  // namespace jumb
