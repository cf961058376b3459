#include "files/errno_map.h"

#include <cerrno>

#include "shared/failure.h"

namespace jumb {

int FailureForErrno(int error, FileAction action) {
  // Conditions of the storage itself read the same whatever was being done.
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EIO:
      return kDeviceIoError;
    case EROFS:
      return kPermissionDenied;
    case ENOMEM:
      return kOutOfMemory;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDiskNotReady;
    default:
      break;
  }
  const bool conflict =
      error == EBUSY || error == ETXTBSY || error == EAGAIN || error == ENOLCK;
  const bool refused = error == EACCES || error == EPERM || error == EISDIR;
  switch (action) {
    case FileAction::kOpenInput:
      if (error == ENOENT) return kFileNotFound;
      if (error == ENOTDIR || error == ELOOP) return kPathNotFound;
      if (refused) return kPathFileAccessError;
      if (conflict) return kPermissionDenied;
      if (error == ENAMETOOLONG) return kBadFileName;
      return kFileNotFound;
    case FileAction::kOpenOutput:
      if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
        return kPathNotFound;
      }
      if (refused) return kPathFileAccessError;
      if (conflict) return kPermissionDenied;
      if (error == ENAMETOOLONG) return kBadFileName;
      return kTooManyFiles;
    case FileAction::kDelete:
      // Only a file (or a directory of its name) that is not there is 53,
      // the one failure a deletion may skip: any other refusal leaves the
      // file in place and must not pass for its absence.
      if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
        return kFileNotFound;
      }
      if (refused) return kPathFileAccessError;
      if (conflict) return kPermissionDenied;
      if (error == ENAMETOOLONG) return kBadFileName;
      return kDeviceIoError;
    case FileAction::kCommit:
      // The temporary file (or its directory) gone before its rename.
      if (error == ENOENT) return kFileNotFound;
      [[fallthrough]];
    case FileAction::kRead:
    case FileAction::kWrite:
      if (refused || error == EBADF) return kPathFileAccessError;
      if (conflict) return kPermissionDenied;
      return kDeviceIoError;
  }
  return kDeviceIoError;
}

}  // namespace jumb
