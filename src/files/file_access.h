// Finding a game file through handles, so that what is checked is what is
// opened: which symbolic links standing for a file are followed, and that
// only regular files are ever opened.
//
// The rule protects a run by a more privileged user (root's nightly run)
// from the game's own user, who can write the game directory: a link that
// stands for a file is followed only when the link is owned by the user
// running the program, by root, or by the owner of the file the link ends
// at; a link to a missing file only when owned by the running user or root.
// Every link of a chain is judged so, and a chain longer than kMaxLinks is
// refused. Directories named on the way to the game directory are the
// operator's choice and are followed as the host follows them.
//
// Hard links are judged by the same rule: where the kernel lets anyone link
// any file (fs.protected_hardlinks=0), the game's user can put a hard link
// to a file of root's in the game directory. A file with more than one link,
// in a directory that the running user does not own, is used only when the
// directory's owner owns it.
#ifndef JUMB_FILES_FILE_ACCESS_H_
#define JUMB_FILES_FILE_ACCESS_H_

#include <sys/stat.h>

#include <optional>
#include <string>

#include "files/errno_map.h"

namespace jumb {

// The most symbolic links one name may pass through.
inline constexpr int kMaxLinks = 40;

// An open descriptor, closed with os::CloseHandle when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(int fd) : fd_(fd) {}
  Handle(Handle&& other) noexcept : fd_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept;
  ~Handle();

  int get() const { return fd_; }
  // Hands the descriptor over; the Handle is then empty.
  int Release();

 private:
  int fd_ = -1;
};

// Where a game file is: the directory holding the file that the name stands
// for once the links the rule allows are followed, and its entry there.
struct FoundFile {
  Handle dir;             // a path handle of that directory
  std::string name;       // the entry in `dir`
  bool exists = false;    // a regular file is there
  struct stat info = {};  // that file's, when it exists
};

// Whether a file is read-only by its mode bits. It is judged so whoever
// asks: root would pass the host's own check and write it.
inline bool ReadOnlyByMode(const struct stat& info) {
  return (info.st_mode & 0222) == 0;
}

// Fails unless the file `entry` of directory handle `dir`, a regular file
// whose lstat is `info`, may be written by the running user: 75 when it is
// read-only, that is without any write permission bit (ReadOnlyByMode) or
// refused to the effective user's IDs and groups by the host; other
// refusals of the host's check as FailureForErrno(error, action) (70 on a
// read-only file system, 57 for an I/O error).
void CheckWritable(int dir, const std::string& entry, const struct stat& info,
                   FileAction action);

// Finds entry `entry` of host directory `dir_path` (whose own path is
// followed as the host does). Fails with 75 for a link (symbolic or hard)
// the rule refuses, a chain longer than kMaxLinks, and anything that is no
// regular file (directory, FIFO, socket, device), all without opening it;
// when a chain holds a link that only the owner of its final file could
// make count, any other refusal met on the way is 75 as well. Other
// refusals as FailureForErrno(error, action). A missing final entry is
// `exists` false.
FoundFile FindGameFile(const std::string& dir_path, const std::string& entry,
                       FileAction action);

// Where FindGameFile would find the entry, or nothing where it would fail
// (a name the rule refuses is no place of the game's).
std::optional<FoundFile> TryFindGameFile(const std::string& dir_path,
                                         const std::string& entry);

// Opens the found, existing file with `flags` (plus O_NOFOLLOW, O_NONBLOCK
// and O_NOCTTY, so that nothing can make the open block or follow a link put
// in its place), and checks on the open descriptor that it is the very file
// found; anything else in its place now fails with 75. Returns the
// descriptor; refusals as FailureForErrno(error, action).
int OpenFoundFile(const FoundFile& found, int flags, FileAction action);

}  // namespace jumb

#endif  // JUMB_FILES_FILE_ACCESS_H_
