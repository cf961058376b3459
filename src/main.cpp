// jumbmain: the maintenance utility of WORD JUMBLIX.
//
// main() only wires the run together: start-up returns the mode, the mode
// runs, and every end of the run arrives here as a RunEnd.
#include <csignal>

#include "console/console.h"
#include "files/record_file.h"
#include "ops/event_check.h"
#include "ops/main_menu.h"
#include "runctl/error_trap.h"
#include "runctl/startup.h"
#include "shared/failure.h"
#include "shared/run_end.h"

namespace {

// SIGTERM and SIGHUP end the run as the signal would, after an output file
// still open has been abandoned and the terminal restored.
extern "C" void OnTerminationSignal(int signal_number) {
  jumb::AbandonAllFromSignal();
  jumb::RestoreTerminalFromSignal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace jumb;
  StartConsole(MakePosixTerminalIo());
  std::signal(SIGTERM, OnTerminationSignal);
  std::signal(SIGHUP, OnTerminationSignal);
  int status = 0;
  try {
    try {
      if (StartUp(argc, argv) == RunMode::kEvent) RunEventCheck();
      RunMainMenu();
    } catch (const Failure& failure) {
      HandleFailure(failure);
      EndRun();  // a skip is taken where the deletion is; nothing else returns
    }
  } catch (const RunEnd& end) {
    status = end.kind == RunEnd::Kind::kBreak ? FinishBreak() : end.status;
  }
  EndConsole();
  return status;
}
