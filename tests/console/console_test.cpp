#include "console/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/fake_terminal_io.h"
#include "console/mini_terminal.h"
#include "shared/failure.h"

namespace jumb {
namespace {

// Starts the console on a fake terminal and hands back the fake.
FakeTerminalIo& Start(bool output_is_terminal, int rows = 25,
                      int columns = 80) {
  auto io = std::make_unique<FakeTerminalIo>(true, output_is_terminal);
  FakeTerminalIo& fake = *io;
  if (rows != 25 || columns != 80) {
    fake.Resize(rows, columns);
    fake.TakeResize();
  }
  StartConsole(std::move(io));
  return fake;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void TearDown() override { EndConsole(); }
};

TEST_F(ConsoleTest, RedirectedOutputGetsTheTextBytesOnly) {
  FakeTerminalIo& io = Start(false);
  ClearScreen();
  SetColours(15, 1);
  Locate(5, 30);
  WriteLine("Title");
  TabToColumn(6);
  WriteText("Original Word : ");
  WriteLine("ABCDE");
  WriteNumberField(42, 3);
  WriteNumberField(1000, 3);
  SoundBell();
  WriteAtCursor("Enter Word (0=Quit): ");
  WriteLineEnd();
  ToggleKeyLabelLine();
  FlushScreen();
  EXPECT_EQ(io.output,
            "Title\r\n     Original Word : ABCDE\r\n 42%1000\aEnter Word "
            "(0=Quit): \r\n");
  EXPECT_FALSE(OutputIsTerminal());
}

TEST_F(ConsoleTest, RedirectedFitRuleAndTabCountThePlainColumn) {
  FakeTerminalIo& io = Start(false);
  // Locate does not move the plain column.
  Locate(1, 70);
  WriteText(std::string(75, 'a'));  // from column 1: no line end
  WriteText("bcdef");               // column 76 has 5 columns left: fits
  WriteText("g");                   // column 81: none left
  TabToColumn(3);                   // column 2 -> blank to 3
  TabToColumn(2);                   // beyond: line end, then one blank
  WriteText("\t");
  WriteText("xy");
  FlushScreen();
  EXPECT_EQ(io.output, std::string(75, 'a') + "bcdef\r\ng \r\n \txy");
  // The tab took the plain column to 9, "xy" to 11: 70 columns are left.
  io.output.clear();
  WriteText(std::string(72, 'z'));
  FlushScreen();
  EXPECT_EQ(io.output, "\r\n" + std::string(72, 'z'));
}

TEST_F(ConsoleTest, RedirectedColumnRunsPastTheRowEnd) {
  FakeTerminalIo& io = Start(false);
  // Nothing wraps in the bytes: after 90 of them the next text starts a
  // line, and a tab to column 5 first ends the line.
  WriteAtCursor(std::string(90, 'a'));
  WriteText("b");
  WriteAtCursor(std::string(90, 'c'));
  TabToColumn(5);
  WriteText("d");
  FlushScreen();
  EXPECT_EQ(io.output, std::string(90, 'a') + "\r\nb" + std::string(90, 'c') +
                           "\r\n    d");
  // The model is kept: the key-label row takes row 25 from Locate.
  ToggleKeyLabelLine();
  EXPECT_THROW(Locate(25, 1), Failure);
  ToggleKeyLabelLine();
  Locate(25, 1);
}

TEST_F(ConsoleTest, RedirectedOutputIsWrittenOnlyAtFlushOrEnd) {
  FakeTerminalIo& io = Start(false);
  WriteLine("One Moment Please....");
  EXPECT_EQ(io.output, "");
  FlushScreen();
  EXPECT_EQ(io.output, "One Moment Please....\r\n");
  WriteText("last");
  EndConsole();
  EXPECT_EQ(io.output, "One Moment Please....\r\nlast");
  EXPECT_FALSE(io.raw);
}

TEST_F(ConsoleTest, TerminalOutputIsOneWritePerFlushMirroringTheModel) {
  FakeTerminalIo& io = Start(true);
  EXPECT_TRUE(io.raw);
  ClearScreen();
  SetColours(15, 1);
  Locate(3, 10);
  WriteLine("Hello");
  EXPECT_EQ(io.writes, 0);  // nothing before a flush
  SoundBell();              // a bell ends its frame: one write
  EXPECT_EQ(io.writes, 1);
  EXPECT_EQ(io.output.back(), '\a');
  FlushScreen();
  EXPECT_EQ(io.writes, 1);  // nothing changed since
  MiniTerminal term(25, 80);
  term.Feed(io.output);
  EXPECT_TRUE(term.faults.empty());
  EXPECT_EQ(term.cell(3, 10).ch, 'H');
  EXPECT_EQ(term.cell(3, 10).bg, 1);
  EXPECT_EQ(term.bells, 1);
  EXPECT_EQ(term.row(), 4);
  FlushScreen();
  EXPECT_EQ(io.writes, 1);  // nothing changed: nothing sent
}

TEST_F(ConsoleTest, FailureReportTextGoesThroughTheModelAtTheCursor) {
  FakeTerminalIo& io = Start(true);
  SetColours(13, 0);
  Locate(9, 1);
  WriteAtCursor("Your Choice: A");
  WriteAtCursor("*Break*");
  WriteLineEnd();
  EXPECT_EQ(Screen().cell(9, 15).ch, '*');
  EXPECT_EQ(Screen().cell(9, 15).attr, 0x0D);
  EXPECT_EQ(Screen().row(), 10);
  FlushScreen();
  EXPECT_NE(io.output.find("*Break*"), std::string::npos);
}

TEST_F(ConsoleTest, ResizeIsTakenAtTheNextFlush) {
  FakeTerminalIo& io = Start(true);
  WriteLine("text");
  FlushScreen();
  io.Resize(20, 70);
  FlushScreen();
  EXPECT_NE(io.output.find("80 columns by 24 rows"), std::string::npos);
  io.output.clear();
  WriteLine("more");
  io.Resize(25, 80);
  FlushScreen();
  MiniTerminal term(25, 80);
  term.Feed(io.output);
  EXPECT_TRUE(term.faults.empty());
  EXPECT_EQ(term.cell(1, 1).ch, 't');
  EXPECT_EQ(term.cell(2, 1).ch, 'm');
}

TEST_F(ConsoleTest, EndRemovesTheKeyLabelsShowsTheCursorAndIsIdempotent) {
  FakeTerminalIo& io = Start(true);
  ToggleKeyLabelLine();
  Locate(12, 4);
  FlushScreen();
  EXPECT_EQ(Screen().cell(25, 73).ch, '1');
  EndConsole();
  MiniTerminal term(25, 80);
  term.Feed(io.output);
  EXPECT_EQ(term.cell(25, 73).ch, ' ');
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_EQ(term.row(), 12);
  EXPECT_EQ(term.column(), 4);
  EXPECT_FALSE(io.raw);
  const std::size_t size = io.output.size();
  EndConsole();
  EXPECT_EQ(io.output.size(), size);
}

TEST_F(ConsoleTest, LocateAndSetColoursFailWithFive) {
  Start(true);
  try {
    Locate(26, 1);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, kIllegalFunctionCall);
  }
  try {
    SetColours(0, 16);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace jumb
