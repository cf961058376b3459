#include "files/game_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "files/file_access.h"
#include "files/os_files.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kGameLock;

namespace {

using Clock = std::chrono::steady_clock;

// How often the lock set is taken anew when its links changed during the
// wait, before the run gives up as on a lock held past the bound.
constexpr int kLockSetTries = 4;

// A directory to lock: its identity, which gives the order every run takes
// the locks in, and an open descriptor of it.
struct LockDir {
  dev_t device;
  ino_t inode;
  int fd;
  bool locked = false;
};

// Opens `path` (relative to `base`) as a directory to lock and adds it to
// `dirs` unless it is there already.
void AddDirectory(int base, const char* path, std::vector<LockDir>& dirs) {
  const int fd = os::OpenAt(base, path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  struct stat info;
  if (os::Fstat(fd, &info) < 0) {
    os::CloseHandle(fd);
    return;
  }
  for (const LockDir& dir : dirs) {
    if (dir.device == info.st_dev && dir.inode == info.st_ino) {
      os::CloseHandle(fd);
      return;
    }
  }
  dirs.push_back({info.st_dev, info.st_ino, fd, false});
}

// The directories the lock covers, in the order they are locked. The first
// entry of `dirs` before sorting is the current directory, when it opens.
std::vector<LockDir> DirectoriesToLock(const std::vector<std::string>& names,
                                       bool& current_opened) {
  std::vector<LockDir> dirs;
  AddDirectory(AT_FDCWD, ".", dirs);
  current_opened = !dirs.empty();
  // A name the link rule refuses covers no directory: its operation fails
  // without touching one.
  for (const std::string& name : names) {
    if (std::optional<FoundFile> found = TryFindGameFile(".", name)) {
      AddDirectory(found->dir.get(), ".", dirs);
    }
  }
  std::sort(dirs.begin(), dirs.end(), [](const LockDir& a, const LockDir& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  });
  return dirs;
}

enum class LockResult { kLocked, kRefused, kTimedOut };

LockResult ResultOf(int rc) {
  if (rc == 0) return LockResult::kLocked;
  return LockResult::kRefused;
}

bool Busy(int rc) { return rc == -EWOULDBLOCK || rc == -EINTR; }

// The timer's signal only cuts a blocking flock() short; the waiter then
// looks at the clock.
extern "C" void OnLockTimer(int) {}

// SIGALRM interrupts the lock's waits while the object lives (no
// SA_RESTART), with the program's own action put back after.
class LockTimerSignal {
 public:
  LockTimerSignal() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnLockTimer;
    sigaction(SIGALRM, &action, &old_);
  }
  ~LockTimerSignal() { sigaction(SIGALRM, &old_, nullptr); }
  LockTimerSignal(const LockTimerSignal&) = delete;
  LockTimerSignal& operator=(const LockTimerSignal&) = delete;

 private:
  struct sigaction old_;
};

// A timer that sends SIGALRM after `first` and then every `repeat` until
// the object goes: the repeats also end a wait that began just after the
// previous signal had come.
class RepeatingAlarm {
 public:
  RepeatingAlarm(std::chrono::microseconds first,
                 std::chrono::microseconds repeat) {
    const long long us = std::max<long long>(first.count(), 1);
    struct itimerval timer;
    timer.it_value.tv_sec = static_cast<time_t>(us / 1000000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(us % 1000000);
    timer.it_interval.tv_sec = 0;
    timer.it_interval.tv_usec = static_cast<suseconds_t>(repeat.count());
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  ~RepeatingAlarm() {
    struct itimerval off;
    std::memset(&off, 0, sizeof off);
    setitimer(ITIMER_REAL, &off, nullptr);
  }
  RepeatingAlarm(const RepeatingAlarm&) = delete;
  RepeatingAlarm& operator=(const RepeatingAlarm&) = delete;

 private:
  LockTimerSignal signal_;
};

// Waits in the kernel's queue for the lock on `fd` until `deadline`.
LockResult LockBounded(int fd, Clock::time_point deadline) {
  int rc = os::Flock(fd, LOCK_EX | LOCK_NB);
  if (!Busy(rc)) return ResultOf(rc);
  RepeatingAlarm alarm(std::chrono::duration_cast<std::chrono::microseconds>(
                           deadline - Clock::now()),
                       std::chrono::milliseconds(10));
  for (;;) {
    rc = os::FlockUntilSignal(fd);
    if (!Busy(rc)) return ResultOf(rc);
    if (Clock::now() >= deadline) return LockResult::kTimedOut;
  }
}

// Every signal blocked on this thread while the object lives.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

int WaitedMs(Clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              Clock::now() - start)
                              .count());
}

// The watched wait on this thread alone, where no helper thread can start
// (a limit on processes or on memory): flock() waits here and a repeating
// timer cuts it short every interval, so that `watch` is told as often as
// with the helper, and a signal the program handles (SIGINT, SIGHUP,
// SIGTERM) cuts it short as well. Each cut costs the wait its place in the
// kernel's queue; nothing else differs.
LockResult LockWatchedHere(int fd, LockWaitWatch& watch,
                           Clock::time_point start) {
  const std::chrono::milliseconds interval(LockWaitWatch::kIntervalMs);
  RepeatingAlarm alarm(interval, interval);
  for (;;) {
    const int rc = os::FlockUntilSignal(fd);
    if (!Busy(rc)) return ResultOf(rc);
    watch.Waiting(WaitedMs(start));
  }
}

// Waits in the kernel's queue for the lock on `fd` without bound: a helper
// thread blocks in flock() (keeping its place in the queue) while this one
// tells `watch` about the wait. Should the watch throw, the helper's wait is
// cut short by its own signal and the exception goes on. Where the helper
// cannot start, LockWatchedHere waits instead.
LockResult LockWatched(int fd, LockWaitWatch& watch, Clock::time_point start) {
  int rc = os::Flock(fd, LOCK_EX | LOCK_NB);
  if (!Busy(rc)) return ResultOf(rc);
  LockTimerSignal signal;
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool cancelled = false;
  // The helper takes no signal but its own: the program's handlers run on
  // this thread. It starts with every signal blocked.
  std::optional<std::thread> started;
  try {
    const AllSignalsBlocked blocked;
    started.emplace([&] {
      sigset_t only_timer;
      sigfillset(&only_timer);
      sigdelset(&only_timer, SIGALRM);
      pthread_sigmask(SIG_SETMASK, &only_timer, nullptr);
      int result;
      for (;;) {
        result = os::FlockUntilSignal(fd);
        if (result != -EINTR) break;
        std::lock_guard<std::mutex> guard(mutex);
        if (cancelled) break;
      }
      std::lock_guard<std::mutex> guard(mutex);
      rc = result;
      done = true;
      changed.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread (RLIMIT_NPROC, or no room for its stack under RLIMIT_AS).
  } catch (const std::bad_alloc&) {
  }
  if (!started) return LockWatchedHere(fd, watch, start);
  std::thread& helper = *started;
  try {
    std::unique_lock<std::mutex> guard(mutex);
    while (!changed.wait_for(
        guard, std::chrono::milliseconds(LockWaitWatch::kIntervalMs),
        [&] { return done; })) {
      guard.unlock();
      watch.Waiting(WaitedMs(start));
      guard.lock();
    }
  } catch (...) {
    std::unique_lock<std::mutex> guard(mutex);
    cancelled = true;
    // Repeated: a signal that comes before the helper is back in flock()
    // would be lost.
    while (!done) {
      pthread_kill(helper.native_handle(), SIGALRM);
      changed.wait_for(guard, std::chrono::milliseconds(5),
                       [&] { return done; });
    }
    guard.unlock();
    helper.join();
    throw;
  }
  helper.join();
  return ResultOf(rc);
}

// The descriptors of directories opened for the lock, closed (which
// unlocks them) unless handed over.
class OpenDirectories {
 public:
  explicit OpenDirectories(std::vector<LockDir> dirs)
      : dirs_(std::move(dirs)) {}
  ~OpenDirectories() {
    for (const LockDir& dir : dirs_) {
      if (dir.fd >= 0) os::CloseHandle(dir.fd);
    }
  }
  OpenDirectories(const OpenDirectories&) = delete;
  OpenDirectories& operator=(const OpenDirectories&) = delete;
  std::vector<LockDir>& get() { return dirs_; }

 private:
  std::vector<LockDir> dirs_;
};

}  // namespace

// Whether the directories `names` lead to now are still those of `dirs`.
bool SameLockSet(const std::vector<std::string>& names,
                 const std::vector<LockDir>& dirs) {
  bool current_opened = false;
  OpenDirectories now(DirectoriesToLock(names, current_opened));
  if (now.get().size() != dirs.size()) return false;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (now.get()[i].device != dirs[i].device ||
        now.get()[i].inode != dirs[i].inode) {
      return false;
    }
  }
  return true;
}

void GameLock::Take(LockWaitWatch* watch) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      start + std::chrono::milliseconds(wait_ms());
  for (int attempt = 1;; ++attempt) {
    bool current_opened = false;
    OpenDirectories dirs(DirectoriesToLock(replaced_, current_opened));
    bool refused = !current_opened;
    // A wait that runs out, or a watch that ends it, leaves every directory
    // to `dirs`, which closes them: the locks taken so far go with them.
    for (LockDir& dir : dirs.get()) {
      const LockResult result = watch != nullptr
                                    ? LockWatched(dir.fd, *watch, start)
                                    : LockBounded(dir.fd, deadline);
      if (result == LockResult::kTimedOut) Fail(kFailArea, kPermissionDenied);
      dir.locked = result == LockResult::kLocked;
      refused = refused || !dir.locked;
    }
    // The links were followed before the wait: a link changed meanwhile
    // would have a file replaced in a directory this run does not hold.
    // The locks then go and are taken anew.
    if (!SameLockSet(replaced_, dirs.get())) {
      if (attempt < kLockSetTries) continue;
      Fail(kFailArea, kPermissionDenied);
    }
    // Every directory of the set is kept open, locked or not: the run works
    // in each (one the file system refused to lock goes on unlocked).
    for (LockDir& dir : dirs.get()) {
      (dir.locked ? fds_ : unlocked_).push_back(dir.fd);
      dir.fd = -1;
    }
    state_ = refused ? GameLockState::kUnlocked : GameLockState::kLocked;
    holds_ = 1;
    return;
  }
}

void GameLock::ReleaseAll() {
  for (int fd : fds_) os::Close(fd);  // closing the descriptor unlocks
  for (int fd : unlocked_) os::Close(fd);
  fds_.clear();
  unlocked_.clear();
  holds_ = 0;
  state_ = GameLockState::kFree;
}

void GameLock::Acquire() {
  if (holds_ > 0) {
    ++holds_;
    return;
  }
  Take(nullptr);
}

void GameLock::AcquireWatched(LockWaitWatch& watch) {
  if (holds_ > 0) {
    ++holds_;
    return;
  }
  Take(&watch);
}

void GameLock::Release() {
  if (holds_ == 0) return;
  if (--holds_ == 0) ReleaseAll();
}

void GameLock::Drop() {
  if (holds_ > 0) ReleaseAll();
}

}  // namespace jumb
