/*
 * Holds the game lock around each file step and finishes what dead runs left as soon as the lock
 * is newly taken. A FileStep acquires the lock, tidies on an outermost hold and stores the outcome
 * in unfinished_rotation; its destructor releases the lock, first giving up open channels when an
 * exception is leaving the step.
 */
#include "files/run_files.h"

#include <fcntl.h>

#include <cstdint>
#include <exception>

#include "files/errno_map.h"
#include "files/file_access.h"
#include "files/os_files.h"
#include "files/rotation_record.h"

namespace jumb {

std::optional<Failure> TidyAfterLocking(const GameLock& lock) {
  const int game = os::Open(".", O_RDONLY | O_DIRECTORY);
  // A game directory that cannot be looked at may hold a record: a run
  // that would rotate reports it rather than rotate on top of it.
  if (game < 0) {
    Failure failure;
    failure.number = static_cast<std::uint8_t>(
        FailureForErrno(-game, FileAction::kOpenInput));
    failure.operation = FailedOperation::kScoreFileDelete;
    return failure;
  }
  const Handle game_dir(game);
  DirectorySet locked;
  for (int fd : lock.directories()) locked.Add(fd);
  DirectorySet dirs;
  AddWorkedDirectories(lock, dirs);
  return TidyLockedGame(game, dirs, locked).unfinished;
}

void AddWorkedDirectories(const GameLock& lock, DirectorySet& dirs) {
  dirs.Add(AT_FDCWD);
  for (int fd : lock.directories()) dirs.Add(fd);
  for (int fd : lock.unlocked_directories()) dirs.Add(fd);
}

FileStep::FileStep(RunFiles& files)
    : files_(files), exceptions_(std::uncaught_exceptions()) {
  // Read before the lock is acquired: a nested hold must neither tidy again nor overwrite what the
  // outer hold's tidy reported.
  const bool fresh = files_.lock.holds() == 0;
  files_.lock.Acquire();
  if (fresh) files_.unfinished_rotation = TidyAfterLocking(files_.lock);
}

FileStep::FileStep(RunFiles& files, LockWaitWatch& watch)
    : files_(files), exceptions_(std::uncaught_exceptions()) {
  const bool fresh = files_.lock.holds() == 0;
  files_.lock.AcquireWatched(watch);
  if (fresh) files_.unfinished_rotation = TidyAfterLocking(files_.lock);
}

FileStep::~FileStep() {
  // Compared with the count at construction, so a step built while another exception is already
  // unwinding (1 then, 1 now) does not abandon its channels.
  if (std::uncaught_exceptions() > exceptions_) files_.channels.AbandonAll();
  files_.lock.Release();
}

}  // namespace jumb
