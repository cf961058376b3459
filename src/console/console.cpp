// The screen half of the program-wide console: the start and end of the
// terminal's use, and every screen operation handed to the output sink of
// the run's standard output (console/output_sink.h).
#include "console/console.h"

#include <cstdlib>
#include <string>

#include "console/output_sink.h"
#include "console/renderer.h"

namespace jumb {
namespace {

// Stands in before StartConsole: nothing is a terminal, output is dropped
// and input has ended.
class NullTerminalIo : public TerminalIo {
 public:
  bool InputIsTerminal() const override { return false; }
  bool OutputIsTerminal() const override { return false; }
  void Write(std::string_view) override {}
};

struct ConsoleState {
  std::unique_ptr<TerminalIo> io = std::make_unique<NullTerminalIo>();
  std::unique_ptr<OutputSink> sink = std::make_unique<RedirectedSink>(*io);
  bool active = false;  // between StartConsole and EndConsole
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

OutputSink& Sink() { return *State().sink; }

// How long the start waits for a terminal that answers nothing at all.
// Every terminal answers the device attributes request that ends each
// question, so the wait normally ends with that answer.
constexpr int kAnswerWaitMs = 300;

// The bytes that give the user's cursor shape back at the end: what the
// terminal reports where it is asked and says, else the family's own.
std::string UsersCursorShape(const TerminalFamily& family) {
  std::string restore(family.shape_restore);
  if (!family.may_ask) return restore;
  int level = 0;
  for (const TerminalReply& reply : AskTerminal("", kAnswerWaitMs)) {
    if (reply.kind == TerminalReply::Kind::kDeviceAttributes)
      level = std::atoi(reply.body.c_str());
  }
  // DECRQSS came with the VT320: only terminals that report a level from
  // the VT220 on (62 and up) are asked; an emulator of VT100 level might
  // show the question as text. rxvt and st report 1 and 6.
  if (level < 62) return restore;
  for (const TerminalReply& reply :
       AskTerminal("\x1bP$q q\x1b\\", kAnswerWaitMs)) {
    if (reply.kind != TerminalReply::Kind::kSetting) continue;
    // "Ps SP q": the shape in force.
    const std::string& body = reply.body;
    if (body.size() < 3 || body.size() > 4 ||
        body.compare(body.size() - 2, 2, " q") != 0)
      continue;
    const std::string digits = body.substr(0, body.size() - 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    restore = "\x1b[" + digits + " q";
  }
  return restore;
}

}  // namespace

void StartConsole(std::unique_ptr<TerminalIo> io) {
  ConsoleState& s = State();
  // The sink of the last run refers to its terminal: it goes first.
  s.sink.reset();
  s.io = std::move(io);
  s.active = true;
  ResetKeyboard();
  s.io->EnterRawMode();
  const TerminalFamily family = s.io->Family();
  SetKeypadArrows(family.keypad_arrows);
  if (!s.io->OutputIsTerminal()) {
    s.io->SetShapeRestore("");
    s.sink = std::make_unique<RedirectedSink>(*s.io);
    return;
  }
  Renderer::Options options;
  options.background_erase = s.io->ErasesInBackgroundColour();
  options.cursor_shapes = family.cursor_shapes;
  options.drawn_cursor = family.drawn_cursor;
  if (family.cursor_shapes) {
    // The terminal's answers are read before the sink exists: nothing is
    // drawn until they have come.
    options.shape_restore = s.io->InputIsTerminal()
                                ? UsersCursorShape(family)
                                : std::string(family.shape_restore);
  } else {
    options.shape_restore.clear();
  }
  s.io->SetShapeRestore(options.shape_restore);
  s.sink = std::make_unique<TerminalSink>(*s.io, std::move(options));
}

void EndConsole() {
  ConsoleState& s = State();
  if (!s.active) return;
  s.active = false;
  s.sink->Finish();
  s.io->RestoreMode();
}

void RestoreTerminalFromSignal() { RestorePosixTerminalFromSignal(); }

void NoteHangUpFromSignal(int signal_number) {
  NotePosixHangUpFromSignal(signal_number);
}

int PendingHangUp() { return State().io->HangUpSignal(); }

void ClearScreen() { Sink().ClearScreen(); }

void Locate(std::optional<int> row, std::optional<int> column) {
  Sink().Locate(row, column);
}

void SetColours(std::optional<int> foreground, std::optional<int> background) {
  Sink().SetColours(foreground, background);
}

void WriteText(std::string_view text) { Sink().WriteText(text); }
void WriteLine(std::string_view text) { Sink().WriteLine(text); }
void TabToColumn(int n) { Sink().TabToColumn(n); }
void WriteNumberField(int value, int width) {
  Sink().WriteNumberField(value, width);
}
void SoundBell() { Sink().SoundBell(); }
void ToggleKeyLabelLine() { Sink().ToggleKeyLabelLine(); }
void WriteAtCursor(std::string_view text) { Sink().WriteAtCursor(text); }
void WriteLineEnd() { Sink().LineEnd(); }
void FlushScreen() { Sink().Flush(); }

bool InputIsTerminal() { return State().io->InputIsTerminal(); }
bool OutputIsTerminal() { return Sink().IsTerminal(); }

TextScreen& Screen() { return Sink().screen(); }
TerminalIo& Io() { return *State().io; }

}  // namespace jumb
