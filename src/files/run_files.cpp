/*
 * Brackets a file step with the lock, taken in the constructor and released last.
 */
#include "files/run_files.h"

#include <exception>

namespace jumb {

FileStep::FileStep(RunFiles& files)
    : files_(files), exceptions_(std::uncaught_exceptions()) {
  files_.lock.Acquire();
}

FileStep::FileStep(RunFiles& files, LockWaitWatch& watch)
    : files_(files), exceptions_(std::uncaught_exceptions()) {
  files_.lock.AcquireWatched(watch);
}

FileStep::~FileStep() {
  // A higher count than at construction means unwinding began within this step.
  if (std::uncaught_exceptions() > exceptions_) files_.channels.AbandonAll();
  files_.lock.Release();
}

}  // namespace jumb
