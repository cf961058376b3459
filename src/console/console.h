// The console of a run: the text screen model, and the keyboard
// (console/keyboard.h). The console is the one writer to standard output:
// on a terminal it sends the renderer's frame of the model (one buffer, one
// write per frame); on a redirected standard output the model's transcript,
// its text bytes as written (a line end as CR LF), buffered between flushes.
// main() owns the run's one Console and hands it to run control and the
// operations that write or read keys; they use only these members.
#ifndef JUMB_CONSOLE_CONSOLE_H_
#define JUMB_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/renderer.h"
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
  void ClearScreen() { screen_.ClearScreen(); }
  void Locate(std::optional<int> row, std::optional<int> column) {
    screen_.Locate(row, column);
  }
  void SetColours(std::optional<int> foreground,
                  std::optional<int> background) {
    screen_.SetColours(foreground, background);
  }
  void WriteText(std::string_view text) {
    screen_.WriteText(text);
    Written();
  }
  void WriteLine(std::string_view text = {}) {
    screen_.WriteLine(text);
    Written();
  }
  void TabToColumn(int n) {
    screen_.TabToColumn(n);
    Written();
  }
  void WriteNumberField(int value, int width) {
    screen_.WriteNumberField(value, width);
    Written();
  }
  // On a terminal the bell goes out with the frame it ends: what was
  // written before it is on view when it sounds, and what follows comes
  // after it.
  void SoundBell();
  void ToggleKeyLabelLine() { screen_.ToggleKeyLabelLine(); }

  // Plain characters at the cursor, without the fit rule (the failure
  // report, "*Break*", the acknowledgement prompt, the line-input prompt),
  // and a line end. On a redirected standard output they go there, a line
  // end as CR LF.
  void WriteAtCursor(std::string_view text) {
    screen_.WriteAtCursor(text);
    Written();
  }
  void WriteLineEnd() {
    screen_.LineEnd();
    Written();
  }

  // Sends what changed on the screen to the terminal now. Called before
  // every wait for input, every pause and every file operation.
  void FlushScreen() { SendScreen(false); }

  // The keyboard (see Keyboard); the screen is flushed before each wait,
  // and drawn again during one where a resize or an answer of the terminal
  // changes how it shows.
  KeyInput ReadLine(std::string_view prompt) {
    KeyInput input = keyboard_.ReadLine(screen_, OutputIsTerminal(), prompt);
    Written();
    return input;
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
  bool OutputIsTerminal() const { return renderer_.has_value(); }

  // The screen model, for tests and benchmarks.
  TextScreen& Screen() { return screen_; }

 private:
  std::unique_ptr<TerminalIo> io_;
  const TerminalFamily family_;  // read by the renderer at every frame
  TerminalQuestions questions_;
  EightBitCharset charset_;  // of an 8-bit terminal
  Keyboard keyboard_;
  TextScreen screen_;
  // On a terminal: its mirror of the model. None where standard output is
  // redirected, which gets the model's transcript instead.
  std::optional<Renderer> renderer_;

  // The one writer of the run's standard output.
  void Send(std::string_view bytes) { io_->Write(bytes); }
  // What the screen shows sent out: on a terminal a frame (`last`: the
  // run's last), elsewhere the transcript.
  void SendScreen(bool last);
  // After an operation that writes text: a redirected output's transcript
  // is sent once it has grown to its buffer's size.
  void Written();
  void FitToTerminal();
  void TakeAnswers();
  void DecideEncoding();
  // KeyWaitScreen: when the keyboard waits, the screen is drawn.
  void BeforeWait() override { FlushScreen(); }
  int RedrawDueInMs() override;
  void AfterRead(bool interrupted, bool answered) override;

  std::string frame_;        // the buffer of a frame, kept for the next
  std::string shape_taken_;  // the shape the signal restore has
  unsigned shape_version_taken_ = 0;  // of the answers, when last looked at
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
