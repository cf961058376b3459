#include "ops/set_rotation.h"

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "files/rotation_marker.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "runctl/error_trap.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kSetRotation;

namespace {

// Deletes one of the game's files, its failure decided at once as the
// deletion `operation`: when the failure handler skips it (the file was
// missing in a menu-started rotation), the rotation carries on with its next
// step; every other decision ends the run.
void DeleteGameFile(Console& console, ErrorTrap& trap, ChannelTable& channels,
                    std::string_view name, FailedOperation operation) {
  console.FlushScreen();
  RunStep(trap, operation, [&channels, name] { channels.DeleteFile(name); });
}

}  // namespace

void RunSetRotation(Console& console, ErrorTrap& trap, RunFiles& files,
                    WordTable& table, std::int16_t set_size) {
  SectionScope section(kSectionEventRotate);
  // A set of no words (entry 11 missing, not a number, 0 or negative) would
  // publish an empty puzzle file and delete the scores of the set in play:
  // the rotation fails before it touches a file.
  if (set_size < 1) Fail(kFailArea, kIllegalFunctionCall);
  console.ClearScreen();
  console.WriteLine("Loading Database...........");
  console.FlushScreen();
  // From the load to the last deletion no other run touches the game's
  // files (inside the event check this is one more hold of its lock).
  FileStep step(files);
  LoadDatabase(files.channels, table);

  const int count = table.count;
  if (count < set_size) {
    console.SoundBell();
    console.WriteLine("");
    console.WriteLine("NOT ENOUGH WORDS IN DATABASE");
    EndRun(files);
  }

  // The puzzle file is complete before the database loses its words, and the
  // game's old state goes last.
  console.WriteLine("Create new puzzle file............");
  console.FlushScreen();
  SaveRecords(files.channels, table, 1, set_size, kPuzzleFile);
  console.WriteLine("Re-Write the puzzle Database............");
  console.FlushScreen();
  // Once the new database is in place the deletions below are certain: the
  // marker written just before its rename lets the next run that takes the
  // lock finish them if this run is killed first. A deletion's failure that
  // ends the run leaves the rotation as it reports it (the marker goes as
  // the failure unwinds), so no later run tries that deletion again.
  RotationMarker marker;
  SaveRecords(files.channels, table, set_size + 1, count, kDatabaseFile,
              &marker);

  console.WriteLine("Delete the .SCO File...............");
  section.Enter(kSectionRotateDelete);
  DeleteGameFile(console, trap, files.channels, kScoreFile,
                 FailedOperation::kScoreFileDelete);
  console.WriteLine("Delete the .USR File...............");
  DeleteGameFile(console, trap, files.channels, kUserFile,
                 FailedOperation::kUserFileDelete);
  marker.Remove();
}

}  // namespace jumb
