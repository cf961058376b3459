#include "files/channel_table.h"

#include <fcntl.h>

#include <new>
#include <optional>
#include <string>
#include <utility>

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

struct ChannelTable::Channel {
  bool output = false;
  Text name;  // normalized full name, to find a second opening of the file
  // Input: the open file and its reader.
  int fd = -1;
  std::optional<FdSource> source;
  std::optional<RecordReader> reader;
  // Output: the replacement of the file and the writer into it.
  std::optional<FileReplacement> replacement;
  std::optional<FdSink> sink;
  std::optional<RecordWriter> writer;

  // Closes the file; an output file is abandoned. Never fails.
  void Discard() {
    if (fd >= 0) os::Close(fd);
    fd = -1;
    if (replacement) replacement->Abandon();
  }
};

ChannelTable::ChannelTable() = default;

ChannelTable::~ChannelTable() { AbandonAll(); }

ChannelTable::Channel& ChannelTable::Open(int channel) {
  if (channel < 1 || channel > kMaxChannel || channels_[channel] == nullptr) {
    Fail(kBadFileNameOrNumber);
  }
  return *channels_[channel];
}

ChannelTable::Channel& ChannelTable::Input(int channel, int output_failure) {
  Channel& ch = Open(channel);
  if (ch.output) Fail(output_failure);
  return ch;
}

ChannelTable::Channel& ChannelTable::Output(int channel) {
  Channel& ch = Open(channel);
  if (!ch.output) Fail(kBadFileMode);
  return ch;
}

bool ChannelTable::IsOpen(const Text& joined) const {
  for (const auto& ch : channels_) {
    if (ch != nullptr && ch->name == joined) return true;
  }
  return false;
}

void ChannelTable::Abandon(int channel) {
  std::unique_ptr<Channel> ch = std::move(channels_[channel]);
  if (ch) ch->Discard();
}

// The checks every opening makes before touching the file system, in the
// order that decides which failure a name with several faults gets.
NormalName ChannelTable::CheckOpening(int channel, std::string_view name,
                                      bool output) const {
  if (channel > kMaxChannel) Fail(kBadFileNameOrNumber);
  NormalName normal = NormalizeName(name);
  if (normal.pattern) Fail(kBadFileName);
  if (channel < 1) Fail(kBadFileNameOrNumber);
  if (channels_[channel] != nullptr) Fail(kFileAlreadyOpen);
  const Text joined = normal.Joined();
  for (const auto& other : channels_) {
    if (other != nullptr && other->name == joined &&
        (output || other->output)) {
      Fail(kFileAlreadyOpen);
    }
  }
  return normal;
}

// Value-initialized, so that the read buffer starts zeroed.
std::unique_ptr<ChannelTable::Channel> ChannelTable::NewChannel(bool output,
                                                                Text name) {
  std::unique_ptr<Channel> ch(new (std::nothrow) Channel());
  if (!ch) Fail(kOutOfMemory);
  ch->output = output;
  ch->name = std::move(name);
  return ch;
}

void ChannelTable::OpenForInput(int channel, std::string_view name) {
  NormalName normal = CheckOpening(channel, name, false);
  std::string dir = FindHostDirectory(normal, FileAction::kOpenInput);
  std::optional<std::string> entry =
      FindHostEntry(dir, normal.parts.back(), FileAction::kOpenInput);
  if (!entry) Fail(kFileNotFound);
  const FoundFile found = FindGameFile(dir, *entry, FileAction::kOpenInput);
  if (!found.exists) Fail(kFileNotFound);
  std::unique_ptr<Channel> ch = NewChannel(false, normal.Joined());
  ch->fd = OpenFoundFile(found, O_RDONLY, FileAction::kOpenInput);
  ch->source.emplace(ch->fd);
  ch->reader.emplace(*ch->source);
  channels_[channel] = std::move(ch);
}

void ChannelTable::OpenForOutput(int channel, std::string_view name) {
  NormalName normal = CheckOpening(channel, name, true);
  std::string dir = FindHostDirectory(normal, FileAction::kOpenOutput);
  std::optional<std::string> entry =
      FindHostEntry(dir, normal.parts.back(), FileAction::kOpenOutput);
  // An existing file keeps its name on disk; a new one gets the normal name.
  FoundFile found = FindGameFile(dir, entry ? *entry : normal.parts.back(),
                                 FileAction::kOpenOutput);
  std::unique_ptr<Channel> ch = NewChannel(true, normal.Joined());
  ch->replacement.emplace(std::move(found));
  ch->sink.emplace(ch->replacement->fd());
  ch->writer.emplace(*ch->sink);
  channels_[channel] = std::move(ch);
}

bool ChannelTable::AtEnd(int channel) {
  return Input(channel, kBadFileMode).reader->AtEnd();
}

Text ChannelTable::ReadWholeLine(int channel) {
  return Input(channel, kInputPastEnd).reader->ReadWholeLine();
}

Text ChannelTable::ReadStringItem(int channel) {
  return Input(channel, kInputPastEnd).reader->ReadStringItem();
}

std::int16_t ChannelTable::ReadIntegerItem(int channel) {
  return Input(channel, kInputPastEnd).reader->ReadIntegerItem();
}

Text ChannelTable::ReadRemainingBytes(int channel) {
  return Input(channel, kBadFileMode).reader->ReadRemainingBytes();
}

void ChannelTable::EndRecord(int channel) { Open(channel); }

void ChannelTable::WriteTextItem(int channel, std::string_view text) {
  Channel& ch = Output(channel);
  try {
    ch.writer->WriteText(text);
  } catch (const Failure&) {
    Abandon(channel);
    throw;
  }
}

void ChannelTable::WriteIntegerLine(int channel, std::int16_t value) {
  Channel& ch = Output(channel);
  try {
    ch.writer->WriteIntegerLine(value);
  } catch (const Failure&) {
    Abandon(channel);
    throw;
  }
}

void ChannelTable::CloseAll() {
  for (int i = 1; i <= kMaxChannel; ++i) {
    if (channels_[i] == nullptr) continue;
    std::unique_ptr<Channel> ch = std::move(channels_[i]);
    if (!ch->output) {
      os::Close(ch->fd);
      continue;
    }
    try {
      ch->writer->Flush();
    } catch (const Failure&) {
      ch->Discard();
      throw;
    }
    ch->replacement->Commit();
  }
}

void ChannelTable::AbandonAll() {
  for (int i = 1; i <= kMaxChannel; ++i) Abandon(i);
}

void ChannelTable::DeleteFile(std::string_view name) {
  DeleteFiles(name, [this](const Text& joined) { return IsOpen(joined); });
}

}  // namespace jumb
