#include "runctl/key_input.h"

#include "console/console.h"
#include "shared/failure.h"
#include "shared/run_end.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kLineInput;

namespace {

// The ends every wait shares: the hang-up, and a break (seen only at a
// line prompt).
void EndRunIfStopped(const KeyInput& input) {
  if (input.end == InputEnd::kHangUp)
    throw RunEnd{RunEnd::Kind::kHangUp, input.signal};
  if (input.end == InputEnd::kBreak) throw RunEnd{RunEnd::Kind::kBreak, 0};
}

}  // namespace

Text ReadLineOrEnd(Console& console, std::string_view prompt) {
  KeyInput input = console.ReadLine(prompt);
  EndRunIfStopped(input);
  if (input.end == InputEnd::kEndOfInput) Fail(kFailArea, kInputPastEnd);
  return std::move(input.text);
}

Text PollKeyOrEnd(Console& console) {
  KeyInput input = console.PollKey();
  EndRunIfStopped(input);
  if (input.end == InputEnd::kEndOfInput)
    throw RunEnd{RunEnd::Kind::kNormal, 0};
  return std::move(input.text);
}

void WaitSecondsOrEnd(Console& console, std::int32_t n) {
  EndRunIfStopped(console.WaitSeconds(n));
}

}  // namespace jumb
