// A rotation's marker: written before the database's rename, and what a
// later run that takes the lock makes of a marker whose run died.
#include "files/rotation_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_replacement.h"
#include "files/os_files.h"
#include "files/scratch_dir.h"
#include "files/word_database.h"

namespace jumb {
namespace {

const char kOldDat[] = "OLD,WORD, 5 \r\n";
const char kNewDat[] = "NEW,WORD, 5 \r\n";
const char kTemp[] = ".JUMBLIX.DAT.tmp-0123456789abcdef";

class RotationMarkerTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    MakeGame();
  }

  // The database, score and user files of a played-out set, nothing else.
  void MakeGame() {
    for (const std::string& name : Entries()) std::filesystem::remove(name);
    WriteFile("JUMBLIX.DAT", kOldDat);
    WriteFile("JUMBLIX.SCO", "ANNA,1,2,5\r\n");
    WriteFile("JUMBLIX.USR", "ANNA\r\n");
  }

  // The marker files in the directory.
  std::vector<std::string> Markers() {
    std::vector<std::string> markers;
    for (const std::string& name : Entries()) {
      if (name.starts_with(".JUMBLIX.ROT.tmp-")) markers.push_back(name);
    }
    return markers;
  }

  // Writes a marker for the rename of `kTemp` over JUMBLIX.DAT (as it is
  // now) in a process that then dies, as a killed run does.
  void DecideAndDie() {
    WriteFile(kTemp, kNewDat);
    struct stat info = {};
    const bool existed = ::stat("JUMBLIX.DAT", &info) == 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int dir = ::open(".", O_PATH | O_DIRECTORY);
      RotationMarker marker;
      const int rc = marker.BeforeRename(
          {dir, kTemp, "JUMBLIX.DAT", existed, info.st_dev, info.st_ino});
      ::_exit(dir >= 0 && rc == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Markers().size(), 1u);
  }

  void Finish() {
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    FinishInterruptedRotations(dir);
    ::close(dir);
  }
};

TEST_F(RotationMarkerTest, ADeadRunsDecisionIsCompletedOrRolledBack) {
  struct Case {
    const char* what;
    bool had_database;
    // What happened after the marker was written, before the kill.
    void (*after)();
    const char* database;  // JUMBLIX.DAT afterwards, nullptr for none
    bool deleted;          // the score and user files deleted
  };
  const Case cases[] = {
      {"killed before the rename", true, [] {}, kOldDat, false},
      {"killed after the rename", true,
       [] { std::filesystem::rename(kTemp, "JUMBLIX.DAT"); }, kNewDat, true},
      {"a new database renamed into place", false,
       [] { std::filesystem::rename(kTemp, "JUMBLIX.DAT"); }, kNewDat, true},
      // The temporary file was removed (a signal's abandon, another run's
      // clean-up): the database is still the one the marker names.
      {"the temporary file removed", true,
       [] { std::filesystem::remove(kTemp); }, kOldDat, false},
      {"the temporary file removed, no database", false,
       [] { std::filesystem::remove(kTemp); }, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.had_database) std::filesystem::remove("JUMBLIX.DAT");
    DecideAndDie();
    c.after();
    Finish();
    EXPECT_TRUE(Markers().empty());
    EXPECT_FALSE(std::filesystem::exists(kTemp));
    if (c.database == nullptr) {
      EXPECT_FALSE(std::filesystem::exists("JUMBLIX.DAT"));
    } else {
      EXPECT_EQ(ReadFile("JUMBLIX.DAT"), c.database);
    }
    EXPECT_EQ(std::filesystem::exists("JUMBLIX.SCO"), !c.deleted);
    EXPECT_EQ(std::filesystem::exists("JUMBLIX.USR"), !c.deleted);
    MakeGame();
  }
}

TEST_F(RotationMarkerTest, TheDeletionsSpareWhatTheRotationWouldHaveKept) {
  DecideAndDie();
  std::filesystem::rename(kTemp, "JUMBLIX.DAT");
  // A read-only user file fails the rotation's deletion: it stays. The
  // score file under the host's spelling of its name goes, as does a link
  // in the user file's place (not what it names).
  std::filesystem::rename("JUMBLIX.SCO", "jumblix.sco");
  ASSERT_EQ(::chmod("JUMBLIX.USR", 0444), 0);
  WriteFile("OTHER.TXT", "linked");
  ASSERT_EQ(::symlink("OTHER.TXT", "Jumblix.Usr"), 0);
  Finish();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.DAT", "JUMBLIX.USR",
                                                 "OTHER.TXT"}));
}

TEST_F(RotationMarkerTest, ALiveOrForeignMarkerIsNeverActedOn) {
  // A marker whose writer lives (a run beside this one without the lock).
  DecideAndDie();
  std::filesystem::rename(kTemp, "JUMBLIX.DAT");
  const std::string live = Markers()[0];
  const int fd = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Finish();
  EXPECT_EQ(Markers(), std::vector<std::string>{live});
  EXPECT_TRUE(std::filesystem::exists("JUMBLIX.SCO"));
  ::close(fd);
  std::filesystem::remove(live);

  // Markers that are no marker of this program (another form, bad fields, a
  // temporary file named outside the program's naming): removed, nothing
  // else touched.
  WriteFile("victim.txt", "keep");
  const std::string here = std::filesystem::current_path().string();
  const std::string bad[] = {
      "garbage",
      std::string("jumbmain rotation 1\n") + here + '\0' + "victim.txt" + '\0' +
          "JUMBLIX.DAT" + '\0' + "1" + '\0' + "1" + '\0' + "1" + '\0',
      std::string("jumbmain rotation 1\n") + "relative" + '\0' + kTemp + '\0' +
          "JUMBLIX.DAT" + '\0' + "0" + '\0' + "1" + '\0' + "1" + '\0',
  };
  for (const std::string& bytes : bad) {
    WriteFile(".JUMBLIX.ROT.tmp-fedcba9876543210", bytes);
    Finish();
    EXPECT_TRUE(Markers().empty());
    EXPECT_TRUE(std::filesystem::exists("JUMBLIX.SCO"));
    EXPECT_EQ(ReadFile("victim.txt"), "keep");
  }
}

TEST_F(RotationMarkerTest, ARotationsMarkerLivesFromBeforeTheRenameToItsEnd) {
  WordTable table;
  table.count = 1;
  table.records[1] = {"NEW", "WORD", 5};
  {
    RotationMarker marker;
    SaveRecords(channels_, table, 1, 1, kDatabaseFile, &marker);
    EXPECT_EQ(ReadFile("JUMBLIX.DAT"), kNewDat);
    ASSERT_EQ(Markers().size(), 1u);
    // Held by its writer: a run taking the lock now leaves it alone.
    Finish();
    EXPECT_EQ(Markers().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists("JUMBLIX.SCO"));
  }
  // The rotation's end (or a failure unwinding through it) removes it.
  EXPECT_TRUE(Markers().empty());
  // A failed rename takes the marker with it: nothing was decided.
  WriteFile("JUMBLIX.DAT", kOldDat);
  os::ResetCallsForTesting();
  SaveRecords(channels_, table, 1, 1, kDatabaseFile);
  const long calls = os::CallCountForTesting();
  for (long k = 1; k <= calls + 12; ++k) {
    WriteFile("JUMBLIX.DAT", kOldDat);
    RotationMarker marker;
    os::ResetCallsForTesting();
    os::FailCallForTesting(k, EIO);
    const int number = FailureOf(
        [&] { SaveRecords(channels_, table, 1, 1, kDatabaseFile, &marker); });
    os::FailCallForTesting(0, 0);
    SCOPED_TRACE("call " + std::to_string(k));
    const bool replaced = ReadFile("JUMBLIX.DAT") == kNewDat;
    EXPECT_EQ(number == 0, replaced);
    EXPECT_EQ(Markers().size(), replaced ? 1u : 0u);
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.DAT", "JUMBLIX.SCO",
                                                 "JUMBLIX.USR"}));
}

}  // namespace
}  // namespace jumb
