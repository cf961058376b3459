#include "ops/set_rotation.h"

#include <fcntl.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/file_replacement.h"
#include "files/rotation_record.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "runctl/error_trap.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kSetRotation;

namespace {

FailedOperation DeletionStep(DoomedKind kind) {
  return kind == DoomedKind::kScore ? FailedOperation::kScoreFileDelete
                                    : FailedOperation::kUserFileDelete;
}

// Deletes the recorded files of one kind, the failure decided at once as
// that deletion's: when the failure handler skips it (no such file in a
// menu-started rotation), the rotation carries on with its next step;
// every other decision ends the run, and the record stays for the next run
// (a missing file of the last step leaves nothing to do: the record goes
// once the deletions made are durable).
void DeleteRecorded(Console& console, ErrorTrap& trap,
                    const std::vector<DoomedFile>& doomed, DoomedKind kind,
                    const DirectorySet& allowed, DirectorySet& changed,
                    RotationRecord& record) {
  console.FlushScreen();
  RunStep(trap, DeletionStep(kind), [&] {
    bool any = false;
    for (const DoomedFile& file : doomed) {
      if (file.kind != kind) continue;
      any = true;
      DeleteDoomedFile(file, allowed, changed);
    }
    if (any) return;
    if (kind == DoomedKind::kUser && changed.SyncAll() == 0) record.Finish();
    Fail(FailArea::kRecordChannels, kFileNotFound);
  });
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
  // A dead run's rotation that could not be finished comes first: rotating
  // on top of it would skip the set it published. Its failure is reported
  // as the deletion's it is.
  if (files.unfinished_rotation) {
    section.Enter(kSectionRotateDelete);
    const Failure unfinished = *files.unfinished_rotation;
    const auto raise = [&unfinished] {
      Fail(FailArea::kRecordChannels, unfinished.number);
    };
    RunStep(trap, unfinished.operation, raise);
    // A failure the handler would skip (a missing file) still ends the run:
    // the recorded rotation is not done.
    raise();
  }
  LoadDatabase(files.channels, table);

  const int count = table.count;
  if (count < set_size) {
    console.SoundBell();
    console.WriteLine("");
    console.WriteLine("NOT ENOUGH WORDS IN DATABASE");
    EndRun(files);
  }

  // The order makes every moment safe against a kill or a power loss: the
  // puzzle file is published (synced, renamed) first; the new database is
  // written and synced; the record of the rotation is written and synced
  // and one sync of the directories makes it and the puzzle file's rename
  // durable; then the database is renamed and the score and user files
  // deleted, and one more sync makes those durable before the record goes.
  console.WriteLine("Create new puzzle file............");
  console.FlushScreen();
  WriteRecordsOpen(files.channels, table, 1, set_size, kPuzzleFile);
  DirectorySet published;
  FileIdentity puzzle_identity;
  if (const FileReplacement* puzzle = files.channels.OutputReplacement(1)) {
    published.Add(puzzle->dir());
    files.channels.SyncOutputs();
    puzzle_identity = puzzle->TemporaryIdentity();
  }
  files.channels.CloseAll(DirectorySync::kDeferred);
  console.WriteLine("Re-Write the puzzle Database............");
  console.FlushScreen();
  WriteRecordsOpen(files.channels, table, set_size + 1, count, kDatabaseFile);
  files.channels.SyncOutputs();
  const std::vector<DoomedFile> doomed = GatherDoomedFiles();
  // The deletions stay in the directories of the lock set.
  DirectorySet allowed;
  AddWorkedDirectories(files.lock, allowed);
  DirectorySet changed;
  RotationRecord record;
  {
    const FileReplacement& database = *files.channels.OutputReplacement(1);
    DirectorySet record_sync;
    record_sync.Add(AT_FDCWD);
    for (int fd : published.fds()) record_sync.Add(fd);
    record.Write(database, puzzle_identity, doomed, record_sync);
    changed.Add(database.dir());
  }
  files.channels.CloseAll(DirectorySync::kDeferred);

  console.WriteLine("Delete the .SCO File...............");
  section.Enter(kSectionRotateDelete);
  DeleteRecorded(console, trap, doomed, DoomedKind::kScore, allowed, changed,
                 record);
  console.WriteLine("Delete the .USR File...............");
  DeleteRecorded(console, trap, doomed, DoomedKind::kUser, allowed, changed,
                 record);
  // A record whose deletions are not durable stays: the next run finds
  // them done and removes it.
  if (changed.SyncAll() == 0) record.Finish();
}

}  // namespace jumb
