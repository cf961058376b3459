#include "files/rotation_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "files/file_access.h"
#include "files/file_names.h"
#include "files/file_replacement.h"
#include "files/os_files.h"
#include "files/word_database.h"

namespace jumb {
namespace {

constexpr std::string_view kMarkerTarget = "JUMBLIX.ROT";
// The marker's first line; its fields follow, each ended by a NUL byte.
constexpr std::string_view kMarkerHeader = "jumbmain rotation 1\n";
constexpr std::size_t kMarkerMaxSize = 8192;

bool IsMarkerName(std::string_view entry) {
  return IsTemporaryFileName(entry) && entry.size() > kMarkerTarget.size() &&
         entry.substr(1, kMarkerTarget.size()) == kMarkerTarget &&
         entry[1 + kMarkerTarget.size()] == '.';
}

// What a marker records.
struct Decision {
  std::string dir;     // the database's directory, an absolute path
  std::string temp;    // its temporary file there
  std::string target;  // the database's entry there
  bool target_existed = false;
  unsigned long long dev = 0, ino = 0;
};

std::string Encode(const Decision& d) {
  std::string bytes(kMarkerHeader);
  for (const std::string& field :
       {d.dir, d.temp, d.target, std::string(d.target_existed ? "1" : "0"),
        std::to_string(d.dev), std::to_string(d.ino)}) {
    bytes += field;
    bytes += '\0';
  }
  return bytes;
}

bool ParseNumber(const std::string& text, unsigned long long* value) {
  if (text.empty() || text.size() > 20) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

bool IsPlainEntry(const std::string& entry) {
  return !entry.empty() && entry != "." && entry != ".." &&
         entry.find('/') == std::string::npos;
}

// A marker's contents, checked: only a temporary file of the program's own
// naming may ever be removed through it, whoever wrote it.
bool Decode(std::string_view bytes, Decision* d) {
  if (bytes.substr(0, kMarkerHeader.size()) != kMarkerHeader) return false;
  bytes.remove_prefix(kMarkerHeader.size());
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    if (end == std::string_view::npos) return false;
    fields.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  if (fields.size() != 6 || fields[0].empty() || fields[0][0] != '/') {
    return false;
  }
  d->dir = fields[0];
  d->temp = fields[1];
  d->target = fields[2];
  d->target_existed = fields[3] == "1";
  return IsTemporaryFileName(d->temp) && IsPlainEntry(d->target) &&
         (fields[3] == "0" || fields[3] == "1") &&
         ParseNumber(fields[4], &d->dev) && ParseNumber(fields[5], &d->ino);
}

// The absolute path of the directory a handle stands for, or "" when the
// host does not tell.
std::string DirectoryPath(int dir) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(dir);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer ||
      buffer[0] != '/') {
    return "";
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Deletes, in `dir`, the score and user files that are still there, as the
// rotation would: every entry standing for either name, a link itself, a
// regular file unless read-only (the rotation would have failed on it and
// left it).
void DeleteScoreAndUserFiles(int dir) {
  const std::vector<std::string> doomed =
      MatchingEntries(dir, [](std::string_view entry) {
        const std::optional<Text> dos = DosNameOfEntry(entry);
        return dos && (*dos == kScoreFile || *dos == kUserFile);
      });
  for (const std::string& name : doomed) {
    struct stat info;
    if (os::LstatAt(dir, name.c_str(), &info) < 0) continue;
    if (S_ISLNK(info.st_mode) ||
        (S_ISREG(info.st_mode) && !ReadOnlyByMode(info))) {
      os::UnlinkAt(dir, name.c_str());
    }
  }
}

// Completes or rolls back the decision `d` of a dead run whose game
// directory is `dir`.
void Complete(int dir, const Decision& d) {
  const int db_fd = os::Open(d.dir.c_str(), O_PATH | O_DIRECTORY);
  if (db_fd < 0) return;  // nothing can be known of the database
  const Handle db_dir(db_fd);
  struct stat info;
  int rc = os::LstatAt(db_fd, d.temp.c_str(), &info);
  if (rc == 0) {
    // The rename never happened: the database is the old one.
    if (S_ISREG(info.st_mode)) os::UnlinkAt(db_fd, d.temp.c_str());
    return;
  }
  if (rc != -ENOENT) return;
  rc = os::LstatAt(db_fd, d.target.c_str(), &info);
  const bool replaced = rc == 0 && (!d.target_existed || info.st_dev != d.dev ||
                                    info.st_ino != d.ino);
  if (replaced) DeleteScoreAndUserFiles(dir);
}

void SyncDirectory(int dir) {
  const int fd = os::OpenAt(dir, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  os::Fsync(fd);
  os::CloseHandle(fd);
}

// Finishes the decision that dead marker `entry` of `dir` (open as `fd`)
// records, then removes the marker; one that is no marker of this program
// is only removed.
bool FinishMarker(int dir, const std::string& entry, int fd) {
  std::string bytes;
  char buffer[1024];
  ssize_t n;
  while (bytes.size() <= kMarkerMaxSize &&
         (n = os::Read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  Decision d;
  if (bytes.size() <= kMarkerMaxSize && Decode(bytes, &d)) Complete(dir, d);
  return os::UnlinkAt(dir, entry.c_str()) == 0;
}

}  // namespace

int RotationMarker::BeforeRename(const PendingRename& rename) {
  Decision d;
  d.dir = DirectoryPath(rename.dir);
  // Where the host cannot name the directory no marker could be acted on:
  // the rotation goes on as one without it.
  if (d.dir.empty()) return 0;
  d.temp = std::string(rename.temp);
  d.target = std::string(rename.target);
  d.target_existed = rename.target_existed;
  d.dev = rename.target_dev;
  d.ino = rename.target_ino;
  const std::string bytes = Encode(d);
  int fd = -EEXIST;
  for (int attempt = 0; fd == -EEXIST && attempt < 100; ++attempt) {
    name_ = TemporaryFileName(kMarkerTarget);
    fd = CreateLockedTemporaryFile(AT_FDCWD, name_);
  }
  if (fd < 0) {
    name_.clear();
    return fd;
  }
  fd_ = fd;
  std::string_view left = bytes;
  int rc = 0;
  while (rc == 0 && !left.empty()) {
    const ssize_t n = os::Write(fd_, left.data(), left.size());
    if (n < 0) rc = static_cast<int>(n);
    if (n == 0) rc = -EIO;
    if (n > 0) left.remove_prefix(static_cast<std::size_t>(n));
  }
  if (rc == 0) rc = os::Fsync(fd_);
  if (rc == 0) {
    const int dir = os::Open(".", O_RDONLY | O_DIRECTORY);
    rc = dir < 0 ? dir : os::Fsync(dir);
    os::CloseHandle(dir);
  }
  if (rc < 0) Remove();
  return rc;
}

void RotationMarker::Remove() {
  if (name_.empty()) return;
  os::UnlinkAt(AT_FDCWD, name_.c_str());
  name_.clear();
  SyncDirectory(AT_FDCWD);
  os::CloseHandle(fd_);
  fd_ = -1;
}

void FinishInterruptedRotations(int dir_fd) {
  // A live rotation (of a run beside this one, on a file system without
  // directory locks) holds its marker's lock, and is not visited.
  VisitDeadFiles(dir_fd, IsMarkerName, FinishMarker);
}

}  // namespace jumb
