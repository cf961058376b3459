// The file layer's tests: the scratch game fixture with the run's channel
// table at hand, and read scripts over channels and memory.
#ifndef JUMB_TESTS_FILES_SCRATCH_DIR_H_
#define JUMB_TESTS_FILES_SCRATCH_DIR_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/byte_stream.h"
#include "files/record_reader.h"
#include "files/run_files.h"
#include "shared/failure.h"
#include "support/scratch_game.h"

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

class ScratchDirTest : public ScratchGameTest {
 protected:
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

  ChannelTable& channels_ = files_.channels;
};

}  // namespace jumb

#endif  // JUMB_TESTS_FILES_SCRATCH_DIR_H_
