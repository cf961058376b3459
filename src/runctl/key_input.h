// Keys and lines as the run takes them from `console`. The keyboard reports
// how a wait for keys ended (console/keyboard.h); here that report becomes the
// end of the run where it is one:
//   a break at a line prompt: RunEnd{kBreak} (main finishes it, "*Break*");
//   the end of input inside a line: failure 62 "Input past end of file";
//   the end of input at a key poll: the normal end, RunEnd{kNormal, 0};
//   the watched hang-up: RunEnd{kHangUp, signal}.
// The end of input during a pause ends nothing: the pause has taken its
// time.
#ifndef JUMB_RUNCTL_KEY_INPUT_H_
#define JUMB_RUNCTL_KEY_INPUT_H_

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "shared/text.h"

namespace jumb {

// ReadLine: the line entered after `prompt`.
Text ReadLineOrEnd(Console& console, std::string_view prompt);
// PollKey: the next key, "" when none is queued.
Text PollKeyOrEnd(Console& console);
// WaitSeconds.
void WaitSecondsOrEnd(Console& console, std::int32_t n);

}  // namespace jumb

#endif  // JUMB_RUNCTL_KEY_INPUT_H_
