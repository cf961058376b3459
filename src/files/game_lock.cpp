#include "files/game_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/file_names.h"
#include "files/os_files.h"
#include "files/record_file.h"
#include "shared/failure.h"

namespace jumb {
namespace {

constexpr int kWaitMs = 5000;
// The first retry comes soon (a rotation takes milliseconds); later ones
// back off so that a long wait does not spin.
constexpr int kFirstRetryMs = 2;
constexpr int kLongestRetryMs = 50;
constexpr std::string_view kTemporaryMark = ".tmp-";

GameLockState state = GameLockState::kFree;
int holds = 0;
int lock_fd = -1;
int wait_for_testing_ms = 0;

// Every entry of the directory that a killed writer left. Names that cannot
// be removed (gone already, a directory, no permission) are left alone.
void RemoveStaleTemporaryFiles(int dir_fd) {
  int error = 0;
  DIR* dir = os::OpenDir(".", &error);
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  std::string entry;
  while (os::ReadDir(dir, &entry, &error)) {
    if (IsTemporaryFileName(entry)) stale.push_back(entry);
  }
  os::CloseDir(dir);
  for (const std::string& name : stale) os::UnlinkAt(dir_fd, name.c_str());
}

// Locks the open directory, waiting up to the bound. Returns false when the
// file system refuses locks on it.
bool LockDirectory(int fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(GameLockWaitMs());
  int retry_ms = kFirstRetryMs;
  for (;;) {
    const int rc = os::Flock(fd, LOCK_EX | LOCK_NB);
    if (rc == 0) return true;
    if (rc != -EWOULDBLOCK && rc != -EINTR) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      os::Close(fd);
      Fail(kPermissionDenied);
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(
        std::chrono::milliseconds(retry_ms), deadline - now));
    retry_ms = std::min(retry_ms * 2, kLongestRetryMs);
  }
}

void Release() {
  // An output channel still open here was left by a failure on its way to
  // the failure handler: its temporary file goes while no other writer can
  // exist.
  AbandonAll();
  if (lock_fd >= 0) os::Close(lock_fd);  // closing the descriptor unlocks
  lock_fd = -1;
  holds = 0;
  state = GameLockState::kFree;
}

}  // namespace

void AcquireGameLock() {
  if (holds > 0) {
    ++holds;
    return;
  }
  const int fd = os::Open(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    state = GameLockState::kUnlocked;
  } else if (LockDirectory(fd)) {
    lock_fd = fd;
    state = GameLockState::kLocked;
    RemoveStaleTemporaryFiles(fd);
  } else {
    os::Close(fd);
    state = GameLockState::kUnlocked;
  }
  holds = 1;
}

void ReleaseGameLock() {
  if (holds == 0) return;
  if (--holds == 0) Release();
}

void DropGameLock() {
  if (holds > 0) Release();
}

GameLockState CurrentGameLockState() { return state; }

bool IsTemporaryFileName(std::string_view entry) {
  if (entry.size() < 2 || entry.front() != '.') return false;
  const std::size_t mark = entry.find(kTemporaryMark, 1);
  if (mark == std::string_view::npos) return false;
  if (mark + kTemporaryMark.size() == entry.size()) return false;
  return DosNameOfEntry(entry.substr(1, mark - 1)).has_value();
}

int GameLockWaitMs() {
  return wait_for_testing_ms > 0 ? wait_for_testing_ms : kWaitMs;
}

void SetGameLockWaitForTesting(int ms) { wait_for_testing_ms = ms; }

}  // namespace jumb
