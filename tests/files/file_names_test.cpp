/*
 * Checks how DOS-style names are turned into a normal form, matched against patterns and then
 * found among host files whose spelling may differ in case. The first tests call NormalizeName and
 * MatchesPattern directly with tables of cases and touch no files. The rest work in a scratch
 * directory through channels_, so they see normalizing, lookup and opening together, along with
 * the failure number each refusal raises. Channel 1 is used over and over, so it has to be closed
 * or abandoned before the next open.
 */
#include "files/file_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

#include "files/scratch_dir.h"

namespace jumb {
namespace {

TEST(NormalizeNameTest, Rules) {
  // A base without a point is split after 8 characters: ABCDEFGHIJKLMN becomes ABCDEFGH.IJK and
  // LMN is dropped. With a point, a long extension is cut to 3, but a base of more than 8 is
  // refused. ".." removes the part before it, is kept at the front of a relative name and is
  // refused above an absolute root. Bad characters are found before the drive, so C:A+B gives 64
  // and not 68. The literal with \x01 is in two pieces because a hex escape would otherwise take
  // the B as a digit.
  const struct {
    std::string name;
    std::string expected;  // joined normal form, or "!N" for failure N
  } cases[] = {
      {"jumblix.dat", "JUMBLIX.DAT"},
      {"JUMBLIX.DAT", "JUMBLIX.DAT"},
      {"jumblix.dat   ", "JUMBLIX.DAT"},
      {"a/b\\c.txt", "A\\B\\C.TXT"},
      {"/top/x", "\\TOP\\X"},
      {"\\top\\x", "\\TOP\\X"},
      {"./a/./b", "A\\B"},
      {"a/../b", "B"},
      {"a/b/../../c", "C"},
      {"../x", "..\\X"},
      {"../../x", "..\\..\\X"},
      {"/a/../x", "\\X"},
      {"ABCDEFGHIJK", "ABCDEFGH.IJK"},
      {"ABCDEFGHIJKLMN", "ABCDEFGH.IJK"},
      {"ABCDEFGH", "ABCDEFGH"},
      {"FILE.TEXT", "FILE.TEX"},
      {"FILE.", "FILE"},
      {"longdirname/f", "LONGDIRN.AME\\F"},
      {"caf\x82.dat", "CAF\x82.DAT"},
      {"A B.C", "A B.C"},
      {"*.DAT", "*.DAT"},
      {"dir/JUMB??.*", "DIR\\JUMB??.*"},
      {"", "!52"},
      {"   ", "!52"},
      {"/..", "!64"},
      {"/a/../../x", "!64"},
      {"A.B.C", "!64"},
      {"ABCDEFGHI.TXT", "!64"},
      {".hidden", "!64"},
      {"dir/.x", "!64"},
      {"a//b", "!64"},
      {"dir/", "!64"},
      {"a/..", "."},
      {".", "."},
      {"..", "..\\."},
      {"a/b/..", "A\\."},
      {"a\\.", "A\\."},
      {"/.", "\\."},
      {"A\"B", "!64"},
      {"A+B", "!64"},
      {"A,B", "!64"},
      {"A;B", "!64"},
      {"A<B", "!64"},
      {"A=B", "!64"},
      {"A>B", "!64"},
      {"A[B", "!64"},
      {"A]B", "!64"},
      {"A|B", "!64"},
      {"A\x01"
       "B",
       "!64"},
      {"A\tB", "!64"},
      {"AB:C", "!64"},
      {":AB", "!64"},
      {"1:AB", "!64"},
      {"*/x", "!64"},
      {"C:JUMBLIX.DAT", "!68"},
      {"c:\\x\\y", "!68"},
      {"C:", "!68"},
      {"C:A+B", "!64"},
  };
  for (const auto& c : cases) {
    std::string got;
    // Turns a thrown failure into text such as "!64", so that results and refusals share one
    // column of the table.
    try {
      got = NormalizeName(c.name).Joined();
    } catch (const Failure& failure) {
      got = "!" + std::to_string(failure.number);
    }
    EXPECT_EQ(got, c.expected) << "[" << c.name << "]";
  }
}

TEST(NormalizeNameTest, PatternFlag) {
  EXPECT_TRUE(NormalizeName("*.DAT").pattern);
  EXPECT_TRUE(NormalizeName("a/b?").pattern);
  EXPECT_FALSE(NormalizeName("a/b").pattern);
}

TEST(MatchesPatternTest, BaseAndExtensionSeparately) {
  // The point separates two matches. "*" has no extension and so matches README but not
  // JUMBLIX.DAT, while "JUMBLIX.*" also accepts an empty extension. "?" takes the place of one
  // character, so "J?" doesn't reach the seven letters of JUMBLIX.
  const struct {
    const char* pattern;
    const char* name;
    bool expected;
  } cases[] = {
      {"*.*", "JUMBLIX.DAT", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "JUMBLIX.DAT", false},
      {"*.DAT", "JUMBLIX.DAT", true},
      {"*.DAT", "JUMBLIX.QUE", false},
      {"JUMBLIX.*", "JUMBLIX.SCO", true},
      {"JUMBLIX.*", "JUMBLIX", true},
      {"JUMB?IX.DAT", "JUMBLIX.DAT", true},
      {"J?.DAT", "JUMBLIX.DAT", false},
      {"*X.D*", "JUMBLIX.DAT", true},
      {"*Y.D*", "JUMBLIX.DAT", false},
      {"A.DAT", "A.DAT", true},
      {"A.DAT", "B.DAT", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.expected)
        << c.pattern << " " << c.name;
  }
}

class FileLookupTest : public ScratchDirTest {};

TEST_F(FileLookupTest, FindsNamesWhateverTheirCase) {
  WriteFile("jumblix.dat", "lower\r\n");
  std::filesystem::create_directory("Sub");
  WriteFile("Sub/Inner.Txt", "inner\r\n");
  for (const char* name : {"JUMBLIX.DAT", "jumblix.dat", "Jumblix.Dat  "}) {
    channels_.OpenForInput(1, name);
    EXPECT_EQ(channels_.ReadWholeLine(1), "lower") << name;
    channels_.CloseAll();
  }
  // No directory x exists in Sub: the "x/.." pair is removed from the text before the disk is
  // searched, so the third name still opens.
  for (const char* name :
       {"SUB/INNER.TXT", "sub\\inner.txt", "./sub/x/../inner.txt"}) {
    channels_.OpenForInput(1, name);
    EXPECT_EQ(channels_.ReadWholeLine(1), "inner") << name;
    channels_.CloseAll();
  }
}

TEST_F(FileLookupTest, ExactSpellingFirstThenSmallestHostName) {
  WriteFile("jumblix.dat", "lower");
  WriteFile("Jumblix.dat", "mixed");
  channels_.OpenForInput(
      1, "jumblix.dat");  // normal form JUMBLIX.DAT exists in neither
  // Both host names fit equally well, and the smaller in byte order wins: 'J' (0x4A) sorts before
  // 'j' (0x6A). The spelling passed to the open plays no part, although it equals the other file's
  // name.
  EXPECT_EQ(channels_.ReadWholeLine(1), "mixed");
  channels_.CloseAll();
  WriteFile("JUMBLIX.DAT", "upper");
  channels_.OpenForInput(1, "jumblix.dat");
  // Exact means equal to the normal form, so the upper-case file is now taken even though the name
  // was given in lower case.
  EXPECT_EQ(channels_.ReadWholeLine(1), "upper");
  channels_.CloseAll();
}

TEST_F(FileLookupTest, NamesThatCannotBeDosNamesNeverMatch) {
  WriteFile("jumblix.dat.bak", "two points");
  WriteFile(".JUMBLIX.DAT", "hidden");
  // The only files so far are one with two points and one with a leading point, and neither can be
  // a DOS name.
  EXPECT_EQ(FailureOf([&] { channels_.OpenForInput(1, "JUMBLIX.DAT"); }), 53);
  // A host name that only shortens to a DOS name is another file: it is
  // neither read nor deleted for the name it shortens to.
  WriteFile("verylongname", "long");
  WriteFile("jumblix.datx", "four-letter extension");
  // NormalizeName would turn verylongname into VERYLONG.NAM, by 8 and 3 characters, and
  // jumblix.datx into JUMBLIX.DAT. That shortening applies to names passed in, not to names found
  // on the disk; otherwise the deletes below would remove the wrong file.
  EXPECT_EQ(FailureOf([&] { channels_.OpenForInput(1, "VERYLONG.NAM"); }), 53);
  EXPECT_EQ(FailureOf([&] { channels_.OpenForInput(1, "JUMBLIX.DAT"); }), 53);
  EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("JUMBLIX.DAT"); }), 53);
  EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("JUMBLIX.*"); }), 53);
  EXPECT_TRUE(std::filesystem::exists("jumblix.datx"));
  EXPECT_TRUE(std::filesystem::exists("verylongname"));
}

TEST_F(FileLookupTest, RewriteKeepsHostNameAndCreatesUpperCase) {
  WriteFile("jumblix.dat", "old");
  // An existing file is rewritten under its own host spelling, so no second file differing only in
  // case appears beside it. A new file gets the upper-case normal form.
  channels_.OpenForOutput(1, "JUMBLIX.DAT");
  channels_.WriteTextItem(1, "new");
  channels_.CloseAll();
  channels_.OpenForOutput(1, "jumblix.que");
  channels_.WriteTextItem(1, "que");
  channels_.CloseAll();
  std::filesystem::create_directory("sub");
  // Opened and closed with nothing written, which still creates the file. The directory is found
  // as "sub", and only the new name inside it becomes upper case.
  channels_.OpenForOutput(1, "SUB/new.sco");
  channels_.CloseAll();
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"JUMBLIX.QUE", "jumblix.dat", "sub"}));
  // The whole content is compared, so closing must add neither a line end nor an end-of-file mark.
  EXPECT_EQ(ReadFile("jumblix.dat"), "new");
  EXPECT_EQ(ReadFile("JUMBLIX.QUE"), "que");
  EXPECT_EQ(Entries("sub"), (std::vector<std::string>{"NEW.SCO"}));
}

TEST_F(FileLookupTest, OpeningRefusals) {
  std::filesystem::create_directory("ADIR");
  WriteFile("PLAIN", "x");
  // A missing or unusable directory part gives 76, and a directory in the file's place gives 75,
  // even when it is reached through "." or "..". The last row is wrong in two ways and expects 52,
  // which fixes the order: the channel number is checked before the name.
  const struct {
    const char* what;
    std::function<void()> action;
    int expected;
  } cases[] = {
      {"missing directory, input",
       [&] { channels_.OpenForInput(1, "NODIR/X.DAT"); }, 76},
      {"missing directory, output",
       [&] { channels_.OpenForOutput(1, "NODIR/X.DAT"); }, 76},
      {"file as a directory", [&] { channels_.OpenForInput(1, "PLAIN/X.DAT"); },
       76},
      {"directory as input file", [&] { channels_.OpenForInput(1, "adir"); },
       75},
      {"directory as output file", [&] { channels_.OpenForOutput(1, "adir"); },
       75},
      {"current directory as input file",
       [&] { channels_.OpenForInput(1, "."); }, 75},
      {"parent directory as input file",
       [&] { channels_.OpenForInput(1, ".."); }, 75},
      {"directory reached by \"..\" as output file",
       [&] { channels_.OpenForOutput(1, "adir/.."); }, 75},
      {"directory ending in \".\" as output file",
       [&] { channels_.OpenForOutput(1, "ADIR\\."); }, 75},
      {"drive", [&] { channels_.OpenForInput(1, "C:PLAIN"); }, 68},
      {"bad name", [&] { channels_.OpenForOutput(1, "A+B"); }, 64},
      {"pattern for output", [&] { channels_.OpenForOutput(1, "P*"); }, 64},
      {"channel above 255 before the name",
       [&] { channels_.OpenForOutput(256, "A+B"); }, 52},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureOf(c.action), c.expected) << c.what;
    // Should a row open its file against expectation, channel 1 would stay in use and spoil the
    // rows after it.
    channels_.AbandonAll();
  }
  // None of the refused opens for output may have created a file.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ADIR", "PLAIN"}));
}

// A relative name reaches the root and no further: a ".." more is a bad
// name, as it is after the root in an absolute name. The host itself would
// stay at the root and open or delete a file there.
TEST_F(FileLookupTest, RelativeNameClimbingAboveTheRootIsABadName) {
  WriteFile("X.TXT", "top of the scratch directory\r\n");
  std::filesystem::create_directories("a/b/c");
  std::filesystem::current_path("a/b/c");
  const std::filesystem::path here = std::filesystem::current_path();
  // Iterating an absolute path yields the root as an element of its own, hence the - 1. For
  // /t/s/a/b/c there are 6 elements and the depth is 5, the number of ".." that lead exactly to
  // the root.
  const int depth =
      static_cast<int>(std::distance(here.begin(), here.end())) - 1;
  // The scratch directory must itself lie below the root, so that the three steps up to X.TXT stay
  // clear of the limit tested here.
  ASSERT_GT(depth, 3) << here;
  const auto up = [&](int count) {
    std::string name;
    for (int i = 0; i < count; ++i) name += "../";
    return name;
  };
  // Climbing within the limit has to work first; three steps lead from a/b/c back to the scratch
  // directory.
  channels_.OpenForInput(1, up(3) + "x.txt");
  EXPECT_EQ(channels_.ReadWholeLine(1), "top of the scratch directory");
  channels_.CloseAll();
  // Exactly `depth` steps is still a good name, so those rows fail only because nothing is found
  // there (53). One step more is a bad name (64) for input, output and delete alike.
  const struct {
    std::string what;
    std::function<void()> action;
    int expected;
  } cases[] = {
      {"up to the root, input",
       [&] { channels_.OpenForInput(1, up(depth) + "JUMBNONE.XYZ"); }, 53},
      {"up to the root, delete",
       [&] { channels_.DeleteFile(up(depth) + "JUMBNONE.*"); }, 53},
      {"one above, input",
       [&] { channels_.OpenForInput(1, up(depth + 1) + "JUMBNONE.XYZ"); }, 64},
      {"four above, input",
       [&] { channels_.OpenForInput(1, up(depth + 4) + "game.cfg"); }, 64},
      {"one above, output",
       [&] { channels_.OpenForOutput(1, up(depth + 1) + "JUMBNONE.OUT"); }, 64},
      {"one above, delete",
       [&] { channels_.DeleteFile(up(depth + 1) + "JUMBNONE.*"); }, 64},
      {"one above as the last part",
       [&] { channels_.OpenForInput(1, up(depth) + ".."); }, 64},
      {"one above after a resolved part",
       [&] {
         // "c/.." cancels out and leaves the same climb as before, so a part that was entered and
         // left again must not be counted as extra depth.
         channels_.OpenForInput(1, "c/../" + up(depth + 1) + "JUMBNONE.XYZ");
       },
       64},
      {"one above, DOS separators",
       [&] {
         std::string name = up(depth + 1) + "JUMBNONE.XYZ";
         std::replace(name.begin(), name.end(), '/', '\\');
         channels_.OpenForInput(1, name);
       },
       64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureOf(c.action), c.expected) << c.what;
    channels_.AbandonAll();
  }
  EXPECT_FALSE(std::filesystem::exists("/JUMBNONE.OUT"));
}

}  // namespace
}  // namespace jumb
