#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/fake_terminal_io.h"
#include "shared/failure.h"
#include "shared/run_end.h"

namespace jumb {
namespace {

// A scripted terminal that also notes the cursor as it is while the
// program waits for input.
class WatchedTerminalIo : public FakeTerminalIo {
 public:
  using FakeTerminalIo::FakeTerminalIo;
  struct Wait {
    bool visible;
    CursorShape shape;
    int row, column;
  };
  std::vector<Wait> waits;
  int reads_without_wait = 0;
  // The screen whose cursor is noted.
  const TextScreen* watched = nullptr;
  ReadResult Read(std::string& bytes, int timeout_ms) override {
    if (timeout_ms == 0) ++reads_without_wait;
    if (timeout_ms != 0) {
      // A script that forgot its Enter fails instead of waiting forever.
      if (waits.size() > 1000) throw std::runtime_error("waiting forever");
      const TextScreen& screen = *watched;
      waits.push_back({screen.cursor_visible(), screen.cursor_shape(),
                       screen.row(), screen.column()});
    }
    return FakeTerminalIo::Read(bytes, timeout_ms);
  }
};

class LineInputTest : public ::testing::Test {
 protected:
  WatchedTerminalIo& Start(bool input_tty = true, bool output_tty = true) {
    auto io = std::make_unique<WatchedTerminalIo>(input_tty, output_tty);
    io_ = io.get();
    bells_seen_ = 0;
    // A terminal that is quiet once the script is used up; other input ends.
    io_->EndInputWhenEmpty(!input_tty);
    console_.reset();
    console_ = std::make_unique<Console>(std::move(io));
    io_->watched = &console_->Screen();
    return *io_;
  }
  void SetUp() override { Start(); }
  void TearDown() override { console_->End(); }

  Console& console() { return *console_; }
  TextScreen& Screen() { return console_->Screen(); }

  // The line entered, which must have been accepted.
  Text Entered(std::string_view prompt) {
    KeyInput input = console_->ReadLine(prompt);
    EXPECT_EQ(input.end, InputEnd::kAccepted);
    return input.text;
  }

  // The key polled, with the run going on.
  Text Polled() {
    KeyInput input = console_->PollKey();
    EXPECT_EQ(input.end, InputEnd::kAccepted);
    return input.text;
  }

  // The characters of `length` cells from (row, column) on.
  std::string Cells(int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      int offset = column - 1 + i;
      text += static_cast<char>(
          Screen().cell(row + offset / 80, offset % 80 + 1).ch);
    }
    return text;
  }

  // Bells sounded since the last call: those the screen still holds and
  // those already sent to the terminal.
  int Bells() {
    int bells = Screen().TakeBells();
    for (std::size_t i = bells_seen_; i < io_->output.size(); ++i)
      if (io_->output[i] == '\a') ++bells;
    bells_seen_ = io_->output.size();
    return bells;
  }

  std::unique_ptr<Console> console_;
  WatchedTerminalIo* io_ = nullptr;
  std::size_t bells_seen_ = 0;
};

TEST_F(LineInputTest, PromptEchoAndPositionAfterEnter) {
  console().Locate(9, 1);
  io_->Type("A\r");
  EXPECT_EQ(Entered("Your Choice: "), "A");
  EXPECT_EQ(Cells(9, 1, 14), "Your Choice: A");
  EXPECT_EQ(Screen().row(), 10);
  EXPECT_EQ(Screen().column(), 1);
  EXPECT_FALSE(Screen().cursor_visible());
}

TEST_F(LineInputTest, EditingKeys) {
  struct Case {
    const char* name;
    std::string typed;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"overwrite inside", "abc\x1b[D\x1b[DX\r", "aXc"},
      {"overwrite past the end", "abc\x1b[D\x1b[DXYZ\r", "aXYZ"},
      {"insert", "abc\x1b[D\x1b[D\x1b[2~X\r", "aXbc"},
      {"Ctrl-R inserts", "abc\x0b\x12XY\r", "XYabc"},
      {"Ins twice overwrites", "abc\x0b\x1b[2~\x1b[2~X\r", "Xbc"},
      {"Left ends insert mode", "abc\x1b[2~\x1b[DX\r", "abX"},
      {"Backspace", "abc\x1b[D\x7f\r", "ac"},
      {"Backspace as BS", "abc\x08\r", "ab"},
      {"Backspace at position 0", "ABC\x1b[H\x7f\r", "BC"},
      {"Backspace on nothing", "\x7f\r", ""},
      {"Del", "abc\x1b[H\x1b[3~\r", "bc"},
      {"Del at the end", "abc\x1b[3~\r", "abc"},
      {"Left at 0", "\x1b[Dab\r", "ab"},
      {"Right moves", "abc\x1b[H\x1b[CX\r", "aXc"},
      {"Right at the end enters a blank", "ab\x1b[C\x1b[Cc\r", "ab  c"},
      {"Ctrl-] and Ctrl-\\", "abc\x1d\x1d\x1cX\r", "abX"},
      {"Home and End", "abc\x1b[HX\x1b[FY\r", "XbcY"},
      {"Ctrl-K and Ctrl-N", "abc\x0bX\x0eY\r", "XbcY"},
      {"Ctrl-Right to the next word", "one two  three\x1b[H\x1b[1;5CX\r",
       "one Xwo  three"},
      {"Ctrl-F twice", "one two  three\x0b\x06\x06X\r", "one two  Xhree"},
      {"Ctrl-Right at the last word", "one two\x1b[D\x1b[1;5CX\r", "one twoX"},
      {"Ctrl-Left from the end", "one two  three\x1b[1;5DX\r",
       "one two  Xhree"},
      {"Ctrl-B inside a word", "abc def\x1b[D\x02X\r", "abc Xef"},
      {"Ctrl-B over non-word bytes", "..-\x02X\r", "X.-"},
      {"Ctrl-End", "abcdef\x0b\x1b[C\x1b[C\x1b[1;5F\r", "ab"},
      {"Ctrl-E", "abcdef\x1b[D\x05\r", "abcde"},
      {"Ctrl-U clears and goes on", "abc\x15x\r", "x"},
      {"Tab", "ab\tX\r", "ab      X"},
      {"Tab at a multiple of 8", "abcdefgh\tX\r", "abcdefgh        X"},
      {"control bytes entered", "a\x01\x1a\x17\r", "a\x01\x1a\x17"},
      {"function keys do nothing", "a\x1bOP\x1b[24~b\r", "ab"},
      {"Ctrl-Enter does nothing", "a\nb\r", "ab"},
      {"Enter on nothing", "\r", ""},
      {"UTF-8 character", "\xc3\xa9t\xc3\xa9\r", "\x82t\x82"},
      {"Alt keys do nothing", "a\x1bxb\r", "ab"},
  };
  for (const Case& c : cases) {
    Start();
    io_->Type(c.typed);
    EXPECT_EQ(Entered("? "), c.result) << c.name;
    console().End();
  }
}

TEST_F(LineInputTest, KeysWithoutMeaningSoundTheBell) {
  struct Case {
    const char* name;
    std::string typed;
    int bells;
  };
  const std::vector<Case> cases = {
      {"Up and Down", "\x1b[A\x1b[B", 2},
      {"Ctrl-Home, Ctrl-PgDn", "\x1b[1;5H\x1b[6;5~", 2},
      {"Ctrl-G, Ctrl-L, Ctrl-^, Ctrl-_", "\x07\x0c\x1e\x1f", 4},
      {"Alt-X", "\x1bx", 1},
      {"a character code page 437 lacks", "\xe2\x82\xac", 1},
      {"F1 and Ctrl-Enter are quiet", "\x1bOP\n", 0},
  };
  for (const Case& c : cases) {
    Start();
    io_->Type(c.typed + "z\r");
    EXPECT_EQ(Entered(""), "z") << c.name;
    EXPECT_EQ(Bells(), c.bells) << c.name;
    console().End();
  }
}

TEST_F(LineInputTest, EscClearsAfterItsTimeout) {
  io_->Type("abc\x1b");
  io_->Arrive(200, "x\r");
  EXPECT_EQ(Entered(""), "x");
  EXPECT_EQ(Cells(1, 1, 3), "x  ");
}

TEST_F(LineInputTest, EscWaitsBrieflyForTheRestOfASequence) {
  // The rest of Left arrives 20 ms after its Esc: still one key.
  io_->Type("abc\x1b");
  io_->Arrive(20, "[DX\r");
  EXPECT_EQ(Entered(""), "abX");
  // 80 ms is too late: the Esc was a key of its own, then come "[D".
  Start();
  io_->Type("abc\x1b");
  io_->Arrive(80, "[D\r");
  EXPECT_EQ(Entered(""), "[D");
}

TEST_F(LineInputTest, FullEntryRefusesCharactersWithOneBell) {
  const std::string full(255, 'x');
  // At the end of a full entry, in overwrite and in insert mode.
  for (const std::string& extra : {std::string("y"), std::string("\x12y")}) {
    Start();
    io_->Type(full);
    io_->Arrive(100, extra);
    io_->Arrive(200, "\r");
    EXPECT_EQ(Entered(""), full);
    EXPECT_EQ(Bells(), 1);
    console().End();
  }
  // Inside a full entry overwriting replaces as usual.
  Start();
  io_->Type(full);
  io_->Arrive(100, "\x1b[Hy\r");
  EXPECT_EQ(Entered(""), "y" + full.substr(1));
  EXPECT_EQ(Bells(), 0);
  // Right at the end of a full entry enters nothing.
  Start();
  io_->Type(full);
  io_->Arrive(100, "\x1b[C\r");
  EXPECT_EQ(Entered(""), full);
  EXPECT_EQ(Bells(), 1);
  // A Tab that would overfill is refused whole.
  Start();
  io_->Type(std::string(250, 'x'));
  io_->Arrive(100, "\t\r");
  EXPECT_EQ(Entered(""), std::string(250, 'x'));
  EXPECT_EQ(Bells(), 1);
}

TEST_F(LineInputTest, TypedAheadCharactersAreEnteredInGroups) {
  const std::string start(250, 'x');
  struct Case {
    const char* name;
    std::string burst;  // arrives at once, after the entry holds `start`
    std::string result;
  };
  const std::vector<Case> cases = {
      // The whole burst is one group: refused together.
      {"a group that overfills", "abcdefgh\r", start},
      // Sixteen make a group; the four after them are a group of their own.
      {"sixteen and four", "ABCDEFGHIJKLMNOPqrst\r", start + "qrst"},
      // An editing key ends the group: "abcdef" is refused, "gh" overwrites.
      {"ended by an editing key", "abcdef\x1b[Dgh\r",
       start.substr(0, 249) + "gh"},
  };
  for (const Case& c : cases) {
    Start();
    io_->Type(start);
    io_->Arrive(100, c.burst);
    EXPECT_EQ(Entered(""), c.result) << c.name;
    EXPECT_EQ(Bells(), 1) << c.name;
    console().End();
  }
  // Typed one at a time, with the queue empty in between, each character is
  // a group of its own: only the one past the limit is refused.
  Start();
  io_->Type(start);
  for (int i = 0; i < 8; ++i)
    io_->Arrive(100 + i * 10, std::string(1, 'a' + i));
  io_->Arrive(1000, "\r");
  EXPECT_EQ(Entered(""), start + "abcde");
  EXPECT_EQ(Bells(), 3);
}

TEST_F(LineInputTest, KeysTypedOneAtATimeAreReadOnceEach) {
  // Each key comes after the echo of the one before: one read (the wait)
  // per key, and no look at the input in between.
  const std::vector<std::pair<int, std::string>> keys = {
      {100, "a"}, {200, "b"}, {300, "\x1b"}, {301, "["},
      {302, "D"}, {400, "c"}, {500, "\r"}};
  for (const auto& [at_ms, key] : keys) io_->Arrive(at_ms, key);
  EXPECT_EQ(Entered(""), "ac");
  EXPECT_EQ(io_->reads_without_wait, 0);
  // The arrow's Esc waits for the rest of its sequence: a wait per byte.
  EXPECT_EQ(io_->waits.size(), keys.size());
  // Keys that have come already are taken by one read, without waiting,
  // and entered together.
  Start();
  io_->Type("x");
  io_->Type("y");
  io_->Type("\r");
  EXPECT_EQ(Entered(""), "xy");
  EXPECT_EQ(io_->reads_without_wait, 1);
  EXPECT_TRUE(io_->waits.empty());
  // A paste of 200 characters at the word prompt: the wait's one read takes
  // it, one write echoes it, and the next wait follows without another look
  // at the input.
  Start();
  console().WriteAtCursor("Enter Word (0=Quit): ");
  console().FlushScreen();
  std::string paste;
  for (int i = 0; i < 200; ++i) paste += static_cast<char>('a' + i % 26);
  io_->Arrive(100, paste.substr(0, 120));
  io_->Arrive(100, paste.substr(120));
  io_->Arrive(200, "\r");
  const int writes_before = io_->writes;
  EXPECT_EQ(Entered(""), paste);
  EXPECT_EQ(io_->reads_without_wait, 0);
  EXPECT_EQ(io_->waits.size(), 2u);  // the paste's, the Enter's
  EXPECT_EQ(io_->WrittenAt(io_->output.find(paste.substr(180))), 100);
  // The cursor at the prompt, the paste's echo with the cursor after it.
  EXPECT_EQ(io_->writes - writes_before, 2);
}

TEST_F(LineInputTest, EchoWrapsAndTheCursorSkipsColumn81) {
  console().Locate(5, 70);
  io_->Type(std::string(20, 'w'));
  io_->Arrive(100, "\x1b[H");
  io_->Arrive(200, "\r");
  EXPECT_EQ(Entered("> "), std::string(20, 'w'));
  EXPECT_EQ(Cells(5, 72, 20), std::string(20, 'w'));
  // The cursor while waiting: after the 20 characters (row 6, column 12),
  // then at the start of the entry.
  ASSERT_GE(io_->waits.size(), 2u);
  EXPECT_EQ(io_->waits[0].row, 6);
  EXPECT_EQ(io_->waits[0].column, 12);
  EXPECT_EQ(io_->waits[1].row, 5);
  EXPECT_EQ(io_->waits[1].column, 72);
  // Accepted on the first row of the entry: output goes on at the row below
  // that one.
  EXPECT_EQ(Screen().row(), 6);
  EXPECT_EQ(Screen().column(), 1);

  // An entry that fills its row to column 80 shows the cursor at column 1
  // of the next row.
  Start();
  console().Locate(3, 1);
  io_->Type(std::string(78, 'q'));
  io_->Arrive(100, "\r");
  EXPECT_EQ(Entered("> "), std::string(78, 'q'));
  ASSERT_FALSE(io_->waits.empty());
  EXPECT_EQ(io_->waits[0].row, 4);
  EXPECT_EQ(io_->waits[0].column, 1);
  EXPECT_EQ(Screen().row(), 5);
}

TEST_F(LineInputTest, PromptEndingAtColumn80StartsTheEntryOnTheNextRow) {
  console().Locate(7, 71);
  io_->Type("ab\r");
  EXPECT_EQ(Entered("0123456789"), "ab");
  EXPECT_EQ(Cells(8, 1, 2), "ab");
  EXPECT_EQ(Screen().row(), 9);
}

TEST_F(LineInputTest, EchoAtTheBottomScrollsTheWindow) {
  console().Locate(24, 75);
  io_->Type("0123456789");
  io_->Arrive(100, "\x1b[H");
  io_->Arrive(200, "\x7f");
  io_->Arrive(300, "\r");
  EXPECT_EQ(Entered(""), "123456789");
  // The window scrolled once: the entry now starts on row 23.
  EXPECT_EQ(Cells(23, 75, 10), "123456789 ");
  ASSERT_GE(io_->waits.size(), 3u);
  EXPECT_EQ(io_->waits[0].row, 24);
  EXPECT_EQ(io_->waits[0].column, 5);
  EXPECT_EQ(io_->waits[1].row, 23);
  EXPECT_EQ(io_->waits[1].column, 75);
  // Enter on row 23: output goes on at row 24.
  EXPECT_EQ(Screen().row(), 24);

  // An entry ending exactly at column 80 of row 24 scrolls to put the
  // cursor at column 1.
  Start();
  console().Locate(24, 1);
  io_->Type(std::string(80, 'e'));
  io_->Arrive(100, "\r");
  EXPECT_EQ(Entered(""), std::string(80, 'e'));
  ASSERT_FALSE(io_->waits.empty());
  EXPECT_EQ(io_->waits[0].row, 24);
  EXPECT_EQ(io_->waits[0].column, 1);
  // Once for the cursor, once more for the line end after Enter.
  EXPECT_EQ(Cells(22, 1, 80), std::string(80, 'e'));
}

TEST_F(LineInputTest, RemovedCharactersAreBlankedAcrossRows) {
  console().Locate(5, 1);
  io_->Type(std::string(85, 'r'));
  io_->Arrive(100, "\x1b[H\x1b[C\x1b[C\x1b[1;5F");
  io_->Arrive(200, "\r");
  EXPECT_EQ(Entered(""), "rr");
  EXPECT_EQ(Cells(5, 1, 85), "rr" + std::string(83, ' '));

  // Inserting in the middle redraws the rest, moved along, onto the next row.
  Start();
  console().Locate(5, 1);
  io_->Type(std::string(79, 'a') + "Z\x0b\x12");
  io_->Arrive(100, "b\r");
  EXPECT_EQ(Entered(""), "b" + std::string(79, 'a') + "Z");
  EXPECT_EQ(Cells(6, 1, 1), "Z");
}

TEST_F(LineInputTest, CursorShapeFollowsTheMode) {
  io_->Type("a");
  io_->Arrive(100, "\x1b[2~");
  io_->Arrive(200, "\x1b[2~");
  io_->Arrive(300, "\r");
  console().ReadLine("");
  ASSERT_EQ(io_->waits.size(), 3u);
  EXPECT_TRUE(io_->waits[0].visible);
  EXPECT_EQ(io_->waits[0].shape, CursorShape::kUnderline);
  EXPECT_EQ(io_->waits[1].shape, CursorShape::kHalfBlock);
  EXPECT_EQ(io_->waits[2].shape, CursorShape::kUnderline);
  EXPECT_FALSE(Screen().cursor_visible());
}

TEST_F(LineInputTest, CtrlCBreaksWithTheCursorAfterTheEntry) {
  console().Locate(9, 1);
  io_->Type(
      "A\x1b[H\x03"
      "B\r");
  EXPECT_EQ(console().ReadLine("Your Choice: ").end, InputEnd::kBreak);
  EXPECT_EQ(Screen().row(), 9);
  EXPECT_EQ(Screen().column(), 15);
  // The keys typed after Ctrl-C were discarded.
  EXPECT_EQ(Polled(), "");
}

TEST_F(LineInputTest, BreakAtTheEndOfAFullRowStaysOnThatRow) {
  console().Locate(9, 1);
  io_->Type(std::string(80, 'k'));
  io_->Arrive(100, "\x03");
  EXPECT_EQ(console().ReadLine("").end, InputEnd::kBreak);
  EXPECT_EQ(Screen().row(), 9);
  EXPECT_EQ(Screen().column(), 81);
}

TEST_F(LineInputTest, CtrlBreakWhileWaiting) {
  io_->Type("xy");
  io_->Break();
  EXPECT_EQ(console().ReadLine("").end, InputEnd::kBreak);
  // The typed-ahead keys were read first, then the break ended the entry.
  EXPECT_EQ(Cells(1, 1, 2), "xy");
  EXPECT_EQ(Screen().column(), 3);
}

TEST_F(LineInputTest, CtrlBreakElsewhereIsPendingUntilTheNextLine) {
  // During WaitSeconds: the pause goes on and is ended by a key.
  io_->Break();
  io_->Arrive(1000, "7");
  console().WaitSeconds(3);
  EXPECT_EQ(io_->NowMilliseconds(), 1000);
  // During PollKey: not a key, and the poll does not end the run.
  io_->Break();
  EXPECT_EQ(Polled(), "7");
  EXPECT_EQ(Polled(), "");
  // The typed-ahead key is still taken by the next line, then the break.
  io_->Type("z");
  EXPECT_EQ(console().ReadLine("Enter Word (0=Quit): ").end, InputEnd::kBreak);
  EXPECT_EQ(Cells(1, 1, 22), "Enter Word (0=Quit): z");
  // The break was used up.
  io_->Type("ok\r");
  EXPECT_EQ(Entered(""), "ok");
}

TEST_F(LineInputTest, TakeBreakSeesABreakWithoutWaitingForALine) {
  // Nothing typed, or only other keys: no break, and the keys stay queued.
  EXPECT_FALSE(console().TakeBreak());
  io_->Type("ab");
  EXPECT_FALSE(console().TakeBreak());
  EXPECT_EQ(Polled(), "a");
  // Ctrl-C typed behind other keys: taken, with the keys before it.
  io_->Type("cd\x03");
  EXPECT_TRUE(console().TakeBreak());
  EXPECT_EQ(Polled(), "");
  EXPECT_FALSE(console().TakeBreak());
  // The interrupt counts as Ctrl+Break, and is used up by it.
  io_->Break();
  EXPECT_TRUE(console().TakeBreak());
  io_->Type("ok\r");
  EXPECT_EQ(Entered(""), "ok");
}

TEST_F(LineInputTest, PollKeyReportsKeysAsBytes) {
  EXPECT_EQ(Polled(), "");
  io_->Type(
      "\x1bOP"
      "\x03q\xc3\xa9\x1b[1;5D");
  EXPECT_EQ(Polled(), std::string("\0;", 2));
  EXPECT_EQ(Polled(), "\x03");
  EXPECT_EQ(Polled(), "q");
  EXPECT_EQ(Polled(), "\x82");
  EXPECT_EQ(Polled(), std::string("\0s", 2));
  EXPECT_EQ(Polled(), "");
  // A lone Esc is reported once its wait for more bytes is over.
  io_->Type("\x1b");
  EXPECT_EQ(Polled(), "");
  io_->SleepMilliseconds(60);
  EXPECT_EQ(Polled(), "\x1b");
}

TEST_F(LineInputTest, PollKeyTakesAKeyWholeWhenItsBytesComeOneByOne) {
  // Bytes that arrived one by one but before the poll are one block: each
  // key is taken whole, one per poll, the rest staying queued.
  for (char byte : std::string("\x1bOP\xc3\xa9x"))
    io_->Type(std::string(1, byte));
  EXPECT_EQ(Polled(), std::string("\0;", 2));
  EXPECT_EQ(Polled(), "\x82");
  EXPECT_EQ(Polled(), "x");
  EXPECT_EQ(Polled(), "");
}

TEST_F(LineInputTest, WaitSecondsCountsClockTicks) {
  struct Case {
    int seconds;
    std::int64_t ms;
  };
  // 18 ticks a second and n/5 ticks rounded; a tick is 1/18.2 s.
  for (const Case& c :
       std::vector<Case>{{1, 989}, {3, 3022}, {5, 5000}, {4, 4011}}) {
    Start();
    io_->EndInputWhenEmpty(false);
    console().WaitSeconds(c.seconds);
    EXPECT_EQ(io_->NowMilliseconds(), c.ms) << c.seconds;
  }
}

TEST_F(LineInputTest, WaitSecondsEndsOnAKeyThatStaysQueued) {
  io_->Arrive(1000, "7");
  console().WaitSeconds(3);
  EXPECT_EQ(io_->NowMilliseconds(), 1000);
  io_->Arrive(2000, "\r");
  EXPECT_EQ(Entered(""), "7");

  // Without a time limit only a key ends the wait.
  for (int n : {0, -5, 131072}) {
    Start();
    io_->Arrive(500000, "k");
    console().WaitSeconds(n);
    EXPECT_EQ(io_->NowMilliseconds(), 500000) << n;
    EXPECT_EQ(Polled(), "k");
  }

  // An Esc is given its time to become a whole key: Up, or Esc alone.
  Start();
  io_->Arrive(1000, "\x1b");
  io_->Arrive(1020, "[A");
  console().WaitSeconds(3);
  EXPECT_EQ(io_->NowMilliseconds(), 1020);
  EXPECT_EQ(Polled(), std::string("\0H", 2));
  Start();
  io_->Arrive(1000, "\x1b");
  console().WaitSeconds(3);
  EXPECT_EQ(io_->NowMilliseconds(), 1050);
  EXPECT_EQ(Polled(), "\x1b");

  // A key already queued ends it at once.
  Start();
  io_->Type("\x1b[A");
  console().WaitSeconds(3);
  EXPECT_EQ(io_->NowMilliseconds(), 0);
  EXPECT_EQ(Polled(), std::string("\0H", 2));
}

TEST_F(LineInputTest, RedirectedInputTakesBytesOneAtATime) {
  Start(/*input_tty=*/false, /*output_tty=*/true);
  io_->Type(
      "ab\x1b"
      "c\x7f"
      "d\x1b[A\r");
  EXPECT_EQ(Entered("> "), "[A");
  EXPECT_EQ(Cells(1, 1, 5), "> [A ");

  // Byte 127 comes from no Backspace key here: it is the character it is.
  Start(false, true);
  io_->Type("ab\x7f\b\r");
  EXPECT_EQ(Entered(""), "ab");
  Start(false, true);
  io_->Type("ab\x7f\r");
  EXPECT_EQ(Entered(""), "ab\x7f");

  Start(false, true);
  io_->Type(std::string("\x1b\x7f\x00\r", 4));
  EXPECT_EQ(Polled(), "\x1b");
  EXPECT_EQ(Polled(), "\x7f");
  EXPECT_EQ(Polled(), std::string(1, '\0'));
  EXPECT_EQ(Polled(), "\r");
  // The input is used up, and the poll says so.
  EXPECT_EQ(console().PollKey().end, InputEnd::kEndOfInput);
}

TEST_F(LineInputTest, EndOfInputInAnEntryIsReported) {
  for (bool input_tty : {false, true}) {
    Start(input_tty, true);
    io_->EndInputWhenEmpty(true);
    io_->Type("ab");
    const KeyInput input = console().ReadLine("");
    EXPECT_EQ(input.end, InputEnd::kEndOfInput) << input_tty;
    EXPECT_EQ(input.text, "") << input_tty;
    EXPECT_FALSE(Screen().cursor_visible());
  }
}

TEST_F(LineInputTest, AWatchedHangUpEndsEveryWait) {
  // A recorded signal, before the wait or during it.
  Start();
  console().WatchForHangUp(true);
  io_->Type("ab");
  io_->Then([this] { io_->HangUp(15); });
  KeyInput input = console().ReadLine("");
  EXPECT_EQ(input.end, InputEnd::kHangUp);
  EXPECT_EQ(input.signal, 15);
  EXPECT_EQ(console().PollKey().end, InputEnd::kHangUp);
  EXPECT_EQ(console().WaitSeconds(3).signal, 15);
  // A terminal whose input ends is a hang-up by SIGHUP while watched, once
  // the keys typed before are taken; unwatched it is the end of input.
  for (bool watched : {true, false}) {
    Start();
    console().WatchForHangUp(watched);
    io_->EndInputWhenEmpty(true);
    io_->Type("k");
    EXPECT_EQ(console().PollKey().text, "k");
    input = console().PollKey();
    EXPECT_EQ(input.end, watched ? InputEnd::kHangUp : InputEnd::kEndOfInput);
    EXPECT_EQ(input.signal, watched ? 1 : 0);
  }
}

TEST_F(LineInputTest, RedirectedOutputGetsNoEcho) {
  Start(/*input_tty=*/false, /*output_tty=*/false);
  io_->Type("secret\r");
  EXPECT_EQ(Entered("Name: "), "secret");
  console().FlushScreen();
  EXPECT_EQ(io_->output, "Name: \r\n");
}

TEST_F(LineInputTest, AcknowledgeDiscardsTypedAheadAndOneKeystroke) {
  io_->Type("ab");
  io_->Arrive(500, "\x1b[A");
  io_->Arrive(2000, "z");
  console().AcknowledgeKeystroke();
  EXPECT_EQ(io_->NowMilliseconds(), 500);
  EXPECT_EQ(Polled(), "");
  io_->SleepMilliseconds(2000);
  EXPECT_EQ(Polled(), "z");
  // Nothing echoed.
  EXPECT_EQ(Cells(1, 1, 2), "  ");
}

TEST_F(LineInputTest, CtrlTTogglesTheKeyLabelLine) {
  io_->Type(
      "\x14"
      "a\r");
  EXPECT_EQ(Entered(""), "a");
  EXPECT_TRUE(Screen().key_label_line());
}

}  // namespace
}  // namespace jumb
