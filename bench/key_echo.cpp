// Line input through the real console on a scripted terminal: how long a
// typed key takes from its arrival to its echo being written out, and how
// many bytes a paste sends as its length grows.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"

namespace {

using Clock = std::chrono::steady_clock;

// Hands out one scripted chunk per waiting read (a read that must not wait
// finds nothing), and notes when the first write after each chunk happens.
class ScriptedTerminalIo : public jumb::TerminalIo {
 public:
  std::deque<std::string> chunks;
  // For each chunk handed out: the time to its first write (the echo), the
  // bytes written and the time taken until the next wait for input.
  std::vector<double> latencies_us;
  std::vector<std::size_t> chunk_bytes;
  std::vector<double> chunk_us;

  bool InputIsTerminal() const override { return true; }
  bool OutputIsTerminal() const override { return true; }
  void Write(std::string_view bytes) override {
    if (!chunk_bytes.empty()) chunk_bytes.back() += bytes.size();
    if (awaiting_echo_) {
      awaiting_echo_ = false;
      latencies_us.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - arrived_)
              .count());
    }
  }
  ReadResult Read(std::string& bytes, int timeout_ms) override {
    if (timeout_ms == 0) return ReadResult::kTimeout;
    if (!chunk_us.empty())
      chunk_us.back() =
          std::chrono::duration<double, std::micro>(Clock::now() - arrived_)
              .count();
    if (chunks.empty()) return ReadResult::kEnd;
    chunk_bytes.push_back(0);
    chunk_us.push_back(0);
    bytes += chunks.front();
    chunks.pop_front();
    arrived_ = Clock::now();
    awaiting_echo_ = true;
    return ReadResult::kBytes;
  }
  void GetSize(int& rows, int& columns) override {
    rows = 25;
    columns = 80;
  }
  void EnterRawMode() override {}
  void RestoreMode() override {}
  std::int64_t NowMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               Clock::now().time_since_epoch())
        .count();
  }
  void SleepMilliseconds(int) override {}
  bool TakeBreak() override { return false; }
  bool TakeResize() override { return false; }

 private:
  Clock::time_point arrived_;
  bool awaiting_echo_ = false;
};

// A console on a scripted terminal, its cursor where the word prompt is.
std::unique_ptr<jumb::Console> Start(ScriptedTerminalIo*& io) {
  auto scripted = std::make_unique<ScriptedTerminalIo>();
  io = scripted.get();
  auto console = std::make_unique<jumb::Console>(std::move(scripted));
  console->ClearScreen();
  console->Locate(10, 1);
  console->FlushScreen();
  return console;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * (values.size() - 1))];
}

void KeyToEcho() {
  constexpr int kLines = 200;
  constexpr int kKeys = 200;  // per line, wrapping over three rows
  std::vector<double> all;
  for (int line = 0; line < kLines; ++line) {
    ScriptedTerminalIo* scripted = nullptr;
    std::unique_ptr<jumb::Console> console = Start(scripted);
    ScriptedTerminalIo& io = *scripted;
    for (int k = 0; k < kKeys; ++k)
      io.chunks.push_back(std::string(1, static_cast<char>('a' + k % 26)));
    io.chunks.push_back("\r");
    console->ReadLine("Word: ");
    // The last latency is Enter's, whose line end is written only later.
    all.insert(all.end(), io.latencies_us.begin(), io.latencies_us.end() - 1);
    console->End();
  }
  std::printf(
      "key arrival to echo written: %zu keys, median %.2f us, "
      "p99 %.2f us, max %.2f us\n",
      all.size(), Percentile(all, 0.5), Percentile(all, 0.99),
      Percentile(all, 1.0));
}

// A paste arriving at once after `existing` characters, with the edit
// position `from_end` characters before the end, in insert mode.
void Paste(std::size_t length, std::size_t existing, std::size_t from_end) {
  constexpr int kRounds = 200;
  std::size_t bytes = 0;
  double total_us = 0;
  for (int round = 0; round < kRounds; ++round) {
    ScriptedTerminalIo* scripted = nullptr;
    std::unique_ptr<jumb::Console> console = Start(scripted);
    ScriptedTerminalIo& io = *scripted;
    if (existing > 0) {
      std::string keys;
      for (std::size_t i = 0; i < existing; ++i)
        keys += static_cast<char>('a' + i % 26);
      for (std::size_t i = 0; i < from_end; ++i) keys += "\x1b[D";
      keys += "\x12";  // Ctrl-R: insert mode
      io.chunks.push_back(keys);
    }
    std::string paste;
    for (std::size_t i = 0; i < length; ++i)
      paste += static_cast<char>('A' + i % 26);
    io.chunks.push_back(paste);
    io.chunks.push_back("\r");
    console->ReadLine("");
    // The paste is the chunk before Enter.
    std::size_t paste_chunk = io.chunk_bytes.size() - 2;
    bytes += io.chunk_bytes[paste_chunk];
    total_us += io.chunk_us[paste_chunk];
    console->End();
  }
  std::printf(
      "paste %3zu chars after %3zu (%zu from the end): %6.1f bytes "
      "sent (%.2f per char), %7.2f us to echo it\n",
      length, existing, from_end, static_cast<double>(bytes) / kRounds,
      static_cast<double>(bytes) / kRounds / length, total_us / kRounds);
}

}  // namespace

int main() {
  KeyToEcho();
  for (std::size_t length : {64u, 128u, 255u}) Paste(length, 0, 0);
  for (std::size_t length : {32u, 64u, 128u}) Paste(length, 100, 50);
  return 0;
}
