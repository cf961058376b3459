// The files a run works on: its one channel table and the game lock that
// guards them. main() owns the run's RunFiles for the whole run and hands it
// (or the part they use) to the steps that open, close or abandon files or
// take the lock. The program uses channel 1 only and never has two files
// open at once.
//
// Only the temporary files of open output channels are also reachable from
// a signal handler (RemoveTemporaryFilesFromSignal, files/file_replacement.h);
// nothing else here is global.
#ifndef JUMB_FILES_RUN_FILES_H_
#define JUMB_FILES_RUN_FILES_H_

#include <optional>
#include <string>

#include "files/channel_table.h"
#include "files/game_lock.h"
#include "files/rotation_record.h"
#include "files/word_database.h"
#include "shared/failure.h"

namespace jumb {

struct RunFiles {
  ChannelTable channels;
  // The files a run replaces or deletes: the lock covers the directories
  // their links lead to.
  GameLock lock{{std::string(kDatabaseFile), std::string(kPuzzleFile),
                 std::string(kScoreFile), std::string(kUserFile)}};
  // Set by the tidy of the last lock taken: the failure of a dead run's
  // rotation record that could not be finished (the record stays). A run
  // that would rotate reports it instead (ops/set_rotation.h).
  std::optional<Failure> unfinished_rotation;
};

// What a run does first once it has taken `lock` (not a nested hold): the
// records of dead runs' rotations are finished and the dead temporary files
// removed (files/rotation_record.h), in the directories the lock holds.
// Returns the failure of a record that could not be finished.
std::optional<Failure> TidyAfterLocking(const GameLock& lock);

// Adds to `dirs` the directories a run's rotation may work in under `lock`:
// the game directory (the current one) and every directory of the lock set,
// the ones whose file system refused the lock included (worked on unlocked,
// as every file there).
void AddWorkedDirectories(const GameLock& lock, DirectorySet& dirs);

// One file step of an operation: a hold of the run's lock for the lifetime
// of the object (a lock newly taken tidied first, TidyAfterLocking) and, when
// the step is left by an exception (a failure, an end of the run), every
// channel still open given up while the lock is still held, so that no output
// file is committed on that path.
class FileStep {
 public:
  // Waits for the lock as GameLock::Acquire does.
  explicit FileStep(RunFiles& files);
  // Waits for the lock as GameLock::AcquireWatched does.
  FileStep(RunFiles& files, LockWaitWatch& watch);
  ~FileStep();
  FileStep(const FileStep&) = delete;
  FileStep& operator=(const FileStep&) = delete;

 private:
  RunFiles& files_;
  int exceptions_;
};

}  // namespace jumb

#endif  // JUMB_FILES_RUN_FILES_H_
