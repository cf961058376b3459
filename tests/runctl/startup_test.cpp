/*
 * Checks how command-line arguments become run settings, first as one joined text and then through
 * the whole of start-up. The text cases call CommandLineText directly and need no fixture. The
 * start-up cases write configuration files into the scratch directory and run StartUp on the
 * fixture's console and files. A successful start is judged by the returned settings and the
 * screen, an unsuccessful one by the RunEnd or Failure that is thrown.
 */
#include "runctl/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "runctl/game_config.h"
#include "runctl/runctl_fixture.h"
#include "shared/failure.h"

namespace jumb {
namespace {

// The argv entries point into `arguments`, so they hold only for the length of the call. The count
// includes the program name but not the closing null: {"a", "b"} gives a count of 3 and four
// pointers.
Text CommandLineOf(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"jumbmain"};
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return CommandLineText(static_cast<int>(arguments.size() + 1), argv.data());
}

TEST(CommandLineTextTest, JoinsTrimsAndUpperCases) {
  struct Case {
    std::vector<std::string> arguments;
    std::string text;
  };
  // Arguments are joined by one blank each before leading blanks go: {"", "", "x.cfg"} becomes "
  // x.cfg", then "X.CFG". Trailing blanks stay, so {"x.cfg", ""} keeps its separator. A tab is no
  // blank and stops the trimming.
  const std::vector<Case> cases = {
      {{}, ""},
      {{"game.cfg"}, "GAME.CFG"},
      {{"game.cfg", "/e"}, "GAME.CFG /E"},
      {{"a", "b", "c"}, "A B C"},
      {{"   x.cfg"}, "X.CFG"},
      {{"", "", "x.cfg"}, "X.CFG"},
      {{" ", "x.cfg"}, "X.CFG"},
      {{"   "}, ""},
      {{"\tx.cfg"}, "\tX.CFG"},
      {{" \t x"}, "\t X"},
      {{"x.cfg  "}, "X.CFG  "},
      {{"x.cfg", ""}, "X.CFG "},
      {{"az{}@[`\xE4\xE9\x81"}, "AZ{}@[`\xE4\xE9\x81"},
      {{"MiXeD.CfG"}, "MIXED.CFG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineOf(c.arguments), c.text)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLineTextTest, KeepsTheFirst126CharactersAfterLeadingBlanks) {
  const std::string long_name(200, 'n');
  EXPECT_EQ(CommandLineOf({long_name}), std::string(126, 'N'));
  // Leading blanks are dropped before the cut, so these four do not use up any of the 126
  // characters.
  EXPECT_EQ(CommandLineOf({"    " + long_name}), std::string(126, 'N'));
  // The 125 letters and the separator fill the limit exactly; the "b" falls off and the blank
  // stays as the last character.
  EXPECT_EQ(CommandLineOf({std::string(125, 'a'), "b"}),
            std::string(125, 'A') + " ");
  EXPECT_EQ(CommandLineOf({std::string(126, 'a')}), std::string(126, 'A'));
  EXPECT_EQ(CommandLineOf({std::string(125, 'a')}), std::string(125, 'A'));
}

using StartUpTest = RunctlTest;

// Configuration files told apart by entry 1; entry 11 is the set size.
void WriteConfig(const std::string& name, const std::string& set_size) {
  // The file goes into the current directory, which is the scratch directory only after SetUp, so
  // call this from within a fixture test.
  RunctlTest::WriteLines(name, {"FROM " + name, "2", "3", "4", "5", "6", "7",
                                "8", "9", "10", set_size, "12", "3"});
}

RunSettings StartUpWith(Console& console, RunFiles& files,
                        const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"jumbmain"};
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return StartUp(console, files, static_cast<int>(arguments.size() + 1),
                 argv.data());
}

// The first "/E" in the joined text selects event mode and ends the file name. "  X.CFG",
// "/EXTRA", "junk" becomes "X.CFG /EXTRA JUNK", so X.CFG is loaded and the rest is ignored.
TEST_F(StartUpTest, ChoosesTheModeAndTheConfigurationFile) {
  struct Case {
    std::vector<std::string> arguments;
    RunMode mode;
    std::string loaded;  // entry 1 of the file that was loaded
  };
  const std::vector<Case> cases = {
      {{"GAME.CFG"}, RunMode::kMenu, "FROM GAME.CFG"},
      {{"game.cfg"}, RunMode::kMenu, "FROM GAME.CFG"},
      {{"GAME.CFG/E"}, RunMode::kEvent, "FROM GAME.CFG"},
      {{"game.cfg/e"}, RunMode::kEvent, "FROM GAME.CFG"},
      {{"GAME.CFG", "/E"}, RunMode::kEvent, "FROM GAME.CFG"},
      {{"  X.CFG", "/EXTRA", "junk"}, RunMode::kEvent, "FROM X.CFG"},
      {{"X.CFG/E/E"}, RunMode::kEvent, "FROM X.CFG"},
  };
  WriteConfig("GAME.CFG", "10");
  WriteConfig("X.CFG", "7");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // Leaves text on the screen; without it the check for an empty screen would pass even if
    // nothing had been cleared.
    console().Locate(5, 5);
    console().WriteText("old");
    const RunSettings settings = StartUpWith(console(), files_, c.arguments);
    EXPECT_EQ(settings.mode, c.mode);
    EXPECT_EQ(settings.config.Entry(1), c.loaded);
    EXPECT_EQ(settings.set_size, c.loaded == "FROM X.CFG" ? 7 : 10);
    // The screen was cleared and nothing drawn.
    EXPECT_EQ(ScreenText(), std::string(25, '\n'));
    EXPECT_EQ(CurrentSection(), kSectionStartUp);
  }
}

TEST_F(StartUpTest, NoFullStopEndsTheRunWithTheMissingNameMessage) {
  // With GAME.CFG present, the "GAME" cases show that no extension is added to a bare name.
  WriteConfig("GAME.CFG", "10");
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {}, {"/E"}, {"GAME"}, {"GAME", "/E"}, {"  "}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // A new console each round empties the output and the screen, so the comparisons see this
    // round's message alone.
    StartWith(false, false);
    const RunEnd end =
        ExpectRunEnd([&] { StartUpWith(console(), files_, arguments); });
    EXPECT_EQ(end.kind, RunEnd::Kind::kNormal);
    EXPECT_EQ(end.status, 0);
    console().FlushScreen();
    EXPECT_EQ(Output(), "CONFIGURATION FILE NAME MISSING.....\r\n");
    EXPECT_EQ(Row(1), "CONFIGURATION FILE NAME MISSING.....");
  }
}

TEST_F(StartUpTest, ConfigurationFailuresAreRaisedInSectionZero) {
  struct Case {
    std::vector<std::string> arguments;
    int number;
  };
  WriteConfig("BIG.CFG", "40000");
  WriteConfig("MARK.CFG", "10%x");
  WriteConfig("MARK2.CFG", "1.5%");
  // "/E X.CFG" does contain a full stop, so it gets past the missing-name message, but nothing
  // stands before "/E" to serve as a name. 40000 is above 32767, the largest signed 16-bit
  // integer, and 1.5 is not the whole number its % mark asks for.
  const std::vector<Case> cases = {
      {{"NOSUCH.CFG"}, kFileNotFound},
      {{"/E", "X.CFG"}, kBadFileNameOrNumber},
      {{"BIG.CFG"}, kOverflow},
      {{"MARK2.CFG"}, kTypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // Start-up's section is also the default outside every scope. Starting from the menu's section
    // proves that StartUp sets its own and gives the caller's back.
    SectionScope caller(kSectionMenu);
    const Failure failure =
        ExpectFailure([&] { StartUpWith(console(), files_, c.arguments); });
    EXPECT_EQ(failure.number, c.number);
    EXPECT_EQ(failure.section, kSectionStartUp);
    // The caller's section is back once the failure has left start-up.
    EXPECT_EQ(CurrentSection(), kSectionMenu);
  }
  // A type mark that the number satisfies is accepted.
  const RunSettings settings = StartUpWith(console(), files_, {"MARK.CFG"});
  EXPECT_EQ(settings.mode, RunMode::kMenu);
  EXPECT_EQ(settings.set_size, 10);
}

}  // namespace
}  // namespace jumb
