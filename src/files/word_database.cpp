/*
 * Loads the word database into the table and writes records back as lines of two text items and a
 * number. Loading opens the file, takes its bytes whole, closes it and parses from memory; the
 * bytes go back to the caller, whose later change check compares the file with them. Saving passes
 * each text through RecordTextForm so that it reads back as one item, and the output is published
 * when the channels are closed.
 */
#include "files/word_database.h"

#include "files/byte_stream.h"
#include "files/channel_table.h"
#include "files/record_format.h"
#include "files/record_reader.h"
#include "files/record_writer.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kWordTable;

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
  // Must come before front() and back(), which are undefined on an empty view.
  if (text.empty()) return true;
  // Leading blanks and tabs are skipped, a leading quote starts the quoted
  // form, trailing blanks are removed.
  unsigned char first = static_cast<unsigned char>(text.front());
  if (first == kBlank || first == kTab || first == kQuote) return false;
  return static_cast<unsigned char>(text.back()) != kBlank;
}

// Commas, line ends and outer blanks survive inside quotes, so a text of A,B fails the bare test
// but passes here.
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
  // Dropping NUL and byte 26 may be enough: AB followed by byte 26 becomes AB and goes out bare.
  // Quotes are dropped only if the rest still needs quoting, so A"B,C becomes "AB,C".
  Text kept = Without(text, std::string_view(kUncarried, sizeof kUncarried));
  if (ReadsBackBare(kept)) return kept;
  return Quoted(Without(kept, "\""));
}

void OpenDatabase(ChannelTable& channels, WordTable& table) {
  table.count = 0;
  channels.OpenForInput(kChannel, kDatabaseFile);
}

void ReadRecords(RecordReader& reader, WordTable& table) {
  // The end is tested before the capacity, so a file of exactly 1000 records loads and only a
  // further one fails.
  while (!reader.AtEnd()) {
    // No slot past the table's capacity is ever written.
    if (table.count == WordTable::kCapacity)
      Fail(kFailArea, kSubscriptOutOfRange);
    WordRecord& record = table.records[++table.count];
    record.scrambled = reader.ReadStringItem();
    record.answer = reader.ReadStringItem();
    record.points = reader.ReadIntegerItem();
  }
}

void ParseDatabase(std::string_view bytes, WordTable& table) {
  table.count = 0;
  MemorySource source(bytes);
  RecordReader reader(source);
  ReadRecords(reader, table);
}

Text ReadDatabase(ChannelTable& channels, WordTable& table) {
  Text bytes = channels.ReadRemainingBytes(kChannel);
  // Closed before parsing, so a malformed record fails with no channel left open.
  channels.CloseAll();
  ParseDatabase(bytes, table);
  return bytes;
}

Text LoadDatabase(ChannelTable& channels, WordTable& table) {
  OpenDatabase(channels, table);
  return ReadDatabase(channels, table);
}

std::optional<Text> ChangedDatabaseBytes(ChannelTable& channels,
                                         const std::optional<Text>& loaded) {
  if (!channels.OpenForInputIfExists(kChannel, kDatabaseFile)) {
    return std::nullopt;
  }
  // An unchanged file also yields nothing, so the caller cannot tell it from a missing one.
  std::optional<Text> bytes =
      loaded ? channels.ReadRemainingBytesUnless(kChannel, *loaded)
             : channels.ReadRemainingBytes(kChannel);
  channels.CloseAll();
  return bytes;
}

void SaveRecords(ChannelTable& channels, const WordTable& table, int first,
                 int last, std::string_view name) {
  WriteRecordsOpen(channels, table, first, last, name);
  channels.CloseAll();
}

void WriteRecordsOpen(ChannelTable& channels, const WordTable& table, int first,
                      int last, std::string_view name) {
  // An empty range skips the check: saving an empty table passes 1 and 0 and writes an empty file,
  // while 1 to 1001 fails before the output is opened.
  if (first <= last && (first < 1 || last > WordTable::kCapacity)) {
    Fail(kFailArea, kSubscriptOutOfRange);
  }
  channels.OpenForOutput(kChannel, name);
  channels.WriteWith(kChannel, [&](RecordWriter& writer) {
    WriteRecords(writer, table, first, last);
  });
}

void WriteRecords(RecordWriter& writer, const WordTable& table, int first,
                  int last) {
  for (int i = first; i <= last; ++i) {
    const WordRecord& record = table.records[i];
    writer.WriteText(RecordTextForm(record.scrambled));
    writer.WriteText(",");
    writer.WriteText(RecordTextForm(record.answer));
    writer.WriteText(",");
    writer.WriteIntegerLine(record.points);
  }
}

}  // namespace jumb
