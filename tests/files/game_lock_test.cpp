// The game's lock: one holder per run, nested holds, the bound on the wait,
// file systems that refuse directory locks, and the removal of what killed
// writers left.
#include "files/game_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/file_replacement.h"
#include "files/os_files.h"
#include "files/run_files.h"
#include "files/scratch_dir.h"

namespace jumb {
namespace {

class GameLockTest : public ScratchDirTest {
 protected:
  void TearDown() override {
    files_.lock.Drop();
    files_.lock.SetWaitForTesting(0);
    if (other_fd_ >= 0) ::close(other_fd_);
    ScratchDirTest::TearDown();
  }

  // Whether another holder (another open descriptor of the directory, as
  // another process has) could take the lock right now.
  bool OthersCanLock() {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0);
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }

  // Holds the lock as another run would, until the fixture ends.
  void HoldAsAnotherRun() {
    other_fd_ = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other_fd_, 0);
    ASSERT_EQ(::flock(other_fd_, LOCK_EX | LOCK_NB), 0);
  }

  int other_fd_ = -1;
};

TEST(TemporaryFileNameTest, OnlyTheProgramsOwnNaming) {
  struct Case {
    const char* entry;
    bool temporary;
  };
  const Case cases[] = {
      {".JUMBLIX.DAT.tmp-0123456789abcdef", true},
      {".jumblix.que.tmp-fedcba9876543210", true},  // the host's spelling
      {".GAME.tmp-00000000ffffffff", true},  // a name without an extension
      {".shared words.tmp-0123456789abcdef", true},  // a link's target
      {".JUMBLIX.DAT.tmp-backup", false},
      {".NOTES.TXT.tmp-1", false},
      {".JUMBLIX.QUE.tmp-0123", false},
      {".JUMBLIX.DAT.tmp-0123456789abcde", false},    // 15 digits
      {".JUMBLIX.DAT.tmp-0123456789abcdef0", false},  // 17 digits
      {".JUMBLIX.DAT.tmp-0123456789ABCDEF", false},   // not its digits
      {".JUMBLIX.DAT.tmp-0123456789abcdeg", false},
      {".JUMBLIX.DAT.tmp-", false},
      {"JUMBLIX.DAT.tmp-0123456789abcdef", false},  // no leading point
      {".tmp-0123456789abcdef", false},             // no name
      {".JUMBLIX.DAT", false},
      {".profile", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTemporaryFileName(c.entry), c.temporary) << c.entry;
  }
}

TEST_F(GameLockTest, OneHolderPerRunAndNestedHolds) {
  EXPECT_EQ(files_.lock.state(), GameLockState::kFree);
  EXPECT_TRUE(OthersCanLock());
  files_.lock.Acquire();
  EXPECT_EQ(files_.lock.state(), GameLockState::kLocked);
  EXPECT_FALSE(OthersCanLock());
  {
    // A nested hold does not wait for the run's own lock.
    GameLockHold nested(files_.lock);
    EXPECT_FALSE(OthersCanLock());
  }
  // The nested hold's end leaves the lock held.
  EXPECT_FALSE(OthersCanLock());
  files_.lock.Release();
  EXPECT_EQ(files_.lock.state(), GameLockState::kFree);
  EXPECT_TRUE(OthersCanLock());

  // Dropping gives back every hold at once; a release after it is nothing.
  files_.lock.Acquire();
  files_.lock.Acquire();
  files_.lock.Drop();
  EXPECT_TRUE(OthersCanLock());
  files_.lock.Release();
  EXPECT_EQ(files_.lock.state(), GameLockState::kFree);
}

TEST_F(GameLockTest, TakingTheLockRemovesOnlyWhatDeadWritersLeft) {
  const char* dead[] = {".JUMBLIX.DAT.tmp-0123456789abcdef",
                        ".jumblix.que.tmp-00000000deadbeef"};
  const char* kept[] = {"JUMBLIX.DAT",
                        ".profile",
                        ".JUMBLIX.DAT.tmp-backup",
                        ".NOTES.TXT.tmp-1",
                        ".JUMBLIX.QUE.tmp-0123",
                        ".GAME.CFG.tmp-mine"};
  for (const char* name : dead) WriteFile(name, "half a file");
  for (const char* name : kept) WriteFile(name, "keep me");
  // A live writer's file: its lock is held (by another open description,
  // as another run has it).
  const char live[] = ".JUMBLIX.SCO.tmp-1111111111111111";
  WriteFile(live, "being written");
  const int live_fd = ::open(live, O_RDONLY);
  ASSERT_GE(live_fd, 0);
  ASSERT_EQ(::flock(live_fd, LOCK_EX | LOCK_NB), 0);
  // This program makes neither links nor directories of that naming: both
  // are left, and so is what the link names.
  WriteFile("TARGET.TXT", "linked");
  ASSERT_EQ(::symlink("TARGET.TXT", ".JUMBLIX.USR.tmp-5555555555555555"), 0);
  std::filesystem::create_directory(".JUMBLIX.SCO.tmp-6666666666666666");

  files_.lock.Acquire();
  for (const char* name : dead) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
  for (const char* name : kept) EXPECT_EQ(ReadFile(name), "keep me") << name;
  EXPECT_EQ(ReadFile(live), "being written");
  EXPECT_TRUE(std::filesystem::is_symlink(".JUMBLIX.USR.tmp-5555555555555555"));
  EXPECT_EQ(ReadFile("TARGET.TXT"), "linked");
  EXPECT_TRUE(
      std::filesystem::is_directory(".JUMBLIX.SCO.tmp-6666666666666666"));
  ::close(live_fd);
  files_.lock.Release();

  // A nested hold removes nothing.
  files_.lock.Acquire();
  WriteFile(".JUMBLIX.DAT.tmp-1234567812345678", "mine");
  files_.lock.Acquire();
  EXPECT_EQ(ReadFile(".JUMBLIX.DAT.tmp-1234567812345678"), "mine");
}

TEST_F(GameLockTest, ADirectoryThatRefusesLocksIsWorkedOnUnlocked) {
  // The directory's opening is the first call, the lock the second.
  struct Case {
    long call;
    int error;
  };
  const Case cases[] = {
      {2, EBADF}, {2, ENOLCK}, {2, EINVAL}, {2, EOPNOTSUPP}, {1, EACCES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(std::strerror(c.error)) + " at call " +
                 std::to_string(c.call));
    WriteFile(".JUMBLIX.DAT.tmp-0000000000000001", "left by a killed run");
    os::FailCallForTesting(c.call, c.error);
    files_.lock.Acquire();
    EXPECT_EQ(files_.lock.state(), GameLockState::kUnlocked);
    // Nothing is locked, and with no lock nothing is known to be stale.
    EXPECT_TRUE(OthersCanLock());
    EXPECT_EQ(ReadFile(".JUMBLIX.DAT.tmp-0000000000000001"),
              "left by a killed run");
    files_.lock.Release();
    EXPECT_EQ(files_.lock.state(), GameLockState::kFree);
  }
}

TEST_F(GameLockTest, AnInterruptedOrBusyAttemptIsTriedAgain) {
  for (int error : {EWOULDBLOCK, EINTR}) {
    os::FailCallForTesting(2, error);
    files_.lock.Acquire();
    EXPECT_EQ(files_.lock.state(), GameLockState::kLocked);
    EXPECT_FALSE(OthersCanLock());
    files_.lock.Release();
  }
}

TEST_F(GameLockTest, ALockHeldPastTheBoundIsPermissionDenied) {
  HoldAsAnotherRun();
  files_.lock.SetWaitForTesting(200);
  WriteFile(".JUMBLIX.DAT.tmp-0000000000000001", "the other run's file");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FailureOf([&] { files_.lock.Acquire(); }), kPermissionDenied);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_EQ(files_.lock.state(), GameLockState::kFree);
  // The holder's files are never touched by a run that did not get in.
  EXPECT_EQ(ReadFile(".JUMBLIX.DAT.tmp-0000000000000001"),
            "the other run's file");
  ::close(other_fd_);
  other_fd_ = -1;
  EXPECT_TRUE(OthersCanLock());  // the failed wait left no lock behind
}

TEST_F(GameLockTest, ALockReleasedWithinTheBoundIsTaken) {
  // Another process holds the lock for a moment, then ends.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::usleep(300 * 1000);
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  files_.lock.SetWaitForTesting(5000);
  files_.lock.Acquire();
  EXPECT_EQ(files_.lock.state(), GameLockState::kLocked);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(GameLockTest, TheLastReleaseAbandonsAnOutputLeftOpen) {
  WriteFile("JUMBLIX.DAT", "OLD,WORD, 5 \r\n");
  files_.lock.Acquire();
  channels_.OpenForOutput(1, "JUMBLIX.DAT");
  channels_.WriteTextItem(1, "HALF");
  files_.lock.Release();
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "OLD,WORD, 5 \r\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"JUMBLIX.DAT"});
  EXPECT_EQ(FailureOf([&] { channels_.CloseAll(); }),
            0);  // nothing left to commit
}

}  // namespace
}  // namespace jumb
