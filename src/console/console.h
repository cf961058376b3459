// The program-wide console: the text screen model mirrored on the terminal
// (or its text bytes sent to a redirected standard output), and the
// keyboard (console/keyboard.h). Run control and the operations use these
// functions only.
#ifndef JUMB_CONSOLE_CONSOLE_H_
#define JUMB_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "console/key_decoder.h"
#include "console/keyboard.h"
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

// The keyboard: see console/keyboard.h.

// The recorded hang-up signal (SIGHUP or SIGTERM), 0 when none.
int PendingHangUp();
// Async-signal-safe, for the handler of SIGHUP and SIGTERM: records the
// signal, which wakes any wait of the console, also one that is just about
// to begin.
void NoteHangUpFromSignal(int signal_number);

// Whether standard input / standard output is the terminal.
bool InputIsTerminal();
bool OutputIsTerminal();

// For the keyboard half of the console and for tests.
TextScreen& Screen();
TerminalIo& Io();

}  // namespace jumb

#endif  // JUMB_CONSOLE_CONSOLE_H_
