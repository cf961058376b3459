// Numbered channels over the files of the current directory: a table of up
// to kMaxChannel open files, each read with a RecordReader or written with a
// RecordWriter into a FileReplacement.
//
// Every operation either completes or raises a numbered failure through
// Fail() and does not return: 52 for a channel number outside 1..255 or not
// open, 55 for a channel in use or a file open elsewhere in a way that
// conflicts (a file may be open twice for input only), 54 for a write to an
// input channel or an end test of an output channel, 62 for a read from an
// output channel, and the failures of the reader, the writer, the
// replacement and the file lookup.
//
// Output is replaced atomically: only a normal CloseAll() commits an output
// file. A failed write or commit abandons that channel's file at once, so no
// later CloseAll can commit a file with a block missing; AbandonAll() gives
// up every file. Every file is found as files/file_access.h describes.
#ifndef JUMB_FILES_CHANNEL_TABLE_H_
#define JUMB_FILES_CHANNEL_TABLE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "files/file_names.h"
#include "files/record_format.h"
#include "files/record_reader.h"
#include "files/record_writer.h"
#include "shared/failure.h"
#include "shared/text.h"

namespace jumb {

class FileReplacement;
enum class DirectorySync;

class ChannelTable {
 public:
  ChannelTable();
  // Whatever is still open goes with the table: an output's replacement
  // abandons itself, so nothing is committed.
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // Opens an existing file for reading on `channel`.
  void OpenForInput(int channel, std::string_view name);
  // The same, except that where OpenForInput would fail with 53 because
  // the file does not exist, returns false with nothing opened.
  bool OpenForInputIfExists(int channel, std::string_view name);
  // Opens `name` for writing on `channel`; the file holds exactly what is
  // written once CloseAll() commits it (a missing file is created).
  void OpenForOutput(int channel, std::string_view name);
  // End-of-data test of an input channel.
  bool AtEnd(int channel) { return Reader(channel, kBadFileMode).AtEnd(); }
  // As the RecordReader reads of the same names.
  Text ReadWholeLine(int channel) {
    return Reader(channel, kInputPastEnd).ReadWholeLine();
  }
  Text ReadStringItem(int channel) {
    return Reader(channel, kInputPastEnd).ReadStringItem();
  }
  std::int16_t ReadIntegerItem(int channel) {
    return Reader(channel, kInputPastEnd).ReadIntegerItem();
  }
  Text ReadRemainingBytes(int channel) {
    return Reader(channel, kBadFileMode).ReadRemainingBytes();
  }
  std::optional<Text> ReadRemainingBytesUnless(int channel,
                                               std::string_view expected) {
    return Reader(channel, kBadFileMode).ReadRemainingBytesUnless(expected);
  }
  // The reader of an input channel, for a loop of item reads; fails as the
  // item reads do on any other channel.
  RecordReader& InputReader(int channel) {
    return Reader(channel, kInputPastEnd);
  }
  // Closes a group of item reads; consumes nothing.
  void EndRecord(int channel);
  // Appends the text's bytes, unchanged.
  void WriteTextItem(int channel, std::string_view text);
  // Runs `write` on the writer of output channel `channel`, as one group of
  // writes: a failure abandons the channel, as any write's does.
  void WriteWith(int channel, const std::function<void(RecordWriter&)>& write);
  // Appends the integer in record form (sign byte, digits, blank) and CR LF.
  void WriteIntegerLine(int channel, std::int16_t value);
  // Flushes and syncs every output file, leaving it open and unpublished
  // (its later commit only renames it). A failure abandons that channel.
  void SyncOutputs();
  // The replacement behind output channel `channel`, or null when the
  // channel is no open output.
  const FileReplacement* OutputReplacement(int channel) const;
  // Closes every open channel in channel order, committing output files
  // (each commit syncs its directory unless `sync` defers that). A failed
  // commit stops there; the channels after it stay open.
  void CloseAll(DirectorySync sync);
  void CloseAll();
  // Closes every channel without committing: output files are abandoned
  // (their temporary files removed, the targets untouched). Never fails.
  void AbandonAll();
  // Deletes every file matching the name or pattern (files/file_deletion.h);
  // a file open on any channel fails with 55.
  void DeleteFile(std::string_view name);

 private:
  struct Channel;

  Channel& Open(int channel);
  // The reader of an input channel; other channels fail as Open() does,
  // and an output channel with `output_failure`.
  RecordReader& Reader(int channel, int output_failure) {
    if (static_cast<unsigned>(channel) <= unsigned{kMaxChannel} &&
        readers_[channel] != nullptr) {
      return *readers_[channel];
    }
    FailNoReader(channel, output_failure);
  }
  [[noreturn]] void FailNoReader(int channel, int output_failure);
  RecordWriter& Writer(int channel);
  template <class Write>
  void WriteOn(int channel, Write write);
  NormalName CheckOpening(int channel, std::string_view name,
                          bool output) const;
  static std::unique_ptr<Channel> NewChannel(Text name);
  bool IsOpen(const Text& joined) const;
  void Abandon(int channel);

  // Indexed by channel number; null when closed.
  std::array<std::unique_ptr<Channel>, kMaxChannel + 1> channels_;
  // The reader of each input channel in channels_, else null: the item
  // reads find it without a look at the channel.
  std::array<RecordReader*, kMaxChannel + 1> readers_ = {};
};

}  // namespace jumb

#endif  // JUMB_FILES_CHANNEL_TABLE_H_
