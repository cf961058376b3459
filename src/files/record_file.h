// The run's channels: the channel functions the program's steps call, each
// acting on the run's one ChannelTable (files/run_files.h) with the
// contract of the ChannelTable member of the same name
// (files/channel_table.h). The program uses channel 1 only and never has
// two files open at once.
#ifndef JUMB_FILES_RECORD_FILE_H_
#define JUMB_FILES_RECORD_FILE_H_

#include <cstdint>
#include <string_view>

#include "files/numeric_value.h"
#include "shared/text.h"

namespace jumb {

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

// For a signal handler that ends the run: removes the temporary file of
// every output file still open, and nothing else (async-signal-safe).
void AbandonAllFromSignal();

}  // namespace jumb

#endif  // JUMB_FILES_RECORD_FILE_H_
