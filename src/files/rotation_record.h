// The durable record of a rotation, and the tidying of a freshly locked game:
// the records of dead runs finished, the dead temporary files removed.
//
// A rotation replaces the puzzle file, then the database, then deletes the
// score and user files. Once the database has been replaced the old set is
// gone from it, so the deletions must happen whatever becomes of the run:
// otherwise the next unattended run sees the old set played out and rotates
// again, and the set just published is never played. So once the new
// database is written and synced, and before its rename, the rotation
// writes a record into the game directory (".JUMBLIX.ROT.tmp-" and 16
// lower-case hexadecimal digits) and makes it durable together with the
// puzzle file's rename. The record holds entry names of the game directory
// only, never a path, and identities (device, inode, modification time):
//   - the database's entry, the temporary file that replaces it (its entry
//     in the directory the database is found in, and its device and
//     inode), and the file it replaces;
//   - the puzzle file's entry and the identity of the file published;
//   - every entry standing for the score or the user file, with the
//     identity of the file it is to delete (a link's target where the link
//     rule follows the link, else the entry itself).
// The record goes only once its deletions are done and durable.
//
// Finishing a dead run's record (a run that has just taken the lock does
// so; the record carries its writer's lock, as temporary files do):
//   - the database is found again from its entry by the link rule, never
//     from the record;
//   - the temporary file is still there and the database is still the file
//     it replaces: the rename was lost. Where the puzzle file is the one the
//     rotation published, the record was durable with it and the temporary
//     file was synced before it, so the rename is made now (the rotation
//     rolls forward), then the deletions follow. Otherwise (a power loss
//     before the puzzle file's rename was durable) the temporary file goes
//     and nothing else is touched;
//   - the temporary file is gone and the database is no longer the file it
//     replaced: the rename happened (whatever was saved since);
//     the deletions follow;
//   - anything else: the record is removed and nothing else is touched.
// A deletion removes a recorded file only while it is still the same file
// (a score file the game wrote since is kept), and only in a directory of
// the lock. Any failure of any call leaves the record in place and is kept
// for the run to report (TidyResult::unfinished): a run that would rotate
// reports it instead of rotating on top of an unfinished rotation.
//
// A record whose contents are not of this form is removed, and nothing else
// is touched. A name of the record's naming that is no regular file of one
// link (a FIFO, a symbolic link, a directory, a hard link to a file
// elsewhere: this program makes none of them) is left alone, unopened.
//
// The clean-up takes, among dead files (whose writer's lock is taken at
// once), only the temporary names of the database and the puzzle file and
// the record names in the game directory, and in a directory a link of the
// game leads to only the temporary names of the linked file there.
#ifndef JUMB_FILES_ROTATION_RECORD_H_
#define JUMB_FILES_ROTATION_RECORD_H_

#include <optional>
#include <string>
#include <vector>

#include "files/file_replacement.h"
#include "shared/failure.h"

namespace jumb {

// The files a rotation deletes.
enum class DoomedKind { kScore, kUser };

// One file a rotation deletes: the entry of the game directory standing for
// it and the identity of the file to delete.
struct DoomedFile {
  DoomedKind kind = DoomedKind::kScore;
  std::string entry;
  FileIdentity identity;
};

// The directories a deletion may change, identified by device and inode;
// each open as a descriptor owned by the set.
class DirectorySet {
 public:
  DirectorySet() = default;
  ~DirectorySet();
  DirectorySet(const DirectorySet&) = delete;
  DirectorySet& operator=(const DirectorySet&) = delete;
  // Adds the directory `fd` stands for (AT_FDCWD: the current one; a
  // descriptor of its own is kept); false when it cannot be opened.
  bool Add(int fd);
  bool Contains(int fd) const;
  // Syncs every directory; 0 or the first negated errno.
  int SyncAll() const;
  // The descriptors of the directories, in the order added.
  std::vector<int> fds() const;

 private:
  struct Entry {
    unsigned long long dev;
    unsigned long long ino;
    int fd;
  };
  std::vector<Entry> dirs_;
};

// The score and user files of the game directory (the current one) as they
// are now. A listing error fails as FailureForErrno(error, kDelete).
std::vector<DoomedFile> GatherDoomedFiles();

// Deletes `file` if it is still the same file, where it lives in a
// directory of `allowed`; the directory changed is added to `changed`.
// Returns false when there is nothing to delete (gone, changed since, or
// outside `allowed`). A read-only file fails with 75, any other refusal as
// FailureForErrno(error, kDelete).
bool DeleteDoomedFile(const DoomedFile& file, const DirectorySet& allowed,
                      DirectorySet& changed);

// The record of one rotation, in the game directory.
class RotationRecord {
 public:
  RotationRecord() = default;
  // Closes the record, which stays unless Finish() removed it: a run that
  // ends before its deletions are done leaves it to the next run.
  ~RotationRecord();
  RotationRecord(const RotationRecord&) = delete;
  RotationRecord& operator=(const RotationRecord&) = delete;

  // Writes the record for the database replacement `database` (of the
  // game's JUMBLIX.DAT: synced, not yet committed), the puzzle file just
  // published (`puzzle`: its device and inode) and the files `doomed`,
  // syncs it, then syncs `dirs` (the game directory and the directories of
  // changes to be durable with it). Failures as FailureForErrno(error,
  // kCommit); nothing is left of the record then.
  void Write(const FileReplacement& database, const FileIdentity& puzzle,
             const std::vector<DoomedFile>& doomed, const DirectorySet& dirs);
  // Removes the record; its deletions are done and durable. A removal that
  // fails leaves a record that the next run finds done.
  void Finish();

 private:
  int fd_ = -1;
  std::string name_;
};

// What tidying a locked game left undone.
struct TidyResult {
  // The failure of a record that could not be finished (the record stays),
  // tagged with the deletion step it belongs to.
  std::optional<Failure> unfinished;
};

// Finishes the records of dead runs in the game directory `game_dir`
// (whose deletions may change the directories of `dirs`: the game
// directory and every other of the lock set) and removes the dead
// temporary files of the game's own names from the directories of
// `locked` (a directory left unlocked has no file known to be stale), one
// listing each.
TidyResult TidyLockedGame(int game_dir, const DirectorySet& dirs,
                          const DirectorySet& locked);

}  // namespace jumb

#endif  // JUMB_FILES_ROTATION_RECORD_H_
