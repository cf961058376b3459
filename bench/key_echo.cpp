// Line input through the real console on a scripted terminal: how long a
// typed key takes from its arrival to its echo being written out, and how
// many bytes a paste sends as its length grows. Then the program itself on a
// pseudo-terminal beside `cat` on another, a key written to each in turn:
// the time from the key's write to its echo's arrival, for both.
//
//   bench_key_echo [KEYS [PROGRAM [DEMO_DIR]]]
//
// KEYS (default 2000) is the number of keys typed to each of the two on the
// pseudo-terminals; 0 leaves that part out.
//
// The instructions of the whole key path (read, decode, edit, echo, render,
// write) per key typed on its own:
//   valgrind --tool=callgrind --toggle-collect='jumb::Keyboard::ReadLine*'
//       ./bench_key_echo 0   (one command line)
//   callgrind_annotate --inclusive=yes --tree=caller callgrind.out.<pid>
// ReadLine's instructions called from main (the key-to-echo lines, 200 of
// 200 keys and Enter: 40,200 keys) over 40,200; those from Paste are the
// pastes'.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "pty_start.h"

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

// A program on a pseudo-terminal of its own (80x25), read and written from
// its master side.
class PtyProgram {
 public:
  // Starts `argv` in `dir` on a new pseudo-terminal; with `raw`, the
  // terminal is put in raw mode first (for a program that leaves the
  // settings alone, such as cat).
  PtyProgram(const std::vector<std::string>& argv,
             const std::filesystem::path& dir, bool raw) {
    pid_ = jumb_bench::StartOnPty(
        argv, dir.string(),
        [raw] {
          if (!raw) return;
          struct termios settings;
          tcgetattr(0, &settings);
          cfmakeraw(&settings);
          tcsetattr(0, TCSANOW, &settings);
        },
        master_);
    if (pid_ < 0) throw std::runtime_error("no pseudo-terminal");
  }
  // Hangs up the terminal, which ends both programs; one that is still
  // there after 30 seconds is killed.
  ~PtyProgram() {
    close(master_);
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  void Send(std::string_view bytes) {
    if (write(master_, bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the pseudo-terminal failed");
  }
  // What arrives within timeout_ms (empty: nothing).
  std::string Receive(int timeout_ms) {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return {};
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n))
                 : std::string();
  }
  // Reads until `text` has arrived (or timeout_ms have passed).
  bool AwaitText(std::string_view text, int timeout_ms) {
    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string seen;
    while (Clock::now() < end) {
      seen += Receive(10);
      if (seen.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Reads until nothing more comes for quiet_ms.
  void Drain(int quiet_ms) {
    while (!Receive(quiet_ms).empty()) {
    }
  }
  // Microseconds from writing `key` until the first bytes of its echo
  // arrive; the rest of the echo is read too. Negative: no echo.
  double KeyToEcho(char key) {
    const Clock::time_point sent = Clock::now();
    Send(std::string_view(&key, 1));
    if (Receive(1000).empty()) return -1;
    const double us =
        std::chrono::duration<double, std::micro>(Clock::now() - sent).count();
    Drain(1);
    return us;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

// The keys typed at the word prompt of the add-words dialogue and to raw
// cat, taking turns (which of the two goes first alternates), so that both
// see the same state of the machine.
void BesideCat(int keys, const std::string& program,
               const std::filesystem::path& demo) {
  const std::filesystem::path game =
      std::filesystem::temp_directory_path() /
      ("bench_key_echo." + std::to_string(getpid()));
  std::filesystem::create_directories(game);
  for (const auto& entry : std::filesystem::directory_iterator(demo))
    std::filesystem::copy_file(entry.path(), game / entry.path().filename());
  std::vector<double> cat_us;
  std::vector<double> program_us;
  {
    PtyProgram cat({"cat"}, game, true);
    PtyProgram jumbmain({program, "GAME.CFG"}, game, false);
    if (!jumbmain.AwaitText("Your Choice: ", 5000))
      throw std::runtime_error("no menu from " + program);
    jumbmain.Send("A\r");
    if (!jumbmain.AwaitText("Enter Word (0=Quit): ", 5000))
      throw std::runtime_error("no word prompt");
    jumbmain.Drain(50);
    for (int k = 0; k < keys; ++k) {
      // The entry is cleared (Ctrl-U) before it grows to its limit.
      if (k % 200 == 199) {
        jumbmain.Send("\x15");
        jumbmain.Drain(20);
      }
      const char key = static_cast<char>('a' + k % 26);
      if (k % 2 == 0) {
        cat_us.push_back(cat.KeyToEcho(key));
        program_us.push_back(jumbmain.KeyToEcho(key));
      } else {
        program_us.push_back(jumbmain.KeyToEcho(key));
        cat_us.push_back(cat.KeyToEcho(key));
      }
    }
  }
  std::filesystem::remove_all(game);
  const double cat_median = Percentile(cat_us, 0.5);
  const double program_median = Percentile(program_us, 0.5);
  std::printf(
      "key to echo on a pseudo-terminal, %d keys each, side by side:\n"
      "  raw cat:  median %7.2f us, p99 %7.2f us\n"
      "  jumbmain: median %7.2f us, p99 %7.2f us\n"
      "  jumbmain / cat: median %.2f, p99 %.2f\n",
      keys, cat_median, Percentile(cat_us, 0.99), program_median,
      Percentile(program_us, 0.99), program_median / cat_median,
      Percentile(program_us, 0.99) / Percentile(cat_us, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string program = argc > 2 ? argv[2] : JUMB_BENCH_PROGRAM;
  const std::string demo = argc > 3 ? argv[3] : JUMB_SOURCE_DIR "/demo";
  KeyToEcho();
  for (std::size_t length : {64u, 128u, 255u}) Paste(length, 0, 0);
  for (std::size_t length : {32u, 64u, 128u}) Paste(length, 100, 50);
  if (keys > 0) BesideCat(keys, program, demo);
  return 0;
}
