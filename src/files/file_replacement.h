// Atomic replacement of a file: a fresh temporary file is written beside the
// target, in the target's directory handle, and only a commit syncs it and
// renames it over the target. Abandoning (any failure, any end of the run
// with the replacement still open) removes the temporary file and leaves the
// target exactly as it was.
//
// Temporary names have the form ".<target>.tmp-" and 16 random hexadecimal
// digits: the random part keeps anyone from planting the name ahead of the
// run, the leading point keeps it from being a DOS name, so no lookup or
// pattern of the program ever matches it.
//
// Each writer holds an exclusive flock() on its temporary file from its
// creation until it has been renamed or removed. A dead writer's file is
// therefore one whose lock can be taken at once, and only such files are
// ever removed by the clean-up (files/rotation_record.h): a live writer's
// file survives any other run, locked or not.
//
// Signal-time state: the temporary files that exist right now are listed in
// process-wide slots, so that a signal handler can remove them
// (RemoveTemporaryFilesFromSignal) at any moment. This is the only global
// state of the replacement.
#ifndef JUMB_FILES_FILE_REPLACEMENT_H_
#define JUMB_FILES_FILE_REPLACEMENT_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "files/file_access.h"

namespace jumb {

// Whether a commit syncs the directory after its rename (kNow), or leaves
// that to its caller, who syncs once for several changes (kDeferred).
enum class DirectorySync { kNow, kDeferred };

// What tells one file from another: a file replaced or rewritten since has
// another inode or another modification time. (Not the change time: the
// operator who makes a file deletable with chmod leaves it the same file.)
struct FileIdentity {
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  long long mtime_sec = 0;
  long long mtime_nsec = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& info);

class FileReplacement {
 public:
  // Starts replacing `found` (a missing file is created at commit). An
  // existing file must be writable: read-only by its mode bits fails with
  // 75 whoever asks (root would pass the host's check), and opening it for
  // writing asks the host whether this user may write it. The temporary
  // file gets the existing file's mode (and, for root, its owner). A
  // temporary name already taken is passed over for another; none is ever
  // opened through a link. Refusals as FailureForErrno(error, kOpenOutput).
  explicit FileReplacement(FoundFile found);
  // Abandons the replacement unless it was committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The descriptor of the temporary file, to write the new contents to.
  int fd() const { return fd_; }

  // Syncs the temporary file (once: a second call does nothing). A failure
  // abandons the replacement and raises FailureForErrno(error, kCommit); a
  // failed sync is final and never retried.
  void Sync();
  // Syncs the temporary file unless Sync() did, renames it over the target,
  // closes it and, with DirectorySync::kNow, syncs the directory. A failure
  // before or at the rename abandons the replacement and raises
  // FailureForErrno(error, kCommit). The close and the directory's sync
  // cannot undo the replacement, so their failures are not reported.
  void Commit(DirectorySync sync = DirectorySync::kNow);
  // Closes and removes the temporary file; the target stays as it was.
  // Never fails; nothing is left to do afterwards.
  void Abandon();

  // Until the commit: the path handle of the target's directory, the
  // temporary file's entry and the target's entry there.
  int dir() const { return dir_; }
  const std::string& temp() const { return temp_; }
  const std::string& target() const { return target_; }
  // The file being replaced, when it existed.
  bool target_existed() const { return target_existed_; }
  const FileIdentity& target_identity() const { return target_identity_; }
  // The temporary file (device and inode; the rename changes the rest).
  FileIdentity TemporaryIdentity() const;

 private:
  void CreateTemporaryFile();

  int dir_ = -1;  // path handle of the target's directory
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int temp_slot_ = -1;
  bool target_existed_ = false;
  bool synced_ = false;
  FileIdentity target_identity_;
};

// A fresh temporary name for a file beside `target`, of the form above.
std::string TemporaryFileName(std::string_view target);

// Creates temporary file `name` in directory handle `dir` (never through a
// link, never over an existing entry) and takes its writer's lock. Returns
// the descriptor, -EEXIST when the name is taken (by a file or by another
// run's removal of a dead file of that name: try another name), or another
// negated errno. Where the file system refuses locks the file is used
// unlocked.
int CreateLockedTemporaryFile(int dir, const std::string& name);

// Whether a directory entry is a temporary file of this program's own
// naming: "." + a non-empty name + ".tmp-" + exactly 16 lower-case
// hexadecimal digits. (The name is the replaced entry's, which a followed
// link may make any host name.)
bool IsTemporaryFileName(std::string_view entry);
// Whether `entry` is a temporary file of that naming beside `target`.
bool IsTemporaryFileOf(std::string_view entry, std::string_view target);

// Whether flock() failing with `error` means the file system refuses locks
// (rather than the lock being held): such files are used unlocked.
bool LocksRefused(int error);

// Removes every temporary file that exists right now (async-signal-safe);
// for a signal handler that ends the run.
void RemoveTemporaryFilesFromSignal();

}  // namespace jumb

#endif  // JUMB_FILES_FILE_REPLACEMENT_H_
