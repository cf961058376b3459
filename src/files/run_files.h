// The files a run works on: its one channel table and the game lock that
// guards them. main() owns the run's RunFiles for the whole run and hands it
// (or the part they use) to the steps that open, close or abandon files or
// take the lock. The program uses channel 1 only and never has two files
// open at once.
//
// Only the temporary files of open output channels are also reachable from
// a signal handler (RemoveTemporaryFilesFromSignal, files/file_replacement.h);
// nothing else here is global.
#ifndef JUMB_FILES_RUN_FILES_H_
#define JUMB_FILES_RUN_FILES_H_

#include "files/channel_table.h"
#include "files/game_lock.h"

namespace jumb {

struct RunFiles {
  ChannelTable channels;
  GameLock lock{channels};
};

}  // namespace jumb

#endif  // JUMB_FILES_RUN_FILES_H_
