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
// Signal-time state: the temporary files that exist right now are listed in
// process-wide slots, so that a signal handler can remove them
// (RemoveTemporaryFilesFromSignal) at any moment. This is the only global
// state of the replacement.
#ifndef JUMB_FILES_FILE_REPLACEMENT_H_
#define JUMB_FILES_FILE_REPLACEMENT_H_

#include <string>
#include <string_view>

#include "files/file_access.h"

namespace jumb {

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

  // Syncs and closes the temporary file, renames it over the target and
  // syncs the directory. A failure before the rename abandons the
  // replacement and raises FailureForErrno(error, kCommit); a failed sync is
  // final and never retried. The directory's sync cannot undo the
  // replacement, so its failure is not reported.
  void Commit();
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
};

// Whether a directory entry is a temporary file of this program's own
// naming: "." + a DOS name + ".tmp-" + a non-empty suffix (any suffix: a
// killed run of an older form of the name is recognised as well).
bool IsTemporaryFileName(std::string_view entry);

// Removes every temporary file that exists right now (async-signal-safe);
// for a signal handler that ends the run.
void RemoveTemporaryFilesFromSignal();

}  // namespace jumb

#endif  // JUMB_FILES_FILE_REPLACEMENT_H_
