#include "ops/event_check.h"

#include <cstdint>

#include "console/console.h"
#include "files/numeric_value.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "ops/set_rotation.h"
#include "runctl/error_trap.h"
#include "shared/failure.h"
#include "shared/text.h"

namespace jumb {

void RunEventCheck(Console& console, ErrorTrap& trap, RunFiles& files,
                   WordTable& table, const GameConfig& config,
                   std::int16_t set_size) {
  SectionScope section(kSectionEventRotate);

  // The game's lock is held from before the score file is opened to the end
  // of the run, so that two unattended runs give one rotation: the second
  // waits, then finds the score file gone. A wait that runs out is a
  // failure of this step, before the trap is armed.
  console.FlushScreen();
  FileStep step(files);

  // The trap covers the opening of the score file only: a missing file is
  // the one outcome the failure handler reports by name.
  trap.Arm();
  RunStep(trap, FailedOperation::kScoreFileOpen,
          [&files] { files.channels.OpenForInput(1, kScoreFile); });
  trap.Disarm();

  // Every score record read must show the set size as its fourth item; the
  // comparison is between real numbers, so 10, 10.0 and "1 0" all match 10.
  const int checks = config.CheckCount();
  const double full_set = set_size;
  ChannelTable& channels = files.channels;
  for (int i = 1; i <= checks; ++i) {
    channels.ReadStringItem(1);
    channels.ReadStringItem(1);
    channels.ReadStringItem(1);
    const Text solved = channels.ReadStringItem(1);
    channels.EndRecord(1);
    if (NumericValue(solved) != full_set) {
      console.WriteLine("NO ACTION REQUIRED !!");
      EndRun(files);
    }
  }
  channels.CloseAll();

  RunSetRotation(console, trap, files, table, set_size);
  EndRun(files);
}

}  // namespace jumb
