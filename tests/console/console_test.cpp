#include "console/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/fake_terminal_io.h"
#include "console/mini_terminal.h"
#include "shared/failure.h"

namespace jumb {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // Starts the console on a fake terminal and hands back the fake.
  FakeTerminalIo& Start(bool output_is_terminal, int rows = 25,
                        int columns = 80) {
    auto io = std::make_unique<FakeTerminalIo>(true, output_is_terminal);
    // Taken before the move below: the console then owns the fake, which stays at the same
    // address.
    FakeTerminalIo& fake = *io;
    if (rows != 25 || columns != 80) {
      fake.Resize(rows, columns);
      fake.TakeResize();
    }
    // Destroys an earlier console before the next is built; the assignment alone would build the
    // new one first, and two would exist for a moment.
    console_.reset();
    console_ = std::make_unique<Console>(std::move(io));
    return fake;
  }
  void TearDown() override {
    // Harmless after a test that called End itself, since a second End writes nothing.
    if (console_) console_->End();
  }
  Console& console() { return *console_; }

  // Owns the fake as well, so a reference from Start() is good until the next Start() or the end
  // of the test.
  std::unique_ptr<Console> console_;
};

TEST_F(ConsoleTest, RedirectedOutputGetsTheTextBytesOnly) {
  FakeTerminalIo& io = Start(false);
  console().ClearScreen();
  console().SetColours(15, 1);
  console().Locate(5, 30);
  console().WriteLine("Title");
  // The line end put the column back to 1, so this writes five blanks.
  console().TabToColumn(6);
  console().WriteText("Original Word : ");
  console().WriteLine("ABCDE");
  console().WriteNumberField(42, 3);
  // 42 is padded to " 42", but 1000 needs four columns and comes out whole behind a percent sign.
  console().WriteNumberField(1000, 3);
  console().SoundBell();
  console().WriteAtCursor("Enter Word (0=Quit): ");
  console().WriteLineEnd();
  console().ToggleKeyLabelLine();
  console().FlushScreen();
  EXPECT_EQ(io.output,
            "Title\r\n     Original Word : ABCDE\r\n 42%1000\aEnter Word "
            "(0=Quit): \r\n");
  EXPECT_FALSE(console().OutputIsTerminal());
}

TEST_F(ConsoleTest, RedirectedFitRuleAndTabCountThePlainColumn) {
  FakeTerminalIo& io = Start(false);
  // Locate does not move the plain column.
  console().Locate(1, 70);
  console().WriteText(std::string(75, 'a'));  // from column 1: no line end
  console().WriteText("bcdef");  // column 76 has 5 columns left: fits
  console().WriteText("g");      // column 81: none left
  console().TabToColumn(3);      // column 2 -> blank to 3
  console().TabToColumn(2);      // beyond: line end, then one blank
  console().WriteText("\t");
  console().WriteText("xy");
  console().FlushScreen();
  EXPECT_EQ(io.output, std::string(75, 'a') + "bcdef\r\ng \r\n \txy");
  // The tab took the plain column to 9, "xy" to 11: 70 columns are left.
  io.output.clear();
  // Two more than the 70 columns left, so the text moves whole to a new line and is not split.
  console().WriteText(std::string(72, 'z'));
  console().FlushScreen();
  EXPECT_EQ(io.output, "\r\n" + std::string(72, 'z'));
}

TEST_F(ConsoleTest, RedirectedColumnRunsPastTheRowEnd) {
  FakeTerminalIo& io = Start(false);
  // Nothing wraps in the bytes: after 90 of them the next text starts a
  // line, and a tab to column 5 first ends the line.
  console().WriteAtCursor(std::string(90, 'a'));
  console().WriteText("b");
  // WriteAtCursor applies no fit rule: these follow the "b" directly and leave the column at 92.
  console().WriteAtCursor(std::string(90, 'c'));
  console().TabToColumn(5);
  console().WriteText("d");
  console().FlushScreen();
  EXPECT_EQ(io.output, std::string(90, 'a') + "\r\nb" + std::string(90, 'c') +
                           "\r\n    d");
  // The model is kept: the key-label row takes row 25 from Locate.
  console().ToggleKeyLabelLine();
  EXPECT_THROW(console().Locate(25, 1), Failure);
  console().ToggleKeyLabelLine();
  // Needs no EXPECT: a Failure escaping here fails the test.
  console().Locate(25, 1);
}

TEST_F(ConsoleTest, RedirectedOutputIsWrittenOnlyAtFlushOrEnd) {
  FakeTerminalIo& io = Start(false);
  console().WriteLine("One Moment Please....");
  EXPECT_EQ(io.output, "");
  console().FlushScreen();
  EXPECT_EQ(io.output, "One Moment Please....\r\n");
  console().WriteText("last");
  // No flush came after "last", so End has to write it.
  console().End();
  EXPECT_EQ(io.output, "One Moment Please....\r\nlast");
  EXPECT_FALSE(io.raw);
}

TEST_F(ConsoleTest, RedirectedOutputIsWrittenOnceItsBufferHolds64KiB) {
  FakeTerminalIo& io = Start(false);
  console().WriteAtCursor(std::string(65535, 'a'));
  EXPECT_EQ(io.writes, 0);
  console().WriteAtCursor("b");
  EXPECT_EQ(io.writes, 1);
  EXPECT_EQ(io.output.size(), 65536u);
  EXPECT_EQ(io.output.back(), 'b');
  // A line entry's prompt and line end are the transcript's too.
  io.Type("xy\r");
  console().ReadLine("Word: ");
  console().FlushScreen();
  EXPECT_EQ(io.writes, 2);
  EXPECT_EQ(io.output.substr(65536), "Word: \r\n");
}

TEST_F(ConsoleTest, TerminalOutputIsOneWritePerFlushMirroringTheModel) {
  FakeTerminalIo& io = Start(true);
  EXPECT_TRUE(io.raw);
  console().ClearScreen();
  console().SetColours(15, 1);
  console().Locate(3, 10);
  console().WriteLine("Hello");
  EXPECT_EQ(io.writes, 0);  // nothing before a flush
  console().SoundBell();    // a bell ends its frame: one write
  EXPECT_EQ(io.writes, 1);
  EXPECT_EQ(io.output.back(), '\a');
  console().FlushScreen();
  EXPECT_EQ(io.writes, 1);  // nothing changed since
  MiniTerminal term(25, 80);
  term.Feed(io.output);
  EXPECT_TRUE(term.faults.empty());
  EXPECT_EQ(term.cell(3, 10).ch, 'H');
  EXPECT_EQ(term.cell(3, 10).bg, 1);
  EXPECT_EQ(term.bells, 1);
  // WriteLine ended row 3, so the cursor rests on row 4.
  EXPECT_EQ(term.row(), 4);
  console().FlushScreen();
  EXPECT_EQ(io.writes, 1);  // nothing changed: nothing sent
}

TEST_F(ConsoleTest, TheRunsModesGoOutWithTheFirstAndTheLastWrite) {
  for (bool terminal : {true, false}) {
    auto owned = std::make_unique<FakeTerminalIo>(true, terminal);
    FakeTerminalIo& io = *owned;
    io.family.may_ask = true;  // questions go out at the start
    io.modes_on = "<on>";
    io.modes_off = "<off>";
    console_ = std::make_unique<Console>(std::move(owned));
    if (!terminal) {
      EXPECT_EQ(io.writes, 0);  // no modes, no questions
      console().WriteText("x");
      console().End();
      EXPECT_EQ(io.output, "x");
      continue;
    }
    // The modes, then the questions, in one write.
    ASSERT_EQ(io.writes, 1);
    EXPECT_EQ(io.output.rfind("<on>\x1b[", 0), 0u) << io.output;
    const int writes_at_start = io.writes;
    console().WriteText("x");
    console().End();
    // The last frame and the modes taken off, in one write.
    EXPECT_EQ(io.writes, writes_at_start + 1);
    EXPECT_NE(io.output.find('x', 4), std::string::npos);
    EXPECT_EQ(io.output.substr(io.output.size() - 5), "<off>");
    EXPECT_EQ(io.output.find("<off>"), io.output.size() - 5);
  }
}

TEST_F(ConsoleTest, FailureReportTextGoesThroughTheModelAtTheCursor) {
  FakeTerminalIo& io = Start(true);
  console().SetColours(13, 0);
  console().Locate(9, 1);
  console().WriteAtCursor("Your Choice: A");
  console().WriteAtCursor("*Break*");
  console().WriteLineEnd();
  // The prompt's 14 characters leave the cursor in column 15; colour 13 on background 0 gives
  // attribute 0x0D.
  EXPECT_EQ(console().Screen().cell(9, 15).ch, '*');
  EXPECT_EQ(console().Screen().cell(9, 15).attr, 0x0D);
  EXPECT_EQ(console().Screen().row(), 10);
  console().FlushScreen();
  EXPECT_NE(io.output.find("*Break*"), std::string::npos);
}

TEST_F(ConsoleTest, ResizeIsTakenAtTheNextFlush) {
  FakeTerminalIo& io = Start(true);
  console().WriteLine("text");
  console().FlushScreen();
  io.Resize(20, 70);
  console().FlushScreen();
  EXPECT_NE(io.output.find("80 columns by 24 rows"), std::string::npos);
  // Dropping the earlier bytes leaves the new terminal with the last flush alone. Finding the "t"
  // of the first line there shows that growing back redraws the whole screen, not just the new
  // line.
  io.output.clear();
  console().WriteLine("more");
  io.Resize(25, 80);
  console().FlushScreen();
  MiniTerminal term(25, 80);
  term.Feed(io.output);
  EXPECT_TRUE(term.faults.empty());
  EXPECT_EQ(term.cell(1, 1).ch, 't');
  EXPECT_EQ(term.cell(2, 1).ch, 'm');
}

TEST_F(ConsoleTest, EndRemovesTheKeyLabelsShowsTheCursorAndIsIdempotent) {
  FakeTerminalIo& io = Start(true);
  console().ToggleKeyLabelLine();
  console().Locate(12, 4);
  console().FlushScreen();
  EXPECT_EQ(console().Screen().cell(25, 73).ch, '1');
  console().End();
  MiniTerminal term(25, 80);
  term.Feed(io.output);
  EXPECT_EQ(term.cell(25, 73).ch, ' ');
  EXPECT_TRUE(term.cursor_visible);
  // Removing the labels writes on row 25, yet the cursor must end where Locate put it.
  EXPECT_EQ(term.row(), 12);
  EXPECT_EQ(term.column(), 4);
  EXPECT_FALSE(io.raw);
  const std::size_t size = io.output.size();
  console().End();
  EXPECT_EQ(io.output.size(), size);
}

TEST_F(ConsoleTest, LocateAndSetColoursFailWithFive) {
  Start(true);
  // Caught by hand because EXPECT_THROW would not check the number. FAIL() leaves the test at
  // once, so the colour check runs only if row 26, below the 25-row screen, was refused.
  try {
    console().Locate(26, 1);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, kIllegalFunctionCall);
  }
  try {
    console().SetColours(0, 16);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace jumb
