// The fast item paths against the general byte-by-byte collection, on the
// shapes the fast paths decide themselves: items of every length around the
// 16-byte searches, items that end near or across the end of a block, and
// integer items at the edges of the five-digit conversion.
#include <random>
#include <string>
#include <vector>

#include "files/scratch_dir.h"

namespace jumb {
namespace {

using std::string_literals::operator""s;

class FastItemPathsTest : public ScratchDirTest {
 protected:
  // The results of the general collection (ApplyScript), after checking
  // that the fast paths give the same, from memory and through a channel
  // over a file.
  std::vector<std::string> Run(const std::string& bytes,
                               const std::string& script) {
    const auto general = RunMemoryScript(bytes, script, false);
    EXPECT_EQ(RunMemoryScript(bytes, script, true), general)
        << "bytes: " << bytes << " script: " << script;
    EXPECT_EQ(RunScript(bytes, script), general)
        << "bytes: " << bytes << " script: " << script;
    return general;
  }
};

// Line lengths that put the item of the next line at the start of a block,
// in its last 16 bytes, or so that it runs into the next block.
const std::size_t kLeadLines[] = {0,   1,   15,  480, 490, 495, 496,
                                  497, 500, 505, 508, 509, 510, 511};

TEST_F(FastItemPathsTest, IntegerItemsAtTheEdgesOfTheShortConversion) {
  const struct {
    std::string item;
    std::string value;
  } cases[] = {
      {"0", "0"},
      {"7", "7"},
      {"-0", "0"},
      {"+5", "5"},
      {"32767", "32767"},
      {"-32768", "-32768"},
      {"32768", "!6"},
      {"-32769", "!6"},
      {"99999", "!6"},
      {"00001", "1"},
      {"000012", "12"},
      {"123456", "!6"},
      {"0000000000007", "7"},
      {"+", "0"},
      {"-", "0"},
      {"--5", "0"},
      {"+-5", "0"},
      {"", "0"},
      {"7%", "7"},
      {"7.5%", "!13"},
      {"5\t2", "52"},
      {"2.5", "2"},
      {"1E2", "100"},
      {"&HFFFF", "-1"},
      {"12ABC", "12"},
      {"ABC", "0"},
      {"3\0"
       "4"s,
       "34"},
      {"8\n9", "89"},
  };
  for (std::size_t lead : kLeadLines) {
    const std::string line(lead, 'L');
    for (const auto& c : cases) {
      // Ended by a blank and the line end, and by a comma.
      EXPECT_EQ(Run(line + "\r\n " + c.item + " \r\nNEXT\r\n", "LILA"),
                (std::vector<std::string>{line, c.value, "NEXT", "T"}))
          << "lead " << lead << " item " << c.item;
      EXPECT_EQ(Run(line + "\r\n" + c.item + ",NEXT", "LISA"),
                (std::vector<std::string>{line, c.value, "NEXT", "T"}))
          << "lead " << lead << " item " << c.item;
    }
  }
}

TEST_F(FastItemPathsTest, TextItemsOfEveryLengthAroundBlockEnds) {
  for (std::size_t lead : kLeadLines) {
    const std::string line(lead, 'L');
    for (std::size_t length = 0; length <= 40; ++length) {
      std::string word;
      for (std::size_t i = 0; i < length; ++i)
        word += "WORDS AND/MORE-"[i % 15];
      // Leading and trailing blanks go; blanks inside stay.
      std::string trimmed = word;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      EXPECT_EQ(Run(line + "\r\n  " + word + "  ,X\r\n", "LSSA"),
                (std::vector<std::string>{line, trimmed, "X", "T"}))
          << "lead " << lead << " length " << length;
      EXPECT_EQ(Run(line + "\r\n" + word + "\r\nX", "LSSA"),
                (std::vector<std::string>{line, trimmed, "X", "T"}))
          << "lead " << lead << " length " << length;
    }
  }
}

TEST_F(FastItemPathsTest, RandomStreamsOfLongItemsAndNumbers) {
  // Few bytes with a role, so that items run long and cross blocks; and
  // streams of digits and signs for the integer conversion.
  const std::string alphabets[] = {
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij  \t,\r\n\"\x1a\0"s,
      "0123456789012345678901234567890123456789+- ,\r\n"s,
      "00000000011111233345678999999 ,,\r\n+-.E%&H\t"s,
  };
  std::mt19937 random(7);
  for (const std::string& alphabet : alphabets) {
    for (int round = 0; round < 200; ++round) {
      std::string bytes(1 + random() % 2000, 'A');
      for (char& c : bytes) {
        do {
          c = alphabet[random() % alphabet.size()];
        } while (c == '\x1a' && random() % 50 != 0);
      }
      std::string script;
      for (int i = 0; i < 300; ++i) script += "SSIEA"[random() % 5];
      Run(bytes, script);
    }
  }
}

}  // namespace
}  // namespace jumb
