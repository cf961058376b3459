// Feeds arbitrary bytes, in memory, to the record reader as the contents of
// a word database (the database's record loop) and to the number rules.
// The fast item paths must read exactly as the byte-by-byte collection, up
// to the same failure, in the record loop and in a mixed run of reads; and
// whatever loads must write and read back to the same records wherever the
// texts can be carried. No file system is touched.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_stream.h"
#include "files/numeric_value.h"
#include "files/record_reader.h"
#include "files/record_writer.h"
#include "files/word_database.h"
#include "shared/failure.h"

namespace {

using jumb::WordTable;

bool SameRecords(const WordTable& a, const WordTable& b) {
  if (a.count != b.count) return false;
  for (int i = 1; i <= a.count; ++i) {
    const jumb::WordRecord& x = a.records[i];
    const jumb::WordRecord& y = b.records[i];
    if (x.scrambled != y.scrambled || x.answer != y.answer ||
        x.points != y.points) {
      return false;
    }
  }
  return true;
}

// Reads the records of `bytes` into `table`; returns the failure number (0
// when all loaded).
int Load(std::string_view bytes, bool fast_paths, WordTable& table) {
  jumb::MemorySource source(bytes);
  jumb::RecordReader reader(source, fast_paths);
  table.count = 0;
  try {
    jumb::ReadRecords(reader, table);
  } catch (const jumb::Failure& failure) {
    return failure.number;
  }
  return 0;
}

// A run of reads chosen by `ops` over `bytes`: each result as text, with
// failures as "!N".
std::vector<std::string> MixedReads(std::string_view bytes,
                                    std::string_view ops, bool fast_paths) {
  jumb::MemorySource source(bytes);
  jumb::RecordReader reader(source, fast_paths);
  std::vector<std::string> results;
  for (char op : ops) {
    try {
      switch (static_cast<unsigned char>(op) % 4) {
        case 0:
          results.push_back(reader.ReadStringItem());
          break;
        case 1:
          results.push_back(std::to_string(reader.ReadIntegerItem()));
          break;
        case 2:
          results.push_back(reader.ReadWholeLine());
          break;
        case 3:
          results.push_back(reader.AtEnd() ? "T" : "F");
          break;
      }
    } catch (const jumb::Failure& failure) {
      results.push_back("!" + std::to_string(failure.number));
    }
  }
  return results;
}

bool Carried(std::string_view text) {
  return jumb::ReadsBackBare(text) || jumb::ReadsBackQuoted(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace jumb;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    ToInteger(NumericValue(bytes));
  } catch (const Failure&) {
  }

  // The first bytes choose the mixed reads over the whole input.
  const std::string_view ops = bytes.substr(0, 64);
  if (MixedReads(bytes, ops, false) != MixedReads(bytes, ops, true)) {
    std::abort();
  }

  // Each table holds a thousand records: kept off the stack.
  static const auto general = std::make_unique<WordTable>();
  static const auto loaded = std::make_unique<WordTable>();
  static const auto again = std::make_unique<WordTable>();
  const int general_failure = Load(bytes, false, *general);
  const int failure = Load(bytes, true, *loaded);
  if (failure != general_failure || !SameRecords(*general, *loaded)) {
    std::abort();
  }
  if (failure != 0) return 0;
  if (loaded->count < 0 || loaded->count > WordTable::kCapacity) std::abort();

  MemorySink sink;
  RecordWriter writer(sink);
  try {
    WriteRecords(writer, *loaded, 1, loaded->count);
    writer.Flush();
  } catch (const Failure&) {
    std::abort();  // writing to memory never fails
  }
  // A table that loaded must load again from what it wrote.
  if (Load(sink.bytes(), true, *again) != 0) std::abort();
  if (again->count != loaded->count) std::abort();
  for (int i = 1; i <= loaded->count; ++i) {
    const WordRecord& a = loaded->records[i];
    const WordRecord& b = again->records[i];
    if (a.points != b.points) std::abort();
    if (Carried(a.scrambled) && a.scrambled != b.scrambled) std::abort();
    if (Carried(a.answer) && a.answer != b.answer) std::abort();
  }
  return 0;
}
