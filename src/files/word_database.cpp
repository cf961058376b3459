#include "files/word_database.h"

#include "files/channel_table.h"
#include "files/record_format.h"
#include "files/record_reader.h"
#include "files/record_writer.h"
#include "shared/failure.h"

namespace jumb {
namespace {

constexpr int kChannel = 1;

bool IsAny(unsigned char c, std::string_view set) {
  return set.find(static_cast<char>(c)) != std::string_view::npos;
}

Text Without(std::string_view text, std::string_view bytes) {
  Text kept;
  for (char c : text) {
    if (bytes.find(c) == std::string_view::npos) kept += c;
  }
  return kept;
}

Text Quoted(std::string_view text) {
  Text quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// The records first..last of `table`, one line each, through `out` (a
// RecordWriter or a channel's writes), in the same calls either way.
template <class Out>
void WriteRecordRange(Out& out, const WordTable& table, int first, int last) {
  for (int i = first; i <= last; ++i) {
    const WordRecord& record = table.records[i];
    out.WriteText(RecordTextForm(record.scrambled));
    out.WriteText(",");
    out.WriteText(RecordTextForm(record.answer));
    out.WriteText(",");
    out.WriteIntegerLine(record.points);
  }
}

// The writes of one output channel.
struct ChannelOut {
  ChannelTable& channels;
  int channel;
  void WriteText(std::string_view text) {
    channels.WriteTextItem(channel, text);
  }
  void WriteIntegerLine(std::int16_t value) {
    channels.WriteIntegerLine(channel, value);
  }
};

}  // namespace

bool ReadsBackBare(std::string_view text) {
  // Bytes that end, drop or cut an unquoted item.
  static constexpr char kLost[] = {',', '\r', '\n', '\0',
                                   static_cast<char>(kEndOfData)};
  for (char c : text) {
    if (IsAny(static_cast<unsigned char>(c),
              std::string_view(kLost, sizeof kLost))) {
      return false;
    }
  }
  if (text.empty()) return true;
  // Leading blanks and tabs are skipped, a leading quote starts the quoted
  // form, trailing blanks are removed.
  unsigned char first = static_cast<unsigned char>(text.front());
  if (first == kBlank || first == kTab || first == kQuote) return false;
  return static_cast<unsigned char>(text.back()) != kBlank;
}

bool ReadsBackQuoted(std::string_view text) {
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b == kQuote || b == kNul || b == kEndOfData) return false;
  }
  return true;
}

Text RecordTextForm(std::string_view text) {
  if (ReadsBackBare(text)) return Text(text);
  if (ReadsBackQuoted(text)) return Quoted(text);
  static constexpr char kUncarried[] = {'\0', static_cast<char>(kEndOfData)};
  Text kept = Without(text, std::string_view(kUncarried, sizeof kUncarried));
  if (ReadsBackBare(kept)) return kept;
  return Quoted(Without(kept, "\""));
}

void OpenDatabase(ChannelTable& channels, WordTable& table) {
  table.count = 0;
  channels.OpenForInput(kChannel, kDatabaseFile);
}

void ReadRecords(RecordReader& reader, WordTable& table) {
  while (!reader.AtEnd()) {
    // No slot past the table's capacity is ever written.
    if (table.count == WordTable::kCapacity) Fail(kSubscriptOutOfRange);
    WordRecord& record = table.records[++table.count];
    record.scrambled = reader.ReadStringItem();
    record.answer = reader.ReadStringItem();
    record.points = reader.ReadIntegerItem();
  }
}

void ReadDatabase(ChannelTable& channels, WordTable& table) {
  ReadRecords(channels.InputReader(kChannel), table);
  channels.CloseAll();
}

void LoadDatabase(ChannelTable& channels, WordTable& table) {
  OpenDatabase(channels, table);
  ReadDatabase(channels, table);
}

std::optional<Text> ReadDatabaseBytes(ChannelTable& channels) {
  try {
    channels.OpenForInput(kChannel, kDatabaseFile);
  } catch (const Failure& failure) {
    if (failure.number == kFileNotFound) return std::nullopt;
    throw;
  }
  Text bytes = channels.ReadRemainingBytes(kChannel);
  channels.CloseAll();
  return bytes;
}

void SaveRecords(ChannelTable& channels, const WordTable& table, int first,
                 int last, std::string_view name,
                 RenameWitness* witness) {
  if (first <= last && (first < 1 || last > WordTable::kCapacity)) {
    Fail(kSubscriptOutOfRange);
  }
  channels.OpenForOutput(kChannel, name);
  ChannelOut out{channels, kChannel};
  WriteRecordRange(out, table, first, last);
  channels.CloseAll(witness);
}

void WriteRecords(RecordWriter& writer, const WordTable& table, int first,
                  int last) {
  WriteRecordRange(writer, table, first, last);
}

}  // namespace jumb
