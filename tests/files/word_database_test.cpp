/*
 * Checks how the word table is turned into file bytes and read back, using real files in a scratch
 * directory. Tests fill the fixture's table or write a file by hand, run a load or save over the
 * shared channels, then compare the exact bytes, the table or the failure number, where 0 means
 * the operation completed. Loading is tried whole and as its opening and reading halves. The
 * choice between bare and quoted text is checked by itself first, then through random round trips.
 */
#include "files/word_database.h"

#include <optional>
#include <random>
#include <string>

#include "files/run_files.h"
#include "files/scratch_dir.h"
#include "shared/numbered_text.h"

namespace jumb {
namespace {

class WordDatabaseTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    table_ = WordTable{};
  }

  // Leaves table_.count alone: saves here are given their range explicitly, so only loads and
  // tests that need a count set it.
  void SetRecord(int i, std::string scrambled, std::string answer,
                 std::int16_t points) {
    table_.records[i] = {std::move(scrambled), std::move(answer), points};
  }

  // `n` ordinary records as this program writes them.
  static std::string OrdinaryFile(int n) {
    // Record 1 comes out as "W1,A1, 1 \r\n". The remainder keeps points within 0 to 199, so record
    // 200 carries 0.
    std::string bytes;
    for (int i = 1; i <= n; ++i) {
      const std::string n_text = std::to_string(i);
      bytes.append("W").append(n_text).append(",A").append(n_text);
      bytes.append(", ").append(std::to_string(i % 200)).append(" \r\n");
    }
    return bytes;
  }

  // The table the operations under test load and save.
  WordTable table_;
};

TEST_F(WordDatabaseTest, WorkedRecordBytesAndRoundTrip) {
  SetRecord(1, "GORANE", "ORANGE", 84);
  SetRecord(2, "TAC", "CAT", -7);
  SetRecord(3, "", "", 0);
  SaveRecords(channels_, table_, 1, 3, kDatabaseFile);
  // A number takes a minus sign or a space in front and one space behind, so 84 is " 84 " and -7
  // is "-7 ". An empty record still has both commas.
  const std::string bytes = "GORANE,ORANGE, 84 \r\nTAC,CAT,-7 \r\n,, 0 \r\n";
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), bytes);
  // Cleared so that the values checked below can only have come from the file.
  table_ = WordTable{};
  LoadDatabase(channels_, table_);
  const WordTable& table = table_;
  ASSERT_EQ(table.count, 3);
  EXPECT_EQ(table.records[1].scrambled, "GORANE");
  EXPECT_EQ(table.records[1].answer, "ORANGE");
  EXPECT_EQ(table.records[1].points, 84);
  EXPECT_EQ(table.records[2].points, -7);
  EXPECT_EQ(table.records[3].answer, "");
  // Loading then saving reproduces the file byte for byte.
  SaveRecords(channels_, table_, 1, table.count, kDatabaseFile);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), bytes);
}

TEST_F(WordDatabaseTest, LoadCases) {
  // The count includes the record being read when input runs out, hence 2 with failure 62 after
  // one good record and an empty line. With 1000 records already loaded, the same empty line gives
  // 9 instead: the full table is noticed before the missing items are.
  const struct {
    const char* what;
    std::string bytes;
    int failure;
    int count;
  } cases[] = {
      {"empty file", "", 0, 0},
      {"empty line after last record", "A,B, 1 \r\n\r\n", 62, 2},
      {"end mark after last record", "A,B, 1 \r\n\x1a", 0, 1},
      {"short line borrows", "A,B\r\n 3 \r\n", 0, 1},
      {"not a number", "A,B,C\r\n", 0, 1},
      {"full table", OrdinaryFile(1000), 0, 1000},
      {"one record too many", OrdinaryFile(1001), 9, 1000},
      {"too many after an end line", OrdinaryFile(1000) + "\r\n", 9, 1000},
  };
  for (const auto& c : cases) {
    WriteFile("JUMBLIX.DAT", c.bytes);
    // The table is not reset between cases, so each load has to start its own count afresh.
    EXPECT_EQ(FailureOf([&] { LoadDatabase(channels_, table_); }), c.failure)
        << c.what;
    EXPECT_EQ(table_.count, c.count) << c.what;
    // Drops any channel a failed load may have left open, which would otherwise disturb the next
    // case.
    channels_.AbandonAll();
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), c.bytes) << c.what;
  }
  std::filesystem::remove("JUMBLIX.DAT");
  EXPECT_EQ(FailureOf([&] { LoadDatabase(channels_, table_); }), 53);
  EXPECT_EQ(FailureOf([&] { OpenDatabase(channels_, table_); }), 53);
}

TEST_F(WordDatabaseTest, LoadInTwoHalves) {
  WriteFile("JUMBLIX.DAT", "GORANE,ORANGE, 84 \r\nTAC,CAT, 5 \r\n");
  // A stale count, so that the zero expected below proves that opening resets it.
  table_.count = 7;
  OpenDatabase(channels_, table_);
  EXPECT_EQ(table_.count, 0);
  // The file is open on channel 1 until the reading half closes it.
  EXPECT_EQ(FailureOf([&] { channels_.OpenForInput(1, "JUMBLIX.DAT"); }), 55);
  // The bytes parsed come back: the snapshot a save compares against.
  EXPECT_EQ(ReadDatabase(channels_, table_),
            "GORANE,ORANGE, 84 \r\nTAC,CAT, 5 \r\n");
  EXPECT_EQ(table_.count, 2);
  EXPECT_EQ(table_.records[2].answer, "CAT");
  // Failure 52 from a channel operation serves as the sign that channel 1 is closed again.
  EXPECT_EQ(FailureOf([&] { channels_.EndRecord(1); }), 52);
}

TEST_F(WordDatabaseTest, TheDatabaseAsItIsNow) {
  // Bytes no parse keeps (the end-of-data byte and what follows it) are
  // part of what the file holds.
  const std::string bytes = "TAC,CAT, 5 \r\n\x1AXYZ";
  WriteFile("JUMBLIX.DAT", bytes);
  const std::optional<Text> loaded = LoadDatabase(channels_, table_);
  EXPECT_EQ(loaded, bytes);
  EXPECT_EQ(table_.count, 1);
  // Unchanged: nothing; changed, also after the end mark, or where nothing
  // was loaded: the file's bytes. No channel is left open either way.
  EXPECT_EQ(ChangedDatabaseBytes(channels_, loaded), std::nullopt);
  EXPECT_EQ(FailureOf([&] { channels_.EndRecord(1); }), 52);
  EXPECT_EQ(ChangedDatabaseBytes(channels_, std::nullopt), bytes);
  // Differs from the loaded bytes only in the last one, behind the end mark; comparing parsed
  // records would miss it.
  const std::string changed = "TAC,CAT, 5 \r\n\x1AXYW";
  WriteFile("JUMBLIX.DAT", changed);
  EXPECT_EQ(ChangedDatabaseBytes(channels_, loaded), changed);
  EXPECT_EQ(FailureOf([&] { channels_.EndRecord(1); }), 52);
  // No file is nothing, not a failure, and leaves no channel open.
  std::filesystem::remove("JUMBLIX.DAT");
  EXPECT_EQ(ChangedDatabaseBytes(channels_, loaded), std::nullopt);
  EXPECT_EQ(FailureOf([&] { channels_.EndRecord(1); }), 52);
  // Any other refusal is the opening's failure.
  std::filesystem::create_directory("JUMBLIX.DAT");
  // A directory in the file's place must not pass for a missing database, which gives nothing
  // rather than a failure.
  EXPECT_EQ(FailureOf([&] { ChangedDatabaseBytes(channels_, loaded); }), 75);
}

TEST_F(WordDatabaseTest, SaveRanges) {
  for (int i = 1; i <= 12; ++i) SetRecord(i, "S", NumberedText("W", i), 1);
  // A range whose end is just before its start is valid and leaves an empty file.
  SaveRecords(channels_, table_, 11, 10, kPuzzleFile);
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), "");
  SaveRecords(channels_, table_, 11, 12, kPuzzleFile);
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), "S,W11, 1 \r\nS,W12, 1 \r\n");
  WriteFile("JUMBLIX.DAT", "KEEP");
  // Both ranges leave 1 to 1000, one at its first record and the other only at its third. The old
  // contents must survive either way, and the listing below shows that no temporary file stays
  // behind.
  EXPECT_EQ(
      FailureOf([&] { SaveRecords(channels_, table_, 0, 3, kDatabaseFile); }),
      9);
  EXPECT_EQ(FailureOf([&] {
              SaveRecords(channels_, table_, 999, 1001, kDatabaseFile);
            }),
            9);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "KEEP");
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"JUMBLIX.DAT", "JUMBLIX.QUE"}));
}

TEST(RecordTextFormTest, BareWhereItReadsBackElseQuoted) {
  // Commas, line ends, a leading space, tab or quote, and a trailing space force quotes; a
  // trailing tab does not. Inside the quoted form the text's own quotes are dropped, so A,"B is
  // written as "A,B".
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"ORANGE", "ORANGE"},
      {"", ""},
      {"A B", "A B"},
      {"A\"B", "A\"B"},
      {"AB\"", "AB\""},
      {"A\t", "A\t"},
      {"\x01\x04\x0f\x7f\xff", "\x01\x04\x0f\x7f\xff"},
      {"A,B", "\"A,B\""},
      {" A", "\" A\""},
      {"A ", "\"A \""},
      {" ", "\" \""},
      {"\tA", "\"\tA\""},
      {"\"A", "\"A\""},
      {"A\rB", "\"A\rB\""},
      {"A\nB", "\"A\nB\""},
      // Neither form carries these: the refused bytes are left out.
      {"A\x1a"
       "B",
       "AB"},
      {"A\x1a,B", "\"A,B\""},
      {"\"A,B", "\"A,B\""},
      {"A,\"B", "\"A,B\""},
      {"\"", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordTextForm(c.text), c.written) << "[" << c.text << "]";
  }
}

TEST_F(WordDatabaseTest, RandomRecordsReadBackOrAreKnownRefused) {
  // Every byte a user can type, the awkward ones drawn more often.
  std::vector<char> alphabet;
  for (int b = 32; b <= 255; ++b) alphabet.push_back(static_cast<char>(b));
  for (int b : {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26}) {
    alphabet.push_back(static_cast<char>(b));
  }
  // With these additions the comma and the space each fill 31 of the 303 places, and the quote and
  // \x1a 5 each.
  for (int i = 0; i < 30; ++i) {
    for (char b : {',', ' '}) alphabet.push_back(b);
  }
  for (int i = 0; i < 4; ++i) {
    for (char b : {'"', '\x1a'}) alphabet.push_back(b);
  }
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(20261220);
  auto random_text = [&] {
    // Lengths run from 0 to 8, so empty texts occur too.
    std::string text(random() % 9, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  // Texts the add-words dialogue refuses; they need not read back, but
  // must not disturb any other text or record.
  auto refused = [&](const std::string& text) {
    return text.find_first_of("\"\x1a") != std::string::npos;
  };
  int carried = 0, refused_seen = 0;
  for (int round = 0; round < 200; ++round) {
    const int count = 1 + static_cast<int>(random() % 20);
    WordTable written;
    for (int i = 1; i <= count; ++i) {
      // The cast keeps the low 16 bits, so points cover negative values as well.
      written.records[i] = {random_text(), random_text(),
                            static_cast<std::int16_t>(random())};
    }
    written.count = count;
    table_ = written;
    ASSERT_EQ(FailureOf([&] {
                SaveRecords(channels_, table_, 1, count, kDatabaseFile);
              }),
              0);
    table_ = WordTable{};
    ASSERT_EQ(FailureOf([&] { LoadDatabase(channels_, table_); }), 0)
        << "round " << round;
    // Holds for refused texts too: one that swallowed a comma or line end would shift the records
    // after it.
    ASSERT_EQ(table_.count, count) << "round " << round;
    for (int i = 1; i <= count; ++i) {
      const WordRecord& w = written.records[i];
      const WordRecord& r = table_.records[i];
      EXPECT_EQ(r.points, w.points) << "round " << round << " #" << i;
      const std::pair<const std::string&, const std::string&> texts[] = {
          {w.scrambled, r.scrambled}, {w.answer, r.answer}};
      for (const auto& [wrote, read] : texts) {
        if (refused(wrote)) {
          ++refused_seen;
          continue;
        }
        ++carried;
        EXPECT_EQ(read, wrote) << "round " << round << " #" << i;
      }
    }
  }
  // Both kinds of text really occurred.
  EXPECT_GT(carried, 1000);
  EXPECT_GT(refused_seen, 100);
}

TEST_F(WordDatabaseTest, TextsWithQuotesReadBackWhereverBareWorks) {
  // A quote anywhere but first is carried bare.
  std::mt19937 random(7);
  const std::string pool = "AB\"Z#";
  for (int round = 0; round < 300; ++round) {
    std::string text(1 + random() % 6, 'A');
    for (char& c : text) c = pool[random() % pool.size()];
    // A leading quote forces the quoted form, which loses the quote, so such a text cannot read
    // back.
    if (text.front() == '"') continue;
    // The X prefix tries the same quotes one place further on, in the item after a comma. The pool
    // has no comma or space, so nothing else calls for quoting.
    SetRecord(1, text, "X" + text, 3);
    SaveRecords(channels_, table_, 1, 1, kDatabaseFile);
    LoadDatabase(channels_, table_);
    ASSERT_EQ(table_.count, 1);
    EXPECT_EQ(table_.records[1].scrambled, text);
    EXPECT_EQ(table_.records[1].answer, "X" + text);
  }
}

}  // namespace
}  // namespace jumb
