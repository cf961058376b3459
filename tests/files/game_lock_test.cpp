// The game's lock: one holder per run, nested holds, the bound on the wait,
// file systems that refuse directory locks, and the removal of what killed
// writers left.
#include "files/game_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
    FileStep nested(files_);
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
                        ".JUMBLIX.QUE.tmp-00000000deadbeef",
                        ".JUMBLIX.ROT.tmp-00000000deadbeef"};
  // Only the temporary names of the files the game replaces are its own:
  // another program's files of the same naming stay.
  const char* kept[] = {"JUMBLIX.DAT",
                        ".profile",
                        ".NOTES.TXT.tmp-0123456789abcdef",
                        ".jumblix.que.tmp-00000000deadbeef",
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
  TidyAfterLocking(files_.lock);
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
  // A lock of the current directory alone: its opening is the first call,
  // its identity the second, the lock the third. A directory that could not
  // be opened or looked at once is there when the lock set is checked
  // again after the wait: the set is taken anew, and locked.
  struct Case {
    long call;
    int error;
    bool retaken;
  };
  const Case cases[] = {{3, EBADF, false},  {3, ENOLCK, false},
                        {3, EINVAL, false}, {3, EOPNOTSUPP, false},
                        {1, EACCES, true},  {2, EIO, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(std::strerror(c.error)) + " at call " +
                 std::to_string(c.call));
    WriteFile(".JUMBLIX.DAT.tmp-0000000000000001", "left by a killed run");
    GameLock lock;
    os::FailCallForTesting(c.call, c.error);
    lock.Acquire();
    TidyAfterLocking(lock);
    EXPECT_EQ(lock.state(),
              c.retaken ? GameLockState::kLocked : GameLockState::kUnlocked);
    EXPECT_EQ(OthersCanLock(), !c.retaken);
    // With no lock nothing is known to be stale.
    EXPECT_EQ(std::filesystem::exists(".JUMBLIX.DAT.tmp-0000000000000001"),
              !c.retaken);
    lock.Release();
    EXPECT_EQ(lock.state(), GameLockState::kFree);
  }
}

TEST_F(GameLockTest, AnInterruptedOrBusyAttemptIsTriedAgain) {
  for (int error : {EWOULDBLOCK, EINTR}) {
    GameLock lock;
    os::FailCallForTesting(3, error);
    lock.Acquire();
    EXPECT_EQ(lock.state(), GameLockState::kLocked);
    EXPECT_FALSE(OthersCanLock());
    lock.Release();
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

// Whether another process could lock directory `path` right now.
bool OthersCanLockDirectory(const char* path) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY);
  EXPECT_GE(fd, 0) << path;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST_F(GameLockTest, TheDirectoryALinkLeadsToIsLockedAndCleanedToo) {
  std::filesystem::create_directories("shared");
  std::filesystem::create_directories("one");
  std::filesystem::create_directories("two");
  WriteFile("shared/JUMBLIX.DAT", "WORDS");
  WriteFile("shared/.JUMBLIX.DAT.tmp-0123456789abcdef", "left by a kill");
  ASSERT_EQ(::symlink("../shared/JUMBLIX.DAT", "one/JUMBLIX.DAT"), 0);
  ASSERT_EQ(::symlink("../shared/JUMBLIX.DAT", "two/JUMBLIX.DAT"), 0);
  const std::vector<std::string> replaced = {"JUMBLIX.DAT", "JUMBLIX.QUE"};

  std::filesystem::current_path("one");
  GameLock first(replaced);
  first.Acquire();
  TidyAfterLocking(first);
  EXPECT_EQ(first.state(), GameLockState::kLocked);
  EXPECT_FALSE(OthersCanLockDirectory("."));
  EXPECT_FALSE(OthersCanLockDirectory("../shared"));
  EXPECT_EQ(Entries("../shared"), std::vector<std::string>{"JUMBLIX.DAT"});

  // A second game whose database is the same file waits for the first.
  std::filesystem::current_path("../two");
  GameLock second(replaced);
  second.SetWaitForTesting(100);
  EXPECT_EQ(FailureOf([&] { second.Acquire(); }), kPermissionDenied);
  EXPECT_TRUE(OthersCanLockDirectory("."));  // its own lock given back
  first.Release();
  EXPECT_TRUE(OthersCanLockDirectory("../shared"));
  second.Acquire();
  EXPECT_FALSE(OthersCanLockDirectory("../shared"));
  second.Release();
}

// Runs `body` in a child process; returns its pid.
template <typename Body>
pid_t Child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      ::_exit(9);
    }
    ::_exit(0);
  }
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(GameLockTest, WaitersAreServedInTheOrderTheyCame) {
  // One holder; four runs start waiting 40 ms apart; each, once in, writes
  // its number and holds the lock a moment.
  HoldAsAnotherRun();
  int order[2];
  ASSERT_EQ(::pipe(order), 0);
  std::vector<pid_t> waiters;
  for (char n = '0'; n < '4'; ++n) {
    waiters.push_back(Child([&] {
      ::close(other_fd_);  // the holder's, not this run's
      GameLock lock;
      lock.Acquire();
      if (lock.state() != GameLockState::kLocked) ::_exit(2);
      if (::write(order[1], &n, 1) != 1) ::_exit(3);
      ::usleep(20 * 1000);
    }));
    ::usleep(40 * 1000);
  }
  ::close(other_fd_);
  other_fd_ = -1;
  for (pid_t pid : waiters) EXPECT_EQ(ExitStatus(pid), 0);
  ::close(order[1]);
  char seen[8] = {};
  EXPECT_EQ(::read(order[0], seen, sizeof seen), 4);
  ::close(order[0]);
  EXPECT_STREQ(seen, "0123");
}

TEST_F(GameLockTest, RunsWhoseLinksCrossLockInOneOrder) {
  // Each game's database is the other's file: a run in either locks both
  // directories. Taken in opposite orders they would wait for each other.
  std::filesystem::create_directories("p");
  std::filesystem::create_directories("q");
  WriteFile("p/JUMBLIX.QUE", "");
  WriteFile("q/JUMBLIX.QUE", "");
  ASSERT_EQ(::symlink("../q/JUMBLIX.QUE", "p/JUMBLIX.DAT"), 0);
  ASSERT_EQ(::symlink("../p/JUMBLIX.QUE", "q/JUMBLIX.DAT"), 0);
  for (int round = 0; round < 20; ++round) {
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> runs;
    for (const char* game : {"p", "q"}) {
      runs.push_back(Child([&] {
        if (::chdir(game) != 0) ::_exit(2);
        char go;
        if (::read(start[0], &go, 1) != 1) ::_exit(3);
        GameLock lock({"JUMBLIX.DAT"});
        lock.SetWaitForTesting(2000);
        try {
          lock.Acquire();
        } catch (const Failure&) {
          ::_exit(4);
        }
        ::usleep(2000);
      }));
    }
    const char go[2] = {1, 1};
    ASSERT_EQ(::write(start[1], go, 2), 2);
    for (pid_t pid : runs) EXPECT_EQ(ExitStatus(pid), 0) << "round " << round;
    ::close(start[0]);
    ::close(start[1]);
  }
}

// A watch that records the times it was told and ends the wait by throwing
// once `limit_ms` have passed (never, for -1).
class RecordingWatch : public LockWaitWatch {
 public:
  explicit RecordingWatch(int limit_ms) : limit_ms_(limit_ms) {}
  void Waiting(int waited_ms) override {
    told.push_back(waited_ms);
    if (limit_ms_ >= 0 && waited_ms >= limit_ms_) throw limit_ms_;
  }
  std::vector<int> told;

 private:
  int limit_ms_;
};

TEST_F(GameLockTest, TheWatchedWaitHasNoBoundAndCanBeEnded) {
  // Held by another process for 1.5 s, well past a 200 ms bound: the
  // watched wait takes the lock once it is given back.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = Child([&] {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::usleep(1500 * 1000);
  });
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  files_.lock.SetWaitForTesting(200);
  RecordingWatch patient(-1);
  files_.lock.AcquireWatched(patient);
  EXPECT_EQ(files_.lock.state(), GameLockState::kLocked);
  EXPECT_FALSE(OthersCanLock());
  ASSERT_FALSE(patient.told.empty());
  EXPECT_GE(patient.told.back(), 1000);
  EXPECT_TRUE(std::is_sorted(patient.told.begin(), patient.told.end()));
  files_.lock.Release();
  EXPECT_EQ(ExitStatus(holder), 0);
  ::close(ready[0]);
  ::close(ready[1]);

  // A watch that gives up ends the wait at once, and leaves no lock behind.
  HoldAsAnotherRun();
  RecordingWatch impatient(150);
  const auto start = std::chrono::steady_clock::now();
  int thrown = 0;
  try {
    files_.lock.AcquireWatched(impatient);
  } catch (int limit) {
    thrown = limit;
  }
  EXPECT_EQ(thrown, 150);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(1000));
  EXPECT_EQ(files_.lock.state(), GameLockState::kFree);
  ::close(other_fd_);
  other_fd_ = -1;
  EXPECT_TRUE(OthersCanLock());
}

// Where no thread can start (here: no address space left for a thread's
// stack, as under RLIMIT_AS or RLIMIT_NPROC), the watched wait still has no
// bound, tells the watch as it waits, takes the lock once it is given back,
// and can be ended by the watch. The checks run in a child under the limit;
// its exit status names the first that failed.
TEST_F(GameLockTest, TheWatchedWaitNeedsNoHelperThread) {
  HoldAsAnotherRun();
  files_.lock.SetWaitForTesting(200);
  const pid_t waiter = Child([&] {
    // The lock is the parent's: its inherited descriptor would hold it too.
    ::close(other_fd_);
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) ::_exit(2);
    std::fclose(statm);
    const rlim_t room =
        static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (4 << 20);
    const struct rlimit limit = {room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    try {
      std::thread([] {}).join();
      ::_exit(77);  // a thread still starts: nothing to show here
    } catch (const std::system_error&) {
    }
    RecordingWatch patient(-1);
    files_.lock.AcquireWatched(patient);
    if (files_.lock.state() != GameLockState::kLocked) ::_exit(3);
    if (patient.told.empty() || patient.told.back() < 500) ::_exit(4);
    if (!std::is_sorted(patient.told.begin(), patient.told.end())) ::_exit(5);
    files_.lock.Release();
    // Held again, now by another descriptor of this process: a watch that
    // gives up ends the wait at once and leaves no lock behind.
    const int other = ::open(".", O_RDONLY | O_DIRECTORY);
    if (other < 0 || ::flock(other, LOCK_EX | LOCK_NB) != 0) ::_exit(6);
    RecordingWatch impatient(150);
    const auto start = std::chrono::steady_clock::now();
    try {
      files_.lock.AcquireWatched(impatient);
      ::_exit(7);
    } catch (int) {
    }
    if (std::chrono::steady_clock::now() - start >
        std::chrono::milliseconds(1000)) {
      ::_exit(8);
    }
    if (files_.lock.state() != GameLockState::kFree) ::_exit(10);
  });
  ::usleep(800 * 1000);  // past the 200 ms bound, the child waiting
  ::close(other_fd_);
  other_fd_ = -1;
  const int status = ExitStatus(waiter);
  if (status == 77) GTEST_SKIP() << "a thread starts under the limit";
  EXPECT_EQ(status, 0) << "2: no limit; 3: lock not taken; 4: watch not "
                          "told through the wait; 5: times out of order; "
                          "6-10: the ended wait";
  EXPECT_TRUE(OthersCanLock());
}

TEST_F(GameLockTest, AFileStepLeftByAFailureGivesUpWhatItOpened) {
  WriteFile("JUMBLIX.DAT", "OLD,WORD, 5 \r\n");
  EXPECT_EQ(FailureOf([&] {
              FileStep step(files_);
              channels_.OpenForOutput(1, "JUMBLIX.DAT");
              channels_.WriteTextItem(1, "HALF");
              channels_.OpenForInput(2, "MISSING.DAT");
            }),
            kFileNotFound);
  EXPECT_EQ(files_.lock.state(), GameLockState::kFree);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "OLD,WORD, 5 \r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"JUMBLIX.DAT"});
  EXPECT_EQ(FailureOf([&] { channels_.CloseAll(); }), 0);  // nothing left

  // Left normally, the step gives nothing up: its caller commits.
  {
    FileStep step(files_);
    channels_.OpenForOutput(1, "JUMBLIX.DAT");
    channels_.WriteTextItem(1, "NEW");
  }
  EXPECT_EQ(files_.lock.state(), GameLockState::kFree);
  channels_.CloseAll();
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "NEW");
}

}  // namespace
}  // namespace jumb
