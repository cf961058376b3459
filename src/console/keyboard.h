// The keyboard half of the console: the key queue filled from the terminal
// through the key decoder, Ctrl+Break (the interrupt signal) recorded as
// pending, the watched hang-up, and the ways the program takes keys: an
// edited line (ReadLine), the next key (PollKey), a pause that a key ends
// (WaitSeconds), the acknowledgement keystroke and the terminal's answers
// at start. Every wait for input goes through one wait loop, which pumps
// the terminal, gives a lone Esc its time to become a key, and sees a
// break, the end of input and the hang-up.
#ifndef JUMB_CONSOLE_KEYBOARD_H_
#define JUMB_CONSOLE_KEYBOARD_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "shared/text.h"

namespace jumb {

// How a wait for keys ended. The keyboard only reports it; run control
// decides what it means for the run (runctl/key_input.h).
enum class InputEnd {
  kAccepted,    // the line was entered, the key taken, the pause is over
  kBreak,       // Ctrl-C or Ctrl+Break at a line prompt
  kEndOfInput,  // standard input has ended and nothing is queued
  kHangUp,      // the watched hang-up (see WatchForHangUp)
};

struct KeyInput {
  InputEnd end = InputEnd::kAccepted;
  Text text;       // the line entered, or the key taken ("" for none)
  int signal = 0;  // for kHangUp: the signal that ends the run
};

// One edited line. Ends with kBreak on Ctrl-C or Ctrl+Break (the cursor
// at the end of the entry, typed-ahead keys discarded), with kEndOfInput
// when the input ends before Enter.
KeyInput ReadLine(std::string_view prompt);
// The next queued key: "", one byte, or NUL and a scan code; kEndOfInput
// once the input has ended and no key is left.
KeyInput PollKey();
// Waits n seconds (no limit for n <= 0 or n >= 131072), or until a key is
// pressed; the key stays queued. With the input at its end the pause takes
// its full time (kEndOfInput).
KeyInput WaitSeconds(std::int32_t n);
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
// with kHangUp and the signal: the recorded one, SIGHUP for a terminal that
// is gone. Unwatched, the end of input means what it always
// did. Watched by the add-words dialogue only.
void WatchForHangUp(bool on);
// Async-signal-safe, for the handler of SIGHUP and SIGTERM: whether the
// hang-up is watched now.
bool HangUpWatchedFromSignal();

// Writes `question` and then a request for the primary device attributes,
// which every terminal answers, and reads the input until that answer has
// come (or timeout_ms have passed without it, for a terminal that answers
// nothing). Keys typed on the way are queued as keys; the answers that came
// are returned. Answers arriving at any later read are dropped.
std::vector<TerminalReply> AskTerminal(std::string_view question,
                                       int timeout_ms);

}  // namespace jumb

#endif  // JUMB_CONSOLE_KEYBOARD_H_
