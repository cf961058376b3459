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
// ever removed by RemoveDeadTemporaryFiles: a live writer's file survives
// any other run, locked or not.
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

class RenameWitness;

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

  // Syncs the temporary file, tells `witness` (when given) what is about to
  // be renamed, renames it over the target, closes it and syncs the
  // directory. A failure before the rename (the witness's included) abandons
  // the replacement and raises FailureForErrno(error, kCommit); a failed
  // sync is final and never retried. A failed rename is told to the witness
  // before the temporary file goes. The close and the directory's sync
  // cannot undo the replacement, so their failures are not reported.
  void Commit(RenameWitness* witness = nullptr);
  // Closes and removes the temporary file; the target stays as it was.
  // Never fails; nothing is left to do afterwards.
  void Abandon();

 private:
  void CreateTemporaryFile();

  int dir_ = -1;  // path handle of the target's directory
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int temp_slot_ = -1;
  bool target_existed_ = false;
  dev_t target_dev_ = 0;  // the file being replaced, when it exists
  ino_t target_ino_ = 0;
};

// The rename a commit is about to make.
struct PendingRename {
  int dir;                  // path handle of the directory of both names
  std::string_view temp;    // the temporary file's entry
  std::string_view target;  // the entry it replaces
  bool target_existed;      // and that file's identity, when it existed
  dev_t target_dev;
  ino_t target_ino;
};

// Told of a commit's rename before it is made, so that it can record the
// decision durably first; told again when the rename then fails.
class RenameWitness {
 public:
  // 0, or a negated errno that stops the commit before the rename.
  virtual int BeforeRename(const PendingRename& rename) = 0;
  // Never fails.
  virtual void RenameFailed() = 0;

 protected:
  ~RenameWitness() = default;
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

// Visits the files of directory `dir_fd` (any descriptor of it) whose entry
// `matches` and whose writer is dead: regular files whose writer's lock is
// taken here at once. `dead` gets a descriptor of the directory, the entry
// and the file open for reading, locked until `dead` returns; it returns
// whether it changed the directory, which is then synced. Nothing here
// fails.
void VisitDeadFiles(
    int dir_fd, const std::function<bool(std::string_view entry)>& matches,
    const std::function<bool(int dir, const std::string& entry, int fd)>& dead);

// Removes from directory `dir_fd` (any descriptor of it) every file of the
// temporary naming whose writer is dead: a regular file whose writer's lock
// can be taken at once. Everything else (links and directories of that
// naming included: this program makes neither) is left, and nothing here
// fails. The directory is synced when something was removed.
void RemoveDeadTemporaryFiles(int dir_fd);

// Removes every temporary file that exists right now (async-signal-safe);
// for a signal handler that ends the run.
void RemoveTemporaryFilesFromSignal();

}  // namespace jumb

#endif  // JUMB_FILES_FILE_REPLACEMENT_H_
