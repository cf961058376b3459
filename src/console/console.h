// The program-wide console: the text screen model mirrored on the terminal
// (or its text bytes sent to a redirected standard output), and the
// keyboard. Run control and the operations use these functions only.
#ifndef JUMB_CONSOLE_CONSOLE_H_
#define JUMB_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "console/key_decoder.h"
#include "console/terminal_io.h"
#include "console/text_screen.h"
#include "shared/text.h"

namespace jumb {

// Lifecycle. StartConsole takes over the terminal for the run (raw mode,
// break and resize handling); EndConsole flushes the screen and leaves the
// terminal as a user expects (cursor shown in its shape, key-label row
// removed, settings restored). EndConsole is idempotent.
void StartConsole(std::unique_ptr<TerminalIo> io);
void EndConsole();
// From a signal handler: the terminal's settings, cursor and modes restored
// (async-signal-safe).
void RestoreTerminalFromSignal();

// The screen operations (see TextScreen).
void ClearScreen();
void Locate(std::optional<int> row, std::optional<int> column);
void SetColours(std::optional<int> foreground, std::optional<int> background);
void WriteText(std::string_view text);
void WriteLine(std::string_view text = {});
void TabToColumn(int n);
void WriteNumberField(int value, int width);
void SoundBell();
void ToggleKeyLabelLine();

// Plain characters at the cursor, without the fit rule (the failure report,
// "*Break*", the acknowledgement prompt, the line-input prompt), and a line
// end. On a redirected standard output they go there, a line end as CR LF.
void WriteAtCursor(std::string_view text);
void WriteLineEnd();

// Sends what changed on the screen to the terminal now. Called before every
// wait for input, every pause and every file operation.
void FlushScreen();

// The keyboard.
// One edited line; Ctrl-C or Ctrl+Break ends the run with a RunEnd of kind
// kBreak (cursor at the end of the entry, typed-ahead keys discarded).
Text ReadLine(std::string_view prompt);
// The next queued key: "", one byte, or NUL and a scan code.
Text PollKey();
// Waits n seconds (no limit for n <= 0 or n >= 131072), or until a key is
// pressed; the key stays queued.
void WaitSeconds(std::int32_t n);
// For the acknowledgement prompt: a short pause, every typed-ahead key
// discarded, one keystroke waited for (not echoed) and discarded, then
// whatever is still pending discarded.
void AcknowledgeKeystroke();
// Empties the key queue and forgets a pending break and any unfinished key
// sequence: the keyboard as at the start of a run.
void ResetKeyboard();
// Tells the key decoder that Esc O x, r, v, t are the keypad's arrow keys
// (TerminalFamily::keypad_arrows).
void SetKeypadArrows(bool on);

// The hang-up: SIGHUP or SIGTERM recorded by the program's handler, or the
// terminal's input gone (its end, or EIO). While it is watched, a key wait
// (ReadLine, PollKey, WaitSeconds) that finds one, or begins after one, ends
// by throwing RunEnd{kHangUp, signal}: the recorded signal, SIGHUP for a
// terminal that is gone. Unwatched, the end of input means what it always
// did. Watched by the add-words dialogue only.
void WatchForHangUp(bool on);
// The recorded hang-up signal, 0 when none.
int PendingHangUp();
// Async-signal-safe, for the handler of SIGHUP and SIGTERM: whether the
// hang-up is watched now, and recording the signal (which wakes any wait of
// the console, also one that is just about to begin).
bool HangUpWatchedFromSignal();
void NoteHangUpFromSignal(int signal_number);

// Writes `question` and then a request for the primary device attributes,
// which every terminal answers, and reads the input until that answer has
// come (or timeout_ms have passed without it, for a terminal that answers
// nothing). Keys typed on the way are queued as keys; the answers that came
// are returned. Answers arriving at any later read are dropped.
std::vector<TerminalReply> AskTerminal(std::string_view question,
                                       int timeout_ms);

// Whether standard input / standard output is the terminal.
bool InputIsTerminal();
bool OutputIsTerminal();

// For the keyboard half of the console and for tests.
TextScreen& Screen();
TerminalIo& Io();

}  // namespace jumb

#endif  // JUMB_CONSOLE_CONSOLE_H_
