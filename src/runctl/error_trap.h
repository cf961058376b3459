// Failure trapping and every end of the run.
//
// A failure raised by Fail() travels as a thrown Failure to the one place
// that decides on it, HandleFailure(). The run ends by throwing a RunEnd
// (shared/run_end.h) that main() catches.
#ifndef JUMB_RUNCTL_ERROR_TRAP_H_
#define JUMB_RUNCTL_ERROR_TRAP_H_

#include "shared/failure.h"
#include "shared/run_end.h"

namespace jumb {

enum class TrapState { kDisarmed, kArmed, kHandling };

void ArmTrap();
void DisarmTrap();
TrapState CurrentTrapState();

// Decides on a failure: returns only when the failure handler skips it (a
// missing score or user file deleted by a menu-started rotation); otherwise
// the run ends (quietly, with the score-file message, or with the
// untrapped failure report) by throwing a RunEnd.
void HandleFailure(const Failure& failure);

// The normal end: files closed, exit status 0. Throws RunEnd.
[[noreturn]] void EndRun();

// Completes a break seen by line input: "*Break*", files closed, the
// acknowledgement prompt when neither standard stream is redirected.
// Returns the exit status (0).
int FinishBreak();

// Resets the trap to its start-of-run state (for tests).
void ResetTrapForTesting();

}  // namespace jumb

#endif  // JUMB_RUNCTL_ERROR_TRAP_H_
