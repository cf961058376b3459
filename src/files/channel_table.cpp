/*
 * Keeps at most one open file per channel number, each paired with a record reader or a record
 * writer. An opening runs CheckOpening before any file lookup, builds the Channel completely and
 * stores it in the table last, so a failure midway leaves the channel closed. Item reads bypass
 * the channel through readers_, whose pointers lead into the channels and must be cleared whenever
 * a channel leaves channels_. Writes pass through WriteOn, which gives up the channel on a
 * failure. CloseAll flushes each writer before committing its replacement.
 */
#include "files/channel_table.h"

#include <fcntl.h>

#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "files/byte_stream.h"
#include "files/errno_map.h"
#include "files/file_access.h"
#include "files/file_deletion.h"
#include "files/file_names.h"
#include "files/file_replacement.h"
#include "files/os_files.h"
#include "files/record_reader.h"
#include "files/record_writer.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kRecordChannels;

struct ChannelTable::Channel {
  // An input file and its reader.
  struct Input {
    explicit Input(int file) : fd(file), source(file), reader(source) {}
    // Members are initialised in declaration order, so source must stay declared before reader,
    // which is built from it.
    int fd;
    FdSource source;
    RecordReader reader;
  };
  // The replacement of an output file and the writer into it.
  struct Output {
    explicit Output(FoundFile found)
        : replacement(std::move(found)), sink(replacement.fd()), writer(sink) {}
    // The same order rule holds here: sink takes its descriptor from replacement, and writer is
    // built on sink.
    FileReplacement replacement;
    FdSink sink;
    RecordWriter writer;
  };

  bool output() const { return std::holds_alternative<Output>(file); }

  // Closes the file; an output file is abandoned. Never fails.
  void Discard() {
    if (Input* input = std::get_if<Input>(&file)) {
      // FdSource leaves the descriptor to its owner, so it has to be closed here.
      os::Close(input->fd);
    } else if (Output* output = std::get_if<Output>(&file)) {
      output->replacement.Abandon();
    }
    file.emplace<std::monostate>();
  }

  Text name;  // normalized full name, to find a second opening of the file
  // One allocation holds either kind; nothing while being opened.
  std::variant<std::monostate, Input, Output> file;
};

// Defined here because destroying a unique_ptr to Channel needs the complete type, which the
// header only declares.
ChannelTable::ChannelTable() = default;

ChannelTable::~ChannelTable() = default;

inline ChannelTable::Channel& ChannelTable::Open(int channel) {
  // The range tests come first, so the index is valid; slot 0 exists in the array but is no
  // channel.
  if (channel < 1 || channel > kMaxChannel || channels_[channel] == nullptr) {
    Fail(kFailArea, kBadFileNameOrNumber);
  }
  return *channels_[channel];
}

void ChannelTable::FailNoReader(int channel, int output_failure) {
  // Raises the failure for a number out of range or a closed channel; if it returns, the channel
  // is an open output, and output_failure applies.
  Open(channel);
  Fail(kFailArea, output_failure);
}

RecordWriter& ChannelTable::Writer(int channel) {
  Channel::Output* output = std::get_if<Channel::Output>(&Open(channel).file);
  if (output == nullptr) Fail(kFailArea, kBadFileMode);
  return output->writer;
}

bool ChannelTable::IsOpen(const Text& joined) const {
  for (const auto& ch : channels_) {
    if (ch != nullptr && ch->name == joined) return true;
  }
  return false;
}

void ChannelTable::Abandon(int channel) {
  // Cleared first because it points into the channel destroyed below. The number must already be
  // in range; a closed channel is left as it is.
  readers_[channel] = nullptr;
  std::unique_ptr<Channel> ch = std::move(channels_[channel]);
  if (ch) ch->Discard();
}

// The checks every opening makes before touching the file system, in the
// order that decides which failure a name with several faults gets.
NormalName ChannelTable::CheckOpening(int channel, std::string_view name,
                                      bool output) const {
  // Too high a number is refused before the name is looked at, too low a one after it: with a
  // pattern as name, channel 300 gives kBadFileNameOrNumber but channel 0 gives kBadFileName.
  if (channel > kMaxChannel) Fail(kFailArea, kBadFileNameOrNumber);
  NormalName normal = NormalizeName(name);
  if (normal.pattern) Fail(kFailArea, kBadFileName);
  if (channel < 1) Fail(kFailArea, kBadFileNameOrNumber);
  if (channels_[channel] != nullptr) Fail(kFailArea, kFileAlreadyOpen);
  const Text joined = normal.Joined();
  for (const auto& other : channels_) {
    // Two channels may share a file when both read it; an output on either side conflicts.
    if (other != nullptr && other->name == joined &&
        (output || other->output())) {
      Fail(kFailArea, kFileAlreadyOpen);
    }
  }
  return normal;
}

std::unique_ptr<ChannelTable::Channel> ChannelTable::NewChannel(Text name) {
  std::unique_ptr<Channel> ch(new (std::nothrow) Channel());
  if (!ch) Fail(kFailArea, kOutOfMemory);
  ch->name = std::move(name);
  return ch;
}

void ChannelTable::OpenForInput(int channel, std::string_view name) {
  if (!OpenForInputIfExists(channel, name)) Fail(kFailArea, kFileNotFound);
}

bool ChannelTable::OpenForInputIfExists(int channel, std::string_view name) {
  NormalName normal = CheckOpening(channel, name, false);
  std::string dir = FindHostDirectory(normal, FileAction::kOpenInput);
  std::optional<std::string> entry =
      FindHostEntry(dir, normal.parts.back(), FileAction::kOpenInput);
  if (!entry) return false;
  const FoundFile found = FindGameFile(dir, *entry, FileAction::kOpenInput);
  // An entry can be present and still lead nowhere, as a symbolic link to a missing file may.
  if (!found.exists) return false;
  std::unique_ptr<Channel> ch = NewChannel(normal.Joined());
  // The reader lives inside the heap-allocated Channel, so this pointer stays valid when ch is
  // moved into the table. If opening fails, the assignment never happens.
  readers_[channel] = &ch->file
                           .emplace<Channel::Input>(OpenFoundFile(
                               found, O_RDONLY, FileAction::kOpenInput))
                           .reader;
  channels_[channel] = std::move(ch);
  return true;
}

void ChannelTable::OpenForOutput(int channel, std::string_view name) {
  NormalName normal = CheckOpening(channel, name, true);
  std::string dir = FindHostDirectory(normal, FileAction::kOpenOutput);
  std::optional<std::string> entry =
      FindHostEntry(dir, normal.parts.back(), FileAction::kOpenOutput);
  // An existing file keeps its name on disk; a new one gets the normal name.
  FoundFile found = FindGameFile(dir, entry ? *entry : normal.parts.back(),
                                 FileAction::kOpenOutput);
  std::unique_ptr<Channel> ch = NewChannel(normal.Joined());
  ch->file.emplace<Channel::Output>(std::move(found));
  channels_[channel] = std::move(ch);
}

void ChannelTable::EndRecord(int channel) { Open(channel); }

// A failed write ends the channel: its temporary file is removed, so that a
// later CloseAll can never commit a file with a block missing.
template <class Write>
void ChannelTable::WriteOn(int channel, Write write) {
  // Outside the try, so that a write to an input channel fails without closing that channel.
  RecordWriter& writer = Writer(channel);
  try {
    write(writer);
  } catch (const Failure&) {
    // This destroys the object `writer` refers to, so nothing may use it afterwards.
    Abandon(channel);
    throw;
  }
}

void ChannelTable::WriteTextItem(int channel, std::string_view text) {
  WriteOn(channel, [text](RecordWriter& writer) { writer.WriteText(text); });
}

void ChannelTable::WriteWith(int channel,
                             const std::function<void(RecordWriter&)>& write) {
  WriteOn(channel, write);
}

void ChannelTable::WriteIntegerLine(int channel, std::int16_t value) {
  WriteOn(channel,
          [value](RecordWriter& writer) { writer.WriteIntegerLine(value); });
}

void ChannelTable::SyncOutputs() {
  for (int i = 1; i <= kMaxChannel; ++i) {
    if (channels_[i] == nullptr) continue;
    Channel::Output* output = std::get_if<Channel::Output>(&channels_[i]->file);
    if (output == nullptr) continue;
    try {
      // Flushed first, since bytes still held by the writer would miss the sync.
      output->writer.Flush();
      output->replacement.Sync();
    } catch (const Failure&) {
      Abandon(i);
      throw;
    }
  }
}

const FileReplacement* ChannelTable::OutputReplacement(int channel) const {
  // The range rule of Open, but answered with null. The pointer returned is valid until the
  // channel is closed or abandoned.
  if (channel < 1 || channel > kMaxChannel || channels_[channel] == nullptr) {
    return nullptr;
  }
  const Channel::Output* output =
      std::get_if<Channel::Output>(&channels_[channel]->file);
  return output == nullptr ? nullptr : &output->replacement;
}

void ChannelTable::CloseAll() { CloseAll(DirectorySync::kNow); }

void ChannelTable::CloseAll(DirectorySync sync) {
  for (int i = 1; i <= kMaxChannel; ++i) {
    if (channels_[i] == nullptr) continue;
    readers_[i] = nullptr;
    // Taken out of the table before anything can fail. If outputs 1, 2 and 3 are open and the
    // flush of 2 fails, 1 is already committed, 2 is abandoned and 3 stays open.
    std::unique_ptr<Channel> ch = std::move(channels_[i]);
    if (Channel::Input* input = std::get_if<Channel::Input>(&ch->file)) {
      os::Close(input->fd);
      continue;
    }
    Channel::Output& output = std::get<Channel::Output>(ch->file);
    try {
      output.writer.Flush();
    } catch (const Failure&) {
      ch->Discard();
      throw;
    }
    output.replacement.Commit(sync);
  }
}

void ChannelTable::AbandonAll() {
  for (int i = 1; i <= kMaxChannel; ++i) Abandon(i);
}

void ChannelTable::DeleteFile(std::string_view name) {
  DeleteFiles(name, [this](const Text& joined) { return IsOpen(joined); });
}

}  // namespace jumb
