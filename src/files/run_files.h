// The file layer of the run: the one channel table and the one game lock
// that the program's steps share, created on first use and never destroyed
// (an exit from a forked child or at the end of the run must not abandon
// files behind the run's back). The channel functions of
// files/record_file.h and the lock functions of files/game_lock.h act on
// them; tests, tools and the fuzzer may make their own ChannelTable and
// GameLock instead.
#ifndef JUMB_FILES_RUN_FILES_H_
#define JUMB_FILES_RUN_FILES_H_

#include "files/channel_table.h"
#include "files/game_lock.h"

namespace jumb {

struct RunFiles {
  ChannelTable channels;
  GameLock lock{channels};
};

RunFiles& TheRunFiles();

}  // namespace jumb

#endif  // JUMB_FILES_RUN_FILES_H_
