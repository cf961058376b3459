// The one place where host error numbers become failure numbers.
#ifndef JUMB_FILES_ERRNO_MAP_H_
#define JUMB_FILES_ERRNO_MAP_H_

namespace jumb {

// What the file layer was doing when the host refused.
enum class FileAction {
  kOpenInput,   // finding or opening a file for reading
  kOpenOutput,  // finding, checking or creating a file for writing
  kRead,        // reading a block
  kWrite,       // writing a block
  kCommit,      // syncing, closing and renaming an output file into place
  kDelete,      // finding or deleting files
};

// The failure number for host error `error` during `action`. Lack of room
// (ENOSPC, EDQUOT, EFBIG) is 61 whatever the action.
int FailureForErrno(int error, FileAction action);

}  // namespace jumb

#endif  // JUMB_FILES_ERRNO_MAP_H_
