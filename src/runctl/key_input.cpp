#include "runctl/key_input.h"

#include "console/keyboard.h"
#include "shared/failure.h"
#include "shared/run_end.h"

namespace jumb {
namespace {

// The ends every wait shares: the hang-up, and a break (seen only at a
// line prompt).
void EndRunIfStopped(const KeyInput& input) {
  if (input.end == InputEnd::kHangUp)
    throw RunEnd{RunEnd::Kind::kHangUp, input.signal};
  if (input.end == InputEnd::kBreak) throw RunEnd{RunEnd::Kind::kBreak, 0};
}

}  // namespace

Text ReadLineOrEnd(std::string_view prompt) {
  KeyInput input = ReadLine(prompt);
  EndRunIfStopped(input);
  if (input.end == InputEnd::kEndOfInput) Fail(kInputPastEnd);
  return std::move(input.text);
}

Text PollKeyOrEnd() {
  KeyInput input = PollKey();
  EndRunIfStopped(input);
  if (input.end == InputEnd::kEndOfInput)
    throw RunEnd{RunEnd::Kind::kNormal, 0};
  return std::move(input.text);
}

void WaitSecondsOrEnd(std::int32_t n) { EndRunIfStopped(WaitSeconds(n)); }

}  // namespace jumb
