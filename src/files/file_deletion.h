// Deleting game files by name or pattern (the "*" and "?" of the last part
// matching DOS names as files/file_names.h describes).
#ifndef JUMB_FILES_FILE_DELETION_H_
#define JUMB_FILES_FILE_DELETION_H_

#include <functional>
#include <string>
#include <string_view>

#include "shared/text.h"

namespace jumb {

// Deletes every file that `name` names or matches. Each entry is judged and
// removed as itself: a symbolic link in a file's place is removed whatever
// it points to and never followed; directories and special files are
// passed over. Fails with 53 when nothing is left to delete (only a file
// that does not exist is ever 53), 55 for a match whose joined normal name
// `is_open` reports open (nothing after it is deleted), 75 for a regular
// file that is read-only as CheckWritable judges it, and every refusal of
// the host while the file is there (a sticky directory's EPERM, EACCES,
// EIO, EROFS) as FailureForErrno(error, kDelete): 75, 57, 70, never 53.
// Name rules as NormalizeName and FindHostDirectory.
void DeleteFiles(std::string_view name,
                 const std::function<bool(const Text& joined)>& is_open);

// Deletes entry `entry` of directory handle `dir` as DeleteFiles deletes
// each match, judged again right before the removal: 75 for a read-only
// regular file, other refusals as FailureForErrno(error, kDelete). False
// when the entry is not there (nothing is deleted then).
bool DeleteEntryAt(int dir, const std::string& entry);

}  // namespace jumb

#endif  // JUMB_FILES_FILE_DELETION_H_
