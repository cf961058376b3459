// The sample game in demo/ is what tools/make_demo writes: regenerating it
// must give the committed files byte for byte, and they must make a game the
// program can run.
#include "../../tools/demo_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/numeric_value.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "ops/ops_fixture.h"
#include "ops/random_source.h"
#include "ops/scrambler.h"
#include "runctl/game_config.h"

namespace jumb::testing {
namespace {

// Binary mode keeps CR LF pairs intact, so callers compare exact bytes. A file that cannot be
// opened records a failure naming it, and the function still returns, with an empty string.
std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(JUMB_SOURCE_DIR) + "/" + relative,
                   std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class DemoGameTest : public OpsTest {};

TEST_F(DemoGameTest, RegeneratedDemoMatchesTheCommittedFiles) {
  // A default-constructed source begins at the fixed initial state, so each regeneration spends
  // the same draws and gives the same scrambles. The fixture's random_ is not touched.
  RandomSource fresh_run;
  WriteDemoGame(DemoWords(SourceFile("tools/demo_words.txt")), fresh_run);
  for (std::string_view name : kDemoFiles) {
    SCOPED_TRACE(name);
    std::optional<std::string> made = ReadFile(std::string(name));
    ASSERT_TRUE(made.has_value());
    // Comparing inside EXPECT_TRUE keeps a mismatch to the short hint below instead of printing
    // both files in full.
    EXPECT_TRUE(*made == SourceFile("demo/" + std::string(name)))
        << "demo/" << name << " differs: run make_demo to regenerate it";
  }
}

TEST_F(DemoGameTest, TheDemoIsAPlayableGame) {
  for (std::string_view name : kDemoFiles) {
    WriteFile(std::string(name), SourceFile("demo/" + std::string(name)));
  }
  EXPECT_FALSE(std::filesystem::exists(std::string(JUMB_SOURCE_DIR) +
                                       "/demo/GTUSER.BBS"));
  const GameConfig config = LoadGameConfig(files_.channels, "GAME.CFG");
  EXPECT_EQ(config.SetSize(), 10);
  EXPECT_EQ(config.CheckCount(), 3);
  EXPECT_EQ(config.Entry(14), "JUMBLIX.BUL");  // taken line for line

  WordTable table;
  LoadDatabase(files_.channels, table);
  EXPECT_GE(table.count, 60);
  // Records are numbered from 1, so the loop includes table.count itself.
  for (int i = 1; i <= table.count; ++i) {
    const WordRecord& record = table.records[i];
    SCOPED_TRACE(record.answer);
    EXPECT_GE(record.answer.size(), 5u);
    EXPECT_LE(record.answer.size(), 10u);
    EXPECT_EQ(record.answer, UpperCase(record.answer));
    EXPECT_EQ(record.points, PointValue(record.answer));
    // Sorted copies are equal exactly when the scramble uses the same characters equally often. A
    // scramble identical to its answer would pass too.
    Text a = record.answer, s = record.scrambled;
    std::sort(a.begin(), a.end());
    std::sort(s.begin(), s.end());
    EXPECT_EQ(a, s);
  }

  files_.channels.OpenForInput(1, "JUMBLIX.SCO");
  // Items come off the channel in order: three are read and dropped, so the fourth is the one
  // checked. EndRecord then finishes the record before the next pass.
  for (int i = 1; i <= 3; ++i) {
    files_.channels.ReadStringItem(1);
    files_.channels.ReadStringItem(1);
    files_.channels.ReadStringItem(1);
    EXPECT_EQ(NumericValue(files_.channels.ReadStringItem(1)), 10.0)
        << "record " << i;
    files_.channels.EndRecord(1);
  }
  files_.channels.CloseAll();
}

TEST(DemoWordsTest, ListsAreCheckedAndUpperCased) {
  EXPECT_EQ(DemoWords("# comment\n\napple \r\nBanana\n"),
            (std::vector<Text>{"APPLE", "BANANA"}));
  // One fault per list: four letters, eleven letters, a blank inside the word, and a repeated
  // word. Lengths 5 to 10 are the range the demo's answers are held to above.
  for (const char* bad :
       {"pear\n", "elevenchars\n", "app le\n", "apple\nAPPLE\n"}) {
    EXPECT_THROW(DemoWords(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace jumb::testing
