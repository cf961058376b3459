#include "files/file_replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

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

// `attempt` counts the names tried for one file.
std::string TempName(const std::string& target, int attempt) {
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
  std::string name = "." + target + std::string(kTemporaryMark);
  for (unsigned char b : bytes) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name;
}

}  // namespace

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
  CreateTemporaryFile();
  if (found.exists) {
    int rc = os::Fchmod(fd_, info.st_mode & 07777);
    if (rc < 0) {
      Abandon();
      Fail(kFailArea, FailureForErrno(-rc, FileAction::kOpenOutput));
    }
    // Keeping the owner is a courtesy only root can offer; never a failure.
    if (::geteuid() == 0 && ::fchown(fd_, info.st_uid, info.st_gid) != 0) {
    }
  }
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::CreateTemporaryFile() {
  for (int attempt = 0;; ++attempt) {
    temp_ = TempName(target_, attempt);
    temp_slot_ = EnterTemp(dir_, temp_);
    int fd = os::OpenAt(dir_, temp_.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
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

void FileReplacement::Commit() {
  int rc = os::Fsync(fd_);
  if (rc == 0) {
    rc = os::Close(fd_);
    fd_ = -1;
  }
  if (rc == 0) rc = os::RenameAt(dir_, temp_.c_str(), target_.c_str());
  if (rc < 0) {
    Abandon();
    Fail(kFailArea, FailureForErrno(-rc, FileAction::kCommit));
  }
  temp_.clear();
  LeaveTemp(temp_slot_);
  int dir_fd = os::OpenAt(dir_, ".", O_RDONLY | O_DIRECTORY);
  if (dir_fd >= 0) {
    os::Fsync(dir_fd);
    os::Close(dir_fd);
  }
  os::CloseHandle(dir_);
  dir_ = -1;
}

void FileReplacement::Abandon() {
  if (fd_ >= 0) os::Close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    os::UnlinkAt(dir_, temp_.c_str());
    temp_.clear();
  }
  LeaveTemp(temp_slot_);
  if (dir_ >= 0) os::CloseHandle(dir_);
  dir_ = -1;
}

bool IsTemporaryFileName(std::string_view entry) {
  if (entry.size() < 2 || entry.front() != '.') return false;
  const std::size_t mark = entry.find(kTemporaryMark, 1);
  if (mark == std::string_view::npos) return false;
  if (mark + kTemporaryMark.size() == entry.size()) return false;
  return DosNameOfEntry(entry.substr(1, mark - 1)).has_value();
}

void RemoveTemporaryFilesFromSignal() {
  for (TempSlot& slot : temp_slots) {
    if (slot.used) ::unlinkat(slot.dir, slot.name, 0);
  }
}

}  // namespace jumb
