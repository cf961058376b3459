// Line input on the real terminal, for the end-to-end tests: clears the
// screen, writes "PID <pid>" on row 1, puts the cursor at the given place,
// reads one line with ReadLine and writes its bytes in hexadecimal on the
// next line ("HEX:41 42."). A break writes "*Break*" after the entry and
// "BREAK" on the line below; the end of the input writes "FAIL 62".
//
//   line_input_driver [ROW COLUMN [PROMPT]]
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "shared/failure.h"

namespace {

extern "C" void OnTerminationSignal(int signal_number) {
  jumb::RestoreTerminalFromSignal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%s%02X", out.empty() ? "" : " ",
                  byte);
    out += digits;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace jumb;
  int row = argc > 2 ? std::atoi(argv[1]) : 10;
  int column = argc > 2 ? std::atoi(argv[2]) : 1;
  std::string prompt = argc > 3 ? argv[3] : "Line: ";
  Console console(MakePosixTerminalIo());
  std::signal(SIGTERM, OnTerminationSignal);
  std::signal(SIGHUP, OnTerminationSignal);
  console.ClearScreen();
  console.WriteLine("PID " + std::to_string(getpid()));
  console.Locate(row, column);
  const KeyInput input = console.ReadLine(prompt);
  switch (input.end) {
    case InputEnd::kAccepted:
      console.WriteLine("HEX:" + Hex(input.text) + ".");
      break;
    case InputEnd::kBreak:
      console.WriteAtCursor("*Break*");
      console.WriteLineEnd();
      console.WriteLine("BREAK");
      break;
    case InputEnd::kEndOfInput:
      console.WriteLine("FAIL " + std::to_string(kInputPastEnd));
      break;
    case InputEnd::kHangUp:
      break;
  }
  console.End();
  return 0;
}
