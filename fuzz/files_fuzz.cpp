// Feeds arbitrary bytes to the word database loader (as the contents of
// JUMBLIX.DAT) and to NumericValue. Whatever loads must save and load back
// to the same records wherever the texts can be carried.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "files/record_file.h"
#include "files/record_reader_paths.h"
#include "files/word_database.h"
#include "shared/failure.h"

namespace {

// The loader works in the current directory; each input runs in a scratch
// directory and returns to where the fuzzer started, whose relative corpus
// paths must keep working.
class InScratchDirectory {
 public:
  InScratchDirectory() {
    static char scratch[] = "/tmp/jumb-files-fuzz-XXXXXX";
    static bool made = ::mkdtemp(scratch) != nullptr &&
                       std::atexit([] {
                         std::error_code ignored;
                         std::filesystem::remove_all(scratch, ignored);
                       }) == 0;
    home_ = ::open(".", O_RDONLY | O_DIRECTORY);
    if (!made || home_ < 0 || ::chdir(scratch) != 0) std::abort();
  }
  ~InScratchDirectory() {
    if (::fchdir(home_) != 0) std::abort();
    ::close(home_);
  }

 private:
  int home_ = -1;
};

void WriteDatabase(const std::uint8_t* data, std::size_t size) {
  int fd = ::open("JUMBLIX.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

bool SameRecords(const jumb::WordTable& a, const jumb::WordTable& b) {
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

// Loads JUMBLIX.DAT into `table`; returns the failure number (0 when it
// loaded).
int Load(jumb::WordTable& table, bool fast_paths) {
  jumb::UseFastItemPaths(fast_paths);
  int number = 0;
  try {
    jumb::LoadDatabase(table);
  } catch (const jumb::Failure& failure) {
    number = failure.number;
    jumb::AbandonAll();
  }
  jumb::UseFastItemPaths(true);
  return number;
}

bool Carried(std::string_view text) {
  return jumb::ReadsBackBare(text) || jumb::ReadsBackQuoted(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace jumb;
  InScratchDirectory scratch;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    ToInteger(NumericValue(bytes));
  } catch (const Failure&) {
  }

  WriteDatabase(data, size);
  // The fast item paths must read exactly as the general collection does,
  // up to the same failure.
  // One table for every input, as one run has one.
  static WordTable table;
  const int general_failure = Load(table, false);
  const WordTable general = table;
  const int failure = Load(table, true);
  if (failure != general_failure || !SameRecords(general, table)) {
    std::abort();
  }
  if (failure != 0) return 0;
  const WordTable loaded = table;
  if (loaded.count < 0 || loaded.count > WordTable::kCapacity) std::abort();
  try {
    SaveRecords(table, 1, loaded.count, kDatabaseFile);
    LoadDatabase(table);
  } catch (const Failure&) {
    std::abort();  // a table that loaded must save and load again
  }
  const WordTable& again = table;
  if (again.count != loaded.count) std::abort();
  for (int i = 1; i <= loaded.count; ++i) {
    const WordRecord& a = loaded.records[i];
    const WordRecord& b = again.records[i];
    if (a.points != b.points) std::abort();
    if (Carried(a.scrambled) && a.scrambled != b.scrambled) std::abort();
    if (Carried(a.answer) && a.answer != b.answer) std::abort();
  }
  return 0;
}
