// A rotation's record: written before the database's rename, and what the
// tidy of a run that takes the lock makes of a record whose run died.
#include "files/rotation_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_access.h"
#include "files/file_replacement.h"
#include "files/os_files.h"
#include "files/scratch_dir.h"
#include "files/word_database.h"

namespace jumb {
namespace {

const char kOldDat[] = "OLD,WORD, 5 \r\n";
const char kNewDat[] = "NEW,WORD, 5 \r\n";
const char kSco[] = "ANNA,1,2,5\r\n";
const char kUsr[] = "ANNA\r\n";

// What the dead run had done when it died: before the database's rename
// (with the new puzzle file in place, or with its rename lost to a power
// loss), after it, or with its replacement given up.
enum class DiedAt { kBeforeRename, kPuzzleLost, kAfterRename, kAfterAbandon };

class RotationRecordTest : public ScratchDirTest {
 protected:
  // The game directory is "game" in the scratch directory, beside
  // "outside", a directory no record may reach.
  void SetUp() override {
    ScratchDirTest::SetUp();
    std::filesystem::create_directories("game");
    std::filesystem::create_directories("outside");
    std::filesystem::current_path("game");
    MakeGame();
  }

  // The puzzle file a rotation publishes; its identity.
  static FileIdentity PublishPuzzle() {
    FileReplacement puzzle(
        FindGameFile(".", "JUMBLIX.QUE", FileAction::kOpenOutput));
    const std::string bytes = kNewDat;
    if (os::Write(puzzle.fd(), bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size())) {
      ::_exit(2);
    }
    const FileIdentity identity = puzzle.TemporaryIdentity();
    puzzle.Commit();
    return identity;
  }

  // The database, score and user files of a played-out set, nothing else.
  void MakeGame() {
    for (const std::string& name : Entries()) std::filesystem::remove_all(name);
    WriteFile("JUMBLIX.DAT", kOldDat);
    WriteFile("JUMBLIX.SCO", kSco);
    WriteFile("JUMBLIX.USR", kUsr);
    WriteFile("JUMBLIX.QUE", kOldDat);
  }

  std::vector<std::string> Records() {
    std::vector<std::string> records;
    for (const std::string& name : Entries()) {
      if (name.starts_with(".JUMBLIX.ROT.tmp-")) records.push_back(name);
    }
    return records;
  }

  // A run that writes the new database and its record, goes on to `died`,
  // and dies there.
  void RotateAndDie(DiedAt died) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        FileIdentity puzzle = PublishPuzzle();
        // The puzzle file's rename lost: the old one is back in its place.
        // The old file is another inode than the published one, as after a
        // power loss (written before the published one goes, so that the
        // file system cannot hand it the freed inode, whose identity could
        // then match within the clock's granularity).
        if (died == DiedAt::kPuzzleLost) {
          WriteFile("JUMBLIX.QUE.OLD", kOldDat);
          std::filesystem::rename("JUMBLIX.QUE.OLD", "JUMBLIX.QUE");
        }
        FileReplacement database(
            FindGameFile(".", "JUMBLIX.DAT", FileAction::kOpenOutput));
        const std::string bytes = kNewDat;
        if (os::Write(database.fd(), bytes.data(), bytes.size()) !=
            static_cast<ssize_t>(bytes.size())) {
          ::_exit(2);
        }
        database.Sync();
        RotationRecord record;
        DirectorySet dirs;
        dirs.Add(AT_FDCWD);
        record.Write(database, puzzle, GatherDoomedFiles(), dirs);
        if (died == DiedAt::kAfterRename) database.Commit();
        if (died == DiedAt::kAfterAbandon) database.Abandon();
        ::_exit(0);
      } catch (...) {
        ::_exit(3);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Records().size(), 1u);
  }

  // The tidy of a run that has just locked the game directory alone.
  std::optional<Failure> Tidy() {
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    EXPECT_GE(dir, 0);
    DirectorySet dirs;
    dirs.Add(dir);
    const std::optional<Failure> unfinished =
        TidyLockedGame(dir, dirs, dirs).unfinished;
    ::close(dir);
    return unfinished;
  }
};

TEST_F(RotationRecordTest, ADeadRunsRotationIsFinishedOrLeftAsItWas) {
  struct Case {
    const char* what;
    DiedAt died;
    bool rotated;
  };
  const Case cases[] = {
      // The record and the synced file are durable: the rename is made.
      {"killed before the rename", DiedAt::kBeforeRename, true},
      {"killed after the rename", DiedAt::kAfterRename, true},
      // The record without the puzzle file it was durable with: the
      // rotation never began.
      {"the puzzle file's rename lost", DiedAt::kPuzzleLost, false},
      // The replacement went: the database is the old one.
      {"the replacement given up", DiedAt::kAfterAbandon, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeGame();
    RotateAndDie(c.died);
    EXPECT_FALSE(Tidy().has_value());
    EXPECT_EQ(Records(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), c.rotated ? kNewDat : kOldDat);
    const std::vector<std::string> left =
        c.rotated ? std::vector<std::string>{"JUMBLIX.DAT", "JUMBLIX.QUE"}
                  : std::vector<std::string>{"JUMBLIX.DAT", "JUMBLIX.QUE",
                                             "JUMBLIX.SCO", "JUMBLIX.USR"};
    EXPECT_EQ(Entries(), left);
  }
}

TEST_F(RotationRecordTest, OnlyTheVerySameFilesAreDeleted) {
  // After the rename the game wrote a new score file (another inode) and
  // rewrote the user file in place (another modification time): both are
  // the new set's and stay. A chmod alone leaves a file the same file.
  RotateAndDie(DiedAt::kAfterRename);
  std::filesystem::remove("JUMBLIX.SCO");
  WriteFile("JUMBLIX.SCO", "NEW SCORES\r\n");
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "JUMBLIX.USR", times, 0), 0);
  EXPECT_FALSE(Tidy().has_value());
  EXPECT_EQ(ReadFile("JUMBLIX.SCO"), "NEW SCORES\r\n");
  EXPECT_EQ(ReadFile("JUMBLIX.USR"), kUsr);
  EXPECT_EQ(Records(), std::vector<std::string>{});

  MakeGame();
  RotateAndDie(DiedAt::kAfterRename);
  ASSERT_EQ(::chmod("JUMBLIX.SCO", 0600), 0);
  EXPECT_FALSE(Tidy().has_value());
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"JUMBLIX.DAT", "JUMBLIX.QUE"}));
}

TEST_F(RotationRecordTest, ALiveRunsRecordIsLeftAlone) {
  RotateAndDie(DiedAt::kAfterRename);
  const std::string record = Records()[0];
  // Its writer's lock held, as a run beside this one holds it.
  const int fd = ::open(record.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(Tidy().has_value());
  EXPECT_EQ(Records(), std::vector<std::string>{record});
  EXPECT_EQ(ReadFile("JUMBLIX.SCO"), kSco);
  ::close(fd);
  EXPECT_FALSE(Tidy().has_value());
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"JUMBLIX.DAT", "JUMBLIX.QUE"}));
}

// A record's fields, each ended by NUL: what a run writes for a database
// that is `temp`'s replacement of a JUMBLIX.DAT of identity `old`.
std::string RecordBytes(const std::string& db, const std::string& temp,
                        const std::string& sco, const struct stat& old) {
  std::string bytes = "jumbmain rotation 2\n";
  const std::vector<std::string> fields = {db,
                                           temp,
                                           "1",
                                           std::to_string(old.st_dev),
                                           std::to_string(old.st_ino),
                                           std::to_string(old.st_mtim.tv_sec),
                                           std::to_string(old.st_mtim.tv_nsec),
                                           "0",
                                           "0",
                                           "0",
                                           "0",
                                           "1",
                                           "S",
                                           sco,
                                           "0",
                                           "0",
                                           "0",
                                           "0"};
  for (const std::string& field : fields) bytes += field + '\0';
  return bytes;
}

TEST_F(RotationRecordTest, AForgedRecordIsRemovedAndNothingElseTouched) {
  // Outside the game directory: files of the temporary naming and a score
  // file, which no record may reach.
  const std::string outside = std::filesystem::canonical("../outside").string();
  const char* outside_files[] = {"JUMBLIX.SCO", "JUMBLIX.DAT",
                                 ".JUMBLIX.DAT.tmp-0123456789abcdef"};
  struct Case {
    const char* what;
    std::string db;
    std::string temp;
    std::string sco;
  };
  const std::string temp = ".JUMBLIX.DAT.tmp-0123456789abcdef";
  const Case cases[] = {
      {"an absolute path", outside + "/JUMBLIX.DAT", temp, "JUMBLIX.SCO"},
      {"a climb", "../outside/JUMBLIX.DAT", temp, "JUMBLIX.SCO"},
      {"a dot climb", "./../outside/JUMBLIX.DAT", temp, "JUMBLIX.SCO"},
      {"a score file outside", "JUMBLIX.DAT", temp, "../outside/JUMBLIX.SCO"},
      {"a score file by path", "JUMBLIX.DAT", temp, outside + "/JUMBLIX.SCO"},
      {"a temporary file outside", "JUMBLIX.DAT", "../outside/" + temp,
       "JUMBLIX.SCO"},
      {"another file as the score file", "JUMBLIX.DAT", temp, "GAME.CFG"},
      {"the parent", "..", temp, ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeGame();
    WriteFile("GAME.CFG", "config");
    for (const char* name : outside_files) {
      WriteFile("../outside/" + std::string(name), "theirs");
    }
    struct stat old;
    ASSERT_EQ(::stat("JUMBLIX.DAT", &old), 0);
    // A database replaced since: a genuine record would delete now.
    std::filesystem::remove("JUMBLIX.DAT");
    WriteFile("JUMBLIX.DAT", kNewDat);
    WriteFile(".JUMBLIX.ROT.tmp-00000000000000aa",
              RecordBytes(c.db, c.temp, c.sco, old));
    EXPECT_FALSE(Tidy().has_value());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"GAME.CFG", "JUMBLIX.DAT",
                                                   "JUMBLIX.QUE", "JUMBLIX.SCO",
                                                   "JUMBLIX.USR"}));
    for (const char* name : outside_files) {
      EXPECT_EQ(ReadFile("../outside/" + std::string(name)), "theirs") << name;
    }
  }
  // Junk and too long a record go; names of the record's naming that are
  // no plain file are left unopened; nothing else is touched.
  MakeGame();
  WriteFile(".JUMBLIX.ROT.tmp-00000000000000b1", "junk\n");
  WriteFile(".JUMBLIX.ROT.tmp-00000000000000b2",
            "jumbmain rotation 2\n" + std::string(9000, 'x'));
  const std::vector<std::string> odd = {".JUMBLIX.ROT.tmp-00000000000000b3",
                                        ".JUMBLIX.ROT.tmp-00000000000000b4",
                                        ".JUMBLIX.ROT.tmp-00000000000000b5"};
  ASSERT_EQ(::mkfifo(odd[0].c_str(), 0600), 0);
  ASSERT_EQ(::symlink("../outside/JUMBLIX.SCO", odd[1].c_str()), 0);
  ASSERT_EQ(::link("../outside/JUMBLIX.DAT", odd[2].c_str()), 0);
  EXPECT_FALSE(Tidy().has_value());
  std::vector<std::string> left = odd;
  for (const char* name :
       {"JUMBLIX.DAT", "JUMBLIX.QUE", "JUMBLIX.SCO", "JUMBLIX.USR"}) {
    left.push_back(name);
  }
  EXPECT_EQ(Entries(), left);
  for (const char* name : outside_files) {
    EXPECT_EQ(ReadFile("../outside/" + std::string(name)), "theirs");
  }
  struct stat linked;
  ASSERT_EQ(::stat("../outside/JUMBLIX.DAT", &linked), 0);
  EXPECT_EQ(linked.st_nlink, 2u);
}

TEST_F(RotationRecordTest, AFailureAtAnyCallKeepsTheRecordForTheNextRun) {
  // Each call of the tidy fails once in its turn, with each kind of error:
  // the rotation is then either finished or still recorded (and reported),
  // never dropped half done; a clean tidy after it always finishes it.
  RotateAndDie(DiedAt::kBeforeRename);
  os::ResetCallsForTesting();
  Tidy();
  const long calls = os::CallCountForTesting();
  ASSERT_GT(calls, 5);
  int reported = 0;
  for (int error : {EIO, EMFILE, EACCES}) {
    for (long k = 1; k <= calls; ++k) {
      SCOPED_TRACE(std::string(std::strerror(error)) + " at call " +
                   std::to_string(k));
      MakeGame();
      RotateAndDie(DiedAt::kBeforeRename);
      os::ResetCallsForTesting();
      os::FailCallForTesting(k, error);
      const std::optional<Failure> unfinished = Tidy();
      os::FailCallForTesting(0, 0);
      if (unfinished) {
        ++reported;
        EXPECT_EQ(Records().size(), 1u);
        // Reported as what it is, never as a file that is not there.
        EXPECT_NE(unfinished->number, kFileNotFound);
      }
      EXPECT_FALSE(Tidy().has_value());
      EXPECT_EQ(Entries(),
                (std::vector<std::string>{"JUMBLIX.DAT", "JUMBLIX.QUE"}));
      EXPECT_EQ(ReadFile("JUMBLIX.DAT"), kNewDat);
    }
  }
  EXPECT_GT(reported, 0);
}

TEST_F(RotationRecordTest, ARefusedDeletionIsReportedAsThatDeletion) {
  RotateAndDie(DiedAt::kAfterRename);
  ASSERT_EQ(::chmod("JUMBLIX.USR", 0444), 0);
  std::optional<Failure> unfinished = Tidy();
  ASSERT_TRUE(unfinished.has_value());
  EXPECT_EQ(unfinished->number, kPathFileAccessError);
  EXPECT_EQ(unfinished->operation, FailedOperation::kUserFileDelete);
  EXPECT_EQ(Records().size(), 1u);
  // Again while it lasts; once the file can go the rotation is finished.
  EXPECT_TRUE(Tidy().has_value());
  ASSERT_EQ(::chmod("JUMBLIX.USR", 0644), 0);
  EXPECT_FALSE(Tidy().has_value());
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"JUMBLIX.DAT", "JUMBLIX.QUE"}));
}

}  // namespace
}  // namespace jumb
