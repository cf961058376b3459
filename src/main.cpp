// jumbmain: the maintenance utility of WORD JUMBLIX.
//
// main() only wires the run together: it owns what a run has (the console,
// the files and the game lock, the failure trap, the word table, the random
// source; start-up adds the settings it reads), hands each operation the part
// it uses, and every end of the run arrives here as a RunEnd.
//
// The signal handler reaches only the state declared global for it: the
// temporary files of open output channels (files/file_replacement.h) and
// the console's signal-time restore and hang-up record.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

#include "console/console.h"
#include "files/file_replacement.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "ops/event_check.h"
#include "ops/main_menu.h"
#include "ops/random_source.h"
#include "runctl/error_trap.h"
#include "runctl/startup.h"
#include "shared/failure.h"
#include "shared/run_end.h"

namespace {

// The code area of the run as a whole (its failures are running out of
// memory).
constexpr jumb::FailArea kFailArea = jumb::FailArea::kRun;

// Set by the first SIGTERM or SIGHUP the add-words dialogue has recorded.
volatile std::sig_atomic_t g_hang_up_recorded = 0;

// SIGTERM and SIGHUP end the run as the signal would, after an output file
// still open has been abandoned and the terminal restored. In the add-words
// dialogue the first of them is only recorded (which wakes the console's
// wait): the dialogue saves the words confirmed so far as 0 would, waiting
// for the lock as long as it takes, and then ends the run by the signal. A
// second one ends the run at once, for an operator who will not wait.
extern "C" void OnTerminationSignal(int signal_number) {
  if (jumb::HangUpWatchedFromSignal() && !g_hang_up_recorded) {
    g_hang_up_recorded = 1;
    jumb::NoteHangUpFromSignal(signal_number);
    return;
  }
  jumb::RemoveTemporaryFilesFromSignal();
  jumb::RestoreTerminalFromSignal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// A standard stream the caller closed would otherwise be the first
// descriptor the next open returns: the console's own pipe or a data file
// would then be read as the keyboard or written as the screen. Each closed
// one is taken by the null device instead, so a closed input is simply an
// input at its end and a closed output receives nothing.
void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened != -1 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// What a run has, owned here for the whole run and handed to the operations
// that use it. The console and the files come before the trap, which works
// on them.
struct RunState {
  explicit RunState(jumb::Console& console)
      : console(console), trap(console, files) {}
  jumb::Console& console;
  jumb::RunFiles files;
  jumb::ErrorTrap trap;
  jumb::WordTable table;
  jumb::RandomSource random;
};

// Runs the mode to its end; every failure is decided, and every end of the
// run, the normal one included, is a thrown RunEnd: both modes end the run
// themselves.
void Run(RunState& run, int argc, char** argv) {
  using namespace jumb;
  RunDeciding(run.trap, [&] {
    try {
      const RunSettings settings = StartUp(run.console, run.files, argc, argv);
      if (settings.mode == RunMode::kEvent) {
        RunEventCheck(run.console, run.trap, run.files, run.table,
                      settings.config, settings.set_size);
      } else {
        RunMainMenu(run.console, run.trap, run.files, run.table, run.random,
                    settings.set_size);
      }
    } catch (const std::bad_alloc&) {
      Fail(kFailArea, kOutOfMemory);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace jumb;
  OpenClosedStandardStreams();
  // Output nobody reads any more (a pipe whose reader has gone) is dropped
  // rather than ending the run between two file steps, say after the puzzle
  // file and before the database, or with the terminal still in raw mode.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (or a quota that signals) is a full disk: the write
  // past it fails with EFBIG, reported as "Disk full" with every file whole,
  // instead of the signal killing the run between two file steps.
  std::signal(SIGXFSZ, SIG_IGN);
  // The handlers are in place before the console changes the terminal's
  // first setting, so that a signal at any moment of start-up leaves the
  // terminal as it was. No SA_RESTART: a wait the signal cuts short sees it.
  struct sigaction termination {};
  sigemptyset(&termination.sa_mask);
  termination.sa_handler = OnTerminationSignal;
  sigaction(SIGTERM, &termination, nullptr);
  sigaction(SIGHUP, &termination, nullptr);
  Console console(MakePosixTerminalIo());
  int status = 255;
  int hang_up_signal = 0;
  // Outlives every end of the run below: the break still works on the
  // run's files, and the last steps give them up.
  RunState run(console);
  try {
    Run(run, argc, argv);
  } catch (const RunEnd& end) {
    if (end.kind == RunEnd::Kind::kHangUp) hang_up_signal = end.status;
    status = end.kind == RunEnd::Kind::kBreak ? FinishBreak(console, run.files)
                                              : end.status;
  } catch (...) {
    std::fputs("jumbmain: internal error\n", stderr);
  }
  // Every end of the run has given up or committed its files: the
  // decision of a failure and the file step a break or hang-up left gave
  // them up, the normal end committed them.
  run.files.lock.Drop();
  // Writes to a terminal that is gone fail and are dropped.
  console.End();
  if (hang_up_signal != 0) {
    // The run ends by the signal, as it would have without the dialogue.
    std::signal(hang_up_signal, SIG_DFL);
    std::raise(hang_up_signal);
    status = 128 + hang_up_signal;
  }
  return status;
}
