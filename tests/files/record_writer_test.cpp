/*
 * Checks what output through the channel table leaves on disk: the exact bytes of the items, and
 * the moment at which they take the place of an older file. The tests open a channel for output,
 * write items and then finish with CloseAll, which puts the new file in place, or AbandonAll,
 * which keeps the old one. Until then full blocks go to a temporary file in the directory. The
 * results are checked as raw bytes, as directory entries and, in some tests, by reading the items
 * back through the same channels.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files/file_replacement.h"
#include "files/run_files.h"
#include "files/scratch_dir.h"

namespace jumb {
namespace {

class RecordWriterTest : public ScratchDirTest {};

// A number that is not negative gets a blank where the minus sign would stand, and every number is
// followed by a blank and CR LF: 84 gives " 84 \r\n", -7 gives "-7 \r\n". Both limits of the
// 16-bit range are among the cases.
TEST_F(RecordWriterTest, RecordBytes) {
  const struct {
    std::int16_t value;
    std::string line_end;
  } cases[] = {
      {84, " 84 \r\n"},        {0, " 0 \r\n"},         {-7, "-7 \r\n"},
      {-32768, "-32768 \r\n"}, {32767, " 32767 \r\n"}, {10, " 10 \r\n"},
  };
  for (const auto& c : cases) {
    channels_.OpenForOutput(1, "OUT.DAT");
    channels_.WriteTextItem(1, "GORANE");
    channels_.WriteTextItem(1, ",");
    channels_.WriteTextItem(1, "ORANGE");
    channels_.WriteTextItem(1, ",");
    channels_.WriteIntegerLine(1, c.value);
    channels_.CloseAll();
    EXPECT_EQ(ReadFile("OUT.DAT"), "GORANE,ORANGE," + c.line_end) << c.value;
    channels_.OpenForInput(1, "OUT.DAT");
    EXPECT_EQ(channels_.ReadStringItem(1), "GORANE");
    EXPECT_EQ(channels_.ReadStringItem(1), "ORANGE");
    EXPECT_EQ(channels_.ReadIntegerItem(1), c.value);
    channels_.EndRecord(1);
    EXPECT_TRUE(channels_.AtEnd(1));
    channels_.CloseAll();
  }
}

TEST_F(RecordWriterTest, TextsAreWrittenUnchanged) {
  // Any byte, long texts across several blocks, nothing added at close.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The pieces total 2273 bytes, four blocks of 512 and 225 over. The first three make 257 bytes,
  // so the 511 that follow run across the first block's end, and the 1500 after them cover two
  // whole blocks.
  const std::string pieces[] = {
      "",          "A", all, std::string(511, 'x'), std::string(1500, 'y'),
      "\x1a\r,\"", "z"};
  channels_.OpenForOutput(1, "OUT.DAT");
  std::string expected;
  for (const std::string& piece : pieces) {
    channels_.WriteTextItem(1, piece);
    expected += piece;
  }
  channels_.CloseAll();
  EXPECT_EQ(ReadFile("OUT.DAT"), expected);
}

TEST_F(RecordWriterTest, BareTextsReadBackAsTheReaderSeesThem) {
  // The line becomes A,B,"Q,R"S 1 with a blank before its end. A comma in a bare text splits it on
  // reading, while the quoted part keeps its comma. The S after the closing quote starts an item
  // of its own, which takes in the number and loses the trailing blank.
  channels_.OpenForOutput(1, "OUT.DAT");
  channels_.WriteTextItem(1, "A,B");
  channels_.WriteTextItem(1, ",");
  channels_.WriteTextItem(1, "\"Q,R\"S");
  channels_.WriteIntegerLine(1, 1);
  channels_.CloseAll();
  channels_.OpenForInput(1, "OUT.DAT");
  EXPECT_EQ(channels_.ReadStringItem(1), "A");
  EXPECT_EQ(channels_.ReadStringItem(1), "B");
  EXPECT_EQ(channels_.ReadStringItem(1), "Q,R");
  EXPECT_EQ(channels_.ReadStringItem(1), "S 1");
  channels_.CloseAll();
}

TEST_F(RecordWriterTest, ReplacementIsSeenOnlyAtCommit) {
  const std::string old_bytes = "OLD,WORD, 5 \r\n";
  WriteFile("JUMBLIX.DAT", old_bytes);
  channels_.OpenForOutput(1, "JUMBLIX.DAT");
  for (int i = 0; i < 100; ++i)
    channels_.WriteTextItem(1, std::string(50, 'N'));
  // Several blocks have gone to disk, but not into the target.
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), old_bytes);
  std::vector<std::string> entries = Entries();
  // The list must hold just the target and the temporary file before it is indexed. The temporary
  // name begins with a dot, which sorts before J, so it is entry 0.
  ASSERT_EQ(entries.size(), 2u);
  // Bytes go to the temporary file a block at a time, when the block is
  // full and more is to be written: nine blocks of the 5000 bytes so far.
  EXPECT_EQ(std::filesystem::file_size(entries[0]), 9u * 512u) << entries[0];
  channels_.CloseAll();
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), std::string(5000, 'N'));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.DAT"}));
}

TEST_F(RecordWriterTest, AbandonKeepsTheOldFile) {
  const std::string old_bytes = "OLD,WORD, 5 \r\n";
  WriteFile("JUMBLIX.DAT", old_bytes);
  channels_.OpenForOutput(1, "JUMBLIX.DAT");
  // 2000 bytes are three full blocks and 464 bytes, so output has already reached the temporary
  // file when it is abandoned.
  channels_.WriteTextItem(1, std::string(2000, 'N'));
  channels_.AbandonAll();
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), old_bytes);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.DAT"}));
  // Output abandoned from a signal handler leaves no temporary file either.
  channels_.OpenForOutput(1, "JUMBLIX.DAT");
  channels_.WriteTextItem(1, std::string(2000, 'N'));
  RemoveTemporaryFilesFromSignal();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.DAT"}));
  // The temporary file is already gone while the channel is still open, so this has to release the
  // channel without it and leave the old file as it was.
  channels_.AbandonAll();
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), old_bytes);
}

TEST_F(RecordWriterTest, OpenThenCloseLeavesAnEmptyFile) {
  WriteFile("OLD.DAT", "something\r\n");
  // Nothing is written on either channel, yet closing still commits: the old content gives way to
  // an empty file, and the new name is created.
  channels_.OpenForOutput(1, "OLD.DAT");
  channels_.OpenForOutput(2, "NEW.DAT");
  channels_.CloseAll();
  EXPECT_EQ(ReadFile("OLD.DAT"), "");
  EXPECT_EQ(ReadFile("NEW.DAT"), "");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"NEW.DAT", "OLD.DAT"}));
}

TEST_F(RecordWriterTest, KeepsPermissionBitsAndReplacesALinkedFile) {
  WriteFile("JUMBLIX.DAT", "old");
  ::chmod("JUMBLIX.DAT", 0640);
  std::filesystem::create_directory("real");
  WriteFile("real/target.dat", "linked old");
  ::chmod("real/target.dat", 0604);
  std::filesystem::create_symlink("real/target.dat", "LINK.DAT");
  std::filesystem::create_symlink("nowhere.dat", "DANGLE.DAT");

  // The lower-case names must find the upper-case entries, or a second file would appear beside
  // the old one. The modes 0640 and 0604 differ, so one default for new files could not satisfy
  // both checks.
  channels_.OpenForOutput(1, "jumblix.dat");
  channels_.WriteTextItem(1, "new");
  channels_.CloseAll();
  channels_.OpenForOutput(1, "link.dat");
  channels_.WriteTextItem(1, "linked new");
  channels_.CloseAll();
  channels_.OpenForOutput(1, "dangle.dat");
  channels_.WriteTextItem(1, "made");
  channels_.CloseAll();

  struct stat info;
  ASSERT_EQ(::stat("JUMBLIX.DAT", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "new");
  ASSERT_EQ(::stat("real/target.dat", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadFile("real/target.dat"), "linked new");
  EXPECT_TRUE(std::filesystem::is_symlink("LINK.DAT"));
  EXPECT_TRUE(std::filesystem::is_symlink("DANGLE.DAT"));
  EXPECT_EQ(ReadFile("nowhere.dat"), "made");
  EXPECT_EQ(Entries("real"), (std::vector<std::string>{"target.dat"}));
}

TEST_F(RecordWriterTest, LeftoverTemporaryFilesNeverInterfere) {
  // What a killed run would leave: a hidden temporary name, even one that
  // a later run might pick itself.
  const std::string leftover = ".JUMBLIX.DAT.tmp-0123456789abcdef";
  WriteFile(leftover, "stale");
  WriteFile(".JUMBLIX.DAT.tmp-1-1", "stale");
  for (int i = 0; i < 3; ++i) {
    channels_.OpenForOutput(1, "JUMBLIX.DAT");
    channels_.WriteTextItem(1, "fresh" + std::to_string(i));
    channels_.CloseAll();
  }
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "fresh2");
  EXPECT_EQ(ReadFile(leftover), "stale");
  // The pattern removes JUMBLIX.DAT but must pass over the hidden temporary names.
  EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("*.*"); }), 0);
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{leftover, ".JUMBLIX.DAT.tmp-1-1"}));
  EXPECT_EQ(
      FailureOf([&] { channels_.OpenForInput(1, ".JUMBLIX.DAT.tmp-1-1"); }),
      64);
}

}  // namespace
}  // namespace jumb
