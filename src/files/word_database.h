// The game's files as this program uses them, the WordRecord and the
// WordTable the run loads them into (main() owns the run's one table and
// hands it to the operations).
#ifndef JUMB_FILES_WORD_DATABASE_H_
#define JUMB_FILES_WORD_DATABASE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/text.h"

namespace jumb {

class ChannelTable;
class RecordReader;
class RecordWriter;

inline constexpr std::string_view kDatabaseFile = "JUMBLIX.DAT";
inline constexpr std::string_view kPuzzleFile = "JUMBLIX.QUE";
inline constexpr std::string_view kScoreFile = "JUMBLIX.SCO";
inline constexpr std::string_view kUserFile = "JUMBLIX.USR";

struct WordRecord {
  Text scrambled;
  Text answer;
  std::int16_t points = 0;
};

struct WordTable {
  static constexpr int kCapacity = 1000;
  // Records 1..count; slot 0 is never used.
  std::array<WordRecord, kCapacity + 1> records;
  int count = 0;
};

// The functions below that read or write the game's files work on channel 1
// of `channels` and close all of its files when done.
//
// The database is read one way: its bytes are read whole, then parsed from
// memory, and the bytes a load parsed are handed back, so that a later save
// can tell whether the file still holds exactly what was loaded.

// Empties `table` and fills it from JUMBLIX.DAT (channel 1); returns the
// bytes parsed. A 1001st record fails with 9 "Subscript out of range".
Text LoadDatabase(ChannelTable& channels, WordTable& table);
// LoadDatabase in its two halves, for the dialogue, which reports the
// opening and the reading under different sections: OpenDatabase empties
// the table and opens JUMBLIX.DAT on channel 1; ReadDatabase reads the file
// whole, closes all files and parses it into the table (ParseDatabase).
void OpenDatabase(ChannelTable& channels, WordTable& table);
Text ReadDatabase(ChannelTable& channels, WordTable& table);

// Empties `table` and fills it from the bytes of a database, as a load
// does.
void ParseDatabase(std::string_view bytes, WordTable& table);

// Reads records (text item, text item, integer item) from `reader` into
// the table's next slots until the end of data. A record past the table's
// capacity fails with 9 "Subscript out of range"; read failures as the
// reader's. The loop of ParseDatabase.
void ReadRecords(RecordReader& reader, WordTable& table);

// The bytes of JUMBLIX.DAT exactly as they are now (channel 1), or nothing
// when the file does not exist or holds exactly `loaded` (the bytes a load
// returned; nothing for none). The file is compared with `loaded` as it is
// read, so that an unchanged database is never held twice. Every other
// failure as ChannelTable::OpenForInput.
std::optional<Text> ChangedDatabaseBytes(ChannelTable& channels,
                                         const std::optional<Text>& loaded);

// Writes records first..last of `table` to `name` (channel 1), one line
// each, then closes all files (the commit syncing the directory).
// last < first writes an empty file. A range outside slots 1..1000 fails
// with 9 before anything is opened.
void SaveRecords(ChannelTable& channels, const WordTable& table, int first,
                 int last, std::string_view name);
// The same, except that the output stays open on channel 1, unpublished,
// for the caller's own CloseAll.
void WriteRecordsOpen(ChannelTable& channels, const WordTable& table, int first,
                      int last, std::string_view name);

// Writes records first..last of `table` through `writer`, one line each,
// exactly as SaveRecords writes them (the range is not checked).
void WriteRecords(RecordWriter& writer, const WordTable& table, int first,
                  int last);

// Whether `text`, written bare and followed by a comma, reads back through
// ReadStringItem byte for byte; and the same for its quoted form (a quote,
// the text, a quote).
bool ReadsBackBare(std::string_view text);
bool ReadsBackQuoted(std::string_view text);

// The bytes SaveRecords writes for a text item: the text bare when that
// reads back, else quoted when that reads back. A text that neither form
// carries (a quote in a text that needs quoting, byte 26, NUL) loses those
// bytes so that it still reads back as one item and the records after it
// stay whole.
Text RecordTextForm(std::string_view text);

}  // namespace jumb

#endif  // JUMB_FILES_WORD_DATABASE_H_
