#include "ops/add_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "files/word_database.h"
#include "ops/ops_fixture.h"
#include "ops/random_source.h"
#include "ops/scrambler.h"
#include "ops/scripted_draws.h"
#include "runctl/error_trap.h"
#include "shared/numbered_text.h"

namespace jumb::testing {
namespace {

class AddWordsTest : public OpsTest {
 protected:
  // Runs the whole dialogue on the keys typed ahead; it must return.
  void Dialogue(std::string_view keys) {
    io_->Type(keys);
    Outcome outcome = Run([this] { AddWords(); });
    ASSERT_FALSE(outcome.ended) << "status " << outcome.end.status;
  }
  // A copy of the run's random source as it stands: the scrambles that the
  // next words will get.
  RandomSource Upcoming() const { return RandomSource(random_.state()); }
};

// Row r as the terminal shows it; with `without_count`, columns 62 to 64
// (where the count stands) read as blanks.
std::string RowUtf8(Console& console, int r, bool without_count = false) {
  std::string text;
  for (int c = 1; c <= TextScreen::kColumns; ++c) {
    const bool count_cell = without_count && c >= 62 && c <= 64;
    AppendGlyphUtf8(count_cell ? ' ' : console.Screen().cell(r, c).ch, text);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST_F(AddWordsTest, DatabaseBoxRowsAndCount) {
  Start("10");
  const char* rows[] = {
      "    ╔══════════════════════════════╗       v2.6   02/15/93",
      "    ║                              ║",
      "    ║    WORD JUMBLIX DATABASE     ║              "
      "┌───────────────────────┐",
      "╔═══║                              ║══╗           │   Database  "
      "Contains  │",
      "║   ╚══════════════════════════════╝  ║           │                  "
      "     │",
      "║    Add Words/Answers/Point Values   ║───────────┤                  "
      "     │",
      "║                                     ║           │        Entries    "
      "    │",
      "╚═════════════════════════════════════╝           "
      "└───────────────────────┘",
  };
  struct Case {
    int count;
    const char* field;  // columns 61 to 65
  };
  for (Case c : {Case{0, "   0 "}, Case{7, "   7 "}, Case{42, "  42 "},
                 Case{999, " 999 "}}) {
    ShowDatabaseBox(console(), c.count);
    EXPECT_EQ(Cells(6, 61, 5), c.field) << c.count;
    EXPECT_EQ(console().Screen().row(), 6);
    EXPECT_EQ(console().Screen().column(), 65);
    // Apart from the count, every row is the same for every count.
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(RowUtf8(console(), i + 1, i == 5), rows[i]) << "row " << i + 1;
    }
    EXPECT_EQ(Row(9), "");
  }
}

TEST_F(AddWordsTest, LinesBeginningWithZeroQuitAndSaveTheTableUnchanged) {
  for (const char* line : {"0", "0ABC", "007"}) {
    SCOPED_TRACE(line);
    WriteFile("JUMBLIX.DAT", Records(1, 3));
    Start("10");
    const std::uint32_t state = random_.state();
    Dialogue(std::string(line) + "\r");
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 3));
    EXPECT_EQ(random_.state(), state);
    EXPECT_EQ(table_.count, 3);
    console().End();
  }
}

TEST_F(AddWordsTest, RefusedWordsTakeNoDrawAndChangeNothing) {
  struct Case {
    const char* what;
    const char* keys;  // the words typed, each refused, then the quit
    const char* message;
  };
  const Case cases[] = {
      // " 0" does not begin with the digit zero: a two-character word; an
      // empty line does not quit either.
      {"short", " 0\rabcd\r\r0\r",
       "ERROR: Word Must Contain a Minimum of 5 Characters!"},
      // A double quote anywhere, and Ctrl-Z (the end-of-data byte), which
      // the line editor enters as a character.
      {"unstorable",
       "ab\"cdef\r\"abcdef\rabc\x1A"
       "def\r0\r",
       "ERROR: Word Contains a Character That Cannot Be Stored!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("JUMBLIX.DAT", Records(1, 2));
    Start("10");
    const std::uint32_t state = random_.state();
    Dialogue(c.keys);
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 2));
    EXPECT_EQ(random_.state(), state);
    console().FlushScreen();
    // One bell and one message for each of the three words.
    EXPECT_EQ(std::count(io_->output.begin(), io_->output.end(), '\a'), 3);
    std::size_t shown = 0;
    for (std::size_t at = io_->output.find(c.message); at != std::string::npos;
         at = io_->output.find(c.message, at + 1)) {
      ++shown;
    }
    EXPECT_EQ(shown, 3u);
    console().End();
  }
}

TEST_F(AddWordsTest, AcceptedWordIsUpperCasedValuedAndAppended) {
  WriteFile("JUMBLIX.DAT", Records(1, 2));
  Start("10");
  RandomSource upcoming = Upcoming();
  const Text scrambled = Scramble("ABCDE", upcoming);
  Dialogue("abcde\r\r0\r");
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"),
            Records(1, 2) + Record(scrambled, "ABCDE", 35));
  EXPECT_EQ(random_.state(), upcoming.state());
}

TEST_F(AddWordsTest, TheDialogueScramblesWithTheDrawsItIsHanded) {
  WriteFile("JUMBLIX.DAT", Records(1, 2));
  Start("10");
  const std::uint32_t state = random_.state();
  // Places 1 to 5 of ABCDE take positions 4, 3, 2, 1 and 5; the repeated
  // draws of taken positions are spent too.
  ScriptedDraws draws({4, 3, 3, 2, 2, 4, 1, 4, 5});
  io_->Type("abcde\r\r0\r");
  Outcome outcome = Run([&] { RunAddWords(console(), files_, table_, draws); });
  ASSERT_FALSE(outcome.ended);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"),
            Records(1, 2) + Record("DCBAE", "ABCDE", 35));
  EXPECT_EQ(draws.used(), 9u);
  // The run's own source is not the one the dialogue was handed.
  EXPECT_EQ(random_.state(), state);
}

TEST_F(AddWordsTest, OnlyAnExactNDiscardsTheWord) {
  struct Case {
    const char* answer;
    bool saved;
  };
  for (Case c : {Case{"n", false}, Case{"N", false}, Case{"no", true},
                 Case{"Y", true}, Case{"", true}, Case{" n", true}}) {
    SCOPED_TRACE(std::string("answer '") + c.answer + "'");
    WriteFile("JUMBLIX.DAT", Records(1, 1));
    Start("10");
    RandomSource upcoming = Upcoming();
    const Text scrambled = Scramble("ORANGE", upcoming);
    Dialogue(std::string("orange\r") + c.answer + "\r0\r");
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"),
              Records(1, 1) + (c.saved ? Record(scrambled, "ORANGE", 84) : ""));
    // The draws are spent whether or not the word is kept.
    EXPECT_EQ(random_.state(), upcoming.state());
    console().End();
  }
}

TEST_F(AddWordsTest, DuplicateCheckLooksAtAnswersOnly) {
  const std::string original = Record("GORANE", "ORANGE", 84);
  WriteFile("JUMBLIX.DAT", original);
  Start("10");
  RandomSource upcoming = Upcoming();
  Scramble("ORANGE", upcoming);  // the duplicate still spends its draws
  const Text gorane = Scramble("GORANE", upcoming);
  const Text abcde = Scramble("ABCDE", upcoming);
  Scramble("ABCDE", upcoming);
  // ORANGE duplicates a stored answer (any key ends the wait, here a blank);
  // GORANE equals only a stored scrambled form and is new; ABCDE added in
  // this dialogue is a duplicate the second time.
  Dialogue("orange\r gorane\r\rabcde\ry\rABCDE\rx0\r");
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), original + Record(gorane, "GORANE", 84) +
                                         Record(abcde, "ABCDE", 35));
  EXPECT_EQ(random_.state(), upcoming.state());
}

TEST_F(AddWordsTest, AwkwardWordsReadBackAsStored) {
  WriteFile("JUMBLIX.DAT", "");
  Start("10");
  const std::vector<Text> words = {"AB,CDE", " LEAD", "TRAIL ", "A B C"};
  std::string keys;
  for (const Text& word : words) keys += word + "\r\r";
  keys += "0\r";
  RandomSource upcoming = Upcoming();
  std::vector<Text> scrambles;
  for (const Text& word : words) scrambles.push_back(Scramble(word, upcoming));
  Dialogue(keys);
  LoadDatabase(files_.channels, table_);
  ASSERT_EQ(table_.count, static_cast<int>(words.size()));
  for (std::size_t i = 0; i < words.size(); ++i) {
    const WordRecord& record = table_.records[i + 1];
    EXPECT_EQ(record.answer, words[i]);
    EXPECT_EQ(record.scrambled, scrambles[i]);
    EXPECT_EQ(record.points, PointValue(words[i]));
  }
}

TEST_F(AddWordsTest, TheTableFillsAtOneThousand) {
  WriteFile("JUMBLIX.DAT", Records(1, 999));
  Start("10");
  RandomSource upcoming = Upcoming();
  const Text scrambled = Scramble("ABCDE", upcoming);
  // No "0": the full table ends the dialogue by itself.
  Dialogue("abcde\r\r");
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"),
            Records(1, 999) + Record(scrambled, "ABCDE", 35));
  EXPECT_EQ(Row(20), "DATABASE IS FULL...........");
}

TEST_F(AddWordsTest, AFullDatabaseIsReportedAtOnce) {
  WriteFile("JUMBLIX.DAT", Records(1, 1000));
  Start("10");
  Dialogue("");
  EXPECT_EQ(Cells(6, 62, 3), "  0");
  EXPECT_EQ(Row(10), "One Moment Please....");
  EXPECT_EQ(Row(20), "DATABASE IS FULL...........");
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), Records(1, 1000));
}

TEST_F(AddWordsTest, LoadFailuresAreReportedInTheirSections) {
  struct Case {
    const char* name;
    std::optional<std::string> database;
    const char* report;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "File not found in line 50 of module JUMBMAIN"},
      {"empty line at the end", Records(1, 2) + "\r\n",
       "Input past end of file in line 55 of module JUMBMAIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("JUMBLIX.DAT");
    if (c.database) WriteFile("JUMBLIX.DAT", *c.database);
    Start("10", "3", false, /*input_tty=*/false);
    Outcome outcome = Run([this] { AddWords(); });
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.end.status, 255);
    EXPECT_TRUE(ScreenHas(c.report)) << c.report;
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), c.database);
    console().End();
    trap_ = ErrorTrap(console(), files_);
  }
}

TEST_F(AddWordsTest, WithTheTrapArmedAMissingDatabaseShowsTheMessageAlone) {
  Start("10", "3", false, /*input_tty=*/false);
  trap_.Arm();
  Outcome outcome = Run([this] { AddWords(); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.end.status, 255);
  EXPECT_TRUE(ScreenHas("File not found"));
  EXPECT_FALSE(ScreenHas(" in line "));
  EXPECT_FALSE(Exists("JUMBLIX.DAT"));
}

TEST(MergeAddedWordsTest, AppendsTheNewAnswersThatFit) {
  // A table of `count` records whose answers are A1, A2, ...
  auto table_of = [](int count) {
    auto table = std::make_unique<WordTable>();
    for (int i = 1; i <= count; ++i) {
      table->records[i] = {NumberedText("S", i), NumberedText("A", i),
                           static_cast<std::int16_t>(i)};
    }
    table->count = count;
    return table;
  };
  struct Case {
    const char* what;
    int count;                          // records in the current database
    std::vector<const char*> added;     // answers the dialogue confirmed
    std::vector<const char*> appended;  // answers appended, in order
    int not_saved;
  };
  const Case cases[] = {
      {"nothing added", 3, {}, {}, 0},
      {"all new, in their order", 2, {"NEWB", "NEWA"}, {"NEWB", "NEWA"}, 0},
      {"an answer the database holds", 3, {"A2", "NEW"}, {"NEW"}, 0},
      {"into an empty database", 0, {"NEW"}, {"NEW"}, 0},
      {"the last slot", 999, {"NEW", "LATE"}, {"NEW"}, 1},
      {"a full table", 1000, {"NEW", "A5", "LATE"}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = table_of(c.count);
    std::vector<WordRecord> added;
    for (const char* answer : c.added) {
      added.push_back({std::string("X") + answer, answer, 7});
    }
    EXPECT_EQ(MergeAddedWords(*table, added), c.not_saved);
    ASSERT_EQ(table->count, c.count + static_cast<int>(c.appended.size()));
    for (std::size_t i = 0; i < c.appended.size(); ++i) {
      const WordRecord& record = table->records[c.count + 1 + i];
      EXPECT_EQ(record.answer, c.appended[i]);
      EXPECT_EQ(record.scrambled, std::string("X") + c.appended[i]);
      EXPECT_EQ(record.points, 7);
    }
    // The records that were there are untouched.
    for (int i = 1; i <= c.count; ++i) {
      EXPECT_EQ(table->records[i].answer, NumberedText("A", i));
    }
  }
}

}  // namespace
}  // namespace jumb::testing
