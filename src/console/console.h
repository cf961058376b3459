// The console of a run: the text screen model mirrored on the terminal (or
// its text bytes sent to a redirected standard output) through the output
// sink of the run's standard output (console/output_sink.h), and the
// keyboard (console/keyboard.h). main() owns the run's one Console and hands
// it to run control and the operations that write or read keys; they use
// only these members.
#ifndef JUMB_CONSOLE_CONSOLE_H_
#define JUMB_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/output_sink.h"
#include "console/terminal_charset.h"
#include "console/terminal_io.h"
#include "console/terminal_questions.h"
#include "console/text_screen.h"
#include "shared/text.h"

namespace jumb {

class Console : private KeyWaitScreen {
 public:
  // Takes over the terminal for the run: raw mode, break and resize
  // handling, keypad-transmit mode where the terminal needs it, the
  // terminal's encoding (UTF-8 or the locale's 8-bit charset) and the
  // questions to the terminal (console/terminal_questions.h).
  explicit Console(std::unique_ptr<TerminalIo> io);
  // End(), if it has not been called.
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Flushes the screen and leaves the terminal as a user expects (cursor
  // shown in its shape, key-label row removed, settings restored), after
  // the answers still awaited have come or their time is up. Idempotent;
  // after it nothing more is shown.
  void End();

  // The screen operations (see TextScreen).
  void ClearScreen() { sink_->ClearScreen(); }
  void Locate(std::optional<int> row, std::optional<int> column) {
    sink_->Locate(row, column);
  }
  void SetColours(std::optional<int> foreground,
                  std::optional<int> background) {
    sink_->SetColours(foreground, background);
  }
  void WriteText(std::string_view text) { sink_->WriteText(text); }
  void WriteLine(std::string_view text = {}) { sink_->WriteLine(text); }
  void TabToColumn(int n) { sink_->TabToColumn(n); }
  void WriteNumberField(int value, int width) {
    sink_->WriteNumberField(value, width);
  }
  void SoundBell() { sink_->SoundBell(); }
  void ToggleKeyLabelLine() { sink_->ToggleKeyLabelLine(); }

  // Plain characters at the cursor, without the fit rule (the failure
  // report, "*Break*", the acknowledgement prompt, the line-input prompt),
  // and a line end. On a redirected standard output they go there, a line
  // end as CR LF.
  void WriteAtCursor(std::string_view text) { sink_->WriteAtCursor(text); }
  void WriteLineEnd() { sink_->LineEnd(); }

  // Sends what changed on the screen to the terminal now. Called before
  // every wait for input, every pause and every file operation.
  void FlushScreen() { sink_->Flush(); }

  // The keyboard (see Keyboard); the screen is flushed before each wait,
  // and drawn again during one where a resize or an answer of the terminal
  // changes how it shows.
  KeyInput ReadLine(std::string_view prompt) {
    return keyboard_.ReadLine(*sink_, prompt);
  }
  KeyInput PollKey() { return keyboard_.PollKey(); }
  KeyInput WaitSeconds(std::int32_t n) { return keyboard_.WaitSeconds(n); }
  void AcknowledgeKeystroke() { keyboard_.AcknowledgeKeystroke(); }
  bool TakeBreak() { return keyboard_.TakeBreak(); }
  void WatchForHangUp(bool on) { keyboard_.WatchForHangUp(on); }
  // The recorded hang-up signal (SIGHUP or SIGTERM), 0 when none.
  int PendingHangUp() { return io_->HangUpSignal(); }

  // Whether standard input / standard output is the terminal.
  bool InputIsTerminal() const { return io_->InputIsTerminal(); }
  bool OutputIsTerminal() const { return sink_->IsTerminal(); }

  // The screen model, for tests and benchmarks.
  TextScreen& Screen() { return sink_->screen(); }

 private:
  std::unique_ptr<TerminalIo> io_;
  TerminalQuestions questions_;
  EightBitCharset charset_;  // of an 8-bit terminal
  Keyboard keyboard_;
  void DecideEncoding(const TextScreen& screen);
  // KeyWaitScreen: when the keyboard waits, the screen is drawn.
  void BeforeWait() override { FlushScreen(); }
  int RedrawDueInMs() override;
  void AfterRead(bool interrupted, bool answered) override;

  std::unique_ptr<OutputSink> sink_;
  TerminalSink* terminal_sink_ = nullptr;  // sink_, on a terminal
  // While the terminal's encoding is still open: until when the encoding
  // probe's answer is waited for.
  std::optional<std::int64_t> probe_due_ms_;
  // The cursor's shape is held back while the shape question may still
  // go out (TerminalQuestions::ShapeQuestionDue); it was at the last read.
  bool shape_held_ = false;
  bool active_ = true;
};

// For the program's handler of SIGHUP and SIGTERM, async-signal-safe: the
// terminal's settings, cursor and modes restored; whether the keyboard
// watches for the hang-up; recording the signal (which wakes any wait of
// the console, also one that is just about to begin).
void RestoreTerminalFromSignal();
bool HangUpWatchedFromSignal();
void NoteHangUpFromSignal(int signal_number);

}  // namespace jumb

#endif  // JUMB_CONSOLE_CONSOLE_H_
