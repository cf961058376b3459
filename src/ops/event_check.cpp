#include "ops/event_check.h"

#include <cstdint>

#include "console/console.h"
#include "files/game_lock.h"
#include "files/record_file.h"
#include "files/word_database.h"
#include "ops/set_rotation.h"
#include "runctl/error_trap.h"
#include "runctl/game_config.h"
#include "runctl/startup.h"
#include "shared/failure.h"
#include "shared/text.h"

namespace jumb {

void RunEventCheck() {
  SetSection(kSectionEventRotate);

  // The game's lock is held from before the score file is opened to the end
  // of the run, so that two unattended runs give one rotation: the second
  // waits, then finds the score file gone. A wait that runs out is a
  // failure of this step, before the trap is armed.
  FlushScreen();
  GameLockHold hold;

  // The trap covers the opening of the score file only: a missing file is
  // the one outcome the failure handler reports by name.
  ArmTrap();
  FlushScreen();
  try {
    OpenForInput(1, kScoreFile);
  } catch (Failure& failure) {
    failure.operation = FailedOperation::kScoreFileOpen;
    HandleFailure(failure);
  }
  DisarmTrap();

  // Every score record read must show the set size as its fourth item; the
  // comparison is between real numbers, so 10, 10.0 and "1 0" all match 10.
  const int checks = CheckCount();
  const double set_size = SetSize();
  for (int i = 1; i <= checks; ++i) {
    ReadStringItem(1);
    ReadStringItem(1);
    ReadStringItem(1);
    const Text solved = ReadStringItem(1);
    EndRecord(1);
    if (NumericValue(solved) != set_size) {
      WriteLine("NO ACTION REQUIRED !!");
      EndRun();
    }
  }
  CloseAll();

  RunSetRotation();
  EndRun();  // the rotation ends an event-mode run itself
}

}  // namespace jumb
