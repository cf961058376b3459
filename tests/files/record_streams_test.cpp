// The file layer's parts on their own: the reader and the writer over
// memory and over a failing source or sink, the database's record loop over
// memory, channel tables and game locks as separate objects, and the atomic
// replacement of one file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/byte_stream.h"
#include "files/channel_table.h"
#include "files/file_access.h"
#include "files/file_replacement.h"
#include "files/game_lock.h"
#include "files/record_reader.h"
#include "files/record_writer.h"
#include "files/scratch_dir.h"
#include "files/word_database.h"

namespace jumb {
namespace {

using std::string_literals::operator""s;

// Delivers `bytes` in pieces of at most `piece` bytes, then fails with
// `error` instead of reporting the end.
class PieceSource : public ByteSource {
 public:
  PieceSource(std::string bytes, std::size_t piece, int error)
      : bytes_(std::move(bytes)), piece_(piece), error_(error) {}
  ssize_t Read(unsigned char* buffer, std::size_t size) override {
    if (bytes_.empty()) return error_ == 0 ? 0 : -error_;
    const std::size_t n = std::min({size, piece_, bytes_.size()});
    bytes_.copy(reinterpret_cast<char*>(buffer), n);
    bytes_.erase(0, n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  int error_;
};

// Stores what it is given and the size of each write; the write numbered
// `fail_at` (from 1) fails with `error`.
class RecordingSink : public ByteSink {
 public:
  explicit RecordingSink(int fail_at = 0, int error = 0)
      : fail_at_(fail_at), error_(error) {}
  int Write(const unsigned char* data, std::size_t size) override {
    if (++writes_ == fail_at_) return -error_;
    sizes.push_back(size);
    bytes.append(reinterpret_cast<const char*>(data), size);
    return 0;
  }
  std::string bytes;
  std::vector<std::size_t> sizes;

 private:
  int writes_ = 0;
  int fail_at_;
  int error_;
};

TEST(RecordReaderOverMemoryTest, PiecesOfAnySizeReadAsOneFile) {
  const std::string bytes =
      "GORANE,ORANGE, 84 \r\n\"A,B\",  C  ,-7\r\nLINE, KEPT\r\n\x1aLOST";
  const std::string script = "SSIESSIELAA";
  const std::vector<std::string> expected = {
      "GORANE", "ORANGE", "84", "A,B", "C", "-7", "LINE, KEPT", "T", "T"};
  for (bool fast : {false, true}) {
    EXPECT_EQ(RunMemoryScript(bytes, script, fast), expected) << fast;
    for (std::size_t piece : {1u, 2u, 7u, 19u}) {
      PieceSource source(bytes, piece, 0);
      RecordReader reader(source, fast);
      EXPECT_EQ(ApplyScript(reader, script), expected)
          << "pieces of " << piece << ", fast " << fast;
    }
  }
}

TEST(RecordReaderOverMemoryTest, ReadFailuresAndWhatIsLeft) {
  // A source that fails where the end would be: the failure is the read's,
  // mapped as for a file.
  PieceSource failing("A,B", 512, EIO);
  RecordReader reader(failing);
  EXPECT_EQ(reader.ReadStringItem(), "A");
  EXPECT_EQ(FailureOf([&] { reader.ReadStringItem(); }), kDeviceIoError);
  // Every byte left, the end mark and what follows it included.
  const std::string stored = "X,Y\x1aZ"s;
  MemorySource source(stored);
  RecordReader rest(source);
  EXPECT_EQ(rest.ReadStringItem(), "X");
  EXPECT_EQ(rest.ReadRemainingBytes(), "Y\x1aZ");
  EXPECT_TRUE(rest.AtEnd());
  EXPECT_EQ(FailureOf([&] { rest.ReadWholeLine(); }), kInputPastEnd);
}

TEST(RecordReaderOverMemoryTest, RemainingBytesUnlessTheyAreTheExpected) {
  // Every byte left, unless they are exactly the expected ones, delivered
  // in pieces of every size from one byte to more than a block; a read
  // already begun leaves its bytes out of both sides.
  const std::string block(kBlockSize, 'b');
  struct UnlessCase {
    const char* name;
    std::string stored;
    std::string expected;
    std::optional<std::string> result;
  };
  const UnlessCase cases[] = {
      {"same", "X,Y\x1aZ"s, "Y\x1aZ"s, std::nullopt},
      {"same over blocks", "X," + block + block + "tail",
       block + block + "tail", std::nullopt},
      {"nothing left, nothing expected", "X,", "", std::nullopt},
      {"first byte differs", "X,Yes", "Nes", "Yes"},
      {"last byte differs", "X," + block + "tail", block + "taiL",
       block + "tail"},
      {"the file is shorter", "X," + block, block + "more", block},
      {"the file is longer", "X," + block + "more", block, block + "more"},
      {"nothing left, something expected", "X,", "Y", ""},
      {"the end mark counts", "X,Y\x1aZ"s, "Y\x1aQ"s, "Y\x1aZ"s},
  };
  for (const UnlessCase& c : cases) {
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{7}, kBlockSize, kBlockSize + 1}) {
      PieceSource source(c.stored, piece, 0);
      RecordReader reader(source);
      EXPECT_EQ(reader.ReadStringItem(), "X") << c.name;
      EXPECT_EQ(reader.ReadRemainingBytesUnless(c.expected), c.result)
          << c.name << ", pieces of " << piece;
      EXPECT_TRUE(reader.AtEnd()) << c.name;
    }
  }
  // A failed read is the read's failure, on either side of the comparison.
  PieceSource failing("X,Y", 512, EIO);
  RecordReader reader(failing);
  EXPECT_EQ(reader.ReadStringItem(), "X");
  EXPECT_EQ(FailureOf([&] { reader.ReadRemainingBytesUnless("Y"); }),
            kDeviceIoError);
}

TEST(RecordWriterOverMemoryTest, BlocksGoOutWholeAndFailuresAreTheWrites) {
  RecordingSink sink;
  RecordWriter writer(sink);
  writer.WriteText(std::string(300, 'a'));
  writer.WriteText(std::string(212, 'b'));  // fills the first block
  EXPECT_TRUE(sink.sizes.empty());          // it waits for more bytes
  // The full block goes out, then a text of a block or more straight out.
  writer.WriteText(std::string(1200, 'c'));
  EXPECT_EQ(sink.sizes, (std::vector<std::size_t>{512, 1200}));
  writer.WriteText(std::string(100, 'd'));
  writer.WriteIntegerLine(-32768);
  writer.Flush();
  EXPECT_EQ(sink.sizes, (std::vector<std::size_t>{512, 1200, 109}));
  EXPECT_EQ(sink.bytes, std::string(300, 'a') + std::string(212, 'b') +
                            std::string(1200, 'c') + std::string(100, 'd') +
                            "-32768 \r\n");

  for (const auto& [error, number] :
       {std::pair{ENOSPC, kDiskFull}, std::pair{EIO, kDeviceIoError}}) {
    RecordingSink full(1, error);
    RecordWriter out(full);
    out.WriteText(std::string(512, 'x'));  // waits in the block
    EXPECT_EQ(FailureOf([&] { out.WriteText("y"); }), number);
    RecordingSink at_flush(1, error);
    RecordWriter last(at_flush);
    last.WriteText("short");
    EXPECT_EQ(FailureOf([&] { last.Flush(); }), number);
  }
}

TEST(RecordLoopTest, RecordsFromMemoryUpToTheTablesCapacity) {
  auto table = std::make_unique<WordTable>();
  std::string bytes;
  for (int i = 0; i < WordTable::kCapacity; ++i) bytes += "ABC,CAB, 6 \r\n";
  {
    MemorySource source(bytes);
    RecordReader reader(source);
    ReadRecords(reader, *table);
    EXPECT_EQ(table->count, WordTable::kCapacity);
    EXPECT_EQ(table->records[1000].answer, "CAB");
  }
  // The 1001st record has no slot.
  table->count = 0;
  bytes += "XYZ,ZYX, 9 \r\n";
  MemorySource source(bytes);
  RecordReader reader(source);
  EXPECT_EQ(FailureOf([&] { ReadRecords(reader, *table); }),
            kSubscriptOutOfRange);
  EXPECT_EQ(table->count, WordTable::kCapacity);

  // Written back as SaveRecords writes them.
  table->count = 2;
  table->records[1] = {"GORANE", "ORANGE", 84};
  table->records[2] = {" LEAD", "A,B", -3};
  RecordingSink sink;
  RecordWriter writer(sink);
  WriteRecords(writer, *table, 1, 2);
  writer.Flush();
  EXPECT_EQ(sink.bytes, "GORANE,ORANGE, 84 \r\n\" LEAD\",\"A,B\",-3 \r\n");
}

class SeparateObjectsTest : public ScratchDirTest {};

TEST_F(SeparateObjectsTest, TablesAndLocksOfTheirOwn) {
  WriteFile("IN.DAT", "ONE,TWO\r\n");
  ChannelTable first, second;
  first.OpenForInput(1, "IN.DAT");
  // Another table's channel 1 is free, and only its own files count open.
  second.OpenForOutput(1, "OUT.DAT");
  second.WriteTextItem(1, "NEW");
  EXPECT_EQ(first.ReadStringItem(1), "ONE");
  EXPECT_EQ(FailureOf([&] { second.ReadStringItem(1); }), kInputPastEnd);
  EXPECT_EQ(FailureOf([&] { first.DeleteFile("IN.DAT"); }), kFileAlreadyOpen);
  second.CloseAll();
  EXPECT_EQ(ReadFile("OUT.DAT"), "NEW");
  EXPECT_EQ(first.ReadStringItem(1), "TWO");

  // A table that goes with an output still open commits nothing of it.
  {
    ChannelTable dropped;
    dropped.OpenForOutput(1, "OUT.DAT");
    dropped.WriteTextItem(1, "LOST");
  }
  EXPECT_EQ(ReadFile("OUT.DAT"), "NEW");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"IN.DAT", "OUT.DAT"}));

  // Two locks are two runs: the second waits out its bound.
  GameLock lock, other;
  other.SetWaitForTesting(100);
  lock.Acquire();
  EXPECT_EQ(lock.state(), GameLockState::kLocked);
  EXPECT_EQ(FailureOf([&] { other.Acquire(); }), kPermissionDenied);
  EXPECT_EQ(other.state(), GameLockState::kFree);
  lock.Release();
  other.Acquire();
  EXPECT_EQ(other.state(), GameLockState::kLocked);
}

TEST_F(SeparateObjectsTest, AReplacementIsCommittedOrLeavesNoTrace) {
  WriteFile("T.DAT", "old");
  ASSERT_EQ(::chmod("T.DAT", 0640), 0);
  auto found = [&] {
    return FindGameFile(".", "T.DAT", FileAction::kOpenOutput);
  };
  {
    FileReplacement replacement(found());
    ASSERT_EQ(::write(replacement.fd(), "new", 3), 3);
    EXPECT_EQ(Entries().size(), 2u);
    EXPECT_TRUE(IsTemporaryFileName(Entries()[0])) << Entries()[0];
  }  // never committed
  EXPECT_EQ(Entries(), std::vector<std::string>{"T.DAT"});
  EXPECT_EQ(ReadFile("T.DAT"), "old");
  FileReplacement replacement(found());
  ASSERT_EQ(::write(replacement.fd(), "new", 3), 3);
  replacement.Commit();
  EXPECT_EQ(Entries(), std::vector<std::string>{"T.DAT"});
  EXPECT_EQ(ReadFile("T.DAT"), "new");
  struct stat info;
  ASSERT_EQ(::stat("T.DAT", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // the old file's mode kept
}

}  // namespace
}  // namespace jumb
