#include "files/file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "files/os_files.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kFileAccess;

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    os::CloseHandle(fd_);
    fd_ = other.Release();
  }
  return *this;
}

Handle::~Handle() { os::CloseHandle(fd_); }

int Handle::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

// Links made by these users stand for whatever they point to, a missing
// file included: the user running the program and root.
bool ByOperator(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// The links passed so far on the way to a file.
struct Chain {
  std::vector<uid_t> owners;
  FileAction action;

  bool AllByOperator() const {
    for (uid_t owner : owners) {
      if (!ByOperator(owner)) return false;
    }
    return true;
  }

  // Whether the chain may end at a file owned by `file_owner`.
  bool Allows(uid_t file_owner) const {
    for (uid_t owner : owners) {
      if (!ByOperator(owner) && owner != file_owner) return false;
    }
    return true;
  }

  // The failure of a refusal met on the way. While the chain may still be
  // one that only the final file's owner could make count, it says nothing
  // about where the links lead: whether a directory exists there is nobody
  // else's business.
  int Refusal(int error) const {
    return AllByOperator() ? FailureForErrno(error, action)
                           : kPathFileAccessError;
  }
};

// A file with more than one hard link may have been linked into the
// directory by someone else than its owner: where the directory is not the
// running user's own, such a file stands for the game's only when the
// directory's owner owns it, as with symbolic links. Returns whether it
// does.
bool HardLinksAllowed(int dir, const struct stat& file) {
  struct stat dir_info;
  const int rc = os::Fstat(dir, &dir_info);
  return rc == 0 &&
         (dir_info.st_uid == ::geteuid() || dir_info.st_uid == file.st_uid);
}

// A link's target as a directory part (empty when there is none) and the
// entry in it; a target ending in "/" names the directory itself.
void SplitTarget(const std::string& target, std::string* dir,
                 std::string* entry) {
  std::size_t slash = target.find_last_of('/');
  if (slash == std::string::npos) {
    dir->clear();
    *entry = target;
    return;
  }
  dir->assign(target, 0, slash == 0 ? 1 : slash);
  entry->assign(target, slash + 1);
  if (entry->empty()) entry->push_back('.');
}

// FindGameFile's walk: fills `found` and returns 0, or returns the number
// of the failure that refuses the name.
int Locate(const std::string& dir_path, const std::string& entry,
           FileAction action, FoundFile& found) {
  Chain chain{{}, action};
  int fd = os::Open(dir_path.c_str(), O_PATH | O_DIRECTORY);
  if (fd < 0) return FailureForErrno(-fd, action);
  found.dir = Handle(fd);
  found.name = entry;
  // Each step takes the entry itself (never following it) and decides on
  // what that handle shows, so a name changed between two looks can only
  // make the step see the new entry, never let it act on an unchecked one.
  for (;;) {
    fd = os::OpenAt(found.dir.get(), found.name.c_str(), O_PATH | O_NOFOLLOW);
    if (fd == -ENOENT) return chain.AllByOperator() ? 0 : kPathFileAccessError;
    if (fd < 0) return chain.Refusal(-fd);
    const Handle handle(fd);
    struct stat info;
    int rc = os::Fstat(fd, &info);
    if (rc < 0) return chain.Refusal(-rc);
    if (!S_ISLNK(info.st_mode)) {
      // Directories, FIFOs, sockets and devices are refused before they are
      // opened: opening a FIFO or a device could wait for good.
      if (!S_ISREG(info.st_mode) || !chain.Allows(info.st_uid)) {
        return kPathFileAccessError;
      }
      if (info.st_nlink > 1 && !HardLinksAllowed(found.dir.get(), info)) {
        return kPathFileAccessError;
      }
      found.exists = true;
      found.info = info;
      return 0;
    }
    if (chain.owners.size() == kMaxLinks) return kPathFileAccessError;
    chain.owners.push_back(info.st_uid);
    std::string target;
    rc = os::ReadlinkHandle(fd, &target);
    if (rc < 0) return chain.Refusal(-rc);
    std::string dir;
    SplitTarget(target, &dir, &found.name);
    if (!dir.empty()) {
      // Relative to the link's own directory; an absolute one ignores it.
      int dir_fd =
          os::OpenAt(found.dir.get(), dir.c_str(), O_PATH | O_DIRECTORY);
      if (dir_fd < 0) return chain.Refusal(-dir_fd);
      found.dir = Handle(dir_fd);
    }
  }
}

}  // namespace

void CheckWritable(int dir, const std::string& entry, const struct stat& info,
                   FileAction action) {
  if (ReadOnlyByMode(info)) Fail(kFailArea, kPathFileAccessError);
  const int rc = os::WritableAt(dir, entry.c_str());
  if (rc == -EACCES) Fail(kFailArea, kPathFileAccessError);
  if (rc < 0) Fail(kFailArea, FailureForErrno(-rc, action));
}

FoundFile FindGameFile(const std::string& dir_path, const std::string& entry,
                       FileAction action) {
  FoundFile found;
  if (const int failure = Locate(dir_path, entry, action, found)) {
    Fail(kFailArea, failure);
  }
  return found;
}

std::optional<FoundFile> TryFindGameFile(const std::string& dir_path,
                                         const std::string& entry) {
  FoundFile found;
  if (Locate(dir_path, entry, FileAction::kOpenInput, found) != 0) {
    return std::nullopt;
  }
  return found;
}

int OpenFoundFile(const FoundFile& found, int flags, FileAction action) {
  int fd = os::OpenAt(found.dir.get(), found.name.c_str(),
                      flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // The entry was a regular file a moment ago; a link (ELOOP), or a FIFO
    // that nobody reads or a device (ENXIO, ENODEV), has been put in its place.
    if (fd == -ELOOP || fd == -ENXIO || fd == -ENODEV) {
      Fail(kFailArea, kPathFileAccessError);
    }
    Fail(kFailArea, FailureForErrno(-fd, action));
  }
  Handle handle(fd);
  struct stat info;
  int rc = os::Fstat(fd, &info);
  if (rc < 0) Fail(kFailArea, FailureForErrno(-rc, action));
  if (info.st_dev != found.info.st_dev || info.st_ino != found.info.st_ino) {
    Fail(kFailArea, kPathFileAccessError);
  }
  return handle.Release();
}

}  // namespace jumb
