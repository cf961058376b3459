// Figures of the record file layer:
// - reading a 10 MB record file item by item against reading the same file
//   in 512-byte blocks with no parsing (the ratio should stay within 2);
// - LoadDatabase plus SaveRecords of 1000 records;
// - the heap in use while a 1 MB and a 10 MB file are read item by item,
//   which should not grow with the file.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "files/channel_table.h"
#include "files/word_database.h"

namespace {

// Heap accounting: bytes live now and the most live since the last reset.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

}  // namespace

void* operator new(std::size_t size) {
  // The size is kept in front of the block so delete can account for it.
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  live_bytes += size;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  return static_cast<char*>(block) + 16;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - 16;
  live_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept {
  operator delete(pointer);
}

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A record file of about `bytes` bytes, records of varied lengths.
void MakeRecordFile(const char* name, std::size_t bytes) {
  std::string data;
  data.reserve(bytes + 64);
  for (unsigned i = 0; data.size() < bytes; ++i) {
    std::string word(4 + i % 9, static_cast<char>('A' + i % 26));
    data += word;
    data += ',';
    data += word;
    data += ", ";
    data += std::to_string(i % 300);
    data += " \r\n";
  }
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, data.data(), data.size()) !=
                    static_cast<ssize_t>(data.size())) {
    std::perror(name);
    std::exit(1);
  }
  ::close(fd);
}

// Reads the file in 512-byte blocks and does nothing with them.
double ReadBlocks(const char* name) {
  auto start = Clock::now();
  int fd = ::open(name, O_RDONLY);
  char block[512];
  unsigned long sum = 0;
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0) sum += block[n - 1];
  ::close(fd);
  double seconds = Seconds(start);
  if (sum == 1) std::puts("");  // keeps the loop from being dropped
  return seconds;
}

// Reads the file as records of two text items and an integer item.
double ReadItems(const char* name, long* records) {
  auto start = Clock::now();
  jumb::ChannelTable channels;
  channels.OpenForInput(1, name);
  long count = 0;
  while (!channels.AtEnd(1)) {
    jumb::Text scrambled = channels.ReadStringItem(1);
    jumb::Text answer = channels.ReadStringItem(1);
    channels.ReadIntegerItem(1);
    channels.EndRecord(1);
    ++count;
  }
  channels.CloseAll();
  *records = count;
  return Seconds(start);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/jumb-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  fs::path home = fs::current_path();
  fs::current_path(pattern);

  MakeRecordFile("BIG.DAT", 10u << 20);
  MakeRecordFile("SMALL.DAT", 1u << 20);
  // Both readings take the same file from a warm page cache: one untimed
  // pass of each first, then the two alternate so that a busy spell of the
  // machine hits both alike. The best run of each is the figure; the medians
  // show how steady the runs were.
  long records = 0;
  ReadBlocks("BIG.DAT");
  ReadItems("BIG.DAT", &records);
  constexpr int kRuns = 15;
  std::vector<double> blocks, items;
  for (int run = 0; run < kRuns; ++run) {
    blocks.push_back(ReadBlocks("BIG.DAT"));
    items.push_back(ReadItems("BIG.DAT", &records));
  }
  std::sort(blocks.begin(), blocks.end());
  std::sort(items.begin(), items.end());
  const double best_blocks = blocks.front(), best_items = items.front();
  const double median_blocks = blocks[kRuns / 2];
  const double median_items = items[kRuns / 2];
  const double ratio = best_items / best_blocks;
  std::printf("10 MB file, %ld records, best and median of %d runs\n", records,
              kRuns);
  std::printf("  512-byte blocks, no parsing:     %8.2f ms  (median %8.2f)\n",
              best_blocks * 1e3, median_blocks * 1e3);
  std::printf("  item by item:                    %8.2f ms  (median %8.2f)\n",
              best_items * 1e3, median_items * 1e3);
  const double megabytes = static_cast<double>(fs::file_size("BIG.DAT")) / 1e6;
  std::printf("  item by item: %.0f MB/s, %.1f ns per record\n",
              megabytes / best_items, best_items * 1e9 / records);
  std::printf(
      "  ratio items/blocks:              %8.2f  (median %8.2f; target <= 2: "
      "%s)\n",
      ratio, median_items / median_blocks, ratio <= 2.0 ? "met" : "NOT MET");

  static jumb::WordTable table;
  for (int i = 1; i <= 1000; ++i) {
    table.records[i] = {"SCRAMBLE" + std::to_string(i),
                        "ANSWER" + std::to_string(i),
                        static_cast<std::int16_t>(i % 200)};
  }
  table.count = 1000;
  jumb::ChannelTable channels;
  jumb::SaveRecords(channels, table, 1, 1000, jumb::kDatabaseFile);
  const int rounds = 50;
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    jumb::LoadDatabase(channels, table);
    jumb::SaveRecords(channels, table, 1, table.count, jumb::kDatabaseFile);
  }
  std::printf("LoadDatabase + SaveRecords of 1000 records: %.3f ms each\n",
              Seconds(start) * 1e3 / rounds);

  for (const char* name : {"SMALL.DAT", "BIG.DAT"}) {
    const std::size_t before = live_bytes;
    peak_bytes = live_bytes;
    long count = 0;
    ReadItems(name, &count);
    std::printf(
        "Heap growth at peak while reading %-9s (%7ld records): %zu bytes\n",
        name, count, peak_bytes - before);
  }
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "Max RSS of the whole run (file contents built in memory): %ld KB\n",
      usage.ru_maxrss);

  fs::current_path(home);
  fs::remove_all(pattern);
  return 0;
}
