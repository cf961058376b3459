// Sequential text records: numbered channels over files of the current
// directory, the record syntax shared by every data file, and the number
// rules.
//
// Every operation either completes or raises a numbered failure through
// Fail() and does not return. The program uses channel 1 only and never has
// two files open at once.
//
// Output is replaced atomically: an output channel writes a fresh temporary
// file beside the target, and only a normal CloseAll() syncs it and renames
// it over the target. Any failure, and any end of the run with the channel
// still open (AbandonAll), removes the temporary file and leaves the target
// exactly as it was.
//
// Every file is found as files/file_access.h describes: a symbolic link in
// its place is followed only as far as its owner may make it stand for the
// file, anything but a regular file fails with 75 without being opened, and
// deleting removes a link itself, never what it points to.
#ifndef JUMB_FILES_RECORD_FILE_H_
#define JUMB_FILES_RECORD_FILE_H_

#include <cstdint>
#include <string_view>

#include "shared/text.h"

namespace jumb {

// Opens an existing file for reading on `channel`.
void OpenForInput(int channel, std::string_view name);
// Opens `name` for writing on `channel`; the file holds exactly what is
// written once CloseAll() commits it (a missing file is created).
void OpenForOutput(int channel, std::string_view name);
// End-of-data test of an input channel.
bool AtEnd(int channel);
// The next whole line, its blanks, commas and quotes kept.
Text ReadWholeLine(int channel);
// The next text item.
Text ReadStringItem(int channel);
// The next integer item (signed 16-bit).
std::int16_t ReadIntegerItem(int channel);
// Every byte left in an input channel's file, exactly as stored (an
// end-of-data mark included); the channel is at its end afterwards.
Text ReadRemainingBytes(int channel);
// Closes a group of item reads; consumes nothing.
void EndRecord(int channel);
// Appends the text's bytes, unchanged.
void WriteTextItem(int channel, std::string_view text);
// Appends the integer in record form (sign byte, digits, blank) and CR LF.
void WriteIntegerLine(int channel, std::int16_t value);
// Flushes and closes every open channel, committing output files.
void CloseAll();
// Closes every channel without committing: output files are abandoned (their
// temporary files removed, the targets untouched). Never fails. Used when a
// failure or the end of the run leaves a channel open.
void AbandonAll();
// The same from a signal handler: only removes the temporary file of an
// open output channel (async-signal-safe).
void AbandonAllFromSignal();
// Deletes every file matching the name or pattern.
void DeleteFile(std::string_view name);

// The number rules: the numeric value of a text (0 when no number begins),
// and its conversion to the nearest signed 16-bit integer, halves to even
// (failure 6 outside the range).
double NumericValue(std::string_view text);
std::int16_t ToInteger(double value);

}  // namespace jumb

#endif  // JUMB_FILES_RECORD_FILE_H_
