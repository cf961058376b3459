/*
 * Thin wrappers over POSIX file calls that turn errno into return values: most give 0 or a count
 * or descriptor on success and a negative errno on failure, while the directory-listing calls
 * report a positive errno through a pointer. Nearly all pass through one counter first, so a test
 * can make a chosen call fail or raise a signal at it. The counter and the armed positions are
 * shared by the whole process.
 */
#include "files/os_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace jumb::os {
namespace {

long call_count = 0;
long fail_at = 0;
int fail_error = 0;
long raise_at = 0;
int raise_signal = 0;

// Counts one call; returns the injected errno when this call is to fail.
int Injected() {
  // The count rises before the comparisons, so the first call after a reset is number 1. A signal
  // armed for the same call is raised before the failure is returned.
  ++call_count;
  if (raise_at != 0 && call_count == raise_at) {
    raise_at = 0;
    std::raise(raise_signal);
  }
  if (fail_at != 0 && call_count == fail_at) {
    // Disarmed on use, so one arming fails a single call.
    fail_at = 0;
    return fail_error;
  }
  return 0;
}

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  if (int e = Injected()) return -e;
  for (;;) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

int OpenAt(int dir, const char* path, int flags, mode_t mode) {
  if (int e = Injected()) return -e;
  for (;;) {
    int fd = ::openat(dir, path, flags | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

ssize_t Read(int fd, void* buffer, size_t size) {
  if (int e = Injected()) return -e;
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

// A short write is returned as it is; only EINTR is retried, so the caller must go on with the
// remaining bytes.
ssize_t Write(int fd, const void* buffer, size_t size) {
  if (int e = Injected()) return -e;
  for (;;) {
    ssize_t n = ::write(fd, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

int Fsync(int fd) {
  if (int e = Injected()) return -e;
  // fsync is not retried on EINTR: a failed sync may have dropped the
  // dirty pages, so the caller must treat any failure as final.
  return ::fsync(fd) == 0 ? 0 : -errno;
}

int Close(int fd) {
  if (int e = Injected()) {
    ::close(fd);  // the descriptor must not leak even when failure is faked
    return -e;
  }
  // Not retried on EINTR: Linux has already freed the descriptor by then, and a second close could
  // hit one newly opened elsewhere.
  return ::close(fd) == 0 ? 0 : -errno;
}

// Bypasses the counter and reports nothing, so cleanup neither shifts the number of a call armed
// to fail nor fails by injection.
void CloseHandle(int fd) {
  if (fd >= 0) ::close(fd);
}

int Fchmod(int fd, mode_t mode) {
  if (int e = Injected()) return -e;
  return ::fchmod(fd, mode) == 0 ? 0 : -errno;
}

int RenameAt(int dir, const char* from, const char* to) {
  if (int e = Injected()) return -e;
  return ::renameat(dir, from, dir, to) == 0 ? 0 : -errno;
}

int UnlinkAt(int dir, const char* path) {
  if (int e = Injected()) return -e;
  return ::unlinkat(dir, path, 0) == 0 ? 0 : -errno;
}

int Stat(const char* path, struct stat* info) {
  if (int e = Injected()) return -e;
  return ::stat(path, info) == 0 ? 0 : -errno;
}

int Fstat(int fd, struct stat* info) {
  if (int e = Injected()) return -e;
  return ::fstat(fd, info) == 0 ? 0 : -errno;
}

int LstatAt(int dir, const char* path, struct stat* info) {
  if (int e = Injected()) return -e;
  return ::fstatat(dir, path, info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int WritableAt(int dir, const char* path) {
  if (int e = Injected()) return -e;
  return ::faccessat(dir, path, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0
             ? 0
             : -errno;
}

int ReadlinkHandle(int link, std::string* target) {
  if (int e = Injected()) return -e;
  char buffer[4096];
  // An empty path reads the link the handle itself stands for.
  ssize_t n = ::readlinkat(link, "", buffer, sizeof buffer);
  if (n < 0) return -errno;
  // readlinkat cuts a long target without an error, so a full buffer may be incomplete: 4095 bytes
  // are accepted, 4096 refused.
  if (static_cast<size_t>(n) == sizeof buffer) return -ENAMETOOLONG;
  target->assign(buffer, static_cast<size_t>(n));
  return 0;
}

int Flock(int fd, int operation) {
  if (int e = Injected()) return -e;
  for (;;) {
    if (::flock(fd, operation) == 0) return 0;
    if (errno != EINTR) return -errno;
  }
}

// Unlike Flock, returns -EINTR instead of retrying; the timed and watched waits of the game lock
// depend on this to regain control.
int FlockUntilSignal(int fd) {
  if (int e = Injected()) return -e;
  return ::flock(fd, LOCK_EX) == 0 ? 0 : -errno;
}

DIR* OpenDir(const char* path, int* error) {
  if (int e = Injected()) {
    *error = e;
    return nullptr;
  }
  DIR* dir = ::opendir(path);
  *error = dir == nullptr ? errno : 0;
  return dir;
}

DIR* OpenDirAt(int dir, int* error) {
  if (int e = Injected()) {
    *error = e;
    return nullptr;
  }
  int fd;
  do {
    // Opening "." gives the listing its own read position and leaves `dir` with the caller; once
    // fdopendir succeeds, CloseDir closes the new descriptor.
    fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  DIR* listing = ::fdopendir(fd);
  *error = listing == nullptr ? errno : 0;
  if (listing == nullptr) ::close(fd);
  return listing;
}

bool ReadDir(DIR* dir, std::string* name, int* error) {
  if (int e = Injected()) {
    *error = e;
    return false;
  }
  // readdir returns null both at the end and on error; with errno cleared first, the end yields
  // error 0.
  errno = 0;
  struct dirent* entry = ::readdir(dir);
  if (entry == nullptr) {
    *error = errno;
    return false;
  }
  *error = 0;
  name->assign(entry->d_name);
  return true;
}

void CloseDir(DIR* dir) { ::closedir(dir); }

void FailCallForTesting(long call_number, int error) {
  // Positions count from now: after 7 calls, 1 arms call 8, the very next one, and 0 disarms.
  fail_at = call_number == 0 ? 0 : call_count + call_number;
  fail_error = error;
}

void RaiseAtCallForTesting(long call_number, int signal_number) {
  raise_at = call_number == 0 ? 0 : call_count + call_number;
  raise_signal = signal_number;
}

long CallCountForTesting() { return call_count; }

void ResetCallsForTesting() {
  call_count = 0;
  fail_at = 0;
  fail_error = 0;
  raise_at = 0;
  raise_signal = 0;
}

}  // namespace jumb::os
