#include "files/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <vector>

#include "files/errno_map.h"
#include "files/file_names.h"
#include "files/os_files.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kRecordChannels;

namespace {

// --- Signal-time state -----------------------------------------------------
// The temporary files that exist right now, in plain memory that a signal
// handler can read at any moment: an entry is made before its file is
// created and left in place until the file has been renamed or removed.
struct TempSlot {
  volatile std::sig_atomic_t used = 0;
  int dir = -1;
  char name[256];
};
TempSlot temp_slots[8];

int EnterTemp(int dir, const std::string& name) {
  if (name.size() >= sizeof temp_slots[0].name) return -1;
  for (int i = 0; i < static_cast<int>(std::size(temp_slots)); ++i) {
    if (temp_slots[i].used) continue;
    temp_slots[i].dir = dir;
    std::memcpy(temp_slots[i].name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temp_slots[i].used = 1;
    return i;
  }
  return -1;
}

void LeaveTemp(int& slot) {
  if (slot >= 0) temp_slots[slot].used = 0;
  slot = -1;
}
// ---------------------------------------------------------------------------

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kRandomDigits = 16;

// `attempt` counts the names tried for one file.
std::string TempName(std::string_view target, int attempt) {
  unsigned char bytes[8];
  ssize_t n;
  do {
    n = ::getrandom(bytes, sizeof bytes, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof bytes)) {
    // No random source: the name is still unique, only guessable (a name
    // taken by another writer in the same clock tick is passed over, and
    // the next attempt differs).
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mixed =
        (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
        static_cast<unsigned long long>(::getpid()) ^
        (static_cast<unsigned long long>(attempt + 1) << 48);
    std::memcpy(bytes, &mixed, sizeof bytes);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  name.reserve(1 + target.size() + kTemporaryMark.size() + 2 * sizeof bytes);
  name += '.';
  name += target;
  name += kTemporaryMark;
  for (unsigned char b : bytes) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name;
}

bool IsLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool LocksRefused(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL ||
         error == EBADF;
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<unsigned long long>(info.st_dev),
          static_cast<unsigned long long>(info.st_ino),
          static_cast<long long>(info.st_mtim.tv_sec),
          static_cast<long long>(info.st_mtim.tv_nsec)};
}

std::string TemporaryFileName(std::string_view target) {
  return TempName(target, 0);
}

int CreateLockedTemporaryFile(int dir, const std::string& name) {
  const int fd = os::OpenAt(dir, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return fd;
  // Between the creation and the lock another run's clean-up may have taken
  // the file for a dead one: it then holds the lock, or has removed the
  // name already (no link left). Either way the name is lost to this writer.
  int rc = os::Flock(fd, LOCK_EX | LOCK_NB);
  if (rc == -EWOULDBLOCK) rc = -EEXIST;
  if (rc < 0 && LocksRefused(-rc)) rc = 0;
  struct stat info;
  if (rc == 0) rc = os::Fstat(fd, &info);
  if (rc == 0 && info.st_nlink == 0) rc = -EEXIST;
  if (rc == 0) return fd;
  // Removed before its lock goes (a clean-up that holds the lock removes it
  // as well; the second removal finds nothing).
  os::UnlinkAt(dir, name.c_str());
  os::CloseHandle(fd);
  return rc;
}

FileReplacement::FileReplacement(FoundFile found) {
  const struct stat& info = found.info;
  if (found.exists) {
    if (ReadOnlyByMode(info)) Fail(kFailArea, kPathFileAccessError);
    // Opening the very file for writing asks the host whether this user may
    // write it (it is replaced, never written through this descriptor).
    os::CloseHandle(OpenFoundFile(found, O_WRONLY, FileAction::kOpenOutput));
  }
  dir_ = found.dir.Release();
  target_ = found.name;
  target_existed_ = found.exists;
  if (found.exists) target_identity_ = IdentityOf(info);
  CreateTemporaryFile();
  if (found.exists) {
    int rc = os::Fchmod(fd_, info.st_mode & 07777);
    if (rc < 0) {
      Abandon();
      Fail(kFailArea, FailureForErrno(-rc, FileAction::kOpenOutput));
    }
    // Keeping the owner is a courtesy only root can offer; its failure is
    // no failure of the replacement, so its result is not looked at.
    if (::geteuid() == 0) (void)!::fchown(fd_, info.st_uid, info.st_gid);
  }
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::CreateTemporaryFile() {
  for (int attempt = 0;; ++attempt) {
    temp_ = TempName(target_, attempt);
    temp_slot_ = EnterTemp(dir_, temp_);
    const int fd = CreateLockedTemporaryFile(dir_, temp_);
    if (fd >= 0) {
      fd_ = fd;
      return;
    }
    LeaveTemp(temp_slot_);
    temp_.clear();
    if (fd == -EEXIST && attempt < 100) continue;
    Abandon();
    Fail(kFailArea, FailureForErrno(-fd, FileAction::kOpenOutput));
  }
}

void FileReplacement::Sync() {
  if (synced_) return;
  const int rc = os::Fsync(fd_);
  if (rc < 0) {
    Abandon();
    Fail(kFailArea, FailureForErrno(-rc, FileAction::kCommit));
  }
  synced_ = true;
}

FileIdentity FileReplacement::TemporaryIdentity() const {
  struct stat info;
  if (os::Fstat(fd_, &info) < 0) return {};
  FileIdentity identity = IdentityOf(info);
  identity.mtime_sec = identity.mtime_nsec = 0;
  return identity;
}

void FileReplacement::Commit(DirectorySync sync) {
  Sync();
  // The writer's lock is held across the rename: until the file has its
  // final name no clean-up may take it for a dead one.
  const int rc = os::RenameAt(dir_, temp_.c_str(), target_.c_str());
  if (rc < 0) {
    Abandon();
    Fail(kFailArea, FailureForErrno(-rc, FileAction::kCommit));
  }
  temp_.clear();
  LeaveTemp(temp_slot_);
  os::Close(fd_);
  fd_ = -1;
  if (sync == DirectorySync::kNow) {
    const int dir_fd = os::OpenAt(dir_, ".", O_RDONLY | O_DIRECTORY);
    if (dir_fd >= 0) {
      os::Fsync(dir_fd);
      os::Close(dir_fd);
    }
  }
  os::CloseHandle(dir_);
  dir_ = -1;
}

void FileReplacement::Abandon() {
  // The file goes before its lock does.
  if (!temp_.empty()) {
    os::UnlinkAt(dir_, temp_.c_str());
    temp_.clear();
  }
  LeaveTemp(temp_slot_);
  if (fd_ >= 0) os::Close(fd_);
  fd_ = -1;
  if (dir_ >= 0) os::CloseHandle(dir_);
  dir_ = -1;
}

bool IsTemporaryFileOf(std::string_view entry, std::string_view target) {
  return entry.size() ==
             1 + target.size() + kTemporaryMark.size() + kRandomDigits &&
         entry.front() == '.' && entry.substr(1, target.size()) == target &&
         IsTemporaryFileName(entry);
}

bool IsTemporaryFileName(std::string_view entry) {
  const std::size_t suffix = kTemporaryMark.size() + kRandomDigits;
  if (entry.size() < 2 + suffix || entry.front() != '.') return false;
  const std::string_view tail = entry.substr(entry.size() - suffix);
  if (tail.substr(0, kTemporaryMark.size()) != kTemporaryMark) return false;
  for (char c : tail.substr(kTemporaryMark.size())) {
    if (!IsLowerHex(c)) return false;
  }
  return true;
}

void RemoveTemporaryFilesFromSignal() {
  for (TempSlot& slot : temp_slots) {
    if (slot.used) ::unlinkat(slot.dir, slot.name, 0);
  }
}

}  // namespace jumb
