// The run's files: the one channel table and the one game lock that the
// program's steps share, and the channel functions they call, each acting
// on that table with the contract of the ChannelTable member of the same
// name (files/channel_table.h). The program uses channel 1 only and never
// has two files open at once.
//
// Both objects are made on first use and never destroyed: an exit from a
// forked child, or the end of the run, must not abandon files behind the
// run's back. Tests, tools and the fuzzer may make their own ChannelTable
// and GameLock instead.
#ifndef JUMB_FILES_RECORD_FILE_H_
#define JUMB_FILES_RECORD_FILE_H_

#include <cstdint>
#include <string_view>

#include "files/channel_table.h"
#include "files/game_lock.h"
#include "files/numeric_value.h"
#include "shared/text.h"

namespace jumb {

struct RunFiles {
  ChannelTable channels;
  GameLock lock{channels};
};

RunFiles& TheRunFiles();

void OpenForInput(int channel, std::string_view name);
void OpenForOutput(int channel, std::string_view name);
bool AtEnd(int channel);
Text ReadWholeLine(int channel);
Text ReadStringItem(int channel);
std::int16_t ReadIntegerItem(int channel);
Text ReadRemainingBytes(int channel);
void EndRecord(int channel);
void WriteTextItem(int channel, std::string_view text);
void WriteIntegerLine(int channel, std::int16_t value);
void CloseAll();
void AbandonAll();
void DeleteFile(std::string_view name);
// The reader of an input channel, for a loop of item reads; fails as the
// item reads do on any other channel.
RecordReader& ChannelReader(int channel);

// For a signal handler that ends the run: removes the temporary file of
// every output file still open, and nothing else (async-signal-safe).
void AbandonAllFromSignal();

}  // namespace jumb

#endif  // JUMB_FILES_RECORD_FILE_H_
