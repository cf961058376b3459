#include "files/file_deletion.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/errno_map.h"
#include "files/file_access.h"
#include "files/file_names.h"
#include "files/os_files.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kRecordChannels;

void DeleteFiles(std::string_view name,
                 const std::function<bool(const Text& joined)>& is_open) {
  NormalName normal = NormalizeName(name);
  const std::string dir = FindHostDirectory(normal, FileAction::kDelete);
  std::vector<HostEntry> matches = FindHostEntries(
      dir, normal.parts.back(), normal.pattern, FileAction::kDelete, kFailArea);
  int fd = os::Open(dir.c_str(), O_PATH | O_DIRECTORY);
  if (fd < 0) Fail(kFailArea, FailureForErrno(-fd, FileAction::kDelete));
  const Handle dir_handle(fd);
  struct stat info;
  // An entry gone since the listing is passed over as a missing one; any
  // other refusal to look at it leaves it there and fails.
  std::erase_if(matches, [&](const HostEntry& match) {
    const int rc = os::LstatAt(dir_handle.get(), match.entry.c_str(), &info);
    if (rc == -ENOENT) return true;
    if (rc < 0) Fail(kFailArea, FailureForErrno(-rc, FileAction::kDelete));
    return !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
  });
  if (matches.empty()) Fail(kFailArea, kFileNotFound);
  for (const HostEntry& match : matches) {
    NormalName matched = normal;
    matched.parts.back() = match.normal;
    if (is_open(matched.Joined())) Fail(kFailArea, kFileAlreadyOpen);
    if (!DeleteEntryAt(dir_handle.get(), match.entry)) {
      Fail(kFailArea, kFileNotFound);
    }
  }
}

bool DeleteEntryAt(int dir, const std::string& entry) {
  // Judged again right before the removal.
  struct stat info;
  int rc = os::LstatAt(dir, entry.c_str(), &info);
  if (rc == -ENOENT) return false;
  if (rc < 0) Fail(kFailArea, FailureForErrno(-rc, FileAction::kDelete));
  // A file the running user may not write is read-only to the deletion as
  // well, though the directory would let it go.
  if (S_ISREG(info.st_mode)) {
    CheckWritable(dir, entry, info, FileAction::kDelete);
  }
  rc = os::UnlinkAt(dir, entry.c_str());
  if (rc == -ENOENT) return false;
  if (rc < 0) Fail(kFailArea, FailureForErrno(-rc, FileAction::kDelete));
  return true;
}

}  // namespace jumb
