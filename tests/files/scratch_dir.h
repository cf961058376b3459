// A test fixture that runs each test in a fresh empty current directory
// (the file layer works on the current directory), and small file helpers.
#ifndef JUMB_TESTS_FILES_SCRATCH_DIR_H_
#define JUMB_TESTS_FILES_SCRATCH_DIR_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "files/byte_stream.h"
#include "files/os_files.h"
#include "files/record_reader.h"
#include "files/run_files.h"
#include "shared/failure.h"

namespace jumb {

// The failure number `action` raises, or 0 when it completes.
inline int FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

// A script of reads: S reads a text item, I an integer item, L a whole
// line, A tests the end, E ends a record. A result is the text read, the
// number, T/F, or !N for failure N. `reader` is a RecordReader or a
// ChannelScriptReader.
template <class Reader>
std::vector<std::string> ApplyScript(Reader& reader,
                                     const std::string& script) {
  std::vector<std::string> results;
  for (char op : script) {
    try {
      switch (op) {
        case 'S':
          results.push_back(reader.ReadStringItem());
          break;
        case 'I':
          results.push_back(std::to_string(reader.ReadIntegerItem()));
          break;
        case 'L':
          results.push_back(reader.ReadWholeLine());
          break;
        case 'A':
          results.push_back(reader.AtEnd() ? "T" : "F");
          break;
        case 'E':
          if constexpr (requires { reader.EndRecord(); }) reader.EndRecord();
          break;
      }
    } catch (const Failure& failure) {
      results.push_back("!" + std::to_string(failure.number));
    }
  }
  return results;
}

// The reads of a script on one channel of a table.
struct ChannelScriptReader {
  ChannelTable& channels;
  int channel;
  Text ReadStringItem() { return channels.ReadStringItem(channel); }
  std::int16_t ReadIntegerItem() { return channels.ReadIntegerItem(channel); }
  Text ReadWholeLine() { return channels.ReadWholeLine(channel); }
  bool AtEnd() { return channels.AtEnd(channel); }
  void EndRecord() { channels.EndRecord(channel); }
};

// Runs `script` over `bytes` in memory, with or without the fast item
// paths.
inline std::vector<std::string> RunMemoryScript(const std::string& bytes,
                                                const std::string& script,
                                                bool fast) {
  MemorySource source(bytes);
  RecordReader reader(source, fast);
  return ApplyScript(reader, script);
}

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    char pattern[] = "/tmp/jumb-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    os::ResetCallsForTesting();
  }

  void TearDown() override {
    files_.lock.Drop();
    channels_.AbandonAll();
    os::ResetCallsForTesting();
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  // Runs `script` on channel 1 over a file holding `bytes` (see
  // ApplyScript).
  std::vector<std::string> RunScript(const std::string& bytes,
                                     const std::string& script) {
    WriteFile("DATA.TXT", bytes);
    channels_.OpenForInput(1, "DATA.TXT");
    ChannelScriptReader reader{channels_, 1};
    std::vector<std::string> results = ApplyScript(reader, script);
    channels_.CloseAll();
    return results;
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The names in directory `dir`, sorted.
  static std::vector<std::string> Entries(const std::string& dir = ".") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The files of the test's run: its channels and its game lock.
  RunFiles files_;
  ChannelTable& channels_ = files_.channels;
  std::filesystem::path dir_;
  std::filesystem::path old_dir_;
};

}  // namespace jumb

#endif  // JUMB_TESTS_FILES_SCRATCH_DIR_H_
