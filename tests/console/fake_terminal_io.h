// A scripted terminal for tests: input bytes queued by the test (each chunk
// arriving at a given time on a fake clock; a terminal's read takes every
// chunk that has arrived, other input's one chunk), output collected, the size
// and the two redirections chosen by the test.
#ifndef JUMB_TESTS_CONSOLE_FAKE_TERMINAL_IO_H_
#define JUMB_TESTS_CONSOLE_FAKE_TERMINAL_IO_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/terminal_io.h"

namespace jumb {

class FakeTerminalIo : public TerminalIo {
 public:
  struct Chunk {
    std::int64_t at_ms;  // arrives at this time of the fake clock
    std::string bytes;
    std::function<void()> action;  // run just before the bytes arrive
  };

  FakeTerminalIo(bool input_is_terminal = true, bool output_is_terminal = true)
      : input_tty_(input_is_terminal), output_tty_(output_is_terminal) {}

  // Test side.
  void Type(std::string_view bytes) { Arrive(now_, bytes); }
  void Arrive(std::int64_t at_ms, std::string_view bytes) {
    input_.push_back({at_ms, std::string(bytes), {}});
  }
  // Runs `action` when the program next waits for input after taking what
  // was typed before it (it comes a millisecond later on the fake clock), as
  // something another process does meanwhile.
  void Then(std::function<void()> action) {
    input_.push_back({now_ + 1, "", std::move(action)});
  }
  void Break() { break_ = true; }
  // The program's handler recording SIGHUP or SIGTERM: the signal stays
  // recorded, and the next wait is woken once.
  void HangUp(int signal_number) {
    hang_up_ = signal_number;
    woken_ = true;
  }
  void Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    resize_ = true;
  }
  // After the scripted input is used up: end of input (true) or a wait that
  // only times out (false).
  void EndInputWhenEmpty(bool end) { end_when_empty_ = end; }
  std::string output;
  int writes = 0;
  // For each write: the fake clock's time and the output's size after it.
  std::vector<std::pair<std::int64_t, std::size_t>> written_at;
  bool raw = false;
  // The kind of terminal it plays, and the signal-time shape restore the
  // console handed it.
  TerminalFamily family;
  std::string signal_shape_restore;
  // The locale's codeset it reports.
  std::string codeset = "UTF-8";
  // The bytes of the run's modes it asks for, on a terminal (RunModes).
  std::string modes_on;
  std::string modes_off;

  // TerminalIo.
  bool InputIsTerminal() const override { return input_tty_; }
  bool OutputIsTerminal() const override { return output_tty_; }
  void Write(std::string_view bytes) override {
    output.append(bytes);
    ++writes;
    written_at.push_back({now_, output.size()});
  }
  // When the byte at `offset` of the output was written (-1: never).
  std::int64_t WrittenAt(std::size_t offset) const {
    for (const auto& [at_ms, end] : written_at) {
      if (offset < end) return at_ms;
    }
    return -1;
  }
  ReadResult Read(std::string& bytes, int timeout_ms) override {
    if (break_) return ReadResult::kInterrupted;
    if (woken_) {
      woken_ = false;
      return ReadResult::kInterrupted;
    }
    if (input_.empty()) {
      if (end_when_empty_) return ReadResult::kEnd;
      if (timeout_ms >= 0)
        now_ += timeout_ms;
      else
        now_ += 1000000;  // a wait without limit that nothing ends
      return ReadResult::kTimeout;
    }
    Chunk& next = input_.front();
    if (next.at_ms > now_) {
      if (timeout_ms >= 0 && now_ + timeout_ms < next.at_ms) {
        now_ += timeout_ms;
        return ReadResult::kTimeout;
      }
      now_ = next.at_ms;
    }
    if (next.action) {
      std::function<void()> action = std::move(next.action);
      input_.pop_front();
      action();
      if (woken_) {
        woken_ = false;
        return ReadResult::kInterrupted;
      }
      return ReadResult::kTimeout;
    }
    bytes.append(next.bytes);
    input_.pop_front();
    // A terminal's read takes a block: every chunk that has arrived.
    while (input_tty_ && !input_.empty() && input_.front().at_ms <= now_ &&
           !input_.front().action) {
      bytes.append(input_.front().bytes);
      input_.pop_front();
    }
    return ReadResult::kBytes;
  }
  bool InputWaiting() override {
    return !input_.empty() && input_.front().at_ms <= now_ &&
           !input_.front().bytes.empty();
  }
  void GetSize(int& rows, int& columns) override {
    rows = rows_;
    columns = columns_;
  }
  TerminalFamily Family() const override { return family; }
  std::string LocaleCodeset() const override { return codeset; }
  void SetShapeRestore(std::string_view bytes) override {
    signal_shape_restore = bytes;
  }
  std::string RunModes(bool on) const override {
    if (!output_tty_) return {};
    return on ? modes_on : modes_off;
  }
  void EnterRawMode() override { raw = true; }
  void RestoreMode() override { raw = false; }
  std::int64_t NowMilliseconds() override { return now_; }
  void SleepMilliseconds(int ms) override { now_ += ms; }
  bool TakeBreak() override {
    bool b = break_;
    break_ = false;
    return b;
  }
  bool TakeResize() override {
    bool r = resize_;
    resize_ = false;
    return r;
  }
  int HangUpSignal() override { return hang_up_; }

 private:
  bool input_tty_;
  bool output_tty_;
  std::deque<Chunk> input_;
  std::int64_t now_ = 0;
  int rows_ = 25;
  int columns_ = 80;
  bool break_ = false;
  bool resize_ = false;
  bool end_when_empty_ = true;
  int hang_up_ = 0;
  bool woken_ = false;
};

}  // namespace jumb

#endif  // JUMB_TESTS_CONSOLE_FAKE_TERMINAL_IO_H_
