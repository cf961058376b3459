#include "files/game_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/channel_table.h"
#include "files/file_replacement.h"
#include "files/os_files.h"
#include "files/rotation_marker.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kGameLock;
namespace {

// The first retry comes soon (a rotation takes milliseconds); later ones
// back off so that a long wait does not spin.
constexpr int kFirstRetryMs = 2;
constexpr int kLongestRetryMs = 50;

// What killed runs left in a directory this run has just locked: first a
// rotation that had decided is completed (or rolled back), then the dead
// writers' temporary files go.
void TidyLockedDirectory(int dir_fd) {
  FinishInterruptedRotations(dir_fd);
  RemoveDeadTemporaryFiles(dir_fd);
}

}  // namespace

// Locks the open directory, waiting up to the bound. Returns false when the
// file system refuses locks on it.
bool GameLock::LockDirectory(int fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(wait_ms());
  int retry_ms = kFirstRetryMs;
  for (;;) {
    const int rc = os::Flock(fd, LOCK_EX | LOCK_NB);
    if (rc == 0) return true;
    if (rc != -EWOULDBLOCK && rc != -EINTR) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      os::Close(fd);
      Fail(kFailArea, kPermissionDenied);
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(
        std::chrono::milliseconds(retry_ms), deadline - now));
    retry_ms = std::min(retry_ms * 2, kLongestRetryMs);
  }
}

void GameLock::ReleaseAll() {
  // An output channel still open here was left by a failure on its way to
  // the failure handler: its temporary file goes while no other writer can
  // exist.
  channels_.AbandonAll();
  if (fd_ >= 0) os::Close(fd_);  // closing the descriptor unlocks
  fd_ = -1;
  holds_ = 0;
  state_ = GameLockState::kFree;
}

void GameLock::Acquire() {
  if (holds_ > 0) {
    ++holds_;
    return;
  }
  const int fd = os::Open(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    state_ = GameLockState::kUnlocked;
  } else if (LockDirectory(fd)) {
    fd_ = fd;
    state_ = GameLockState::kLocked;
    TidyLockedDirectory(fd);
  } else {
    os::Close(fd);
    state_ = GameLockState::kUnlocked;
  }
  holds_ = 1;
}

void GameLock::Release() {
  if (holds_ == 0) return;
  if (--holds_ == 0) ReleaseAll();
}

void GameLock::Drop() {
  if (holds_ > 0) ReleaseAll();
}

}  // namespace jumb
