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

#include "files/channel_table.h"
#include "files/game_lock.h"
#include "files/word_database.h"

namespace jumb {

struct RunFiles {
  ChannelTable channels;
  // The files a run replaces: the lock covers the directories their links
  // lead to.
  GameLock lock{{std::string(kDatabaseFile), std::string(kPuzzleFile)}};
};

// One file step of an operation: a hold of the run's lock for the lifetime
// of the object and, when the step is left by an exception (a failure, an
// end of the run), every channel still open given up while the lock is
// still held, so that no output file is committed on that path.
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
