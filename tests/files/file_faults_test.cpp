// Real and injected faults while files are replaced: the old file must
// survive each unchanged, and no temporary file may be left behind.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "files/errno_map.h"
#include "files/file_replacement.h"
#include "files/os_files.h"
#include "files/run_files.h"
#include "files/scratch_dir.h"
#include "files/word_database.h"

namespace jumb {
namespace {

// Two records in the saved form, comma-separated and ended by CR LF, so LoadDatabase reads them as
// a table with a count of 2. Tests also compare the target against exactly these bytes to show
// that a refused operation left it alone.
const char kOldBytes[] = "OLD,WORD, 5 \r\nDLO,DROW,-5 \r\n";

class FileFaultsTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    WordTable& table = table_;
    table = WordTable{};
    // Enough records for several blocks.
    for (int i = 1; i <= 60; ++i) {
      // Records start at index 1, matching the range 1 to count passed to SaveRecords.
      // FileSizeLimitIsDiskFull asserts that the saved table exceeds 1500 bytes, so fewer or
      // shorter records would break its choice of limits.
      table.records[i] = {"SCRAMBLED" + std::to_string(i),
                          "ANSWERWORD" + std::to_string(i),
                          static_cast<std::int16_t>(i)};
    }
    table.count = 60;
  }

  // The bytes a successful save of the table writes.
  std::string NewBytes() {
    // Saves to a name of its own and removes it again, so the later checks of the directory's
    // entries don't see it. Call it before anything reloads table_, since the bytes describe the
    // table as it stands now.
    SaveRecords(channels_, table_, 1, table_.count, "EXPECTED.DAT");
    std::optional<std::string> bytes = ReadFile("EXPECTED.DAT");
    // A non-fatal check, because gtest's ASSERT macros can't be used in a function that returns a
    // value. A missing file therefore gives an empty string and the test goes on.
    EXPECT_TRUE(bytes.has_value());
    std::filesystem::remove("EXPECTED.DAT");
    return bytes.value_or("");
  }

  // The table the operations under test load and save.
  WordTable table_;
};

// Runs `action` in a child process under a file size limit of `limit`
// bytes, with SIGXFSZ ignored; returns the failure number it raised. The
// child abandons whatever `channels` still has open before it exits.
int FailureUnderFileSizeLimit(ChannelTable& channels, rlim_t limit,
                              const std::function<void()>& action) {
  // The lowered limit and the ignored signal stay in the child, and so do its changes to the table
  // and channels. The parent sees only the files and the exit status. Ignoring SIGXFSZ makes an
  // oversized write fail with EFBIG instead of killing the child.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered along with the soft one, which an unprivileged process can't raise
    // again. That is one more reason to do this in a process that ends soon.
    struct rlimit rl = {limit, limit};
    // 200 marks a limit that could not be set, and is none of the failure numbers these tests
    // expect.
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(200);
    int number = FailureOf(action);
    // _exit runs no destructors, so files still open for output have to be given up explicitly
    // before it.
    channels.AbandonAll();
    ::_exit(number);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit status holds only 0 to 255, so 300 can't be mistaken for a failure number; it means
  // that the child didn't exit normally. For the same reason a failure number must stay below 256
  // to pass through unchanged.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 300;
}

TEST_F(FileFaultsTest, FileSizeLimitIsDiskFull) {
  const std::string new_bytes = NewBytes();
  // Keeps the two limits apart: with more than 1500 bytes, size - 10 is above 1490, well past the
  // first limit of 1000.
  ASSERT_GT(new_bytes.size(), 1500u);
  WriteFile("JUMBLIX.DAT", kOldBytes);
  // Refused while blocks are written, and at the commit's last flush.
  for (rlim_t limit : {rlim_t{1000}, rlim_t{new_bytes.size() - 10}}) {
    EXPECT_EQ(FailureUnderFileSizeLimit(channels_, limit,
                                        [&] {
                                          SaveRecords(channels_, table_, 1,
                                                      table_.count,
                                                      kDatabaseFile);
                                        }),
              61)
        << limit;
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), kOldBytes);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.DAT"}));
  }
  // A file may grow to exactly the limit, so this save passes. It shows that the failures above
  // come from the size and not from running in a child.
  EXPECT_EQ(FailureUnderFileSizeLimit(channels_, new_bytes.size(),
                                      [&] {
                                        SaveRecords(channels_, table_, 1,
                                                    table_.count,
                                                    kDatabaseFile);
                                      }),
            0);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), new_bytes);
}

TEST_F(FileFaultsTest, ReadOnlyFileRefusedEvenForRoot) {
  WriteFile("JUMBLIX.DAT", kOldBytes);
  ::chmod("JUMBLIX.DAT", 0444);
  EXPECT_EQ(
      FailureOf([&] { SaveRecords(channels_, table_, 1, 3, kDatabaseFile); }),
      75);
  EXPECT_EQ(FailureOf([&] { channels_.OpenForOutput(1, "jumblix.dat"); }), 75);
  EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("JUMBLIX.DAT"); }), 75);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), kOldBytes);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.DAT"}));
  // Reading it is fine.
  EXPECT_EQ(FailureOf([&] { LoadDatabase(channels_, table_); }), 0);
  EXPECT_EQ(table_.count, 2);
  // One write bit is enough to make it writable: any for root, whom the
  // host lets write regardless; the owner's for anyone else, whom the host
  // refuses a file its owner may not write.
  ::chmod("JUMBLIX.DAT", ::geteuid() == 0 ? 0404 | 0020 : 0404 | 0200);
  EXPECT_EQ(
      FailureOf([&] { SaveRecords(channels_, table_, 1, 1, kDatabaseFile); }),
      0);
}

TEST_F(FileFaultsTest, MissingDirectoryAndDirectoryAsFile) {
  WriteFile("JUMBLIX.DAT", kOldBytes);
  std::filesystem::create_directory("ADIR");
  // A missing directory and a plain file used as a directory both give 76, whereas an existing
  // directory named as the target gives 75. The last is written "adir" and still finds ADIR.
  EXPECT_EQ(FailureOf([&] {
              SaveRecords(channels_, table_, 1, 3, "NODIR/JUMBLIX.DAT");
            }),
            76);
  EXPECT_EQ(
      FailureOf([&] { SaveRecords(channels_, table_, 1, 3, "JUMBLIX.DAT/X"); }),
      76);
  EXPECT_EQ(FailureOf([&] { SaveRecords(channels_, table_, 1, 3, "adir"); }),
            75);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), kOldBytes);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ADIR", "JUMBLIX.DAT"}));
  // A save aimed at ADIR must not leave a temporary file inside it either.
  EXPECT_TRUE(Entries("ADIR").empty());
}

TEST_F(FileFaultsTest, InjectedErrorAtEachCallOfASave) {
  const std::string new_bytes = NewBytes();
  const struct {
    int error;
    int expected;
  } errors[] = {{EIO, 57}, {ENOSPC, 61}, {EDQUOT, 61}, {EACCES, 75}};
  for (bool target_exists : {true, false}) {
    // Puts the directory back to its starting state and then restarts the call count, so call k is
    // the same step of the save in each round.
    auto prepare = [&] {
      std::filesystem::remove("JUMBLIX.DAT");
      if (target_exists) WriteFile("JUMBLIX.DAT", kOldBytes);
      os::ResetCallsForTesting();
    };
    prepare();
    SaveRecords(channels_, table_, 1, table_.count, kDatabaseFile);
    // A save without faults tells how many system calls there are to fail; the loop below then
    // fails each of them once per error.
    const long calls = os::CallCountForTesting();
    ASSERT_GT(calls, 10);
    for (const auto& e : errors) {
      long first_success = 0;
      for (long k = 1; k <= calls; ++k) {
        prepare();
        os::FailCallForTesting(k, e.error);
        int number = FailureOf([&] {
          SaveRecords(channels_, table_, 1, table_.count, kDatabaseFile);
        });
        // Disarms the fault, so that one the save never reached can't strike a later call.
        os::FailCallForTesting(0, 0);
        SCOPED_TRACE("call " + std::to_string(k) + " of " +
                     std::to_string(calls) + ", errno " +
                     std::to_string(e.error) + (target_exists ? "" : ", new"));
        if (number == 0) {
          // Only the steps after the rename (closing the file, syncing the
          // directory) may fail without effect; by then the new file is in
          // place.
          if (first_success == 0) first_success = k;
          EXPECT_EQ(ReadFile("JUMBLIX.DAT"), new_bytes);
        } else {
          // The rename splits the calls in two: before it a fault must be reported, after it the
          // save counts as done. A reported failure at a higher k than a success would mean that
          // the new file was in place and yet an error was raised.
          EXPECT_EQ(first_success, 0) << "a failure after a success";
          EXPECT_EQ(number, e.expected);
          if (target_exists) {
            EXPECT_EQ(ReadFile("JUMBLIX.DAT"), kOldBytes);
          }
        }
        std::vector<std::string> expected_entries;
        // With no old file and a failed save the directory must be empty: neither a partial target
        // nor a temporary file.
        if (target_exists || number == 0) {
          expected_entries.push_back("JUMBLIX.DAT");
        }
        EXPECT_EQ(Entries(), expected_entries);
      }
      // At most the last four calls may fail unreported; with 20 calls, the first success must be
      // at call 17 or later. If no round succeeded, first_success is still 0 and this fails too,
      // as calls is above 10.
      EXPECT_GE(first_success, calls - 3);
    }
  }
}

// Runs as a signal handler in the middle of a save, so it ends with _exit, which is allowed there,
// and not with exit. Status 100 tells the parent that the handler ran.
extern "C" void AbandonAndExit(int) {
  RemoveTemporaryFilesFromSignal();
  ::_exit(100);
}

TEST_F(FileFaultsTest, SignalBetweenAnyTwoCallsOfASaveLeavesNoTemporaryFile) {
  const std::string new_bytes = NewBytes();
  WriteFile("JUMBLIX.DAT", kOldBytes);
  os::ResetCallsForTesting();
  SaveRecords(channels_, table_, 1, table_.count, kDatabaseFile);
  const long calls = os::CallCountForTesting();
  bool saw_old = false, saw_new = false;
  for (long k = 1; k <= calls; ++k) {
    // A child stopped after its rename leaves the new bytes behind, so the old file is written
    // again for each round.
    WriteFile("JUMBLIX.DAT", kOldBytes);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGTERM, AbandonAndExit);
      os::RaiseAtCallForTesting(k, SIGTERM);
      SaveRecords(channels_, table_, 1, table_.count, kDatabaseFile);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // A status of 0 would mean that the save finished without the signal arriving, leaving step k
    // untested.
    EXPECT_EQ(WEXITSTATUS(status), 100) << "call " << k;
    const std::string bytes = ReadFile("JUMBLIX.DAT").value_or("<missing>");
    EXPECT_TRUE(bytes == kOldBytes || bytes == new_bytes) << "call " << k;
    // Each round accepts either content, so these flags make sure that the loop met both sides of
    // the rename. Otherwise a save that never replaced the file would pass.
    saw_old = saw_old || bytes == kOldBytes;
    saw_new = saw_new || bytes == new_bytes;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.DAT"}))
        << "call " << k;
  }
  EXPECT_TRUE(saw_old);
  EXPECT_TRUE(saw_new);
}

TEST_F(FileFaultsTest, InjectedReadErrorsKeepTheChannelAndTheFile) {
  WriteFile("JUMBLIX.DAT", kOldBytes);
  channels_.OpenForInput(1, "JUMBLIX.DAT");
  // Armed after the open, so the first call counted is the one made by the read.
  os::FailCallForTesting(1, EIO);
  EXPECT_EQ(FailureOf([&] { channels_.ReadStringItem(1); }), 57);
  // The fault strikes once. Getting the first item now shows that the failed read neither closed
  // the channel nor moved its position.
  EXPECT_EQ(channels_.ReadStringItem(1), "OLD");
  channels_.CloseAll();
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), kOldBytes);
}

TEST(ErrnoMapTest, OneTableForEveryAction) {
  const struct {
    int error;
    FileAction action;
    int expected;
  } cases[] = {
      {ENOSPC, FileAction::kWrite, 61},
      {EDQUOT, FileAction::kCommit, 61},
      {EFBIG, FileAction::kWrite, 61},
      {ENOSPC, FileAction::kOpenOutput, 61},
      {EIO, FileAction::kRead, 57},
      {EROFS, FileAction::kOpenOutput, 70},
      {EMFILE, FileAction::kOpenInput, 67},
      {ENFILE, FileAction::kOpenOutput, 67},
      {ENOENT, FileAction::kOpenInput, 53},
      {ENOENT, FileAction::kOpenOutput, 76},
      {ENOTDIR, FileAction::kOpenInput, 76},
      {EACCES, FileAction::kOpenInput, 75},
      {EISDIR, FileAction::kOpenOutput, 75},
      {EPERM, FileAction::kWrite, 75},
      {EBUSY, FileAction::kOpenInput, 70},
      {EINVAL, FileAction::kOpenInput, 53},
      {EINVAL, FileAction::kOpenOutput, 67},
      // A deletion is 53 only where the file is not there: every refusal
      // of a file that is there keeps its own number.
      {ENOENT, FileAction::kDelete, 53},
      {ENOTDIR, FileAction::kDelete, 53},
      {EACCES, FileAction::kDelete, 75},
      {EPERM, FileAction::kDelete, 75},
      {EISDIR, FileAction::kDelete, 75},
      {EIO, FileAction::kDelete, 57},
      {EROFS, FileAction::kDelete, 70},
      {EBUSY, FileAction::kDelete, 70},
      {ENAMETOOLONG, FileAction::kDelete, 64},
      {EINVAL, FileAction::kDelete, 57},
      {EXDEV, FileAction::kCommit, 57},
      {ENOENT, FileAction::kCommit, 53},  // the file gone before its rename
      {ENOENT, FileAction::kWrite, 57},
      {ENOMEM, FileAction::kOpenInput, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureForErrno(c.error, c.action), c.expected)
        << c.error << " " << static_cast<int>(c.action);
  }
}

class DeleteFileTest : public ScratchDirTest {};

TEST_F(DeleteFileTest, NamesAndPatterns) {
  // Each row creates `files`, deletes `name` and expects `left`, compared in the order Entries
  // returns. Even a plain name removes each file whose spelling differs only in case, so
  // "JUMBLIX.SCO " takes both jumblix.sco and Jumblix.Sco. A row with a failure expects its files
  // untouched.
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::string name;
    int failure;
    std::vector<std::string> left;
  } cases[] = {
      {"plain name",
       {"JUMBLIX.SCO", "JUMBLIX.USR"},
       "JUMBLIX.SCO",
       0,
       {"JUMBLIX.USR"}},
      {"any case, trailing blank",
       {"jumblix.sco", "Jumblix.Sco", "KEEP"},
       "JUMBLIX.SCO ",
       0,
       {"KEEP"}},
      {"pattern",
       {"JUMBLIX.SCO", "JUMBLIX.USR", "JUMBLIX", "OTHER.SCO"},
       "jumblix.*",
       0,
       {"OTHER.SCO"}},
      {"pattern by extension",
       {"A.SCO", "B.SCO", "C.DAT"},
       "*.SCO",
       0,
       {"C.DAT"}},
      {"hidden and non-DOS names never match",
       {".X.SCO", "x.sco.old", "Y.SCO"},
       "*.*",
       0,
       {".X.SCO", "x.sco.old"}},
      {"missing", {"A.DAT"}, "B.DAT", 53, {"A.DAT"}},
      {"nothing matches", {"A.DAT"}, "*.SCO", 53, {"A.DAT"}},
      {"missing directory", {"A.DAT"}, "NODIR/A.DAT", 53, {"A.DAT"}},
      {"bad name", {"A.DAT"}, "A+B", 64, {"A.DAT"}},
      {"pattern in a directory", {"A.DAT"}, "*/A.DAT", 64, {"A.DAT"}},
      {"drive", {"A.DAT"}, "C:A.DAT", 68, {"A.DAT"}},
      {"empty", {"A.DAT"}, "", 52, {"A.DAT"}},
      {"the current directory", {"A.DAT"}, ".", 53, {"A.DAT"}},
  };
  for (const auto& c : cases) {
    // Clears what the row before left, since the entries are compared as a whole.
    for (const auto& entry : Entries()) std::filesystem::remove_all(entry);
    for (const auto& file : c.files) WriteFile(file, "x");
    EXPECT_EQ(FailureOf([&] { channels_.DeleteFile(c.name); }), c.failure)
        << c.what;
    EXPECT_EQ(Entries(), c.left) << c.what;
  }
}

TEST_F(DeleteFileTest, DirectoriesSubdirectoriesAndRefusals) {
  std::filesystem::create_directory("JUMBLIX.SCO");
  // A directory is no match for a delete, so the name counts as not found.
  EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("JUMBLIX.SCO"); }), 53);
  std::filesystem::create_directory("sub");
  WriteFile("sub/a.sco", "x");
  WriteFile("sub/b.sco", "x");
  WriteFile("sub/RO.SCO", "x");
  ::chmod("sub/RO.SCO", 0444);
  EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("SUB/*.SCO"); }), 75);
  // Whatever came before the read-only file in directory order is gone.
  EXPECT_EQ(ReadFile("sub/RO.SCO"), "x");
  WriteFile("OPEN.DAT", "x");
  channels_.OpenForInput(1, "open.dat");
  // The open file is recognised although it was opened in lower case, and a pattern that reaches
  // it is refused just like its plain name.
  EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("OPEN.DAT"); }), 55);
  EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("OP*.DAT"); }), 55);
  channels_.CloseAll();
  EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("OPEN.DAT"); }), 0);
  // The directory named like a data file has survived, and sub is still there because a pattern
  // delete removes files and not the directory holding them.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.SCO", "sub"}));
}

// Each call of a deletion failed in turn with a refusal of a file that is
// there: the failure keeps the refusal's own number, never the 53 of a
// missing file (which the rotation would skip), and the file stays.
TEST_F(DeleteFileTest, EveryRefusalOfAFileThatIsThereKeepsItsNumber) {
  WriteFile("JUMBLIX.SCO", "x");
  os::ResetCallsForTesting();
  ASSERT_EQ(FailureOf([&] { channels_.DeleteFile("JUMBLIX.SCO"); }), 0);
  const long calls = os::CallCountForTesting();
  ASSERT_GE(calls, 4);  // the directory, its listing, the checks, the unlink
  const struct {
    int error;
    int expected;
  } errors[] = {{EACCES, 75}, {EPERM, 75}, {EIO, 57}, {EROFS, 70}};
  for (const auto& e : errors) {
    for (long k = 1; k <= calls; ++k) {
      WriteFile("JUMBLIX.SCO", "x");
      os::ResetCallsForTesting();
      os::FailCallForTesting(k, e.error);
      const int number =
          FailureOf([&] { channels_.DeleteFile("JUMBLIX.SCO"); });
      os::FailCallForTesting(0, 0);
      EXPECT_EQ(number, e.expected)
          << "call " << k << " of " << calls << ", errno " << e.error;
      EXPECT_EQ(ReadFile("JUMBLIX.SCO"), "x") << "call " << k;
    }
  }
}

// A file the running user may not write is read-only although its mode has
// write bits and the directory would let it go: as root, a root-owned 644
// file deleted by user nobody (in a child that takes nobody's IDs); as any
// other user, an own file whose write bits are its group's and others'.
TEST_F(DeleteFileTest, AFileTheUserMayNotWriteIsReadOnly) {
  WriteFile("JUMBLIX.SCO", "x");
  if (::geteuid() != 0) {
    ::chmod("JUMBLIX.SCO", 0466);
    EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("JUMBLIX.SCO"); }), 75);
    EXPECT_EQ(ReadFile("JUMBLIX.SCO"), "x");
    ::chmod("JUMBLIX.SCO", 0666);
    EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("JUMBLIX.SCO"); }), 0);
    EXPECT_FALSE(Exists("JUMBLIX.SCO"));
    return;
  }
  ::chmod("JUMBLIX.SCO", 0644);
  WriteFile("OTHERS.SCO", "x");
  ::chmod("OTHERS.SCO", 0666);
  ::chmod(".", 0777);
  // The child's exit status: the failure of each deletion in turn, as two
  // bytes of one number (0 for a deletion that completed).
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(1);
    }
    const int own = FailureOf([&] { channels_.DeleteFile("JUMBLIX.SCO"); });
    const int others = FailureOf([&] { channels_.DeleteFile("OTHERS.SCO"); });
    ::_exit(own == 75 && others == 0 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: no IDs of nobody; 2: the root-owned 644 file was not refused "
         "with 75, or the 666 one not deleted";
  EXPECT_EQ(ReadFile("JUMBLIX.SCO"), "x");
  EXPECT_FALSE(Exists("OTHERS.SCO"));
}

}  // namespace
}  // namespace jumb
