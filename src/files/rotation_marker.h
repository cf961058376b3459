// The durable record that a rotation has decided, and the completion of a
// rotation whose run died after deciding.
//
// A rotation replaces the puzzle file, then the database, then deletes the
// score and user files. Once the database has been replaced the old set is
// gone from it, so the deletions must happen whatever becomes of the run:
// otherwise the next unattended run sees the old set played out and rotates
// again, and the set just published is never played. So just before the
// database's temporary file is renamed, the rotation writes a marker into
// the game directory (".JUMBLIX.ROT.tmp-" and 16 hexadecimal digits, the
// temporary naming) that names that temporary file and the database it
// replaces, syncs it and the directory, and removes it only once the
// deletions are done (or one has failed and the run reports it).
//
// A run that takes the game lock first finishes every marker whose writer
// is dead (the marker carries its writer's lock, as temporary files do):
// when the named temporary file is gone and the database is no longer the
// file it replaced, the rename happened and the score and user files still
// there are deleted; otherwise the database was not replaced, and the
// temporary file left goes instead. Then the marker goes. Nothing of this
// is shown, and nothing of it fails.
#ifndef JUMB_FILES_ROTATION_MARKER_H_
#define JUMB_FILES_ROTATION_MARKER_H_

#include <string>

#include "files/file_replacement.h"

namespace jumb {

// The marker of one rotation, in the current directory. Handed to the
// database's commit as its RenameWitness.
class RotationMarker final : public RenameWitness {
 public:
  RotationMarker() = default;
  // Removes the marker (Remove): a rotation that ends by unwinding has
  // reported its failure, and no later run is to repeat the step that
  // failed. Only a run that is killed (or ended by a signal) leaves its
  // marker, for the next run that takes the lock.
  ~RotationMarker() { Remove(); }
  RotationMarker(const RotationMarker&) = delete;
  RotationMarker& operator=(const RotationMarker&) = delete;

  // Writes the marker for `rename` and makes it durable; a negated errno
  // when it cannot (nothing is left of it then).
  int BeforeRename(const PendingRename& rename) override;
  // The rename did not happen: the marker goes (Remove).
  void RenameFailed() override { Remove(); }
  // Removes the marker, if written, and syncs the directory. Never fails.
  void Remove();

 private:
  int fd_ = -1;
  std::string name_;
};

// Finishes every rotation marker in directory `dir_fd` whose run is dead,
// as the header describes. For a run that has just locked the directory.
void FinishInterruptedRotations(int dir_fd);

}  // namespace jumb

#endif  // JUMB_FILES_ROTATION_MARKER_H_
