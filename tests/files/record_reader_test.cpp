/*
 * Checks how channels split a file into text items, integer items and whole lines, and which
 * failure number each misuse gives. Most tests hand RunScript the bytes of a file and a string of
 * one-letter steps, then compare the list of results it returns. The channel test calls the
 * fixture's channel table directly instead, and the last test sets the fast item paths against the
 * general collection on random streams.
 */
#include <random>
#include <string>
#include <vector>

#include "files/run_files.h"
#include "files/scratch_dir.h"

namespace jumb {
namespace {

using std::string_literals::operator""s;

using RecordReaderTest = ScratchDirTest;

// The three kinds of read treat the same byte differently. A line feed is dropped from a text
// item, so "B\nC" reads as BC, but a whole line keeps it. A blank ends an integer item where a tab
// does not: "1 2" is two items and "1\t2" is 12. Blanks may stand before an opening quote, but
// after a tab the quote is an ordinary character.
TEST_F(RecordReaderTest, ItemsLinesAndEnds) {
  const struct {
    const char* what;
    std::string bytes;
    std::string script;
    // T and F are the answers of the end test, and "!" with a number is a failure. The script goes
    // on after a failure, as the empty file shows with three in a row.
    std::vector<std::string> expected;
  } cases[] = {
      {"worked record",
       "GORANE,ORANGE, 84 \r\n",
       "SSIEA",
       {"GORANE", "ORANGE", "84", "T"}},
      {"negative and zero",
       "A,B,-7 \r\nC,D, 0 \r\n",
       "SSIESSIEA",
       {"A", "B", "-7", "C", "D", "0", "T"}},
      {"empty line after last record",
       "A,B, 1 \r\n\r\n",
       "SSIEASS",
       {"A", "B", "1", "F", "", "!62"}},
      {"last line without CR LF", "A,B, 1", "SSIA", {"A", "B", "1", "T"}},
      {"last whole line without CR LF", "X\r\nY", "LLA", {"X", "Y", "T"}},
      {"end mark after CR LF",
       "A,B, 1 \r\n\x1aJUNK\r\n",
       "SSIA",
       {"A", "B", "1", "T"}},
      {"end mark inside a line",
       "AB\x1a"
       "CD,E\r\n",
       "SAS",
       {"AB", "T", "!62"}},
      {"end mark first",
       "\x1a"
       "A,B, 1 \r\n",
       "AL",
       {"T", "!62"}},
      {"empty file", "", "ASIL", {"T", "!62", "!62", "!62"}},
      {"only blanks left", "   ", "AS", {"F", "!62"}},
      {"CR-only line ends",
       "A,B, 1 \rC,D, 2 \r",
       "SSISSIA",
       {"A", "B", "1", "C", "D", "2", "T"}},
      {"LF-only line ends run on",
       "A,B\nC, 5\nX,Y, 6 \r\n",
       "SSISIA",
       {"A", "BC", "5", "Y", "6", "T"}},
      {"empty items",
       "A,,\r\n,,5,\r\n",
       "SSSIIIIA",
       {"A", "", "", "0", "0", "5", "0", "T"}},
      {"unquoted item trimmed", "  \tAB C\n D  ,X", "SS", {"AB C D", "X"}},
      {"quoted item keeps everything",
       "\"A,B\r\nC  \",NEXT\r\n",
       "SSA",
       {"A,B\r\nC  ", "NEXT", "T"}},
      {"blanks before a quote", "   \" X \" ,Y", "SS", {" X ", "Y"}},
      {"bytes after closing quote",
       "\"AB\"CD,EF\r\n",
       "SSS",
       {"AB", "CD", "EF"}},
      {"quote ends at end of data", "\"AB", "SA", {"AB", "T"}},
      {"quote not first is ordinary", "A\"B\",C", "SS", {"A\"B\"", "C"}},
      {"tab before quote", "\t\"A,B\",C", "SSS", {"A", "B\"", "C"}},
      {"text item at CR LF LF", "A\r\n\nB,C\r\n", "SSS", {"A", "B", "C"}},
      {"line keeps blanks commas quotes",
       "  A,\"B\" \r\nZ",
       "LL",
       {"  A,\"B\" ", "Z"}},
      {"CR LF LF starts next line with LF",
       "A\r\n\nB\r\n",
       "LLA",
       {"A", "\nB", "T"}},
      {"CR after LFs inside a line", "A\n\rB\r\n", "LA", {"A\n\rB", "T"}},
      {"CR after LFs inside a text item", "A\n\rB,C", "SS", {"AB", "C"}},
      {"NUL dropped",
       "A\0B,\"C\0D\",1\0"
       "2\r\nX\0Y\r\n"s,
       "SSIL",
       {"AB", "CD", "12", "XY"}},
      {"integer ends at blank", "1 2\r\n", "IIA", {"1", "2", "T"}},
      {"tab runs digits together", "1\t2\r\n", "IA", {"12", "T"}},
      {"integer after a quoted item",
       "\"A\"  , 7 \r\n",
       "SIA",
       {"A", "7", "T"}},
      {"integer takes the next line's item",
       "5\nX,Y, 6 \r\n",
       "ISIA",
       {"5", "Y", "6", "T"}},
      {"integer forms",
       "2.5,3.5,-2.5,1E2,&HFF,&HFFFF,32767,-32768,12ABC,ABC,32768,7%,7.5%",
       "IIIIIIIIIIIII",
       {"2", "4", "-2", "100", "255", "-1", "32767", "-32768", "12", "0", "!6",
        "7", "!13"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunScript(c.bytes, c.script), c.expected) << c.what;
  }
}

TEST_F(RecordReaderTest, PutBackAndLineEndsAcrossBlockBoundaries) {
  // A CR as the last byte of a block, its LF or the next line's first byte
  // the first byte of the next block; the same for a closing quote.
  for (std::size_t before : {510u, 511u, 512u, 1023u}) {
    // With 511 bytes before it, the CR has index 511, the last of a 512-byte block, and its LF
    // opens the next block. With 510, both fit and Y opens the next block.
    std::string head(before, 'X');
    EXPECT_EQ(RunScript(head + "\r\nY\r\n", "LLA"),
              (std::vector<std::string>{head, "Y", "T"}))
        << before;
    // No LF follows here, so the byte looked at after the CR must still be there as the start of
    // the next line.
    EXPECT_EQ(RunScript(head + "\rY", "LLA"),
              (std::vector<std::string>{head, "Y", "T"}))
        << before;
    // The opening quote shifts everything by one, so here it is 510 that puts the closing quote
    // last in its block and Z first in the next.
    EXPECT_EQ(RunScript("\"" + head + "\"Z,W", "SSS"),
              (std::vector<std::string>{head, "Z", "W"}))
        << before;
  }
}

// An item may hold 32,766 bytes. In the failing line, 32,766 A's and the first B make 32,767, so
// the second read finds only the last B.
TEST_F(RecordReaderTest, CollectLimit) {
  const std::string longest(32766, 'A');
  EXPECT_EQ(RunScript(longest + "\r\n" + longest + "\r\n", "LSA"),
            (std::vector<std::string>{longest, longest, "T"}));
  // 32,767 bytes fail, and the bytes taken for the item are consumed.
  EXPECT_EQ(RunScript(longest + "BB\r\nNEXT\r\n", "LL"),
            (std::vector<std::string>{"!5", "B"}));
  // As many A's as in the line that passes, but the opening quote brings the bytes to 32,767.
  EXPECT_EQ(RunScript("\"" + longest + "\",X", "S"),
            (std::vector<std::string>{"!5"}));
}

TEST_F(RecordReaderTest, ChannelAndModeChecks) {
  WriteFile("IN.TXT", "A\r\n");
  const struct {
    const char* what;
    // The actions run only in the loop below, after channel 1 is open for input and channel 4 for
    // output; the expected numbers depend on that. Channels 2, 3 and 5 are closed. Reading from an
    // output gives 62, though testing it for its end gives 54.
    std::function<void()> action;
    int expected;
  } cases[] = {
      {"channel 0", [&] { channels_.AtEnd(0); }, 52},
      {"channel 256", [&] { channels_.ReadStringItem(256); }, 52},
      {"channel not open", [&] { channels_.ReadWholeLine(2); }, 52},
      {"end record on closed channel", [&] { channels_.EndRecord(3); }, 52},
      {"write to input", [&] { channels_.WriteTextItem(1, "X"); }, 54},
      {"integer line to input", [&] { channels_.WriteIntegerLine(1, 5); }, 54},
      {"end test on output", [&] { channels_.AtEnd(4); }, 54},
      {"read from output", [&] { channels_.ReadStringItem(4); }, 62},
      {"channel in use", [&] { channels_.OpenForInput(1, "IN.TXT"); }, 55},
      {"input while open for output",
       [&] { channels_.OpenForInput(5, "OUT.TXT"); }, 55},
      {"output while open for input",
       [&] { channels_.OpenForOutput(5, "in.txt"); }, 55},
      {"channel 0 on open", [&] { channels_.OpenForInput(0, "IN.TXT"); }, 52},
      {"channel 256 on open", [&] { channels_.OpenForInput(256, "IN.TXT"); },
       52},
      {"empty name", [&] { channels_.OpenForInput(5, ""); }, 52},
      {"pattern", [&] { channels_.OpenForInput(5, "*.TXT"); }, 64},
      {"missing file", [&] { channels_.OpenForInput(5, "NONE.TXT"); }, 53},
  };
  channels_.OpenForInput(1, "IN.TXT");
  channels_.OpenForOutput(4, "OUT.TXT");
  for (const auto& c : cases) {
    EXPECT_EQ(FailureOf(c.action), c.expected) << c.what;
  }
  // The same file may be open twice for input.
  EXPECT_EQ(FailureOf([&] { channels_.OpenForInput(6, "in.txt "); }), 0);
  // Lower case and a trailing blank still found IN.TXT, and channel 6 reads it from the start
  // while channel 1 is open on it.
  EXPECT_EQ(channels_.ReadWholeLine(6), "A");
  channels_.CloseAll();
}

TEST_F(RecordReaderTest, FastItemPathsMatchTheGeneralCollection) {
  // Random streams heavy in the bytes with a role, over several blocks.
  const std::string alphabet = "AB1 ,,\"\r\n\t\x1a\0-.%&H9  \r\n,"s;
  // The fixed seed gives the same streams on each run, so a round number in a failure message is
  // enough to repeat it.
  std::mt19937 random(42);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(1 + random() % 1500, 'A');
    for (char& c : bytes) {
      // End marks rarely, so that most streams run on past a block.
      do {
        c = alphabet[random() % alphabet.size()];
      } while (c == '\x1a' && random() % 20 != 0);
    }
    std::string script;
    // S is drawn twice as often as the other steps. A short stream runs out well before 400 steps,
    // so the failures past its end are compared too.
    for (int i = 0; i < 400; ++i) script += "SSIEA"[random() % 5];
    const auto general = RunMemoryScript(bytes, script, false);
    // The first differing round ends the test. Memory is compared first, so a difference found
    // only by the next check points to the way through the file and channel.
    ASSERT_EQ(RunMemoryScript(bytes, script, true), general)
        << "round " << round;
    ASSERT_EQ(RunScript(bytes, script), general) << "round " << round;
  }
}

}  // namespace
}  // namespace jumb
