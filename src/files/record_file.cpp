#include "files/record_file.h"

#include "files/file_replacement.h"

namespace jumb {
namespace {

// Made on first use and never destroyed (record_file.h says why). The file
// layer is used from one thread only, so a plain test suffices; a guarded
// local static would cost every channel call its check.
RunFiles* run_files = nullptr;

}  // namespace

RunFiles& TheRunFiles() {
  if (run_files == nullptr) run_files = new RunFiles;
  return *run_files;
}

namespace {

ChannelTable& Channels() { return TheRunFiles().channels; }

}  // namespace

void OpenForInput(int channel, std::string_view name) {
  Channels().OpenForInput(channel, name);
}

void OpenForOutput(int channel, std::string_view name) {
  Channels().OpenForOutput(channel, name);
}

bool AtEnd(int channel) { return Channels().AtEnd(channel); }

Text ReadWholeLine(int channel) { return Channels().ReadWholeLine(channel); }

Text ReadStringItem(int channel) { return Channels().ReadStringItem(channel); }

std::int16_t ReadIntegerItem(int channel) {
  return Channels().ReadIntegerItem(channel);
}

Text ReadRemainingBytes(int channel) {
  return Channels().ReadRemainingBytes(channel);
}

void EndRecord(int channel) { Channels().EndRecord(channel); }

void WriteTextItem(int channel, std::string_view text) {
  Channels().WriteTextItem(channel, text);
}

void WriteIntegerLine(int channel, std::int16_t value) {
  Channels().WriteIntegerLine(channel, value);
}

void CloseAll() { Channels().CloseAll(); }

void AbandonAll() { Channels().AbandonAll(); }

void DeleteFile(std::string_view name) { Channels().DeleteFile(name); }

RecordReader& ChannelReader(int channel) {
  return Channels().InputReader(channel);
}

void AbandonAllFromSignal() { RemoveTemporaryFilesFromSignal(); }

}  // namespace jumb
