// Failure trapping and every end of the run.
//
// A failure raised by Fail() travels as a thrown Failure to the one place
// that decides on it, ErrorTrap::Decide(), reached through RunStep() by
// every step that decides its own failures (the score file's opening, the
// deletions) and through RunDeciding() by main() (and the operations'
// tests) for the rest. The run ends by throwing a RunEnd (shared/run_end.h)
// that main() catches.
#ifndef JUMB_RUNCTL_ERROR_TRAP_H_
#define JUMB_RUNCTL_ERROR_TRAP_H_

#include "console/console.h"
#include "files/run_files.h"
#include "shared/failure.h"
#include "shared/run_end.h"

namespace jumb {

enum class TrapState { kDisarmed, kArmed, kHandling };

// The run's failure trap: whether a failure goes to the failure handler,
// and the one place that decides every failure. main() owns the run's one
// ErrorTrap and hands it to the operations that arm it or decide a failure.
class ErrorTrap {
 public:
  // A trap that reports on `console`; `files` are the run's files, which
  // every decision abandons first and the ends of the run close. Both must
  // outlive the trap.
  ErrorTrap(Console& console, RunFiles& files)
      : console_(&console), files_(&files) {}

  TrapState state() const { return state_; }
  // Disarmed -> Armed; no change in the other states.
  void Arm();
  // Any state -> Disarmed.
  void Disarm();

  // Decides on a failure: returns only when the failure handler skips it (a
  // missing score or user file deleted by a menu-started rotation);
  // otherwise the run ends by throwing a RunEnd. First of all any open
  // channel is abandoned (ChannelTable::AbandonAll), so no output file is
  // committed on this path; the report drops the game lock before its
  // prompt, and the normal end closes the files (EndRun).
  //   Disarmed: the untrapped failure report ("<message> in line <section>
  //     of module JUMBMAIN at address XXXX:YYYY"), the acknowledgement
  //     prompt when both standard streams are the terminal,
  //     RunEnd{kReport, 255}.
  //   Armed: the handler runs (state Handling, section 5000):
  //     ScoreFileOpen + 53: ".SCO File NOT Found.............." on row 12 of
  //       a cleared screen, then EndRun (status 0);
  //     ScoreFileDelete or UserFileDelete + 53: the skip (state Armed again,
  //       the section as before), and Decide returns;
  //     anything else: the message text alone on its own line, no prompt,
  //       RunEnd{kReport, 255}.
  //   Handling (or a failure raised inside the handler): the untrapped
  //     report with section 5000.
  // Never lets a Failure escape.
  void Decide(const Failure& failure);
  // Decides on a failure and, where the handler skips it, ends the run
  // normally (EndRun): never returns.
  [[noreturn]] void DecideToEnd(const Failure& failure);

  // Runs `probe` first thing inside the failure handler, with the trap in
  // state Handling (for tests of failures raised by the handler); nullptr
  // removes it.
  void SetHandlerProbeForTesting(void (*probe)(ErrorTrap&)) {
    handler_probe_ = probe;
  }

 private:
  void RunHandler(const Failure& failure);

  Console* console_;
  RunFiles* files_;
  TrapState state_ = TrapState::kDisarmed;
  void (*handler_probe_)(ErrorTrap&) = nullptr;
};

// Runs `step` with its failures decided at once: a Failure it raises is
// tagged with `operation` (the step that failed, as the handler tells them
// apart) and handed to trap.Decide. Returns when the step completed or its
// failure was skipped; otherwise the run ends by throwing a RunEnd. A
// RunEnd thrown by the step passes through untouched. This and RunDeciding
// are the only places that catch a Failure to decide it.
template <typename Step>
void RunStep(ErrorTrap& trap, FailedOperation operation, Step&& step) {
  try {
    step();
  } catch (Failure& failure) {
    failure.operation = operation;
    trap.Decide(failure);
  }
}

// Runs `work` as main() runs a mode: a Failure it raises is decided by
// `trap` and ends the run (a skipped one with the normal end). Returns only
// when `work` returns; every other way out is a thrown RunEnd.
template <typename Work>
void RunDeciding(ErrorTrap& trap, Work&& work) {
  try {
    work();
  } catch (Failure& failure) {
    failure.operation = FailedOperation::kOtherOperation;
    trap.DecideToEnd(failure);
  }
}

// Every end of the run gives back the game's lock once its files are closed
// (the report and the break before their acknowledgement prompt).

// The normal end: the run's files closed (committing output), the lock
// given back, exit status 0. Throws RunEnd.
[[noreturn]] void EndRun(RunFiles& files);

// Completes a break seen by line input: "*Break*", files closed, the
// acknowledgement prompt when neither standard stream is redirected.
// Returns the exit status (0).
int FinishBreak(Console& console, RunFiles& files);

}  // namespace jumb

#endif  // JUMB_RUNCTL_ERROR_TRAP_H_
