// The screen half of the program-wide console. On a terminal every
// operation goes to the TextScreen model and FlushScreen mirrors the model
// through the Renderer. With standard output redirected, the text bytes go
// there instead, and the plain column for the fit rule and TabToColumn is
// counted here from the bytes written since the last line end (the model
// is still kept, but never shown).
#include "console/console.h"

#include <cstdlib>
#include <string>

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

// Redirected output is buffered up to this size between flushes.
constexpr std::size_t kPlainBufferLimit = 1 << 16;

struct ConsoleState {
  std::unique_ptr<TerminalIo> io = std::make_unique<NullTerminalIo>();
  TextScreen screen;
  Renderer renderer;
  bool terminal = false;  // standard output is the terminal
  bool active = false;    // between StartConsole and EndConsole
  int plain_column = 1;
  std::string plain;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

void WritePlain() {
  ConsoleState& s = State();
  if (s.plain.empty()) return;
  s.io->Write(s.plain);
  s.plain.clear();
}

void PlainLineEnd() {
  ConsoleState& s = State();
  s.plain += "\r\n";
  s.plain_column = 1;
}

// Text bytes as they are, with the plain column following them.
void PlainBytes(std::string_view text) {
  ConsoleState& s = State();
  s.plain.append(text);
  for (char ch : text) {
    switch (ch) {
      case 7:
        break;
      case 9:
        s.plain_column += 8 - (s.plain_column - 1) % 8;
        break;
      case 10:
      case 13:
        s.plain_column = 1;
        break;
      default:
        ++s.plain_column;
        break;
    }
  }
  if (s.plain.size() >= kPlainBufferLimit) WritePlain();
}

void PlainFit(std::string_view text) {
  const int left = TextScreen::kColumns + 1 - State().plain_column;
  if (!text.empty() && State().plain_column != 1 &&
      static_cast<long long>(text.size()) > left) {
    PlainLineEnd();
  }
}

bool Plain() { return !State().terminal; }

// Tells the renderer the terminal's size as it is now.
void FitRendererToTerminal(ConsoleState& s) {
  int rows = 0;
  int columns = 0;
  s.io->GetSize(rows, columns);
  s.renderer.Resize(rows, columns);
}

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
  s.io = std::move(io);
  s.screen = TextScreen();
  s.terminal = s.io->OutputIsTerminal();
  s.plain_column = 1;
  s.plain.clear();
  s.active = true;
  s.renderer = Renderer();
  ResetKeyboard();
  s.io->EnterRawMode();
  const TerminalFamily family = s.io->Family();
  SetKeypadArrows(family.keypad_arrows);
  Renderer::Options options;
  options.background_erase = s.io->ErasesInBackgroundColour();
  options.cursor_shapes = family.cursor_shapes;
  options.drawn_cursor = family.drawn_cursor;
  if (s.terminal && family.cursor_shapes) {
    options.shape_restore = s.io->InputIsTerminal()
                                ? UsersCursorShape(family)
                                : std::string(family.shape_restore);
  } else {
    options.cursor_shapes = false;
    options.shape_restore.clear();
  }
  s.io->SetShapeRestore(options.shape_restore);
  s.renderer = Renderer(options);
  FitRendererToTerminal(s);
}

void EndConsole() {
  ConsoleState& s = State();
  if (!s.active) return;
  s.active = false;
  if (s.screen.key_label_line()) s.screen.ToggleKeyLabelLine();
  if (s.terminal) {
    if (s.io->TakeResize()) FitRendererToTerminal(s);
    const std::string frame = s.renderer.Finish(s.screen, s.screen.TakeBells());
    if (!frame.empty()) s.io->Write(frame);
  } else {
    WritePlain();
  }
  s.io->RestoreMode();
}

void RestoreTerminalFromSignal() { RestorePosixTerminalFromSignal(); }

void NoteHangUpFromSignal(int signal_number) {
  NotePosixHangUpFromSignal(signal_number);
}

int PendingHangUp() { return State().io->HangUpSignal(); }

void ClearScreen() { State().screen.ClearScreen(); }

void Locate(std::optional<int> row, std::optional<int> column) {
  State().screen.Locate(row, column);
}

void SetColours(std::optional<int> foreground, std::optional<int> background) {
  State().screen.SetColours(foreground, background);
}

void WriteText(std::string_view text) {
  if (Plain()) {
    PlainFit(text);
    PlainBytes(text);
  }
  State().screen.WriteText(text);
}

void WriteLine(std::string_view text) {
  if (Plain()) {
    PlainFit(text);
    PlainBytes(text);
    PlainLineEnd();
  }
  State().screen.WriteLine(text);
}

void TabToColumn(int n) {
  if (Plain()) {
    ConsoleState& s = State();
    const int target = TextScreen::TabTarget(n);
    if (s.plain_column > target) PlainLineEnd();
    PlainBytes(std::string(target - s.plain_column, ' '));
  }
  State().screen.TabToColumn(n);
}

void WriteNumberField(int value, int width) {
  if (Plain()) PlainBytes(TextScreen::NumberField(value, width));
  State().screen.WriteNumberField(value, width);
}

void SoundBell() {
  if (Plain()) PlainBytes("\a");
  State().screen.SoundBell();
  // The bell goes out with the frame it ends: what was written before it is
  // on view when it sounds, and what follows comes after it.
  if (!Plain()) FlushScreen();
}

void ToggleKeyLabelLine() { State().screen.ToggleKeyLabelLine(); }

void WriteAtCursor(std::string_view text) {
  if (Plain()) PlainBytes(text);
  State().screen.WriteAtCursor(text);
}

void WriteLineEnd() {
  if (Plain()) PlainLineEnd();
  State().screen.LineEnd();
}

void FlushScreen() {
  ConsoleState& s = State();
  if (!s.terminal) {
    s.screen.TakeBells();  // already in the plain bytes
    WritePlain();
    return;
  }
  if (s.io->TakeResize()) FitRendererToTerminal(s);
  const std::string frame = s.renderer.Flush(s.screen, s.screen.TakeBells());
  if (!frame.empty()) s.io->Write(frame);
}

bool InputIsTerminal() { return State().io->InputIsTerminal(); }
bool OutputIsTerminal() { return State().terminal; }

TextScreen& Screen() { return State().screen; }
TerminalIo& Io() { return *State().io; }

}  // namespace jumb
